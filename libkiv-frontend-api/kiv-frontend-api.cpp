// The front-end library keeps the operation table the application installs
// and forwards every kiv_frontend_* call to the entry of the same name.
#include "kiv-frontend-api.h"

#include <atomic>
#include <utility>

namespace {

// Gives callers plain C-linkage functions that end in method calls on a table object. The one
// piece of shared state is this atomic pointer, null until the setter stores a table. Each wrapper
// passes a member pointer and its arguments to Forward, which loads the table and either calls the
// entry or returns an empty value. Nothing is queued or remembered, so a call made before a table
// is installed is lost. The compiler checks an entry's signature but not its name, so a wrapper
// naming a wrong entry of the same type would still build.
std::atomic<kiv_frontend_callbacks *> installed{nullptr};

// Calls one entry of the installed table; without a table the result is the
// empty value of the entry's type (NULL, false, 0 or nothing).
template <typename R, typename... Params, typename... Args>
R Forward(R (kiv_frontend_callbacks::*entry)(Params...), Args &&...args)
{
    // Loaded once, so the null check and the call use the same table even if another thread stores
    // a new one in between.
    kiv_frontend_callbacks *table = installed.load();
    // R() is also valid when R is void, so one template serves entries with and without a result.
    if (!table)
        return R();
    // Args is deduced apart from Params because a named argument arrives as an lvalue: for a const
    // char * parameter the two packs would otherwise disagree and the call would not compile.
    return (table->*entry)(std::forward<Args>(args)...);
}

} // namespace

extern "C" {

// Only the pointer is stored: the former table is not deleted, and the new one must outlive every
// call that may still use it. Passing null makes the wrappers return empty values again.
void kiv_frontend_set_callbacks_internal(kiv_frontend_callbacks *callbacks)
{
    installed.store(callbacks);
}

void *kiv_frontend_get_main_window(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_get_main_window);
}

// Has the same untyped result as kiv_frontend_get_main_window, so the compiler cannot tell the two
// entries apart.
void *kiv_frontend_get_main_window_handle(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_get_main_window_handle);
}

void *kiv_frontend_get_system_tray(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_get_system_tray);
}

// Without a table the list is left untouched, so the caller must initialise it before the call.
void kiv_frontend_get_scenes(struct kiv_frontend_source_list *sources)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_get_scenes, sources);
}

// The pointer is handed on as the table returns it; no reference is added or released here. It is
// null without a table.
kiv_source_t *kiv_frontend_get_current_scene(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_get_current_scene);
}

void kiv_frontend_set_current_scene(kiv_source_t *scene)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_set_current_scene, scene);
}

void kiv_frontend_get_transitions(struct kiv_frontend_source_list *sources)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_get_transitions, sources);
}

kiv_source_t *kiv_frontend_get_current_transition(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_get_current_transition);
}

void kiv_frontend_set_current_transition(kiv_source_t *transition)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_set_current_transition, transition);
}

// A result of 0 can also mean that no table is installed.
int kiv_frontend_get_transition_duration(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_get_transition_duration);
}

// The duration is passed on unchecked, negative values included.
void kiv_frontend_set_transition_duration(int duration)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_set_transition_duration, duration);
}

// The entry takes the vector by reference, so a null pointer must be stopped before it is
// dereferenced. Without a table the vector keeps its contents.
void kiv_frontend_get_scene_collections(std::vector<std::string> *names)
{
    if (names)
        Forward(&kiv_frontend_callbacks::kiv_frontend_get_scene_collections, *names);
}

// The string comes straight from the table, neither copied nor freed here, and is null without
// one.
char *kiv_frontend_get_current_scene_collection(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_get_current_scene_collection);
}

void kiv_frontend_set_current_scene_collection(const char *collection)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_set_current_scene_collection, collection);
}

// False can mean that the table refused or that there is no table.
bool kiv_frontend_add_scene_collection(const char *name)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_add_scene_collection, name);
}

// Null is ignored for the same reason as in kiv_frontend_get_scene_collections: the entry takes a
// reference.
void kiv_frontend_get_profiles(std::vector<std::string> *names)
{
    if (names)
        Forward(&kiv_frontend_callbacks::kiv_frontend_get_profiles, *names);
}

char *kiv_frontend_get_current_profile(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_get_current_profile);
}

void kiv_frontend_set_current_profile(const char *profile)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_set_current_profile, profile);
}

// Returns nothing, so a caller cannot tell from this call whether a table received it.
void kiv_frontend_streaming_start(void)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_streaming_start);
}

void kiv_frontend_streaming_stop(void)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_streaming_stop);
}

bool kiv_frontend_streaming_active(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_streaming_active);
}

void kiv_frontend_recording_start(void)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_recording_start);
}

void kiv_frontend_recording_stop(void)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_recording_stop);
}

bool kiv_frontend_recording_active(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_recording_active);
}

// Both values of the flag go to the same entry; the current state is not checked first.
void kiv_frontend_recording_pause(bool pause)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_recording_pause, pause);
}

bool kiv_frontend_recording_paused(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_recording_paused);
}

void kiv_frontend_replay_buffer_start(void)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_replay_buffer_start);
}

void kiv_frontend_replay_buffer_save(void)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_replay_buffer_save);
}

void kiv_frontend_replay_buffer_stop(void)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_replay_buffer_stop);
}

bool kiv_frontend_replay_buffer_active(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_replay_buffer_active);
}

// The result is untyped, so the caller has to cast it, and must expect null when no table is
// installed.
void *kiv_frontend_add_tools_menu_qaction(const char *name)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_add_tools_menu_qaction, name);
}

// The callback and its private_data are passed on together and not kept here, so an item added
// before a table is installed never reaches one.
void kiv_frontend_add_tools_menu_item(const char *name, kiv_frontend_cb callback, void *private_data)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_add_tools_menu_item, name, callback, private_data);
}

void *kiv_frontend_add_dock(void *dock)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_add_dock, dock);
}

// The list of callbacks is not held here. A registration goes to the table installed at that
// moment and is not repeated for a later one.
void kiv_frontend_add_event_callback(kiv_frontend_event_cb callback, void *private_data)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_add_event_callback, callback, private_data);
}

// Reaches only the table installed now; once the table has been set to null, the call does
// nothing.
void kiv_frontend_remove_event_callback(kiv_frontend_event_cb callback, void *private_data)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_remove_event_callback, callback, private_data);
}

// The three output getters share one signature, so only the entry's name keeps them apart.
kiv_output_t *kiv_frontend_get_streaming_output(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_get_streaming_output);
}

kiv_output_t *kiv_frontend_get_recording_output(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_get_recording_output);
}

kiv_output_t *kiv_frontend_get_replay_buffer_output(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_get_replay_buffer_output);
}

config_t *kiv_frontend_get_profile_config(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_get_profile_config);
}

config_t *kiv_frontend_get_global_config(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_get_global_config);
}

// type, geometry and name are all strings, so swapping them would still compile; the order must
// match the entry's.
void kiv_frontend_open_projector(const char *type, int monitor, const char *geometry, const char *name)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_open_projector, type, monitor, geometry, name);
}

void kiv_frontend_save(void)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_save);
}

// No count is kept here: begin and end are two independent calls, and if the table changes between
// them, the end goes to the new one.
void kiv_frontend_defer_save_begin(void)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_defer_save_begin);
}

void kiv_frontend_defer_save_end(void)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_defer_save_end);
}

void kiv_frontend_add_save_callback(kiv_frontend_save_cb callback, void *private_data)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_add_save_callback, callback, private_data);
}

void kiv_frontend_remove_save_callback(kiv_frontend_save_cb callback, void *private_data)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_remove_save_callback, callback, private_data);
}

// Preload callbacks have the same type as save callbacks, so the compiler would not notice one
// being registered through the wrong function.
void kiv_frontend_add_preload_callback(kiv_frontend_save_cb callback, void *private_data)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_add_preload_callback, callback, private_data);
}

void kiv_frontend_remove_preload_callback(kiv_frontend_save_cb callback, void *private_data)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_remove_preload_callback, callback, private_data);
}

// The stack of translations is not kept here, so a push without a table leaves nothing for a later
// pop.
void kiv_frontend_push_ui_translation(kiv_frontend_translate_ui_cb translate)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_push_ui_translation, translate);
}

void kiv_frontend_pop_ui_translation(void)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_pop_ui_translation);
}

void kiv_frontend_set_streaming_service(kiv_service_t *service)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_set_streaming_service, service);
}

kiv_service_t *kiv_frontend_get_streaming_service(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_get_streaming_service);
}

void kiv_frontend_save_streaming_service(void)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_save_streaming_service);
}

// False is also the answer without a table.
bool kiv_frontend_preview_program_mode_active(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_preview_program_mode_active);
}

void kiv_frontend_set_preview_program_mode(bool enable)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_set_preview_program_mode, enable);
}

void kiv_frontend_preview_program_trigger_transition(void)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_preview_program_trigger_transition);
}

bool kiv_frontend_preview_enabled(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_preview_enabled);
}

void kiv_frontend_set_preview_enabled(bool enable)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_set_preview_enabled, enable);
}

// Same signature as kiv_frontend_get_current_scene, but a separate entry; null without a table.
kiv_source_t *kiv_frontend_get_current_preview_scene(void)
{
    return Forward(&kiv_frontend_callbacks::kiv_frontend_get_current_preview_scene);
}

void kiv_frontend_set_current_preview_scene(kiv_source_t *scene)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_set_current_preview_scene, scene);
}

// The on_ functions take the same way as the others, into the table; no registered callback is
// called from here directly.
void kiv_frontend_on_load(kiv_data_t *settings)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_on_load, settings);
}

void kiv_frontend_on_preload(kiv_data_t *settings)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_on_preload, settings);
}

void kiv_frontend_on_save(kiv_data_t *settings)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_on_save, settings);
}

// An event raised while no table is installed is dropped, not delivered later.
void kiv_frontend_on_event(enum kiv_frontend_event event)
{
    Forward(&kiv_frontend_callbacks::kiv_frontend_on_event, event);
}
} // extern "C"
