/*
 * Edits the settings of one source beside a live preview and can put back the settings it had on
 * opening. The view writes edits to the source through a callback, or holds them while its update
 * is deferred, and a copy taken in the constructor serves both to detect changes and to undo them.
 * Inputs and scenes are previewed directly, whereas a transition is played on a private copy
 * between two sample scenes. The buttons, the window's close and reject all end in Cleanup, unless
 * the user cancels.
 */
#include "KIVBasicProperties.h"

#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVEventFilter.h"
#include "KIVMessageBox.h"
#include "KIVPropertiesView.h"
#include "KIVQTDisplay.h"
#include "source-preview.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

QString PropertiesTitle(const char *name)
{
    return LookupQText("Basic.PropertiesWindow").arg(QString::fromUtf8(name ? name : ""));
}

// Overwrites the caller's item pointer with the result of the add, so after two calls it refers to
// the second source.
void AddToScene(kiv_source_t *scene, kiv_source_t *source, kiv_sceneitem_t **item)
{
    *item = kiv_scene_add(kiv_scene_from_source(scene), source);
}

// A private scene of one colour with a big letter on it.
KIVSource SampleScene(const char *name, const char *label, uint32_t colour)
{
    // The width and height read from the new scene size both the background and the text bounds.
    KIVSource scene(kiv_source_create_private("scene", name, nullptr));
    const uint32_t width = kiv_source_get_width(scene);
    const uint32_t height = kiv_source_get_height(scene);
    kiv_sceneitem_t *item = nullptr;

    KIVData colourSettings(kiv_data_create());
    kiv_data_set_int(colourSettings, "width", width);
    kiv_data_set_int(colourSettings, "height", height);
    kiv_data_set_int(colourSettings, "color", colour);
    KIVSource background(kiv_source_create_private("color_source", "background", colourSettings));
    AddToScene(scene, background, &item);

    KIVData font(kiv_data_create());
    kiv_data_set_string(font, "face", "Helvetica");
    kiv_data_set_int(font, "flags", 1);
    // Caps the font size at 300 but follows a low scene: height 1080 gives 300, height 200 gives
    // 200.
    kiv_data_set_int(font, "size", std::min<uint32_t>(height, 300));
    KIVData textSettings(kiv_data_create());
    kiv_data_set_string(textSettings, "text", (std::string(" ") + label + " ").c_str());
    kiv_data_set_bool(textSettings, "outline", false);
    kiv_data_set_obj(textSettings, "font", font);
    KIVSource text(kiv_source_create_private("text_ft2_source", label, textSettings));
    AddToScene(scene, text, &item);
    // By now item is the text, not the background. Its bounds are the full width and 0.8 of the
    // height, so a 1920 by 1080 scene gives 1920 by 864.
    if (item) {
        vec2 bounds;
        vec2_set(&bounds, float(width), float(height) * 0.8f);
        kiv_sceneitem_set_bounds_type(item, KIV_BOUNDS_SCALE_INNER);
        kiv_sceneitem_set_bounds(item, &bounds);
    }
    return scene;
}

} // namespace

KIVBasicProperties::KIVBasicProperties(QWidget *parent, kiv_source_t *source_)
    : QDialog(parent),
      preview(new KIVQTDisplay(this)),
      main(qobject_cast<KIVBasic *>(parent)),
      source(source_ ? kiv_source_get_ref(source_) : nullptr),
      removedSignal(kiv_source_get_signal_handler(source_), "remove", SourceRemoved, this),
      renamedSignal(kiv_source_get_signal_handler(source_), "rename", SourceRenamed, this),
      oldSettings(kiv_data_create()),
      buttonBox(new QDialogButtonBox(this))
{
    const int cx = int(config_get_int(GetGlobalConfig(), "PropertiesWindow", "cx"));
    const int cy = int(config_get_int(GetGlobalConfig(), "PropertiesWindow", "cy"));

    // on_buttonBox_clicked is found by this object name, so it has to be set before
    // connectSlotsByName runs further down.
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->addButton(QDialogButtonBox::Ok);
    buttonBox->addButton(QDialogButtonBox::Cancel);
    buttonBox->addButton(QDialogButtonBox::RestoreDefaults);
    buttonBox->button(QDialogButtonBox::Ok)->setText(LookupQText("OK"));
    buttonBox->button(QDialogButtonBox::Cancel)->setText(LookupQText("Cancel"));
    buttonBox->button(QDialogButtonBox::RestoreDefaults)->setText(LookupQText("Defaults"));

    // A saved size is used only if both sides exceed 400; otherwise the window opens at 720 by
    // 580.
    if (cx > 400 && cy > 400)
        resize(cx, cy);
    else
        resize(720, 580);

    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    QMetaObject::connectSlotsByName(this);

    KIVData settings(kiv_source_get_settings(source));
    // Copies the values into a separate object, because settings is the source's own data and
    // changes with the edits.
    kiv_data_apply(oldSettings, settings);

    // The first callback builds the property list and the second passes edited values to the
    // source; both get the source pointer given here as obj.
    view = new KIVPropertiesView(
        settings, source.Get(),
        [](void *obj) { return kiv_source_properties(static_cast<kiv_source_t *>(obj)); },
        [](void *obj, kiv_data_t *values) {
            kiv_source_update(static_cast<kiv_source_t *>(obj), values);
        });
    view->setMinimumHeight(150);

    preview->setMinimumSize(20, 150);
    preview->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));

    windowSplitter = new QSplitter(Qt::Orientation::Vertical, this);
    windowSplitter->addWidget(preview);
    windowSplitter->addWidget(view);
    // Keeps the user from dragging the preview or the settings down to nothing.
    windowSplitter->setChildrenCollapsible(false);
    windowSplitter->setStretchFactor(0, 3);
    windowSplitter->setStretchFactor(1, 1);

    setLayout(new QVBoxLayout(this));
    layout()->addWidget(windowSplitter);
    layout()->addWidget(buttonBox);
    layout()->setAlignment(buttonBox, Qt::AlignBottom);

    // The button sits inside the view's content, so it is added once now and again after each
    // refresh of the properties.
    if (kiv_source_get_type(source) == KIV_SOURCE_TYPE_TRANSITION) {
        AddPreviewButton();
        connect(view, &KIVPropertiesView::PropertiesRefreshed, this,
                &KIVBasicProperties::AddPreviewButton);
    }
    view->show();
    installEventFilter(App()->CreateShortcutFilter());

    setWindowTitle(PropertiesTitle(kiv_source_get_name(source)));

    // Counts the source as showing while the dialog exists; the destructor takes the count back,
    // so the two calls must stay paired.
    kiv_source_inc_showing(source);
    // Connected only now because the callback's data is the view, not the dialog, and the view
    // must exist first.
    updatePropertiesSignal = KIVSignal(kiv_source_get_signal_handler(source), "update_properties",
                                       UpdateProperties, view);

    const uint32_t flags = kiv_source_get_output_flags(source);
    const kiv_source_type kind = kiv_source_get_type(source);
    // A source without video, or of a kind other than input or scene, is not drawn directly.
    // Transitions get their own branch below, and for the rest the preview is hidden.
    const bool drawable = (flags & KIV_SOURCE_VIDEO) &&
                          (kind == KIV_SOURCE_TYPE_INPUT || kind == KIV_SOURCE_TYPE_SCENE);
    if (drawable) {
        preview->show();
        connect(preview.data(), &KIVQTDisplay::DisplayCreated, this, [this](KIVQTDisplay *d) {
            kiv_display_add_draw_callback(d->GetDisplay(), DrawPreview, this);
        });
    } else if (kind == KIV_SOURCE_TYPE_TRANSITION) {
        // The copy and the sample scenes are made before the draw callback can be registered,
        // since that callback draws the copy.
        SetUpTransitionPreview();
        preview->show();
        connect(preview.data(), &KIVQTDisplay::DisplayCreated, this, [this](KIVQTDisplay *d) {
            kiv_display_add_draw_callback(d->GetDisplay(), DrawTransitionPreview, this);
        });
    } else {
        preview->hide();
    }
}

KIVBasicProperties::~KIVBasicProperties()
{
    // At most one of the two callbacks was added, depending on the kind of source; removing both
    // spares a test of the kind here.
    if (preview && preview->GetDisplay()) {
        kiv_display_remove_draw_callback(preview->GetDisplay(), DrawPreview, this);
        kiv_display_remove_draw_callback(preview->GetDisplay(), DrawTransitionPreview, this);
    }
    // Only transitions have a copy, and this matches the inc_active made when it was set up.
    if (sourceClone)
        kiv_source_dec_active(sourceClone);
    kiv_source_dec_showing(source);
}

void KIVBasicProperties::Init()
{
    show();
}

void KIVBasicProperties::SourceRemoved(void *data, calldata_t *)
{
    // Goes through close() and so through closeEvent, which means unsaved edits can still bring up
    // the question when the source is removed.
    QMetaObject::invokeMethod(static_cast<KIVBasicProperties *>(data), "close");
}

void KIVBasicProperties::SourceRenamed(void *data, calldata_t *params)
{
    const QString title = PropertiesTitle(calldata_string(params, "new_name"));
    QMetaObject::invokeMethod(static_cast<KIVBasicProperties *>(data), "setWindowTitle",
                              Q_ARG(QString, title));
}

void KIVBasicProperties::UpdateProperties(void *data, calldata_t *)
{
    // Invoked by name so that a signal raised on another thread is queued to the view's thread
    // instead of touching widgets directly.
    QMetaObject::invokeMethod(static_cast<KIVPropertiesView *>(data), "ReloadProperties");
}

void KIVBasicProperties::DrawPreview(void *data, uint32_t cx, uint32_t cy)
{
    DrawSourcePreview(static_cast<KIVBasicProperties *>(data)->source, cx, cy);
}

void KIVBasicProperties::DrawTransitionPreview(void *data, uint32_t cx, uint32_t cy)
{
    DrawSourcePreview(static_cast<KIVBasicProperties *>(data)->sourceClone, cx, cy);
}

// Builds the copy from the source's id and current settings, so playing the preview never starts
// the real transition. It rests on scene A until the button is pressed.
void KIVBasicProperties::SetUpTransitionPreview()
{
    sourceA = SampleScene("sourceA", "A", 0xffb26f52);
    sourceB = SampleScene("sourceB", "B", 0xff6fb252);

    KIVData settings(kiv_source_get_settings(source));
    sourceClone = KIVSource(
        kiv_source_create_private(kiv_source_get_id(source), "clone", settings));
    kiv_source_inc_active(sourceClone);
    kiv_transition_set(sourceClone, sourceA);

    // Connected last, because the slot uses the copy and scene A.
    connect(view, &KIVPropertiesView::Changed, this, &KIVBasicProperties::ResetTransitionPreview);
}

// After an edit the copy takes the new settings and starts again at A.
void KIVBasicProperties::ResetTransitionPreview()
{
    KIVData settings(kiv_source_get_settings(source));
    kiv_source_update(sourceClone, settings);
    kiv_transition_clear(sourceClone);
    kiv_transition_set(sourceClone, sourceA);
    kiv_transition_force_stop(sourceClone);
    // Matches the picture just reset to A, so the next press plays from A to B.
    direction = true;
}

void KIVBasicProperties::AddPreviewButton()
{
    auto *button = new QPushButton(LookupQText("PreviewTransition"), this);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The view may have no content widget or layout; the button then stays a plain child of the
    // dialog.
    if (QWidget *content = view->widget())
        if (QLayout *contentLayout = content->layout())
            contentLayout->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this] {
        // Read at each press, so a duration changed in the main window takes effect at once; 300
        // serves when the parent is not the main window.
        const int duration = main ? main->GetTransitionDuration() : 300;
        // The start scene is set before each run, then the direction flips: the first press after
        // a reset plays A to B, the next B to A.
        kiv_transition_set(sourceClone, direction ? sourceA : sourceB);
        kiv_transition_start(sourceClone, KIV_TRANSITION_MODE_AUTO, uint32_t(duration),
                             direction ? sourceB : sourceA);
        direction = !direction;
    });
}

// Puts back the settings of the opening: the edits are cleared first, so a
// value that was added while editing does not survive the restore.
void KIVBasicProperties::RestoreSettings()
{
    KIVData settings(kiv_source_get_settings(source));
    kiv_data_clear(settings);
    // With a deferred update only the stored values are put back; otherwise the source is updated
    // with them as well.
    if (view->IsUpdateDeferred())
        kiv_data_apply(settings, oldSettings);
    else
        kiv_source_update(source, oldSettings);
}

void KIVBasicProperties::on_buttonBox_clicked(QAbstractButton *button)
{
    const QDialogButtonBox::ButtonRole role = buttonBox->buttonRole(button);
    if (role == QDialogButtonBox::AcceptRole) {
        // Set before close(), so that closeEvent does not ask about edits the user has just
        // accepted.
        acceptClicked = true;
        close();
        if (view->IsUpdateDeferred())
            view->ApplySettingsNow();
    } else if (role == QDialogButtonBox::RejectRole) {
        // Restoring comes before closing: the settings then equal the opening copy, and closeEvent
        // finds nothing to ask about.
        RestoreSettings();
        close();
    } else if (role == QDialogButtonBox::ResetRole) {
        // RestoreDefaults has the reset role. Clearing removes the explicit values so that the
        // defaults show through, and the reload makes the view display them. The window stays open
        // and Cancel can still undo this.
        KIVData settings(kiv_source_get_settings(source));
        kiv_data_clear(settings);
        if (!view->IsUpdateDeferred())
            kiv_source_update(source, nullptr);
        view->ReloadProperties();
    }
}

// True when the settings differ from those at opening. They are compared as JSON text, with null
// read as empty, so an edit that was changed back counts as no change.
bool KIVBasicProperties::CheckSettings()
{
    KIVData current(kiv_source_get_settings(source));
    const char *now = kiv_data_get_json(current);
    const std::string nowText = now ? now : "";
    const char *saved = kiv_data_get_json(oldSettings);
    return nowText != (saved ? saved : "");
}

// Returns whether closing may go on. Save marks the edits as accepted and applies deferred ones,
// Discard puts the old settings back, and only Cancel keeps the window open.
bool KIVBasicProperties::ConfirmQuit()
{
    const QMessageBox::StandardButton answer = KIVMessageBox::question(
        this, LookupQText("Basic.PropertiesWindow.ConfirmTitle"),
        LookupQText("Basic.PropertiesWindow.Confirm"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    switch (answer) {
    case QMessageBox::Save:
        acceptClicked = true;
        if (view->IsUpdateDeferred())
            view->ApplySettingsNow();
        return true;
    case QMessageBox::Discard:
        RestoreSettings();
        return true;
    case QMessageBox::Cancel:
        return false;
    default:
        return true;
    }
}

// Saving goes with closing, not with destruction: a window destroyed together
// with the main window must not call into it.
void KIVBasicProperties::Cleanup()
{
    if (main)
        main->SaveProject();
    config_set_int(GetGlobalConfig(), "PropertiesWindow", "cx", width());
    config_set_int(GetGlobalConfig(), "PropertiesWindow", "cy", height());
    // Drawing stops on closing already, as the closed dialog may live on for a while before it is
    // destroyed.
    if (preview && preview->GetDisplay()) {
        kiv_display_remove_draw_callback(preview->GetDisplay(), DrawPreview, this);
        kiv_display_remove_draw_callback(preview->GetDisplay(), DrawTransitionPreview, this);
    }
}

void KIVBasicProperties::closeEvent(QCloseEvent *event)
{
    // The order of the tests matters: accepted edits skip the comparison, and the question appears
    // only when something changed.
    if (!acceptClicked && CheckSettings() && !ConfirmQuit()) {
        event->ignore();
        return;
    }
    // While the dialog is visible, QDialog::closeEvent calls reject(), which makes the same test
    // again. After Save acceptClicked is set, and after Discard the old settings are back, so the
    // user is not asked twice.
    QDialog::closeEvent(event);
    if (event->isAccepted())
        Cleanup();
}

// Escape comes here without a close event, so the question and Cleanup are needed here too.
// Returning early leaves the dialog open.
void KIVBasicProperties::reject()
{
    if (!acceptClicked && CheckSettings() && !ConfirmQuit())
        return;
    Cleanup();
    done(0);
}
