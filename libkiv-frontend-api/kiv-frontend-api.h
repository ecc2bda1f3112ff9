/* Front-end interface offered to plug-ins.
 *
 * The application installs one table of operations at start-up
 * (kiv_frontend_set_callbacks_internal); every kiv_frontend_* function below
 * forwards to the entry of the same name. Without a table they return
 * NULL, false or 0, or do nothing. */
#pragma once

#include <kiv.h>

#ifndef __cplusplus
#error "kiv-frontend-api.h needs C++: its text lists are std::vector<std::string>"
#endif

#include <cstring>
#include <string>
#include <vector>

/* The numbers are written out because plug-ins compiled against this header carry them as
   constants. A new event takes the next free value at the end (30); renumbering would make
   existing plug-ins react to the wrong event. The same enum is passed to kiv_frontend_event_cb and
   taken by kiv_frontend_on_event. */
enum kiv_frontend_event {
    KIV_FRONTEND_EVENT_STREAMING_STARTING = 0,
    KIV_FRONTEND_EVENT_STREAMING_STARTED = 1,
    KIV_FRONTEND_EVENT_STREAMING_STOPPING = 2,
    KIV_FRONTEND_EVENT_STREAMING_STOPPED = 3,
    KIV_FRONTEND_EVENT_RECORDING_STARTING = 4,
    KIV_FRONTEND_EVENT_RECORDING_STARTED = 5,
    KIV_FRONTEND_EVENT_RECORDING_STOPPING = 6,
    KIV_FRONTEND_EVENT_RECORDING_STOPPED = 7,
    KIV_FRONTEND_EVENT_SCENE_CHANGED = 8,
    KIV_FRONTEND_EVENT_SCENE_LIST_CHANGED = 9,
    KIV_FRONTEND_EVENT_TRANSITION_CHANGED = 10,
    KIV_FRONTEND_EVENT_TRANSITION_STOPPED = 11,
    KIV_FRONTEND_EVENT_TRANSITION_LIST_CHANGED = 12,
    KIV_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED = 13,
    KIV_FRONTEND_EVENT_SCENE_COLLECTION_LIST_CHANGED = 14,
    KIV_FRONTEND_EVENT_PROFILE_CHANGED = 15,
    KIV_FRONTEND_EVENT_PROFILE_LIST_CHANGED = 16,
    KIV_FRONTEND_EVENT_EXIT = 17,
    KIV_FRONTEND_EVENT_REPLAY_BUFFER_STARTING = 18,
    KIV_FRONTEND_EVENT_REPLAY_BUFFER_STARTED = 19,
    KIV_FRONTEND_EVENT_REPLAY_BUFFER_STOPPING = 20,
    KIV_FRONTEND_EVENT_REPLAY_BUFFER_STOPPED = 21,
    KIV_FRONTEND_EVENT_STUDIO_MODE_ENABLED = 22,
    KIV_FRONTEND_EVENT_STUDIO_MODE_DISABLED = 23,
    KIV_FRONTEND_EVENT_PREVIEW_SCENE_CHANGED = 24,
    KIV_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP = 25,
    KIV_FRONTEND_EVENT_FINISHED_LOADING = 26,
    KIV_FRONTEND_EVENT_RECORDING_PAUSED = 27,
    KIV_FRONTEND_EVENT_RECORDING_UNPAUSED = 28,
    KIV_FRONTEND_EVENT_TRANSITION_DURATION_CHANGED = 29,
};

typedef void (*kiv_frontend_event_cb)(enum kiv_frontend_event event, void *private_data);
/* One type serves both the save and the preload registrations; the saving flag tells the callback
   which way the data goes, so test it before reading or writing save_data. */
typedef void (*kiv_frontend_save_cb)(kiv_data_t *save_data, bool saving, void *private_data);
/* No other argument is passed, so whatever the handler needs must be reachable through
   private_data. */
typedef void (*kiv_frontend_cb)(void *private_data);
/* The text comes back as a pointer stored in *out, not copied into a buffer, so it has to stay
   valid after the callback has returned. */
typedef bool (*kiv_frontend_translate_ui_cb)(const char *text, const char **out);

/* A growable list of sources owned by the caller: the array is allocated with
 * bmalloc; each source in it carries a reference the caller releases. */
struct kiv_frontend_source_list {
    /* The defaults make a fresh list usable at once: with num and capacity both 0, the first push
       sees a full list and allocates. */
    kiv_source_t **array = nullptr;
    /* Never exceeds capacity. Slots from num up to capacity hold no source and must not be read. */
    size_t num = 0;
    /* Counted in pointers, not bytes. */
    size_t capacity = 0;
};

/* Appends a source (taking over one reference), doubling the capacity. */
static inline void kiv_frontend_source_list_push(struct kiv_frontend_source_list *list,
                                                 kiv_source_t *source)
{
    /* Growth happens only when every slot is taken, giving capacities 1, 2, 4, 8 and so on from an
       empty list. It moves the array, so a pointer into it taken before a push may be stale
       afterwards. */
    if (list->num == list->capacity) {
        size_t capacity = list->capacity * 2;
        /* Doubling alone cannot leave zero: an empty list gives 0 * 2 = 0, which is below 0 + 1,
           so the capacity becomes 1. With 4 of 4 slots used, 8 is already above 5 and stays. */
        if (capacity < list->num + 1)
            capacity = list->num + 1;
        /* Has to come from bmalloc, because both the next growth and kiv_frontend_source_list_free
           hand this block to bfree. */
        auto *grown = static_cast<kiv_source_t **>(bmalloc(capacity * sizeof(kiv_source_t *)));
        /* On the first push list->array is still null, and memcpy must not be given a null pointer
           even for zero bytes. */
        if (list->num)
            memcpy(grown, list->array, list->num * sizeof(kiv_source_t *));
        /* The old block may go only after the copy above has read it. The pointers moved
           unchanged, so no reference count changes here. */
        bfree(list->array);
        list->array = grown;
        list->capacity = capacity;
    }
    /* No reference is added: the one the caller held now belongs to the list. A caller that goes
       on using the source independently needs a reference of its own first. */
    list->array[list->num++] = source;
}

/* Releases every source of the list and frees its array. */
static inline void kiv_frontend_source_list_free(struct kiv_frontend_source_list *list)
{
    /* Runs before the array is freed, since the pointers are read from it, and stops at num
       because later slots were never filled. */
    for (size_t i = 0; i < list->num; i++)
        kiv_source_release(list->array[i]);
    bfree(list->array);
    /* Clearing the pointer and the counts turns the list back into an empty one, so it can be
       filled again, and a second call releases nothing. */
    list->array = nullptr;
    /* Both counts must drop together: a leftover capacity would make the next push skip allocation
       and write through the null array. */
    list->num = list->capacity = 0;
}

/* The table of operations the application implements. The order of the
 * entries is the contract with this library: two destructor entries, then
 * one entry per front-end function in the order of the functions below. */
struct kiv_frontend_callbacks {
    /* Lets the application's table be deleted through this base type. It also occupies the leading
       slots of the virtual table, so moving or removing it shifts every entry below. */
    virtual ~kiv_frontend_callbacks() = default;

    /* Window objects cross as void *, which keeps user interface types out of this header; the
       caller has to know the real type to cast to. */
    virtual void *kiv_frontend_get_main_window() = 0;
    virtual void *kiv_frontend_get_main_window_handle() = 0;
    virtual void *kiv_frontend_get_system_tray() = 0;
    /* An implementation takes a reference for each scene before pushing it, because the caller's
       kiv_frontend_source_list_free releases one per entry. */
    virtual void kiv_frontend_get_scenes(struct kiv_frontend_source_list *sources) = 0;
    virtual kiv_source_t *kiv_frontend_get_current_scene() = 0;
    /* The public function waits for the main thread to switch, so a caller holding a lock the main
       thread needs would deadlock. */
    virtual void kiv_frontend_set_current_scene(kiv_source_t *scene) = 0;

    virtual void kiv_frontend_get_transitions(struct kiv_frontend_source_list *sources) = 0;
    virtual kiv_source_t *kiv_frontend_get_current_transition() = 0;
    virtual void kiv_frontend_set_current_transition(kiv_source_t *transition) = 0;
    virtual int kiv_frontend_get_transition_duration() = 0;
    virtual void kiv_frontend_set_transition_duration(int duration) = 0;

    /* Takes a reference where the public function takes a pointer, so the pointer must be known to
       be non-null before it is dereferenced for this call. */
    virtual void kiv_frontend_get_scene_collections(std::vector<std::string> &names) = 0;
    /* The caller frees the result with bfree, so an implementation must allocate it with the
       matching allocator and not return its own storage. */
    virtual char *kiv_frontend_get_current_scene_collection() = 0;
    virtual void kiv_frontend_set_current_scene_collection(const char *collection) = 0;
    virtual bool kiv_frontend_add_scene_collection(const char *name) = 0;
    virtual void kiv_frontend_get_profiles(std::vector<std::string> &names) = 0;
    virtual char *kiv_frontend_get_current_profile() = 0;
    virtual void kiv_frontend_set_current_profile(const char *profile) = 0;

    /* Starting and stopping return no result; a caller learns the outcome from the active query or
       from the events. */
    virtual void kiv_frontend_streaming_start() = 0;
    virtual void kiv_frontend_streaming_stop() = 0;
    virtual bool kiv_frontend_streaming_active() = 0;
    virtual void kiv_frontend_recording_start() = 0;
    virtual void kiv_frontend_recording_stop() = 0;
    virtual bool kiv_frontend_recording_active() = 0;
    virtual void kiv_frontend_recording_pause(bool pause) = 0;
    virtual bool kiv_frontend_recording_paused() = 0;
    virtual void kiv_frontend_replay_buffer_start() = 0;
    virtual void kiv_frontend_replay_buffer_save() = 0;
    virtual void kiv_frontend_replay_buffer_stop() = 0;
    virtual bool kiv_frontend_replay_buffer_active() = 0;

    virtual void *kiv_frontend_add_tools_menu_qaction(const char *name) = 0;
    /* The table has no entry to remove a menu item, so the callback and private_data must stay
       valid for as long as the item can be chosen. */
    virtual void kiv_frontend_add_tools_menu_item(const char *name, kiv_frontend_cb callback,
                                                  void *private_data) = 0;
    /* Keep this slot even though docks are not placed: dropping it would move every later entry. */
    virtual void *kiv_frontend_add_dock(void *dock) = 0;
    virtual void kiv_frontend_add_event_callback(kiv_frontend_event_cb callback,
                                                 void *private_data) = 0;
    virtual void kiv_frontend_remove_event_callback(kiv_frontend_event_cb callback,
                                                    void *private_data) = 0;

    /* Callers own what they get from the output getters, so an implementation adds a reference
       before returning a non-null output. */
    virtual kiv_output_t *kiv_frontend_get_streaming_output() = 0;
    virtual kiv_output_t *kiv_frontend_get_recording_output() = 0;
    virtual kiv_output_t *kiv_frontend_get_replay_buffer_output() = 0;
    virtual config_t *kiv_frontend_get_profile_config() = 0;
    virtual config_t *kiv_frontend_get_global_config() = 0;
    virtual void kiv_frontend_open_projector(const char *type, int monitor, const char *geometry,
                                             const char *name) = 0;

    virtual void kiv_frontend_save() = 0;
    /* Begin and end are separate calls, so a path that leaves early between them must still reach
       the end call. */
    virtual void kiv_frontend_defer_save_begin() = 0;
    virtual void kiv_frontend_defer_save_end() = 0;
    virtual void kiv_frontend_add_save_callback(kiv_frontend_save_cb callback,
                                                void *private_data) = 0;
    virtual void kiv_frontend_remove_save_callback(kiv_frontend_save_cb callback,
                                                   void *private_data) = 0;
    /* Shares its callback type with the save list but has its own removal entry; a callback must
       be removed through the function that matches its registration. */
    virtual void kiv_frontend_add_preload_callback(kiv_frontend_save_cb callback,
                                                   void *private_data) = 0;
    virtual void kiv_frontend_remove_preload_callback(kiv_frontend_save_cb callback,
                                                      void *private_data) = 0;
    virtual void kiv_frontend_push_ui_translation(kiv_frontend_translate_ui_cb translate) = 0;
    /* Takes no argument, so the caller cannot say which translation to drop; pushes and pops have
       to be nested. */
    virtual void kiv_frontend_pop_ui_translation() = 0;

    virtual void kiv_frontend_set_streaming_service(kiv_service_t *service) = 0;
    /* Unlike the scene and output getters, this one must not add a reference, because callers do
       not release the result. */
    virtual kiv_service_t *kiv_frontend_get_streaming_service() = 0;
    virtual void kiv_frontend_save_streaming_service() = 0;
    virtual bool kiv_frontend_preview_program_mode_active() = 0;
    virtual void kiv_frontend_set_preview_program_mode(bool enable) = 0;
    virtual void kiv_frontend_preview_program_trigger_transition() = 0;
    virtual bool kiv_frontend_preview_enabled() = 0;
    virtual void kiv_frontend_set_preview_enabled(bool enable) = 0;
    virtual kiv_source_t *kiv_frontend_get_current_preview_scene() = 0;
    virtual void kiv_frontend_set_current_preview_scene(kiv_source_t *scene) = 0;

    virtual void kiv_frontend_on_load(kiv_data_t *settings) = 0;
    virtual void kiv_frontend_on_preload(kiv_data_t *settings) = 0;
    virtual void kiv_frontend_on_save(kiv_data_t *settings) = 0;
    /* New entries belong after this one. Inserting one higher up shifts the slots behind it, and a
       library built with the earlier order would then call the wrong function. */
    virtual void kiv_frontend_on_event(enum kiv_frontend_event event) = 0;
};

extern "C" {

/* Installs the application's table; NULL uninstalls it. */
EXPORT void kiv_frontend_set_callbacks_internal(struct kiv_frontend_callbacks *callbacks);

/* C linkage keeps the exported names unmangled, but the std::vector parameters below still require
   plug-ins to use a compatible C++ standard library. */
EXPORT void *kiv_frontend_get_main_window(void);
EXPORT void *kiv_frontend_get_main_window_handle(void);
EXPORT void *kiv_frontend_get_system_tray(void);
/* Appends each scene's source with a new reference. */
EXPORT void kiv_frontend_get_scenes(struct kiv_frontend_source_list *sources);
/* New reference, or NULL. */
EXPORT kiv_source_t *kiv_frontend_get_current_scene(void);
/* Waits until the main thread has switched. */
EXPORT void kiv_frontend_set_current_scene(kiv_source_t *scene);

/* Without a table the list is left untouched, so a default-initialised one can still be looped
   over and freed. */
EXPORT void kiv_frontend_get_transitions(struct kiv_frontend_source_list *sources);
EXPORT kiv_source_t *kiv_frontend_get_current_transition(void);
EXPORT void kiv_frontend_set_current_transition(kiv_source_t *transition);
/* A result of 0 may also mean that no table is installed. */
EXPORT int kiv_frontend_get_transition_duration(void);
EXPORT void kiv_frontend_set_transition_duration(int duration);

/* The vector stays the caller's and is untouched without a table, so start with an empty one if
   leftover names would matter. */
EXPORT void kiv_frontend_get_scene_collections(std::vector<std::string> *names);
/* A copy the caller frees with bfree, or NULL. */
EXPORT char *kiv_frontend_get_current_scene_collection(void);
EXPORT void kiv_frontend_set_current_scene_collection(const char *collection);
/* Without a table this returns false too, so false alone does not prove that the name was refused. */
EXPORT bool kiv_frontend_add_scene_collection(const char *name);
EXPORT void kiv_frontend_get_profiles(std::vector<std::string> *names);
EXPORT char *kiv_frontend_get_current_profile(void);
EXPORT void kiv_frontend_set_current_profile(const char *profile);

EXPORT void kiv_frontend_streaming_start(void);
EXPORT void kiv_frontend_streaming_stop(void);
EXPORT bool kiv_frontend_streaming_active(void);
EXPORT void kiv_frontend_recording_start(void);
EXPORT void kiv_frontend_recording_stop(void);
EXPORT bool kiv_frontend_recording_active(void);
EXPORT void kiv_frontend_recording_pause(bool pause);
EXPORT bool kiv_frontend_recording_paused(void);
EXPORT void kiv_frontend_replay_buffer_start(void);
EXPORT void kiv_frontend_replay_buffer_save(void);
EXPORT void kiv_frontend_replay_buffer_stop(void);
EXPORT bool kiv_frontend_replay_buffer_active(void);

/* Check for NULL before casting and using the result. */
EXPORT void *kiv_frontend_add_tools_menu_qaction(const char *name);
EXPORT void kiv_frontend_add_tools_menu_item(const char *name, kiv_frontend_cb callback,
                                             void *private_data);
/* Docks are not placed: always NULL. */
EXPORT void *kiv_frontend_add_dock(void *dock);
/* A registration made while no table is installed is dropped, not queued, so it has to be repeated
   once one is there. */
EXPORT void kiv_frontend_add_event_callback(kiv_frontend_event_cb callback, void *private_data);
/* Takes the same pair as the registration, so a plug-in has to keep both values. */
EXPORT void kiv_frontend_remove_event_callback(kiv_frontend_event_cb callback,
                                               void *private_data);

/* New references, or NULL. */
EXPORT kiv_output_t *kiv_frontend_get_streaming_output(void);
/* Calling a getter twice yields two references, and both have to be released. */
EXPORT kiv_output_t *kiv_frontend_get_recording_output(void);
EXPORT kiv_output_t *kiv_frontend_get_replay_buffer_output(void);
/* NULL without a table, so test the result before reading settings from it. */
EXPORT config_t *kiv_frontend_get_profile_config(void);
EXPORT config_t *kiv_frontend_get_global_config(void);
EXPORT void kiv_frontend_open_projector(const char *type, int monitor, const char *geometry,
                                        const char *name);

EXPORT void kiv_frontend_save(void);
EXPORT void kiv_frontend_defer_save_begin(void);
EXPORT void kiv_frontend_defer_save_end(void);
EXPORT void kiv_frontend_add_save_callback(kiv_frontend_save_cb callback, void *private_data);
EXPORT void kiv_frontend_remove_save_callback(kiv_frontend_save_cb callback, void *private_data);
EXPORT void kiv_frontend_add_preload_callback(kiv_frontend_save_cb callback, void *private_data);
EXPORT void kiv_frontend_remove_preload_callback(kiv_frontend_save_cb callback,
                                                 void *private_data);
EXPORT void kiv_frontend_push_ui_translation(kiv_frontend_translate_ui_cb translate);
EXPORT void kiv_frontend_pop_ui_translation(void);

EXPORT void kiv_frontend_set_streaming_service(kiv_service_t *service);
/* Borrowed: no reference is added. */
EXPORT kiv_service_t *kiv_frontend_get_streaming_service(void);
/* Takes no service: it concerns the one already set, so a new service goes through
   kiv_frontend_set_streaming_service first. */
EXPORT void kiv_frontend_save_streaming_service(void);
EXPORT bool kiv_frontend_preview_program_mode_active(void);
EXPORT void kiv_frontend_set_preview_program_mode(bool enable);
EXPORT void kiv_frontend_preview_program_trigger_transition(void);
EXPORT bool kiv_frontend_preview_enabled(void);
EXPORT void kiv_frontend_set_preview_enabled(bool enable);
EXPORT kiv_source_t *kiv_frontend_get_current_preview_scene(void);
EXPORT void kiv_frontend_set_current_preview_scene(kiv_source_t *scene);

EXPORT void kiv_frontend_on_load(kiv_data_t *settings);
EXPORT void kiv_frontend_on_preload(kiv_data_t *settings);
EXPORT void kiv_frontend_on_save(kiv_data_t *settings);
EXPORT void kiv_frontend_on_event(enum kiv_frontend_event event);

} /* extern "C" */
