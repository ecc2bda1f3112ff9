/*
 * Adds a source to the current scene, either created under a typed name or picked from a list of
 * existing ones. The constructor proposes a free name and fills the list by one of three routes:
 * scenes come from the main window's scene list, groups and other types from enumerating the
 * engine's sources. Accepting goes through AddNew or AddExistingSource, and both place the item
 * through PlaceInScene. A row holds just the source's name, so accepting looks the source up again
 * by that text. SourcePaste takes the AddExistingSource path without a dialog.
 */
#include "KIVBasicSourceSelect.h"

#include "ui_KIVBasicSourceSelect.h"

#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVEventFilter.h"
#include "KIVMessageBox.h"
#include "SceneTree.h"

#include <cstring>
#include <string>

namespace {

// Carries the arguments of PlaceInScene through the untyped data pointer of the scene update
// callback.
struct AddSourceData {
    kiv_source_t *source;
    bool visible;
};

// Runs as the callback of kiv_scene_atomic_update; the visibility is set in the same update that
// adds the item, so a hidden source is not first added as visible in a separate step.
void AddSourceToScene(void *data, kiv_scene_t *scene)
{
    auto *add = static_cast<AddSourceData *>(data);
    kiv_sceneitem_t *item = kiv_scene_add(scene, add->source);
    kiv_sceneitem_set_visible(item, add->visible);
}

void PlaceInScene(kiv_scene_t *scene, kiv_source_t *source, bool visible)
{
    // This lives on the stack, so the callback must have run by the time kiv_scene_atomic_update
    // returns.
    AddSourceData data{source, visible};
    kiv_enter_graphics();
    kiv_scene_atomic_update(scene, AddSourceToScene, &data);
    kiv_leave_graphics();
}

bool NameTaken(const char *name)
{
    KIVSource existing(kiv_get_source_by_name(name));
    return existing != nullptr;
}

// Gives an empty scene when there is no main window, so callers need a single check for both
// cases.
KIVScene CurrentScene(KIVBasic *main)
{
    return main ? main->GetCurrentScene() : KIVScene();
}

// Returns true only when the source was created and handed to the scene. The caller keeps the
// dialog open on false, and created is left untouched then.
bool AddNew(QWidget *parent, KIVBasic *main, const char *id, const char *name, bool visible,
            KIVSource &created)
{
    // The scene is checked before anything is created, so a missing scene leaves no source behind
    // that belongs nowhere.
    KIVScene scene = CurrentScene(main);
    if (!scene)
        return false;
    if (NameTaken(name)) {
        KIVMessageBox::information(parent, LookupQText("NameExists.Title"),
                                   LookupQText("NameExists.Text"));
        return false;
    }
    KIVSource source(kiv_source_create(id, name, nullptr, nullptr));
    if (!source)
        return false;
    PlaceInScene(scene, source, visible);
    created = source;
    if (kiv_source_get_output_flags(source) & KIV_SOURCE_MONITOR_BY_DEFAULT)
        kiv_source_set_monitoring_type(source, KIV_MONITORING_TYPE_MONITOR_ONLY);
    return true;
}

// Looks the source up by name at the moment of adding; if it is gone by then, or no scene is
// current, nothing happens and the caller is not told.
void AddExistingSource(KIVBasic *main, const char *name, bool visible, bool duplicate)
{
    KIVScene scene = CurrentScene(main);
    if (!scene)
        return;
    KIVSource source(kiv_get_source_by_name(name));
    if (!source)
        return;
    // Without duplication the scene gets one more item that refers to the same source, so its
    // settings are shared with the other items.
    if (!duplicate) {
        PlaceInScene(scene, source, visible);
        return;
    }
    // The copy needs a free name: if "Cam" and "Cam 2" exist, the loop stops at "Cam 3". The
    // source itself still holds the plain name, so a copy normally ends up with a number.
    std::string candidate = name;
    for (int i = 2; NameTaken(candidate.c_str()); ++i)
        candidate = std::string(name) + " " + std::to_string(i);
    KIVSource copy(kiv_source_duplicate(source, candidate.c_str(), false));
    if (copy)
        PlaceInScene(scene, copy, visible);
}

} // namespace

// Stores the id pointer itself, not a copy of the text, so the caller's string must outlive the
// dialog. DefaultName and the enumeration callbacks read it.
KIVBasicSourceSelect::KIVBasicSourceSelect(KIVBasic *parent, const char *id_)
    : QDialog(parent), ui(new Ui::KIVBasicSourceSelect), id(id_), main(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);
    ui->sourceList->setAttribute(Qt::WA_MacShowFocusRect, false);

    ui->sourceName->setText(DefaultName());
    ui->sourceName->setFocus(Qt::OtherFocusReason);
    ui->sourceName->selectAll();

    installEventFilter(App()->CreateShortcutFilter());

    if (std::strcmp(id, "scene") == 0)
        FillSceneList();
    else if (std::strcmp(id, "group") == 0)
        kiv_enum_sources(EnumGroups, this);
    else
        kiv_enum_sources(EnumSources, this);
}

// Defined here because destroying the unique_ptr needs the complete Ui type, which the header only
// declares.
KIVBasicSourceSelect::~KIVBasicSourceSelect() = default;

// Numbers the type's display name until it is free, starting at 2: with "Image" taken the proposal
// is "Image 2". A type without a display name falls back to its id.
QString KIVBasicSourceSelect::DefaultName() const
{
    QString base;
    if (std::strcmp(id, "scene") == 0) {
        base = LookupQText("Basic.Scene");
    } else {
        const char *display = kiv_source_get_display_name(id);
        base = QString::fromUtf8(display ? display : id);
    }
    QString candidate = base;
    for (int i = 2; NameTaken(candidate.toUtf8().constData()); ++i)
        candidate = QString("%1 %2").arg(base).arg(i);
    return candidate;
}

// Scenes can only be picked here, not created, so the choice is forced to the existing list and
// the name controls are disabled. This happens before the check of main, so it also holds when the
// list stays empty.
void KIVBasicSourceSelect::FillSceneList()
{
    ui->selectExisting->setChecked(true);
    ui->createNew->setChecked(false);
    ui->createNew->setEnabled(false);
    ui->sourceName->setEnabled(false);
    if (!main)
        return;
    KIVScene current = main->GetCurrentScene();
    kiv_source_t *currentSource = current ? kiv_scene_get_source(current) : nullptr;
    QListWidget *scenes = main->GetSceneList();
    for (int row = 0; row < scenes->count(); ++row) {
        KIVScene scene = scenes->item(row)->data(Qt::UserRole).value<KIVScene>();
        kiv_source_t *sceneSource = scene ? kiv_scene_get_source(scene) : nullptr;
        // The current scene is left out, since it cannot contain itself.
        if (sceneSource && sceneSource != currentSource)
            ui->sourceList->addItem(QString::fromUtf8(kiv_source_get_name(sceneSource)));
    }
}

// Lists a source when its type id equals the dialog's. It returns true in either case, so that the
// enumeration goes on to the next source.
bool KIVBasicSourceSelect::EnumSources(void *data, kiv_source_t *source)
{
    auto *dialog = static_cast<KIVBasicSourceSelect *>(data);
    const char *sourceId = kiv_source_get_id(source);
    if (sourceId && std::strcmp(sourceId, dialog->id) == 0)
        dialog->ui->sourceList->addItem(QString::fromUtf8(kiv_source_get_name(source)));
    return true;
}

bool KIVBasicSourceSelect::EnumGroups(void *data, kiv_source_t *source)
{
    auto *dialog = static_cast<KIVBasicSourceSelect *>(data);
    const char *sourceId = kiv_source_get_id(source);
    if (!sourceId || std::strcmp(sourceId, dialog->id) != 0)
        return true;
    KIVScene scene = CurrentScene(dialog->main);
    const char *name = kiv_source_get_name(source);
    // A group already in the current scene is not offered again. With no current scene there is
    // nothing to add to, and no group is listed.
    if (scene && !kiv_scene_get_group(scene, name))
        dialog->ui->sourceList->addItem(QString::fromUtf8(name));
    return true;
}

void KIVBasicSourceSelect::KIVSourceAdded(void *data, calldata_t *params)
{
    auto *source = static_cast<kiv_source_t *>(calldata_ptr(params, "source"));
    QMetaObject::invokeMethod(static_cast<KIVBasicSourceSelect *>(data), "SourceAdded",
                              Q_ARG(KIVSource, KIVSource(kiv_source_get_ref(source))));
}

void KIVBasicSourceSelect::KIVSourceRemoved(void *data, calldata_t *params)
{
    auto *source = static_cast<kiv_source_t *>(calldata_ptr(params, "source"));
    QMetaObject::invokeMethod(static_cast<KIVBasicSourceSelect *>(data), "SourceRemoved",
                              Q_ARG(KIVSource, KIVSource(kiv_source_get_ref(source))));
}

void KIVBasicSourceSelect::SourceAdded(KIVSource source)
{
    const char *sourceId = kiv_source_get_id(source);
    if (sourceId && std::strcmp(sourceId, id) == 0)
        ui->sourceList->addItem(QString::fromUtf8(kiv_source_get_name(source)));
}

void KIVBasicSourceSelect::SourceRemoved(KIVSource source)
{
    const char *sourceId = kiv_source_get_id(source);
    if (!sourceId || std::strcmp(sourceId, id) != 0)
        return;
    const QList<QListWidgetItem *> rows = ui->sourceList->findItems(
        QString::fromUtf8(kiv_source_get_name(source)), Qt::MatchFixedString);
    if (!rows.isEmpty())
        delete rows.first();
}

void KIVBasicSourceSelect::on_buttonBox_accepted()
{
    const bool visible = ui->sourceVisible->isChecked();
    if (ui->selectExisting->isChecked()) {
        QListWidgetItem *row = ui->sourceList->currentItem();
        // With no row chosen the dialog stays open.
        if (!row)
            return;
        AddExistingSource(main, row->text().toUtf8().constData(), visible, false);
        done(1);
        return;
    }
    if (ui->sourceName->text().isEmpty()) {
        KIVMessageBox::warning(this, LookupQText("NoNameEntered.Title"),
                               LookupQText("NoNameEntered.Text"));
        return;
    }
    // AddNew has already told the user about a taken name; staying open lets them type another.
    if (AddNew(this, main, id, ui->sourceName->text().toUtf8().constData(), visible,
               createdSource))
        done(1);
}

void KIVBasicSourceSelect::on_buttonBox_rejected()
{
    done(0);
}

// Works on the main window from KIVBasic::Get, since a static call has no dialog to take it from.
void KIVBasicSourceSelect::SourcePaste(const char *name, bool visible, bool duplicate)
{
    AddExistingSource(KIVBasic::Get(), name, visible, duplicate);
}
