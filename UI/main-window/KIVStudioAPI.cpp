// The front-end operation table bound to the main window.
#include "KIVStudioAPI.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QMenu>
#include <QSpinBox>
#include <QThread>

#include <algorithm>
#include <type_traits>

#include "KIVApp.h"
#include "KIVBasic.h"
#include "SceneTree.h"
#include "collections-profiles.h"

namespace {

// The result is a new reference, which becomes the caller's to release; an empty scene, or one
// without a source, gives null.
kiv_source_t *SceneSourceRef(const KIVScene &scene)
{
    kiv_source_t *source = scene ? kiv_scene_get_source(scene) : nullptr;
    return source ? kiv_source_get_ref(source) : nullptr;
}

kiv_output_t *NewOutputRef(kiv_output_t *output)
{
    return output ? kiv_output_get_ref(output) : nullptr;
}

// Returns a copy that the caller owns, so a later change of the setting can't pull the text away
// from a plug-in. Null means that there is no application or no value.
char *ConfigTextCopy(const char *section, const char *name)
{
    KIVApp *app = App();
    const char *value = app ? config_get_string(app->GlobalConfig(), section, name) : nullptr;
    return value ? bstrdup(value) : nullptr;
}

// Compares without regard to case, so "multiview" gives Multiview. Null is treated as empty text,
// which matches no entry and, like any unknown word, ends as Preview.
ProjectorType ProjectorTypeFromText(const char *type)
{
    const QString text = QString::fromUtf8(type ? type : "");
    const struct {
        const char *name;
        ProjectorType type;
    } kinds[] = {{"Source", ProjectorType::Source},
                 {"Scene", ProjectorType::Scene},
                 {"StudioProgram", ProjectorType::StudioProgram},
                 {"Multiview", ProjectorType::Multiview}};
    for (const auto &kind : kinds)
        if (text.compare(QLatin1String(kind.name), Qt::CaseInsensitive) == 0)
            return kind.type;
    return ProjectorType::Preview;
}

// Every interface ever installed stays reachable: the library may still call
// an older one, which then finds no window.
std::vector<KIVStudioAPI *> &AllInterfaces()
{
    // The vector is on the heap and is not deleted, so the destruction of statics at exit leaves
    // the list and its interfaces intact.
    static auto *all = new std::vector<KIVStudioAPI *>();
    return *all;
}

} // namespace

// A pair is stored once however often it is added, so one Remove is enough to undo repeated calls.
// The same function with different data is a separate entry.
template <typename Callback>
void KIVStudioAPI::CallbackList<Callback>::Add(Callback callback, void *data)
{
    std::lock_guard<std::mutex> lock(mutex);
    const Entry entry{callback, data};
    if (std::find(entries.begin(), entries.end(), entry) == entries.end())
        entries.push_back(entry);
}

// Removing an unknown pair does nothing. A Fire that is under way notices the removal, because it
// asks Contains before each call.
template <typename Callback>
void KIVStudioAPI::CallbackList<Callback>::Remove(Callback callback, void *data)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = std::find(entries.begin(), entries.end(), Entry{callback, data});
    if (found != entries.end())
        entries.erase(found);
}

// Takes the mutex itself, so it must not be called with the mutex held: std::mutex is not
// recursive.
template <typename Callback>
bool KIVStudioAPI::CallbackList<Callback>::Contains(const Entry &entry)
{
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

template <typename Callback>
template <typename Call>
void KIVStudioAPI::CallbackList<Callback>::Fire(Call call)
{
    // The lock covers only the copying. Callbacks run without it, so they can call Add or Remove
    // on this list without a deadlock.
    std::vector<Entry> snapshot;
    {
        std::lock_guard<std::mutex> lock(mutex);
        snapshot = entries;
    }
    // With A, B, C registered in that order, C runs first, then B, then A; if C removes A, A is
    // skipped. A pair added meanwhile is not in the copy and waits for the next Fire.
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
        if (Contains(*it))
            call(it->callback, it->data);
}

KIVStudioAPI::KIVStudioAPI(KIVBasic *window) : main(window) {}

// Sets the flag that other threads may test without touching the window pointer. Work already
// queued checks it again through Window() and then does nothing.
void KIVStudioAPI::MainWindowGone()
{
    mainAlive = false;
}

// A QPointer turns null only in the base-class destructors; the flag also hides the window while
// its own destructor is still running.
KIVBasic *KIVStudioAPI::Window() const
{
    return mainAlive.load() ? main.data() : nullptr;
}

// The work(nullptr) in the return type is never executed, it only names the result type. For
// pointers the empty value is null, for numbers 0, for bool false. A caller on another thread must
// not hold a lock that the main thread may be waiting for, since it blocks here until the work is
// done.
template <typename Work> auto KIVStudioAPI::OnMain(Work work) -> decltype(work(nullptr))
{
    using Result = decltype(work(nullptr));
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !mainAlive.load())
        return Result();

    // Looks the window up again on the main thread, because it may have gone between the check
    // above and the moment the queued call runs.
    auto run = [this, &work]() -> Result {
        KIVBasic *window = Window();
        return window ? work(window) : Result();
    };
    // A blocking queued call to the thread one is already on would wait for itself forever, so the
    // work runs directly here.
    if (QThread::currentThread() == app->thread())
        return run();

    // A void result can't be held in a variable, hence the two branches. Capturing locals by
    // reference is fine in both, as this thread stays in the call until the main thread has
    // finished with them.
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(app, run, Qt::BlockingQueuedConnection);
    } else {
        Result result{};
        QMetaObject::invokeMethod(app, [&result, &run]() { result = run(); },
                                  Qt::BlockingQueuedConnection);
        return result;
    }
}

// The work is captured by value because it can run after the caller has returned; it must not
// refer to the caller's locals. With Qt's automatic connection type, a call made on the main
// thread runs the work at once, before Post returns. Calls posted from one other thread keep their
// order.
template <typename Work> void KIVStudioAPI::Post(Work work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !mainAlive.load())
        return;
    QMetaObject::invokeMethod(app, [this, work]() {
        if (KIVBasic *window = Window())
            work(window);
    });
}

// Only the pointer to the slot's name is kept, so pass string literals. Qt looks the name up at
// run time: renaming a slot of the window without changing it here still compiles, but the call
// then fails.
void KIVStudioAPI::PostSlot(const char *slot)
{
    Post([slot](KIVBasic *window) { QMetaObject::invokeMethod(window, slot); });
}

void *KIVStudioAPI::kiv_frontend_get_main_window()
{
    return OnMain([](KIVBasic *window) { return static_cast<void *>(window); });
}

// winId() creates the native window if there is none yet, so this call can change the widget and
// belongs on the main thread.
void *KIVStudioAPI::kiv_frontend_get_main_window_handle()
{
    return OnMain([](KIVBasic *window) { return reinterpret_cast<void *>(window->winId()); });
}

void *KIVStudioAPI::kiv_frontend_get_system_tray()
{
    return OnMain([](KIVBasic *window) { return static_cast<void *>(window->trayIcon.data()); });
}

void KIVStudioAPI::kiv_frontend_get_scenes(kiv_frontend_source_list *sources)
{
    if (!sources)
        return;
    // Sources are pushed in the order of the scene list. The reference taken for each goes with it
    // into the caller's list and is not released here; items without a scene are left out.
    OnMain([sources](KIVBasic *window) {
        SceneTree *list = window->GetSceneList();
        for (int i = 0; i < list->count(); i++) {
            KIVScene scene = list->item(i)->data(Qt::UserRole).value<KIVScene>();
            if (kiv_source_t *source = SceneSourceRef(scene))
                kiv_frontend_source_list_push(sources, source);
        }
    });
}

kiv_source_t *KIVStudioAPI::kiv_frontend_get_current_scene()
{
    return OnMain([](KIVBasic *window) -> kiv_source_t * {
        // In preview-program mode the current scene is the one on program; the scene selected in
        // the window is then the preview, which kiv_frontend_get_current_preview_scene returns.
        if (window->IsPreviewProgramMode()) {
            KIVSource program = window->GetProgramScene();
            return program ? kiv_source_get_ref(program) : nullptr;
        }
        return SceneSourceRef(window->GetCurrentScene());
    });
}

void KIVStudioAPI::kiv_frontend_set_current_scene(kiv_source_t *scene)
{
    KIVSource holder = KIVSource::FromBorrowed(scene);
    // With preview-program mode on, the scene goes to program through a transition; otherwise it
    // simply becomes the selected one. The direct connection makes the slot run inside this call,
    // so the holder can be captured by reference.
    OnMain([&holder](KIVBasic *window) {
        if (window->IsPreviewProgramMode())
            QMetaObject::invokeMethod(window, "TransitionToScene", Qt::DirectConnection,
                                      Q_ARG(KIVSource, holder));
        else
            QMetaObject::invokeMethod(window, "SetCurrentScene", Qt::DirectConnection,
                                      Q_ARG(KIVSource, holder), Q_ARG(bool, false));
    });
}

void KIVStudioAPI::kiv_frontend_get_transitions(kiv_frontend_source_list *sources)
{
    if (!sources)
        return;
    OnMain([sources](KIVBasic *window) {
        QComboBox *list = window->transitions;
        // The test of the list is part of the loop condition, so a missing combo box gives no
        // entries. Items that carry no transition are skipped.
        for (int i = 0; list && i < list->count(); i++) {
            KIVSource transition = list->itemData(i).value<KIVSource>();
            if (transition)
                kiv_frontend_source_list_push(sources, kiv_source_get_ref(transition));
        }
    });
}

kiv_source_t *KIVStudioAPI::kiv_frontend_get_current_transition()
{
    // A missing combo box and an entry without a transition both end as an empty holder, and so as
    // null.
    return OnMain([](KIVBasic *window) -> kiv_source_t * {
        QComboBox *list = window->transitions;
        KIVSource transition = list ? list->currentData().value<KIVSource>() : KIVSource();
        return transition ? kiv_source_get_ref(transition) : nullptr;
    });
}

void KIVStudioAPI::kiv_frontend_set_current_transition(kiv_source_t *transition)
{
    // The holder travels by value inside the posted work, which may run after this call has
    // returned and the caller has let go of its pointer.
    KIVSource holder = KIVSource::FromBorrowed(transition);
    Post([holder](KIVBasic *window) {
        QMetaObject::invokeMethod(window, "SetTransition", Q_ARG(KIVSource, holder));
    });
}

int KIVStudioAPI::kiv_frontend_get_transition_duration()
{
    return OnMain([](KIVBasic *window) { return window->GetTransitionDuration(); });
}

void KIVStudioAPI::kiv_frontend_set_transition_duration(int duration)
{
    // The change goes through the spin box, so a duration outside its range is clamped and a later
    // read can differ from what was set.
    Post([duration](KIVBasic *window) { window->transitionDuration->setValue(duration); });
}

// Switches a collection or profile by triggering its menu entry, so the same handler runs as for a
// click by the user. The text must match exactly, including case; an unknown name or menu changes
// nothing.
void KIVStudioAPI::SelectMenuEntry(const char *menuName, const char *name)
{
    if (!name)
        return;
    const QString wanted = QString::fromUtf8(name);
    OnMain([menuName, &wanted](KIVBasic *window) {
        QMenu *menu = window->findChild<QMenu *>(QLatin1String(menuName));
        if (!menu)
            return;
        for (QAction *action : menu->actions()) {
            // Entries without the "file_name" property are passed over, so a collection that
            // happens to be named like another command in the menu can't trigger that command.
            if (!action->property("file_name").isValid() || action->text() != wanted)
                continue;
            // Returning right after the trigger means that no action pointer is used once the
            // handler has run.
            action->trigger();
            return;
        }
    });
}

void KIVStudioAPI::ListNames(void (*enumerate)(const CollectionOrProfileCallback &),
                             std::vector<std::string> &names)
{
    // The window isn't needed by the enumeration; OnMain is used for its thread and for its check
    // that the window still exists. The names are stored as strings of their own, so they outlive
    // the enumeration.
    OnMain([enumerate, &names](KIVBasic *) {
        enumerate([&names](const char *name, const char *) {
            names.emplace_back(name);
            return true;
        });
    });
}

void KIVStudioAPI::kiv_frontend_get_scene_collections(std::vector<std::string> &names)
{
    ListNames(EnumSceneCollections, names);
}

char *KIVStudioAPI::kiv_frontend_get_current_scene_collection()
{
    return OnMain([](KIVBasic *) { return ConfigTextCopy("Basic", "SceneCollection"); });
}

void KIVStudioAPI::kiv_frontend_set_current_scene_collection(const char *collection)
{
    SelectMenuEntry("sceneCollectionMenu", collection);
}

bool KIVStudioAPI::kiv_frontend_add_scene_collection(const char *name)
{
    const QString collection = QString::fromUtf8(name ? name : "");
    return OnMain([&collection](KIVBasic *window) {
        bool added = false;
        // A return value can be collected only from a direct call, not from a queued one. If the
        // call fails, the result stays false.
        QMetaObject::invokeMethod(window, "AddSceneCollection", Qt::DirectConnection,
                                  Q_RETURN_ARG(bool, added), Q_ARG(bool, true),
                                  Q_ARG(QString, collection));
        return added;
    });
}

void KIVStudioAPI::kiv_frontend_get_profiles(std::vector<std::string> &names)
{
    ListNames(EnumProfiles, names);
}

char *KIVStudioAPI::kiv_frontend_get_current_profile()
{
    return OnMain([](KIVBasic *) { return ConfigTextCopy("Basic", "Profile"); });
}

void KIVStudioAPI::kiv_frontend_set_current_profile(const char *profile)
{
    SelectMenuEntry("profileMenu", profile);
}

// Returns without waiting for the stream, so kiv_frontend_streaming_active may still be false
// right afterwards.
void KIVStudioAPI::kiv_frontend_streaming_start()
{
    PostSlot("StartStreaming");
}

void KIVStudioAPI::kiv_frontend_streaming_stop()
{
    PostSlot("StopStreaming");
}

// The four state readers use the process-wide flags, which the output
// callbacks write atomically; they need no trip to the main thread.
bool KIVStudioAPI::kiv_frontend_streaming_active()
{
    // The flags belong to the process, not to the window; the first test makes this read false
    // once the window is gone, whatever the flag still says.
    return mainAlive.load() && streaming_active.load();
}

void KIVStudioAPI::kiv_frontend_recording_start()
{
    PostSlot("StartRecording");
}

void KIVStudioAPI::kiv_frontend_recording_stop()
{
    PostSlot("StopRecording");
}

bool KIVStudioAPI::kiv_frontend_recording_active()
{
    return mainAlive.load() && recording_active.load();
}

void KIVStudioAPI::kiv_frontend_recording_pause(bool pause)
{
    // Both names are literals, as PostSlot needs, since it keeps only the pointer.
    PostSlot(pause ? "PauseRecording" : "UnpauseRecording");
}

bool KIVStudioAPI::kiv_frontend_recording_paused()
{
    return mainAlive.load() && recording_paused.load();
}

void KIVStudioAPI::kiv_frontend_replay_buffer_start()
{
    PostSlot("StartReplayBuffer");
}

void KIVStudioAPI::kiv_frontend_replay_buffer_save()
{
    PostSlot("ReplayBufferSave");
}

void KIVStudioAPI::kiv_frontend_replay_buffer_stop()
{
    PostSlot("StopReplayBuffer");
}

bool KIVStudioAPI::kiv_frontend_replay_buffer_active()
{
    return mainAlive.load() && replaybuf_active.load();
}

void *KIVStudioAPI::kiv_frontend_add_tools_menu_qaction(const char *name)
{
    const QString text = QString::fromUtf8(name ? name : "");
    return OnMain([&text](KIVBasic *window) -> void * {
        QMenu *tools = window->findChild<QMenu *>(QStringLiteral("menuTools"));
        if (!tools)
            return nullptr;
        // Enabled along with the addition, because the new entry could not be reached in a
        // disabled menu. The menu owns the returned action.
        tools->setEnabled(true);
        return tools->addAction(text);
    });
}

void KIVStudioAPI::kiv_frontend_add_tools_menu_item(const char *name, kiv_frontend_cb callback,
                                                    void *private_data)
{
    auto *action = static_cast<QAction *>(kiv_frontend_add_tools_menu_qaction(name));
    // The entry exists by now, so a null callback leaves it in the menu without an effect.
    if (!action || !callback)
        return;
    OnMain([action, callback, private_data](KIVBasic *) {
        // The action is sender and context at once, so the connection ends with it. The callback
        // runs on the main thread, and private_data has to stay valid as long as the entry can be
        // triggered.
        QObject::connect(action, &QAction::triggered, action,
                         [callback, private_data]() { callback(private_data); },
                         Qt::DirectConnection);
    });
}

void *KIVStudioAPI::kiv_frontend_add_dock(void *)
{
    return nullptr;
}

// Registration needs only the list's mutex, not the main thread, so it doesn't wait for the
// window. The callbacks themselves are called on the main thread.
void KIVStudioAPI::kiv_frontend_add_event_callback(kiv_frontend_event_cb callback,
                                                   void *private_data)
{
    eventCallbacks.Add(callback, private_data);
}

void KIVStudioAPI::kiv_frontend_remove_event_callback(kiv_frontend_event_cb callback,
                                                      void *private_data)
{
    eventCallbacks.Remove(callback, private_data);
}

// The pointer to member picks the output, so one body serves streaming, recording and replay
// buffer. The reference is taken while still on the main thread; the caller's pointer therefore
// stays valid even if the handler drops its output later.
template <typename Output>
kiv_output_t *KIVStudioAPI::HandlerOutputRef(Output BasicOutputHandler::*output)
{
    return OnMain([output](KIVBasic *window) -> kiv_output_t * {
        BasicOutputHandler *handler = window->GetOutputHandler();
        return handler ? NewOutputRef((handler->*output).get()) : nullptr;
    });
}

kiv_output_t *KIVStudioAPI::kiv_frontend_get_streaming_output()
{
    return HandlerOutputRef(&BasicOutputHandler::streamOutput);
}

kiv_output_t *KIVStudioAPI::kiv_frontend_get_recording_output()
{
    return HandlerOutputRef(&BasicOutputHandler::recordOutput);
}

kiv_output_t *KIVStudioAPI::kiv_frontend_get_replay_buffer_output()
{
    return HandlerOutputRef(&BasicOutputHandler::replayOutput);
}

config_t *KIVStudioAPI::kiv_frontend_get_profile_config()
{
    return OnMain([](KIVBasic *window) { return window->Config(); });
}

config_t *KIVStudioAPI::kiv_frontend_get_global_config()
{
    // Needs only the application, yet it goes through OnMain and so returns null once the window
    // is gone.
    return OnMain([](KIVBasic *) -> config_t * {
        KIVApp *app = App();
        return app ? app->GlobalConfig() : nullptr;
    });
}

void KIVStudioAPI::kiv_frontend_open_projector(const char *type, int monitor,
                                               const char *geometry, const char *name)
{
    SavedProjectorInfo info;
    info.type = ProjectorTypeFromText(type);
    info.monitor = monitor;
    info.geometry = geometry ? geometry : "";
    info.name = name ? name : "";
    // The slot receives a pointer to a local variable. That works because the call is direct and
    // OnMain waits; with a queued connection the slot would read it after its lifetime.
    OnMain([&info](KIVBasic *window) {
        QMetaObject::invokeMethod(window, "OpenSavedProjector", Qt::DirectConnection,
                                  Q_ARG(SavedProjectorInfo *, &info));
    });
}

void KIVStudioAPI::kiv_frontend_save()
{
    OnMain([](KIVBasic *window) { window->SaveProject(); });
}

// Begin and end take the same posted route, so a pair sent from one thread reaches the window in
// the right order.
void KIVStudioAPI::kiv_frontend_defer_save_begin()
{
    PostSlot("DeferSaveBegin");
}

void KIVStudioAPI::kiv_frontend_defer_save_end()
{
    PostSlot("DeferSaveEnd");
}

void KIVStudioAPI::kiv_frontend_add_save_callback(kiv_frontend_save_cb callback,
                                                  void *private_data)
{
    saveCallbacks.Add(callback, private_data);
}

void KIVStudioAPI::kiv_frontend_remove_save_callback(kiv_frontend_save_cb callback,
                                                     void *private_data)
{
    saveCallbacks.Remove(callback, private_data);
}

void KIVStudioAPI::kiv_frontend_add_preload_callback(kiv_frontend_save_cb callback,
                                                     void *private_data)
{
    preloadCallbacks.Add(callback, private_data);
}

void KIVStudioAPI::kiv_frontend_remove_preload_callback(kiv_frontend_save_cb callback,
                                                        void *private_data)
{
    preloadCallbacks.Remove(callback, private_data);
}

void KIVStudioAPI::kiv_frontend_push_ui_translation(kiv_frontend_translate_ui_cb translate)
{
    if (!translate)
        return;
    OnMain([translate](KIVBasic *) {
        if (KIVApp *app = App())
            app->PushUITranslation(translate);
    });
}

void KIVStudioAPI::kiv_frontend_pop_ui_translation()
{
    OnMain([](KIVBasic *) {
        if (KIVApp *app = App())
            app->PopUITranslation();
    });
}

void KIVStudioAPI::kiv_frontend_set_streaming_service(kiv_service_t *service)
{
    if (!service)
        return;
    // Waiting here lets the caller's own reference keep the service alive until SetService has
    // returned.
    OnMain([service](KIVBasic *window) { window->SetService(service); });
}

kiv_service_t *KIVStudioAPI::kiv_frontend_get_streaming_service()
{
    // Hands on the window's pointer without adding a reference, unlike the output getters.
    return OnMain([](KIVBasic *window) { return window->GetService(); });
}

void KIVStudioAPI::kiv_frontend_save_streaming_service()
{
    OnMain([](KIVBasic *window) { window->SaveService(); });
}

bool KIVStudioAPI::kiv_frontend_preview_program_mode_active()
{
    return OnMain([](KIVBasic *window) { return window->IsPreviewProgramMode(); });
}

void KIVStudioAPI::kiv_frontend_set_preview_program_mode(bool enable)
{
    OnMain([enable](KIVBasic *window) { window->SetPreviewProgramMode(enable); });
}

void KIVStudioAPI::kiv_frontend_preview_program_trigger_transition()
{
    PostSlot("TransitionClicked");
}

bool KIVStudioAPI::kiv_frontend_preview_enabled()
{
    return OnMain([](KIVBasic *window) { return window->previewEnabled; });
}

void KIVStudioAPI::kiv_frontend_set_preview_enabled(bool enable)
{
    OnMain([enable](KIVBasic *window) {
        // An unchanged state returns early, so the display is switched only on a real change.
        if (window->previewEnabled == enable)
            return;
        window->previewEnabled = enable;
        window->EnablePreviewDisplay(enable);
    });
}

kiv_source_t *KIVStudioAPI::kiv_frontend_get_current_preview_scene()
{
    // Outside preview-program mode there is no separate preview, so the result is null even though
    // a scene is selected.
    return OnMain([](KIVBasic *window) -> kiv_source_t * {
        return window->IsPreviewProgramMode() ? SceneSourceRef(window->GetCurrentScene())
                                              : nullptr;
    });
}

void KIVStudioAPI::kiv_frontend_set_current_preview_scene(kiv_source_t *scene)
{
    KIVSource holder = KIVSource::FromBorrowed(scene);
    Post([holder](KIVBasic *window) {
        // The mode is tested when the posted work runs, not when the call is made; if the mode is
        // off by then, the request is dropped.
        if (window->IsPreviewProgramMode())
            QMetaObject::invokeMethod(window, "SetCurrentScene", Q_ARG(KIVSource, holder),
                                      Q_ARG(bool, false));
    });
}

void KIVStudioAPI::FireSaveCallbacks(CallbackList<kiv_frontend_save_cb> &callbacks,
                                     kiv_data_t *settings, bool saving)
{
    // The list and the settings are passed on without a copy, which the waiting call allows.
    // Whatever the callbacks write into the settings is there when the caller goes on.
    OnMain([&callbacks, settings, saving](KIVBasic *) {
        callbacks.Fire([settings, saving](kiv_frontend_save_cb callback, void *data) {
            callback(settings, saving, data);
        });
    });
}

// Loading uses the same list as saving, so one registered function handles both and tells them
// apart by the flag, which is false here.
void KIVStudioAPI::kiv_frontend_on_load(kiv_data_t *settings)
{
    FireSaveCallbacks(saveCallbacks, settings, false);
}

void KIVStudioAPI::kiv_frontend_on_preload(kiv_data_t *settings)
{
    FireSaveCallbacks(preloadCallbacks, settings, false);
}

void KIVStudioAPI::kiv_frontend_on_save(kiv_data_t *settings)
{
    FireSaveCallbacks(saveCallbacks, settings, true);
}

void KIVStudioAPI::kiv_frontend_on_event(kiv_frontend_event event)
{
    // The sender waits until the callbacks have returned. A dropped event is not kept for later
    // delivery.
    OnMain([this, event](KIVBasic *window) {
        // While a collection is cleared or loaded, events are dropped; the
        // clean-up event itself is always delivered.
        if (window->SavingSuspended() && event != KIV_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP)
            return;
        eventCallbacks.Fire([event](kiv_frontend_event_cb callback, void *data) {
            callback(event, data);
        });
    });
}

// The interface is recorded before the library gets to know it. The caller must not delete the
// returned pointer, which the library goes on using; it calls MainWindowGone when the window ends.
KIVStudioAPI *InitializeAPIInterface(KIVBasic *main)
{
    auto *api = new KIVStudioAPI(main);
    AllInterfaces().push_back(api);
    kiv_frontend_set_callbacks_internal(api);
    return api;
}
