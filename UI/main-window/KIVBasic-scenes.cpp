// The engine's scene and source signals, and the scene list they keep.
#include "KIVBasic.h"
#include "KIVProjector.h"

#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QThread>

#include <functional>
#include <memory>
#include <string>

#include "KIVApp.h"
#include "KIVMessageBox.h"
#include "NameDialog.h"
#include "SceneRenameDelegate.h"
#include "SceneTree.h"
#include "SourceTree.h"
#include "SourceTreeModel.h"
#include "source-rename-log.h"
#include "ui_KIVBasic.h"
#include "qt-wrappers.h"

namespace {

kiv_source_t *CalldataSource(calldata_t *params)
{
    return static_cast<kiv_source_t *>(calldata_ptr(params, "source"));
}

// A new reference for a queued slot, so the object lives until the slot ran.
KIVSource NewRef(kiv_source_t *source)
{
    return KIVSource::FromBorrowed(source);
}

// Scenes are sources too; the conversion gives null for a source of another kind. A null source
// counts as no scene.
bool IsScene(kiv_source_t *source)
{
    return source && kiv_scene_from_source(source) != nullptr;
}

void SelectSceneHotkey(void *data, kiv_hotkey_id, kiv_hotkey_t *, bool pressed)
{
    if (!pressed)
        return;
    KIVBasic *main = KIVBasic::Get();
    // The hotkey's data is a plain pointer that keeps nothing alive, so the handler takes its own
    // reference and goes on only if it gets one.
    KIVSource source = kiv_source_get_ref(static_cast<kiv_source_t *>(data));
    if (main && source)
        main->SetCurrentScene(source, false);
}

} // namespace

// Connects the engine's global source signals to static callbacks. Each callback gets this window
// as its data and passes the work to a slot by name, so those names and argument types must match
// the slots exactly; Qt checks them only at run time.
void KIVBasic::InitKIVCallbacks()
{
    profile_start("KIVBasic::InitKIVCallbacks");
    signal_handler_t *handler = kiv_get_signal_handler();
    // The 7 matches the connections added below; raise it when another signal is added.
    signalHandlers.reserve(signalHandlers.size() + 7);
    signalHandlers.emplace_back(handler, "source_create", KIVBasic::SourceCreated, this);
    signalHandlers.emplace_back(handler, "source_remove", KIVBasic::SourceRemoved, this);
    signalHandlers.emplace_back(handler, "source_activate", KIVBasic::SourceActivated, this);
    signalHandlers.emplace_back(handler, "source_deactivate", KIVBasic::SourceDeactivated, this);
    signalHandlers.emplace_back(handler, "source_audio_activate", KIVBasic::SourceAudioActivated,
                                this);
    signalHandlers.emplace_back(handler, "source_audio_deactivate",
                                KIVBasic::SourceAudioDeactivated, this);
    signalHandlers.emplace_back(handler, "source_rename", KIVBasic::SourceRenamed, this);
    profile_end("KIVBasic::InitKIVCallbacks");
}

void KIVBasic::SourceCreated(void *data, calldata_t *params)
{
    kiv_source_t *source = CalldataSource(params);
    if (!IsScene(source))
        return;
    // A scene made on another thread waits until the main thread has listed it.
    const bool onMain = QThread::currentThread() == qApp->thread();
    // The direct call on the main thread is necessary, as a blocking queued call to one's own
    // thread would deadlock. From another thread the creator is held up, so it must not hold a
    // lock that the main thread needs in AddScene.
    QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "AddScene",
                              onMain ? Qt::DirectConnection : Qt::BlockingQueuedConnection,
                              Q_ARG(KIVSource, NewRef(source)));
}

void KIVBasic::SourceRemoved(void *data, calldata_t *params)
{
    kiv_source_t *source = CalldataSource(params);
    // No connection type is given, so Qt calls the slot directly on the window's own thread and
    // queues it from others. The same holds for the callbacks below.
    if (IsScene(source))
        QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "RemoveScene",
                                  Q_ARG(KIVSource, NewRef(source)));
}

// Being active is not enough here: a source without the audio flag is left out.
// SourceAudioActivated covers the reverse order, where audio is switched on for a source that is
// already active.
void KIVBasic::SourceActivated(void *data, calldata_t *params)
{
    kiv_source_t *source = CalldataSource(params);
    if (source && (kiv_source_get_output_flags(source) & KIV_SOURCE_AUDIO))
        QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "ActivateAudioSource",
                                  Q_ARG(KIVSource, NewRef(source)));
}

void KIVBasic::SourceDeactivated(void *data, calldata_t *params)
{
    kiv_source_t *source = CalldataSource(params);
    if (source && (kiv_source_get_output_flags(source) & KIV_SOURCE_AUDIO))
        QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "DeactivateAudioSource",
                                  Q_ARG(KIVSource, NewRef(source)));
}

void KIVBasic::SourceAudioActivated(void *data, calldata_t *params)
{
    kiv_source_t *source = CalldataSource(params);
    // Audio switched on for an inactive source is ignored for now; SourceActivated picks the
    // source up when it becomes active.
    if (source && kiv_source_active(source))
        QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "ActivateAudioSource",
                                  Q_ARG(KIVSource, NewRef(source)));
}

// Unlike its counterpart this does not ask whether the source is active, so the audio source is
// dropped in either state.
void KIVBasic::SourceAudioDeactivated(void *data, calldata_t *params)
{
    kiv_source_t *source = CalldataSource(params);
    if (source)
        QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "DeactivateAudioSource",
                                  Q_ARG(KIVSource, NewRef(source)));
}

void KIVBasic::SourceRenamed(void *data, calldata_t *params)
{
    kiv_source_t *source = CalldataSource(params);
    const char *newName = calldata_string(params, "new_name");
    const char *prevName = calldata_string(params, "prev_name");
    // Both names are copied into QStrings, since a queued slot may run after the signal's
    // parameters are gone.
    QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "RenameSources",
                              Q_ARG(KIVSource, NewRef(source)),
                              Q_ARG(QString, QString::fromUtf8(newName)),
                              Q_ARG(QString, QString::fromUtf8(prevName)));
    if (!renamelog::Quiet())
        blog(LOG_INFO, "Source '%s' renamed to '%s'", prevName, newName);
}

namespace {

kiv_scene_t *CalldataScene(calldata_t *params)
{
    return static_cast<kiv_scene_t *>(calldata_ptr(params, "scene"));
}

} // namespace

void KIVBasic::SceneItemAdded(void *data, calldata_t *params)
{
    auto *window = static_cast<KIVBasic *>(data);
    // The collection loads on the main thread; its items reach the list
    // when the current scene is set at the end of the load.
    if (window->loadingCollection && QThread::currentThread() == window->thread())
        return;
    QMetaObject::invokeMethod(window, "AddSceneItem",
                              Q_ARG(KIVSceneItem, KIVSceneItem::FromBorrowed(CalldataItem(params))));
}

// Shares the SelectSceneItem slot with SceneItemDeselected; only the last argument differs. Scene
// and item both travel as references, so they outlive a queued call.
void KIVBasic::SceneItemSelected(void *data, calldata_t *params)
{
    QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "SelectSceneItem",
                              Q_ARG(KIVScene, KIVScene::FromBorrowed(CalldataScene(params))),
                              Q_ARG(KIVSceneItem, KIVSceneItem::FromBorrowed(CalldataItem(params))),
                              Q_ARG(bool, true));
}

void KIVBasic::SceneItemDeselected(void *data, calldata_t *params)
{
    QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "SelectSceneItem",
                              Q_ARG(KIVScene, KIVScene::FromBorrowed(CalldataScene(params))),
                              Q_ARG(KIVSceneItem, KIVSceneItem::FromBorrowed(CalldataItem(params))),
                              Q_ARG(bool, false));
}

void KIVBasic::SceneReordered(void *data, calldata_t *params)
{
    QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "ReorderSources",
                              Q_ARG(KIVScene, KIVScene::FromBorrowed(CalldataScene(params))));
}

void KIVBasic::SceneRefreshed(void *data, calldata_t *params)
{
    QMetaObject::invokeMethod(static_cast<KIVBasic *>(data), "RefreshSources",
                              Q_ARG(KIVScene, KIVScene::FromBorrowed(CalldataScene(params))));
}

// Ties the signal connections of a scene to its list row. The row's data holds the container, so
// deleting the row in RemoveScene also drops these connections.
void KIVBasic::ConnectSceneSignals(QListWidgetItem *row, kiv_scene_t *scene)
{
    signal_handler_t *handler = kiv_source_get_signal_handler(kiv_scene_get_source(scene));
    SignalContainer<KIVScene> container;
    // The container also holds the scene, so the scene stays alive as long as the container does.
    container.ref = KIVScene::FromBorrowed(scene);
    auto add = [&](const char *signal, signal_callback_t callback) {
        // Shared pointers let the container be copied into and out of a QVariant while each signal
        // stays connected just once.
        container.handlers.push_back(std::make_shared<KIVSignal>(handler, signal, callback, this));
    };
    add("item_add", KIVBasic::SceneItemAdded);
    add("item_select", KIVBasic::SceneItemSelected);
    add("item_deselect", KIVBasic::SceneItemDeselected);
    add("reorder", KIVBasic::SceneReordered);
    add("refresh", KIVBasic::SceneRefreshed);
    row->setData(Qt::UserRole + 1, QVariant::fromValue(container));
}

// Runs for a scene however it was made, by the user, by duplication or by a load, because it hangs
// on the source_create signal. Code that creates a scene must therefore not add a row itself.
void KIVBasic::AddScene(KIVSource source)
{
    const char *name = kiv_source_get_name(source);
    kiv_scene_t *scene = kiv_scene_from_source(source);

    auto *row = new QListWidgetItem(QString::fromUtf8(name));
    // Qt::UserRole holds the scene and the role after it the signal connections. GetCurrentScene
    // and RemoveScene rely on the first.
    row->setData(Qt::UserRole, QVariant::fromValue(KIVScene::FromBorrowed(scene)));
    sceneList->addItem(row);

    kiv_hotkey_register_source(source, "KIVBasic.SelectScene",
                               LookupText("Basic.Hotkeys.SelectScene"), SelectSceneHotkey,
                               source.Get());

    ConnectSceneSignals(row, scene);

    struct AddItems {
        static bool Each(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
        {
            static_cast<KIVBasic *>(param)->AddSceneItem(KIVSceneItem::FromBorrowed(item));
            return true;
        }
    };
    // Items already in the scene before its signals were connected raise no item_add for this
    // window, so they are handed to AddSceneItem here.
    kiv_scene_enum_items(scene, AddItems::Each, this);

    SaveProject();
    // While saving is suspended, the log line and the multiview update are skipped; the frontend
    // event below is still sent.
    if (!SavingSuspended()) {
        blog(LOG_INFO, "User added scene '%s'", name);
        KIVProjector::UpdateMultiviewProjectors();
    }
    FireFrontendEvent(9);
}

// Finds the row by the scene it holds and not by its name, so a rename that has not reached the
// list yet cannot hide it. If no row matches, the project is still saved and the event sent.
void KIVBasic::RemoveScene(KIVSource source)
{
    kiv_scene_t *scene = kiv_scene_from_source(source);
    for (int i = 0; i < sceneList->count(); i++) {
        QListWidgetItem *row = sceneList->item(i);
        if (row->data(Qt::UserRole).value<KIVScene>() != scene)
            continue;
        // The source list shows the items of the current scene, so it is emptied before that
        // scene's row goes.
        if (row == sceneList->currentItem())
            ui->sources->GetStm()->Clear();
        delete row;
        break;
    }

    SaveProject();
    if (!SavingSuspended()) {
        blog(LOG_INFO, "User Removed scene '%s'", kiv_source_get_name(source));
        KIVProjector::UpdateMultiviewProjectors();
    }
    FireFrontendEvent(9);
}

// Runs for renamed sources of all kinds, but only a scene refreshes the multiview. After
// SceneNameEdited the row already carries the new text, so the search by the old name finds
// nothing to change.
void KIVBasic::RenameSources(KIVSource source, QString newName, QString prevName)
{
    for (QListWidgetItem *row : sceneList->findItems(prevName, Qt::MatchExactly))
        row->setText(newName);
    RenameProjectors(source, prevName, newName);
    SaveProject();
    if (kiv_scene_from_source(source))
        KIVProjector::UpdateMultiviewProjectors();
}

void KIVBasic::ReorderSources(KIVScene scene)
{
    // Only the current scene is shown in the source list, so a change in another one is ignored.
    // While reorderSuppressed is set, neither the list nor the project is touched.
    if (scene != GetCurrentScene().Get() || ui->sources->reorderSuppressed)
        return;
    ui->sources->ReorderItems();
    SaveProject();
}

void KIVBasic::RefreshSources(KIVScene scene)
{
    if (scene != GetCurrentScene().Get() || ui->sources->reorderSuppressed)
        return;
    ui->sources->RefreshItems();
    SaveProject();
}

// Returns a reference of its own, so the scene stays valid for the caller even if its row is
// deleted meanwhile. It is empty when no row is current.
KIVScene KIVBasic::GetCurrentScene()
{
    QListWidgetItem *row = sceneList->currentItem();
    return row ? row->data(Qt::UserRole).value<KIVScene>() : KIVScene();
}

// Moves the list's selection to match a scene that is already set, without setting it again. A
// null source, one that is no scene or one without a row leaves the selection as it is.
void KIVBasic::UpdateSceneSelection(kiv_source_t *source)
{
    if (!source || !kiv_scene_from_source(source))
        return;
    const QList<QListWidgetItem *> rows =
        sceneList->findItems(QString::fromUtf8(kiv_source_get_name(source)), Qt::MatchExactly);
    if (rows.isEmpty())
        return;

    // setCurrentItem emits its change signal at once. The flag makes on_scenes_currentItemChanged
    // return early; otherwise it would call SetCurrentScene again.
    sceneListUpdating = true;
    sceneList->setCurrentItem(rows.first());
    sceneListUpdating = false;

    if (GetCurrentScene().Get() != kiv_scene_from_source(source))
        FireFrontendEvent(24);
}

void KIVBasic::OnCurrentSceneRowChanged()
{
    PublishRenderState();
}

// Copies the current scene's source into renderScene, so that a reader needs only renderLock and
// never the list widget. With no current scene an empty source is published.
void KIVBasic::PublishRenderState()
{
    KIVScene scene = GetCurrentScene();
    KIVSource source = scene ? KIVSource::FromBorrowed(kiv_scene_get_source(scene)) : KIVSource();
    // Taken only after the list has been read, so the lock covers just the assignment.
    std::lock_guard<std::mutex> lock(renderLock);
    renderScene = source;
}

// ---- scene list operations ----

namespace {

// Looks among all sources and not just scenes, as they share one set of names.
bool SourceNamed(const std::string &name)
{
    KIVSource existing = kiv_get_source_by_name(name.c_str());
    return existing != nullptr;
}

// The first name(i) for i = 2, 3, ... that no source has.
QString FirstFreeName(const std::function<QString(int)> &name)
{
    for (int i = 2;; i++) {
        const QString candidate = name(i);
        if (!SourceNamed(candidate.toStdString()))
            return candidate;
    }
}

// Refused makes the callers ask again; Cancelled ends the action without a change.
enum class NameVerdict { Cancelled, Refused, Accepted };

// Asks for a scene name; refuses an empty or taken one with its warning.
NameVerdict AskSceneName(QWidget *parent, const QString &proposal, std::string &name)
{
    if (!NameDialog::AskForName(parent, LookupQText("Basic.Main.AddSceneDlg.Title"),
                                LookupQText("Basic.Main.AddSceneDlg.Text"), name, proposal, 170))
        return NameVerdict::Cancelled;
    if (name.empty()) {
        KIVMessageBox::warning(parent, LookupQText("NoNameEntered.Title"),
                               LookupQText("NoNameEntered.Text"));
        return NameVerdict::Refused;
    }
    if (SourceNamed(name)) {
        KIVMessageBox::warning(parent, LookupQText("NameExists.Title"),
                               LookupQText("NameExists.Text"));
        return NameVerdict::Refused;
    }
    return NameVerdict::Accepted;
}

} // namespace

void KIVBasic::InitSceneListOperations()
{
    auto *delegate = new SceneRenameDelegate(sceneList);
    sceneList->setItemDelegate(delegate);
    connect(delegate, &QAbstractItemDelegate::closeEditor, this, &KIVBasic::SceneNameEdited);
    // Reports rows moved within the model, such as by dragging. ChangeSceneIndex takes a row out
    // and inserts it again, which does not raise this signal, so it updates the projectors itself.
    connect(sceneList->model(), &QAbstractItemModel::rowsMoved, this, &KIVBasic::ScenesReordered);
}

// Handles a change of the current row by the user. Code that moves the selection sets
// sceneListUpdating to keep this from running; with no current row the scene is set to null.
void KIVBasic::on_scenes_currentItemChanged(QListWidgetItem *current, QListWidgetItem *)
{
    if (sceneListUpdating)
        return;
    KIVScene scene = current ? current->data(Qt::UserRole).value<KIVScene>() : KIVScene();
    SetCurrentScene(scene ? kiv_scene_get_source(scene) : nullptr, false);
    FireFrontendEvent(KIV_FRONTEND_EVENT_PREVIEW_SCENE_CHANGED);
}

void KIVBasic::on_scenes_itemDoubleClicked(QListWidgetItem *row)
{
    KIVApp *app = App();
    if (row && app && IsPreviewProgramMode() &&
        config_get_bool(app->GlobalConfig(), "BasicWindow", "TransitionOnDoubleClick"))
        TransitionClicked();
}

void KIVBasic::on_actionAddScene_triggered()
{
    QString pattern = LookupQText("Basic.Main.DefaultSceneName.Text");
    // A text without place marker would propose the same taken name forever.
    if (!pattern.contains(QLatin1String("%1")))
        pattern += QLatin1String(" %1");
    std::string name;
    NameVerdict verdict;
    do {
        // Worked out anew on each round, so the proposal is free at the time of asking. With a
        // pattern of "Scene %1" and "Scene 2" taken, it is "Scene 3".
        const QString proposal = FirstFreeName([&pattern](int i) { return pattern.arg(i); });
        verdict = AskSceneName(this, proposal, name);
    } while (verdict == NameVerdict::Refused);
    if (verdict == NameVerdict::Cancelled)
        return;

    KIVScene scene = kiv_scene_create(name.c_str());
    // The row exists by now: creating the scene raises source_create, and on the main thread
    // SourceCreated runs AddScene before the call returns.
    SetCurrentScene(kiv_scene_get_source(scene), false);
}

// The proposal adds a number to the full name, so a copy of "Scene 2" is offered as "Scene 2 2" if
// that is free. It is worked out once, as the original's name stays the base on each round.
void KIVBasic::DuplicateSelectedScene()
{
    KIVScene current = GetCurrentScene();
    if (!current)
        return;
    const QString base = QString::fromUtf8(kiv_source_get_name(kiv_scene_get_source(current)));
    const QString proposal =
        FirstFreeName([&base](int i) { return base + QLatin1Char(' ') + QString::number(i); });
    std::string name;
    NameVerdict verdict;
    do {
        verdict = AskSceneName(this, proposal, name);
    } while (verdict == NameVerdict::Refused);
    if (verdict == NameVerdict::Cancelled)
        return;

    KIVScene copy = kiv_scene_duplicate(current, name.c_str(), KIV_SCENE_DUP_REFS);
    if (copy)
        SetCurrentScene(kiv_scene_get_source(copy), true);
}

void KIVBasic::EditSceneName()
{
    QListWidgetItem *row = sceneList->currentItem();
    if (!row)
        return;
    const Qt::ItemFlags flags = row->flags();
    // Rows are editable only for this call: editItem opens no editor without the flag, and putting
    // the old flags back keeps other input from starting one.
    row->setFlags(flags | Qt::ItemIsEditable);
    sceneList->editItem(row);
    row->setFlags(flags);
}

// Runs when the row's editor closes. It takes the edited row to be the current one, as
// EditSceneName does, and checks the text itself because the list knows nothing of taken or empty
// names.
void KIVBasic::SceneNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint)
{
    KIVScene scene = GetCurrentScene();
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (!scene || !line)
        return;
    const std::string text = line->text().trimmed().toStdString();
    kiv_source_t *source = kiv_scene_get_source(scene);
    const char *previous = kiv_source_get_name(source);

    if (text != previous) {
        QListWidgetItem *row = sceneList->currentItem();
        // Asked only when the text differs from the present name; an unchanged name would
        // otherwise be found as taken by the scene itself.
        const bool taken = SourceNamed(text);
        if (!taken && !text.empty()) {
            row->setText(QString::fromStdString(text));
            kiv_source_set_name(source, text.c_str());
        } else {
            // Puts the old name back, as the editor may already have written the refused text into
            // the row.
            row->setText(QString::fromUtf8(previous));
            if (taken)
                KIVMessageBox::warning(this, LookupQText("NameExists.Title"),
                                       LookupQText("NameExists.Text"));
            else
                KIVMessageBox::warning(this, LookupQText("NoNameEntered.Title"),
                                       LookupQText("NoNameEntered.Text"));
        }
    }
    FireFrontendEvent(KIV_FRONTEND_EVENT_SCENE_LIST_CHANGED);
}

// Returns false if there is no current scene or the user declines. The row is not deleted here:
// the source_remove signal leads to RemoveScene, which does that and saves.
bool KIVBasic::RemoveCurrentScene()
{
    KIVScene scene = GetCurrentScene();
    kiv_source_t *source = scene ? kiv_scene_get_source(scene) : nullptr;
    if (!source || !QueryRemoveSource(source))
        return false;
    kiv_source_remove(source);
    return true;
}

void KIVBasic::on_actionRemoveScene_triggered()
{
    RemoveCurrentScene();
}

// The context menu's way to remove a scene; unlike on_actionRemoveScene_triggered it also reports
// a changed scene list, and only if the removal went ahead.
void KIVBasic::RemoveSelectedScene()
{
    if (RemoveCurrentScene())
        FireFrontendEvent(KIV_FRONTEND_EVENT_SCENE_LIST_CHANGED);
}

// With relative set, offset is a step from the current row, otherwise the target row itself.
// refusedRow is the row from which the move would lead nowhere, such as row 0 for a move up. An
// empty list has current row -1 and is left alone.
void KIVBasic::ChangeSceneIndex(bool relative, int offset, int refusedRow)
{
    const int row = sceneList->currentRow();
    if (row == -1 || row == refusedRow)
        return;

    // Taking the row out changes the current row for a moment. The flag hides this from
    // on_scenes_currentItemChanged, which would otherwise switch scenes during the move.
    sceneListUpdating = true;
    QListWidgetItem *moved = sceneList->takeItem(row);
    // The target counts rows after the removal. Row 1 of four moved down goes back in at 2, behind
    // the row that has slipped to 1.
    sceneList->insertItem(relative ? row + offset : offset, moved);
    sceneList->setCurrentItem(moved);
    moved->setSelected(true);
    sceneListUpdating = false;

    KIVProjector::UpdateMultiviewProjectors();
}

void KIVBasic::on_actionSceneUp_triggered()
{
    ChangeSceneIndex(true, -1, 0);
}

void KIVBasic::on_actionSceneDown_triggered()
{
    ChangeSceneIndex(true, 1, sceneList->count() - 1);
}

void KIVBasic::MoveSceneToTop()
{
    ChangeSceneIndex(false, 0, 0);
}

void KIVBasic::MoveSceneToBottom()
{
    // With four rows the target is 3; after the removal three rows are left, so inserting at 3
    // appends.
    ChangeSceneIndex(false, sceneList->count() - 1, sceneList->count() - 1);
}

void KIVBasic::on_actionGridMode_triggered()
{
    sceneList->SetGridMode(!sceneList->GetGridMode());
}

void KIVBasic::ScenesReordered(const QModelIndex &, int, int, const QModelIndex &, int)
{
    KIVProjector::UpdateMultiviewProjectors();
}

void KIVBasic::on_scenes_customContextMenuRequested(const QPoint &pos)
{
    // The menu has the window as its parent and would stay until the window closes; the unique_ptr
    // deletes it as soon as exec returns.
    std::unique_ptr<QMenu> popup(BuildSceneListMenu(sceneList->itemAt(pos) != nullptr));
    popup->exec(QCursor::pos());
}

// The caller owns the menu. The scene entries appear only for a click on a row, yet those handled
// here act on the current scene and not on the clicked position.
QMenu *KIVBasic::BuildSceneListMenu(bool onRow)
{
    auto *popup = new QMenu(this);
    popup->addAction(LookupQText("Add"), this, &KIVBasic::on_actionAddScene_triggered);

    if (onRow) {
        popup->addSeparator();
        popup->addAction(LookupQText("Duplicate"), this, &KIVBasic::DuplicateSelectedScene);
        popup->addAction(LookupQText("Copy.Filters"), this, &KIVBasic::SceneCopyFilters);
        QAction *pasteFilters =
            popup->addAction(LookupQText("Paste.Filters"), this, &KIVBasic::ScenePasteFilters);
        // Pasting needs a source whose filters were copied before; an empty copyFiltersSource
        // means there is none.
        pasteFilters->setEnabled(!copyFiltersSource.empty());
        popup->addSeparator();
        popup->addAction(LookupQText("Rename"), this, &KIVBasic::EditSceneName);
        popup->addAction(LookupQText("Remove"), this, &KIVBasic::RemoveSelectedScene);
        popup->addSeparator();

        QMenu *order = popup->addMenu(LookupQText("Basic.MainMenu.Edit.Order"));
        order->addAction(LookupQText("Basic.MainMenu.Edit.Order.MoveUp"), this,
                         &KIVBasic::on_actionSceneUp_triggered);
        order->addAction(LookupQText("Basic.MainMenu.Edit.Order.MoveDown"), this,
                         &KIVBasic::on_actionSceneDown_triggered);
        order->addSeparator();
        order->addAction(LookupQText("Basic.MainMenu.Edit.Order.MoveToTop"), this,
                         &KIVBasic::MoveSceneToTop);
        order->addAction(LookupQText("Basic.MainMenu.Edit.Order.MoveToBottom"), this,
                         &KIVBasic::MoveSceneToBottom);
        popup->addSeparator();

        // This submenu belongs to the window and outlives the popup, as addMenu does not take
        // ownership. The one from the previous call is deleted here so that they do not pile up.
        delete sceneProjectorMenu;
        sceneProjectorMenu = new QMenu(LookupQText("SceneProjector"), this);
        AddProjectorMenuMonitors(sceneProjectorMenu, this, SLOT(OpenSceneProjector()));
        popup->addMenu(sceneProjectorMenu);
        popup->addAction(LookupQText("SceneWindow"), this, &KIVBasic::OpenSceneWindow);
        popup->addSeparator();
        popup->addAction(LookupQText("Filters"), this, &KIVBasic::OpenSceneFilters);
        popup->addSeparator();

        // Kept in a member and replaced on each call, like the projector submenu above.
        delete perSceneTransitionMenu;
        perSceneTransitionMenu = CreatePerSceneTransitionMenu();
        popup->addMenu(perSceneTransitionMenu);
        AddMultiviewToggle(popup);
    }

    popup->addSeparator();
    // The entry names the mode it switches to, not the one in use.
    const char *modeKey = sceneList->GetGridMode() ? "Basic.Main.ListMode" : "Basic.Main.GridMode";
    popup->addAction(LookupQText(modeKey), this, &KIVBasic::on_actionGridMode_triggered);
    return popup;
}

void KIVBasic::AddMultiviewToggle(QMenu *popup)
{
    KIVScene scene = GetCurrentScene();
    if (!scene)
        return;
    KIVData settings = kiv_source_get_private_settings(kiv_scene_get_source(scene));
    // The default has to be set before the value is read, so a scene without a stored choice
    // counts as shown.
    kiv_data_set_default_bool(settings, "show_in_multiview", true);

    QAction *toggle = popup->addAction(LookupQText("ShowInMultiview"));
    toggle->setCheckable(true);
    toggle->setChecked(kiv_data_get_bool(settings, "show_in_multiview"));
    // The entry holds the settings until the menu goes.
    connect(toggle, &QAction::triggered, toggle, [settings]() {
        // Flips the stored value rather than reading the check mark. The projectors are updated
        // after it, so they see the new choice.
        kiv_data_set_bool(settings, "show_in_multiview",
                          !kiv_data_get_bool(settings, "show_in_multiview"));
        KIVProjector::UpdateMultiviewProjectors();
    });
}
