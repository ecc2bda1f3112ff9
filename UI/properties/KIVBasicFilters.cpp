/*
 * Lets the user edit the filters of one source in two lists, one for audio and asynchronous
 * filters and one for effects, beside a preview and the properties of one filter. Adding, removing
 * and moving change only the engine; its signals are then posted back to AddFilter, RemoveFilter
 * and ReorderFilters, which bring the lists in line. Renaming is the exception and refreshes its
 * row directly. Each row carries its filter as item data, and both lists share a single properties
 * view, which follows the row or list last selected.
 */
#include "KIVBasicFilters.h"

#include "ui_KIVBasicFilters.h"

#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVEventFilter.h"
#include "KIVMessageBox.h"
#include "KIVPropertiesView.h"
#include "NameDialog.h"
#include "VisibilityItemDelegate.h"
#include "VisibilityItemWidget.h"
#include "item-widget-helpers.h"
#include "source-preview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct FilterType {
    std::string id;
    std::string name;
};

// Filter types offered for new filters, by display name (byte-wise).
std::vector<FilterType> OfferedFilterTypes()
{
    std::vector<FilterType> types;
    const char *id = nullptr;
    for (size_t i = 0; kiv_enum_filter_types(i, &id); ++i) {
        const uint32_t flags = kiv_get_source_output_flags(id);
        // Keeps such types out of the add menu only; filters of these types that the source
        // already has are still listed.
        if (flags & (KIV_SOURCE_DEPRECATED | KIV_SOURCE_CAP_DISABLED))
            continue;
        const char *name = kiv_source_get_display_name(id);
        FilterType type{id, name ? name : ""};
        // Inserts before the first name that is not smaller. Comparing bytes puts "Zoom" before
        // "blur", a missing name sorts first, and of two equal names the later one enumerated
        // comes first.
        auto at = types.begin();
        while (at != types.end() && at->name < type.name)
            ++at;
        types.insert(at, type);
    }
    return types;
}

// Tells whether a filter type belongs in the add menu of one list for a given source. The effect
// list takes types with neither the audio nor the async flag. The other list needs an audio or
// async flag on both sides and refuses video types on a source without video: an audio-only source
// is offered an audio type but not an async video one.
bool FitsList(uint32_t sourceFlags, uint32_t typeFlags, bool async)
{
    const bool typeAudioOrAsync = typeFlags & (KIV_SOURCE_AUDIO | KIV_SOURCE_ASYNC);
    if (!async)
        return !typeAudioOrAsync;
    const bool sourceAudioOrAsync = sourceFlags & (KIV_SOURCE_AUDIO | KIV_SOURCE_ASYNC);
    const bool videoOnNoVideo = !(sourceFlags & KIV_SOURCE_VIDEO) && (typeFlags & KIV_SOURCE_VIDEO);
    return typeAudioOrAsync && sourceAudioOrAsync && !videoOnNoVideo;
}

// A new reference for a source handed over by the engine (none while it goes).
KIVSource HoldSource(kiv_source_t *source)
{
    return KIVSource(source ? kiv_source_get_ref(source) : nullptr);
}

QString FiltersTitle(const char *name)
{
    return LookupQText("Basic.Filters.Title").arg(QString::fromUtf8(name ? name : ""));
}

} // namespace

// Connects the source's signals with this dialog as their data pointer, which the static callbacks
// cast back. The source is held for the dialog's lifetime, so the lists and the preview can go on
// using it.
KIVBasicFilters::KIVBasicFilters(QWidget *parent, kiv_source_t *source_)
    : QDialog(parent),
      main(qobject_cast<KIVBasic *>(parent)),
      ui(new Ui::KIVBasicFilters),
      source(HoldSource(source_)),
      addSignal(kiv_source_get_signal_handler(source_), "filter_add", KIVSourceFilterAdded, this),
      removeSignal(kiv_source_get_signal_handler(source_), "filter_remove", KIVSourceFilterRemoved,
                   this),
      reorderSignal(kiv_source_get_signal_handler(source_), "reorder_filters", KIVSourceReordered,
                    this),
      removeSourceSignal(kiv_source_get_signal_handler(source_), "remove", SourceRemoved, this),
      renameSourceSignal(kiv_source_get_signal_handler(source_), "rename", SourceRenamed, this)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);
    // setupUi has already connected the on_... slots by name, so filling the lists selects rows
    // and builds a properties view from here on.
    UpdateFilters();

    ui->asyncFilters->setItemDelegate(new VisibilityItemDelegate(ui->asyncFilters));
    ui->effectFilters->setItemDelegate(new VisibilityItemDelegate(ui->effectFilters));

    setWindowTitle(FiltersTitle(kiv_source_get_name(source)));

    ui->actionRemoveFilter->setShortcut(QKeySequence(tr("Del")));
    // An action's shortcut works only through a widget that carries the action, so the three are
    // added to the dialog itself.
    addAction(ui->actionRemoveFilter);
    addAction(ui->actionMoveUp);
    addAction(ui->actionMoveDown);
    installEventFilter(App()->CreateShortcutFilter());

    // A rename is taken up when the inline editor closes, not on item changes, because the code
    // itself also sets item texts.
    connect(ui->asyncFilters->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            &KIVBasicFilters::AsyncFilterNameEdited);
    connect(ui->effectFilters->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            &KIVBasicFilters::EffectFilterNameEdited);

    QPushButton *close = ui->buttonBox->button(QDialogButtonBox::Close);
    connect(close, &QPushButton::clicked, this, &KIVBasicFilters::close);
    close->setDefault(true);
    QPushButton *reset = ui->buttonBox->button(QDialogButtonBox::Reset);
    reset->setText(LookupQText("Defaults"));
    connect(reset, &QPushButton::clicked, this, &KIVBasicFilters::ResetFilters);

    const uint32_t flags = kiv_source_get_output_flags(source);
    const bool audio = flags & KIV_SOURCE_AUDIO;
    const bool async = flags & KIV_SOURCE_ASYNC;
    const bool video = flags & KIV_SOURCE_VIDEO;
    // A source with neither audio nor async shows the effect list alone, and one without video the
    // first list alone. With video and audio but no async both stay, and the first is labelled as
    // audio filters.
    if (!audio && !async) {
        ui->asyncWidget->setVisible(false);
        ui->separatorLine->setVisible(false);
    }
    if (!video) {
        ui->effectWidget->setVisible(false);
        ui->separatorLine->setVisible(false);
        ui->asyncLabel->setText(LookupQText("Basic.Filters.AudioFilters"));
    } else if (audio && !async) {
        ui->asyncLabel->setText(LookupQText("Basic.Filters.AudioFilters"));
    }
    SetUpPreview(flags);
    // Until a list has had the focus, Defaults acts on the list shown alone.
    isAsync = !video;

    auto *renameAsync = new QAction(ui->asyncWidget);
    renameAsync->setShortcut(QKeySequence(Qt::Key_Return));
    // This context limits Return to the focus being inside this widget, so the two rename actions
    // can share the key without becoming ambiguous. The inline editor is a child too, so the
    // shortcut also fires during an edit.
    renameAsync->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ui->asyncWidget->addAction(renameAsync);
    connect(renameAsync, &QAction::triggered, this, &KIVBasicFilters::RenameAsyncFilter);

    auto *renameEffect = new QAction(ui->effectWidget);
    renameEffect->setShortcut(QKeySequence(Qt::Key_Return));
    renameEffect->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ui->effectWidget->addAction(renameEffect);
    connect(renameEffect, &QAction::triggered, this, &KIVBasicFilters::RenameEffectFilter);
}

KIVBasicFilters::~KIVBasicFilters()
{
    // The callback draws with this dialog as its data, so it must be gone before the dialog is. It
    // is repeated here because a dialog can be destroyed without a close event; the display is
    // null if none was created.
    if (ui->preview->GetDisplay())
        kiv_display_remove_draw_callback(ui->preview->GetDisplay(), DrawPreview, this);
    ClearListItems(ui->asyncFilters);
    ClearListItems(ui->effectFilters);
}

void KIVBasicFilters::Init()
{
    show();
}

void KIVBasicFilters::SetUpPreview(uint32_t flags)
{
    // Without video there is nothing to draw: the preview is hidden, and a margin and a stretch
    // take up its room.
    if (!(flags & KIV_SOURCE_VIDEO)) {
        ui->rightLayout->setContentsMargins(0, noPreviewMargin, 0, 0);
        ui->rightContainerLayout->insertStretch(1);
        ui->preview->hide();
        return;
    }
    ui->rightLayout->setContentsMargins(0, 0, 0, 0);
    ui->preview->show();
    const kiv_source_type kind = kiv_source_get_type(source);
    // Other kinds of source get no draw callback, though the preview widget has been shown.
    if (kind != KIV_SOURCE_TYPE_INPUT && kind != KIV_SOURCE_TYPE_SCENE)
        return;
    // The display does not exist yet at this point, so the callback is added once the widget
    // reports it.
    connect(ui->preview, &KIVQTDisplay::DisplayCreated, this, [this](KIVQTDisplay *display) {
        kiv_display_add_draw_callback(display->GetDisplay(), DrawPreview, this);
    });
}

void KIVBasicFilters::SaveProject()
{
    // main is null when the parent is not a KIVBasic window; nothing is saved then.
    if (main)
        main->SaveProject();
}

QListWidget *KIVBasicFilters::List(bool async) const
{
    return async ? static_cast<QListWidget *>(ui->asyncFilters) : ui->effectFilters;
}

// Audio filters share the first list with the asynchronous ones: that list's
// add menu offers them, and it is the one shown for sources without video.
bool KIVBasicFilters::IsAsyncFilter(kiv_source_t *filter)
{
    return kiv_source_get_output_flags(filter) & (KIV_SOURCE_AUDIO | KIV_SOURCE_ASYNC);
}

KIVSource KIVBasicFilters::FilterOf(QListWidgetItem *item)
{
    return item ? item->data(Qt::UserRole).value<KIVSource>() : KIVSource();
}

KIVSource KIVBasicFilters::CurrentFilter(bool async) const
{
    return FilterOf(List(async)->currentItem());
}

// --- engine signals (engine threads: post only) ---

void KIVBasicFilters::KIVSourceFilterAdded(void *param, calldata_t *data)
{
    // The reference is taken before posting, because the slot may run after the engine's callback
    // has returned.
    KIVSource filter = HoldSource(static_cast<kiv_source_t *>(calldata_ptr(data, "filter")));
    // The slot is found by its name at run time: renaming AddFilter without changing this string
    // still compiles but breaks the call. The same goes for the other posted calls.
    QMetaObject::invokeMethod(static_cast<KIVBasicFilters *>(param), "AddFilter",
                              Q_ARG(KIVSource, filter));
}

void KIVBasicFilters::KIVSourceFilterRemoved(void *param, calldata_t *data)
{
    KIVSource filter = HoldSource(static_cast<kiv_source_t *>(calldata_ptr(data, "filter")));
    QMetaObject::invokeMethod(static_cast<KIVBasicFilters *>(param), "RemoveFilter",
                              Q_ARG(KIVSource, filter));
}

void KIVBasicFilters::KIVSourceReordered(void *param, calldata_t *)
{
    QMetaObject::invokeMethod(static_cast<KIVBasicFilters *>(param), "ReorderFilters");
}

void KIVBasicFilters::SourceRemoved(void *param, calldata_t *)
{
    // Goes through the normal close, so closeEvent removes the draw callback and saves.
    QMetaObject::invokeMethod(static_cast<KIVBasicFilters *>(param), "close");
}

void KIVBasicFilters::SourceRenamed(void *param, calldata_t *data)
{
    const QString title = FiltersTitle(calldata_string(data, "new_name"));
    QMetaObject::invokeMethod(static_cast<KIVBasicFilters *>(param), "setWindowTitle",
                              Q_ARG(QString, title));
}

void KIVBasicFilters::UpdateProperties(void *param, calldata_t *)
{
    // Here the data pointer is the properties view, not the dialog, so this signal must be
    // disconnected before the view is deleted.
    QMetaObject::invokeMethod(static_cast<KIVPropertiesView *>(param), "ReloadProperties");
}

void KIVBasicFilters::DrawPreview(void *data, uint32_t cx, uint32_t cy)
{
    DrawSourcePreview(static_cast<KIVBasicFilters *>(data)->source, cx, cy);
}

// --- the lists ---

void KIVBasicFilters::UpdateFilters()
{
    if (!source)
        return;
    ClearListItems(ui->effectFilters);
    ClearListItems(ui->asyncFilters);
    // The engine's callback is a plain function, so the lambda captures nothing and gets the
    // dialog through param. Rows appear in enumeration order, and the last one added to each list
    // ends up current.
    kiv_source_enum_filters(
        source,
        [](kiv_source_t *, kiv_source_t *filter, void *param) {
            static_cast<KIVBasicFilters *>(param)->AddFilter(HoldSource(filter));
        },
        this);
    SaveProject();
}

void KIVBasicFilters::AddFilter(KIVSource filter)
{
    // HoldSource yields no filter when the engine is already letting it go.
    if (!filter)
        return;
    QListWidget *list = List(IsAsyncFilter(filter));
    auto *item = new QListWidgetItem();
    item->setData(Qt::UserRole, QVariant::fromValue(filter));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    list->addItem(item);
    // Selecting the new row triggers the row-changed slot, which shows the new filter's
    // properties.
    list->setCurrentItem(item);
    // Needs the item to be in the list already, since a row widget can only be attached to an item
    // the list owns. The item's own text stays empty.
    SetupVisibilityItem(list, item, filter);
}

void KIVBasicFilters::RemoveFilter(KIVSource filter)
{
    QListWidget *list = List(IsAsyncFilter(filter));
    for (int row = 0; row < list->count(); ++row) {
        // Rows are matched by filter identity, not by name, so a rename in between does no harm.
        if (FilterOf(list->item(row)) == filter.Get()) {
            DeleteListItem(list, list->item(row));
            break;
        }
    }
    const char *filterName = kiv_source_get_name(filter);
    const char *sourceName = kiv_source_get_name(source);
    if (filterName && sourceName) {
        blog(LOG_INFO, "User removed filter '%s' (%s) from source '%s'", filterName,
             kiv_source_get_id(filter), sourceName);
        // Saving here rather than in RemoveCurrentFilter also covers removals that did not start
        // in this dialog.
        SaveProject();
    }
}

void KIVBasicFilters::ReorderFilters()
{
    // The engine keeps one order for all filters while the dialog shows two lists, so each list
    // counts its own rows: async, effect, async gives the indexes 0, 0 and 1.
    struct Counters {
        KIVBasicFilters *dialog;
        size_t async = 0;
        size_t effect = 0;
    } counters{this};
    kiv_source_enum_filters(
        source,
        [](kiv_source_t *, kiv_source_t *filter, void *param) {
            auto *c = static_cast<Counters *>(param);
            const bool async = IsAsyncFilter(filter);
            size_t &index = async ? c->async : c->effect;
            c->dialog->ReorderFilter(c->dialog->List(async), filter, index++);
        },
        &counters);
}

void KIVBasicFilters::ReorderFilter(QListWidget *list, kiv_source_t *filter, size_t index)
{
    for (int row = 0; row < list->count(); ++row) {
        if (FilterOf(list->item(row)) != filter)
            continue;
        // Indexes arrive in ascending order, so the rows above this one are already right. For A,
        // B, C with the engine order C, A, B, C moves from row 2 to row 0, and A and B are then
        // found in place.
        if (size_t(row) == index)
            return;
        const bool wasCurrent = list->currentRow() == row;
        QListWidgetItem *item = TakeListItem(list, row);
        list->insertItem(int(index), item);
        // Taking an item out of the list drops its row widget, so it has to be set up again.
        SetupVisibilityItem(list, item, filter);
        // Removing the current row makes the list select a neighbour; this puts the selection back
        // on the moved filter.
        if (wasCurrent)
            list->setCurrentRow(int(index));
        return;
    }
}

// --- the properties of the current filter ---

void KIVBasicFilters::UpdatePropertiesView(int row, bool async)
{
    if (view) {
        // Disconnected first because the callback holds the bare view pointer. deleteLater leaves
        // the old view alive until control is back in the event loop, while the cleared pointer
        // already marks it as gone.
        updatePropertiesSignal.Disconnect();
        ui->rightLayout->removeWidget(view);
        view->deleteLater();
        view = nullptr;
    }
    QListWidget *list = List(async);
    // Row -1 means the list has no current row; the old view is then removed and nothing takes its
    // place.
    const KIVSource filter = row == -1 ? KIVSource() : FilterOf(list->item(row));
    if (!filter)
        return;

    KIVData settings(kiv_source_get_settings(filter));
    // The view is given the filter as an opaque object plus two functions, one that builds its
    // properties and one that applies changed values to it.
    view = new KIVPropertiesView(
        settings, filter.Get(),
        [](void *obj) { return kiv_source_properties(static_cast<kiv_source_t *>(obj)); },
        [](void *obj, kiv_data_t *values) {
            kiv_source_update(static_cast<kiv_source_t *>(obj), values);
        });
    updatePropertiesSignal = KIVSignal(kiv_source_get_signal_handler(filter), "update_properties",
                                       UpdateProperties, view.data());
    view->setMaximumHeight(250);
    view->setMinimumHeight(150);
    ui->rightLayout->addWidget(view);
    view->show();
}

void KIVBasicFilters::ResetFilters()
{
    if (!view)
        return;
    // isAsync names the list that had the focus last, so the defaults go to the filter whose
    // properties the user was working on.
    const KIVSource filter = CurrentFilter(isAsync);
    if (!filter)
        return;
    KIVData settings(kiv_source_get_settings(filter));
    kiv_data_clear(settings);
    // A view that defers its updates does not get the cleared settings pushed to the filter from
    // here.
    if (!view->IsUpdateDeferred())
        kiv_source_update(filter, nullptr);
    view->RefreshProperties();
}

// --- adding ---

QMenu *KIVBasicFilters::CreateAddFilterPopupMenu(bool async)
{
    // Builds the add menu for one list, or returns null when no type fits the source, so callers
    // must test the result. The menu is a child of the dialog.
    const uint32_t sourceFlags = kiv_source_get_output_flags(source);
    const std::vector<FilterType> types = OfferedFilterTypes();
    auto *popup = new QMenu(LookupQText("Add"), this);
    bool anyFits = false;
    for (const FilterType &type : types) {
        if (!FitsList(sourceFlags, kiv_get_source_output_flags(type.id.c_str()), async))
            continue;
        QAction *action = popup->addAction(QString::fromStdString(type.name));
        // The type id travels in the action's data, because display names are not necessarily
        // unique.
        action->setData(QString::fromStdString(type.id));
        connect(action, &QAction::triggered, this, &KIVBasicFilters::AddFilterFromAction);
        anyFits = true;
    }
    if (!anyFits) {
        delete popup;
        return nullptr;
    }
    return popup;
}

void KIVBasicFilters::ShowAddMenu(bool async)
{
    // The menu is deleted once exec has returned, after the chosen action has run.
    std::unique_ptr<QMenu> popup(CreateAddFilterPopupMenu(async));
    if (popup)
        popup->exec(QCursor::pos());
}

void KIVBasicFilters::AddFilterFromAction()
{
    // sender() is set only while a signal is being delivered; a direct call finds none and does
    // nothing.
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    // The temporary byte array lives until the end of this statement, so the id pointer stays
    // valid for the whole of AddNewFilter, including its name prompt.
    AddNewFilter(action->data().toString().toUtf8().constData());
}

void KIVBasicFilters::AddNewFilter(const char *id)
{
    if (!id || !*id)
        return;
    const char *displayName = kiv_source_get_display_name(id);
    const QString placeholder = QString::fromUtf8(displayName ? displayName : id);
    std::string name;
    auto taken = [this](const char *candidate) {
        // Wrapping the result in KIVSource gives back the reference that the lookup returned.
        return KIVSource(kiv_source_get_filter_by_name(source, candidate)) != nullptr;
    };
    if (!NameDialog::AskForUnusedName(this, LookupQText("Basic.Filters.AddFilter.Title"),
                                      LookupQText("Basic.FIlters.AddFilter.Text"), name,
                                      placeholder, taken))
        return;
    kiv_source_t *filter = kiv_source_create(id, name.c_str(), nullptr, nullptr);
    if (!filter)
        return;
    blog(LOG_INFO, "User added filter '%s' (%s) to source '%s'", name.c_str(), id,
         kiv_source_get_name(source));
    // No row is added here: the source's filter_add signal leads to AddFilter, as it does for
    // filters added elsewhere.
    kiv_source_filter_add(source, filter);
    // Gives up the reference from kiv_source_create, which this method owns.
    kiv_source_release(filter);
}

// --- removing, moving, renaming ---

void KIVBasicFilters::RemoveCurrentFilter(bool async)
{
    // Held across the question, which runs its own event loop: the lists may change meanwhile, but
    // the answer still applies to the filter that was named.
    const KIVSource filter = CurrentFilter(async);
    if (!filter)
        return;
    QString text = LookupQText("ConfirmRemove.Text");
    text.replace("$1", QString::fromUtf8(kiv_source_get_name(filter)));

    QMessageBox box(this);
    box.setTextFormat(Qt::PlainText); // the name is the user's text, not markup
    box.setText(text);
    QAbstractButton *yes = box.addButton(LookupQText("Yes"), QMessageBox::YesRole);
    box.addButton(LookupQText("No"), QMessageBox::NoRole);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(LookupQText("ConfirmRemove.Title"));
    box.exec();
    // Closing the box or choosing No removes nothing. The row itself disappears when the
    // filter_remove signal comes back.
    if (box.clickedButton() == yes)
        kiv_source_filter_remove(source, filter);
}

void KIVBasicFilters::MoveCurrentFilter(bool async, kiv_order_movement movement)
{
    const KIVSource filter = CurrentFilter(async);
    // Only the engine's order changes here; the rows follow through the reorder_filters signal.
    if (filter)
        kiv_source_filter_set_order(source, filter, movement);
}

void KIVBasicFilters::EditItem(QListWidgetItem *item, bool async)
{
    if (!item)
        return;
    QListWidget *list = List(async);
    const Qt::ItemFlags flags = item->flags();
    // Rows normally have no text of their own, and the inline editor starts from the item's text,
    // so the filter's name is put in first.
    item->setText(QString::fromUtf8(kiv_source_get_name(FilterOf(item))));
    item->setFlags(flags | Qt::ItemIsEditable);
    // The row widget would lie over the inline editor. FilterNameEdited sets it up again when the
    // editor closes.
    list->removeItemWidget(item);
    list->editItem(item);
    item->setFlags(flags);
}

// Return inside a list renames its current row; while the row's name is being
// edited the same key ends the edit, as it does in any editor.
bool KIVBasicFilters::CommitOpenEditor(QListWidget *list)
{
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    // Only a line edit inside this list's viewport counts as its editor; focus in any other field
    // makes the caller start a rename.
    if (!editor || !list->viewport()->isAncestorOf(editor))
        return false;
    QAbstractItemDelegate *delegate = list->itemDelegate();
    // Commit comes before close, as in Qt's own handling of Return. closeEditor then reaches
    // FilterNameEdited, which does the renaming.
    emit delegate->commitData(editor);
    emit delegate->closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
    return true;
}

void KIVBasicFilters::RenameAsyncFilter()
{
    if (!CommitOpenEditor(ui->asyncFilters))
        EditItem(ui->asyncFilters->currentItem(), true);
}

void KIVBasicFilters::RenameEffectFilter()
{
    if (!CommitOpenEditor(ui->effectFilters))
        EditItem(ui->effectFilters->currentItem(), false);
}

// Finishes a rename from the text left in the editor, which is taken to belong to the list's
// current row. An unchanged name is dropped silently, an empty or taken one is refused with a
// message, and anything else is set on the filter.
void KIVBasicFilters::FilterNameEdited(QWidget *editor, QListWidget *list)
{
    QListWidgetItem *item = list->currentItem();
    const KIVSource filter = FilterOf(item);
    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (!item || !filter || !edit)
        return;
    // Surrounding blanks do not count: " Blur " becomes "Blur", and a name of blanks alone is
    // treated as empty.
    const std::string newName = edit->text().trimmed().toStdString();
    const char *oldNameText = kiv_source_get_name(filter);
    const std::string oldName = oldNameText ? oldNameText : "";

    KIVSource existing;
    // The lookup is skipped for an unchanged name, since it would find this very filter and report
    // it as taken.
    if (!newName.empty() && newName != oldName) {
        existing = KIVSource(kiv_source_get_filter_by_name(source, newName.c_str()));
    }
    if (newName == oldName || newName.empty() || existing) {
        item->setText(QString::fromStdString(oldName));
        if (existing)
            KIVMessageBox::information(window(), LookupQText("NameExists.Title"),
                                       LookupQText("NameExists.Text"));
        else if (newName.empty())
            KIVMessageBox::information(window(), LookupQText("NoNameEntered.Title"),
                                       LookupQText("NoNameEntered.Text"));
    } else {
        blog(LOG_INFO, "User renamed filter '%s' on source '%s' to '%s'", oldName.c_str(),
             kiv_source_get_name(source), newName.c_str());
        item->setText(QString::fromStdString(newName));
        kiv_source_set_name(filter, newName.c_str());
    }
    // The row widget shows the name from here on; text left in the item would be painted in the
    // same place.
    item->setText(QString());
    SetupVisibilityItem(list, item, filter);
}

void KIVBasicFilters::AsyncFilterNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint)
{
    FilterNameEdited(editor, ui->asyncFilters);
}

void KIVBasicFilters::EffectFilterNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint)
{
    FilterNameEdited(editor, ui->effectFilters);
}

void KIVBasicFilters::CustomContextMenu(const QPoint &pos, bool async)
{
    QListWidget *list = List(async);
    QListWidgetItem *item = list->itemAt(pos);

    QMenu popup(window());
    if (QMenu *addMenu = CreateAddFilterPopupMenu(async))
        popup.addMenu(addMenu);
    // The item under the pointer only decides whether Rename and Remove are offered; both act on
    // the list's current row.
    if (item) {
        popup.addSeparator();
        popup.addAction(LookupQText("Rename"), this,
                        async ? &KIVBasicFilters::RenameAsyncFilter
                              : &KIVBasicFilters::RenameEffectFilter);
        popup.addAction(LookupQText("Remove"), this,
                        [this, async] { RemoveCurrentFilter(async); });
    }
    popup.exec(QCursor::pos());
}

// --- form slots ---

void KIVBasicFilters::on_addAsyncFilter_clicked()
{
    ShowAddMenu(true);
}

void KIVBasicFilters::on_removeAsyncFilter_clicked()
{
    RemoveCurrentFilter(true);
}

void KIVBasicFilters::on_moveAsyncFilterUp_clicked()
{
    MoveCurrentFilter(true, KIV_ORDER_MOVE_UP);
}

void KIVBasicFilters::on_moveAsyncFilterDown_clicked()
{
    MoveCurrentFilter(true, KIV_ORDER_MOVE_DOWN);
}

void KIVBasicFilters::on_asyncFilters_currentRowChanged(int row)
{
    UpdatePropertiesView(row, true);
}

void KIVBasicFilters::on_asyncFilters_customContextMenuRequested(const QPoint &pos)
{
    CustomContextMenu(pos, true);
}

void KIVBasicFilters::on_asyncFilters_GotFocus()
{
    // Moving between the lists need not change any row, so the shared view is rebuilt here for the
    // list that now has the focus.
    UpdatePropertiesView(ui->asyncFilters->currentRow(), true);
    // Set on focus only; a row change alone leaves the list that ResetFilters acts on as it is.
    isAsync = true;
}

void KIVBasicFilters::on_addEffectFilter_clicked()
{
    ShowAddMenu(false);
}

void KIVBasicFilters::on_removeEffectFilter_clicked()
{
    RemoveCurrentFilter(false);
}

void KIVBasicFilters::on_moveEffectFilterUp_clicked()
{
    MoveCurrentFilter(false, KIV_ORDER_MOVE_UP);
}

void KIVBasicFilters::on_moveEffectFilterDown_clicked()
{
    MoveCurrentFilter(false, KIV_ORDER_MOVE_DOWN);
}

void KIVBasicFilters::on_effectFilters_currentRowChanged(int row)
{
    UpdatePropertiesView(row, false);
}

void KIVBasicFilters::on_effectFilters_customContextMenuRequested(const QPoint &pos)
{
    CustomContextMenu(pos, false);
}

void KIVBasicFilters::on_effectFilters_GotFocus()
{
    UpdatePropertiesView(ui->effectFilters->currentRow(), false);
    isAsync = false;
}

void KIVBasicFilters::on_actionRemoveFilter_triggered()
{
    // During a rename the focus is in the inline editor, so neither test holds and no filter is
    // removed.
    if (ui->asyncFilters->hasFocus())
        RemoveCurrentFilter(true);
    else if (ui->effectFilters->hasFocus())
        RemoveCurrentFilter(false);
}

void KIVBasicFilters::on_actionMoveUp_triggered()
{
    // As with removing, the focused list decides; with the focus elsewhere the action does
    // nothing.
    if (ui->asyncFilters->hasFocus())
        MoveCurrentFilter(true, KIV_ORDER_MOVE_UP);
    else if (ui->effectFilters->hasFocus())
        MoveCurrentFilter(false, KIV_ORDER_MOVE_UP);
}

void KIVBasicFilters::on_actionMoveDown_triggered()
{
    if (ui->asyncFilters->hasFocus())
        MoveCurrentFilter(true, KIV_ORDER_MOVE_DOWN);
    else if (ui->effectFilters->hasFocus())
        MoveCurrentFilter(false, KIV_ORDER_MOVE_DOWN);
}

void KIVBasicFilters::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
    // An ignored close leaves the dialog open, so its preview must go on drawing.
    if (!event->isAccepted())
        return;
    // A closed dialog may live on for a while, so drawing stops here and does not wait for the
    // destructor.
    if (ui->preview->GetDisplay())
        kiv_display_remove_draw_callback(ui->preview->GetDisplay(), DrawPreview, this);
    SaveProject();
}
