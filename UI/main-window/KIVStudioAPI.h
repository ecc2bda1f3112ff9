#pragma once

#include <kiv-frontend-api.h>

#include <QPointer>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class BasicOutputHandler;
class KIVBasic;

// The application's side of the front-end library: the operation table that
// plug-ins reach through kiv_frontend_*, bound to the main window, and the
// event, save and pre-load callbacks they register.
//
// Everything that reads or changes the window runs on the main thread:
// directly when called there, as a blocking queued call from other threads.
// Once the window is gone every operation returns its empty value.
class KIVStudioAPI : public kiv_frontend_callbacks {
public:
    explicit KIVStudioAPI(KIVBasic *main);

    // Called by the window's destructor; later calls find no window.
    void MainWindowGone();

    void *kiv_frontend_get_main_window() override;
    void *kiv_frontend_get_main_window_handle() override;
    void *kiv_frontend_get_system_tray() override;
    void kiv_frontend_get_scenes(kiv_frontend_source_list *sources) override;
    kiv_source_t *kiv_frontend_get_current_scene() override;
    void kiv_frontend_set_current_scene(kiv_source_t *scene) override;

    void kiv_frontend_get_transitions(kiv_frontend_source_list *sources) override;
    kiv_source_t *kiv_frontend_get_current_transition() override;
    void kiv_frontend_set_current_transition(kiv_source_t *transition) override;
    int kiv_frontend_get_transition_duration() override;
    void kiv_frontend_set_transition_duration(int duration) override;

    void kiv_frontend_get_scene_collections(std::vector<std::string> &names) override;
    char *kiv_frontend_get_current_scene_collection() override;
    void kiv_frontend_set_current_scene_collection(const char *collection) override;
    bool kiv_frontend_add_scene_collection(const char *name) override;
    void kiv_frontend_get_profiles(std::vector<std::string> &names) override;
    char *kiv_frontend_get_current_profile() override;
    void kiv_frontend_set_current_profile(const char *profile) override;

    void kiv_frontend_streaming_start() override;
    void kiv_frontend_streaming_stop() override;
    bool kiv_frontend_streaming_active() override;
    void kiv_frontend_recording_start() override;
    void kiv_frontend_recording_stop() override;
    bool kiv_frontend_recording_active() override;
    void kiv_frontend_recording_pause(bool pause) override;
    bool kiv_frontend_recording_paused() override;
    void kiv_frontend_replay_buffer_start() override;
    void kiv_frontend_replay_buffer_save() override;
    void kiv_frontend_replay_buffer_stop() override;
    bool kiv_frontend_replay_buffer_active() override;

    void *kiv_frontend_add_tools_menu_qaction(const char *name) override;
    void kiv_frontend_add_tools_menu_item(const char *name, kiv_frontend_cb callback,
                                          void *private_data) override;
    void *kiv_frontend_add_dock(void *dock) override;
    void kiv_frontend_add_event_callback(kiv_frontend_event_cb callback,
                                         void *private_data) override;
    void kiv_frontend_remove_event_callback(kiv_frontend_event_cb callback,
                                            void *private_data) override;

    kiv_output_t *kiv_frontend_get_streaming_output() override;
    kiv_output_t *kiv_frontend_get_recording_output() override;
    kiv_output_t *kiv_frontend_get_replay_buffer_output() override;
    config_t *kiv_frontend_get_profile_config() override;
    config_t *kiv_frontend_get_global_config() override;
    void kiv_frontend_open_projector(const char *type, int monitor, const char *geometry,
                                     const char *name) override;

    void kiv_frontend_save() override;
    void kiv_frontend_defer_save_begin() override;
    void kiv_frontend_defer_save_end() override;
    void kiv_frontend_add_save_callback(kiv_frontend_save_cb callback,
                                        void *private_data) override;
    void kiv_frontend_remove_save_callback(kiv_frontend_save_cb callback,
                                           void *private_data) override;
    void kiv_frontend_add_preload_callback(kiv_frontend_save_cb callback,
                                           void *private_data) override;
    void kiv_frontend_remove_preload_callback(kiv_frontend_save_cb callback,
                                              void *private_data) override;
    void kiv_frontend_push_ui_translation(kiv_frontend_translate_ui_cb translate) override;
    void kiv_frontend_pop_ui_translation() override;

    void kiv_frontend_set_streaming_service(kiv_service_t *service) override;
    kiv_service_t *kiv_frontend_get_streaming_service() override;
    void kiv_frontend_save_streaming_service() override;
    bool kiv_frontend_preview_program_mode_active() override;
    void kiv_frontend_set_preview_program_mode(bool enable) override;
    void kiv_frontend_preview_program_trigger_transition() override;
    bool kiv_frontend_preview_enabled() override;
    void kiv_frontend_set_preview_enabled(bool enable) override;
    kiv_source_t *kiv_frontend_get_current_preview_scene() override;
    void kiv_frontend_set_current_preview_scene(kiv_source_t *scene) override;

    void kiv_frontend_on_load(kiv_data_t *settings) override;
    void kiv_frontend_on_preload(kiv_data_t *settings) override;
    void kiv_frontend_on_save(kiv_data_t *settings) override;
    void kiv_frontend_on_event(kiv_frontend_event event) override;

private:
    // Registered {function, private data} pairs, fired last registered first.
    template <typename Callback> class CallbackList {
    public:
        void Add(Callback callback, void *data);
        void Remove(Callback callback, void *data);
        // Fires over a copy, skipping pairs removed while firing, so a
        // callback may remove itself or another one.
        template <typename Call> void Fire(Call call);

    private:
        struct Entry {
            Callback callback;
            void *data;
            bool operator==(const Entry &other) const
            {
                return callback == other.callback && data == other.data;
            }
        };
        bool Contains(const Entry &entry);

        std::mutex mutex;
        std::vector<Entry> entries;
    };

    // Runs work(window) on the main thread and returns its result; without a
    // window (or application) the result is the empty value.
    template <typename Work> auto OnMain(Work work) -> decltype(work(nullptr));
    // Posts work(window) to the main thread without waiting.
    template <typename Work> void Post(Work work);
    // Invokes a slot of the window by name on the main thread, without waiting.
    void PostSlot(const char *slot);
    void SelectMenuEntry(const char *menuName, const char *name);
    // The names enumerate lists (scene collections or profiles), appended.
    void ListNames(void (*enumerate)(const std::function<bool(const char *, const char *)> &),
                   std::vector<std::string> &names);
    // A new reference to one of the output handler's outputs, if any.
    template <typename Output> kiv_output_t *HandlerOutputRef(Output BasicOutputHandler::*output);
    // Fires save or pre-load callbacks with the settings on the main thread.
    void FireSaveCallbacks(CallbackList<kiv_frontend_save_cb> &callbacks, kiv_data_t *settings,
                           bool saving);
    KIVBasic *Window() const;

    QPointer<KIVBasic> main; // read on the main thread only
    std::atomic<bool> mainAlive{true};

    CallbackList<kiv_frontend_event_cb> eventCallbacks;
    CallbackList<kiv_frontend_save_cb> saveCallbacks;
    CallbackList<kiv_frontend_save_cb> preloadCallbacks;
};

// Creates the window's front-end interface and installs it in the library.
KIVStudioAPI *InitializeAPIInterface(KIVBasic *main);
