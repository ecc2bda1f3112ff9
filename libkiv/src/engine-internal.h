/* Engine internals shared by the modules of libkiv: the object headers, the
 * object-model lock with its deferred signal delivery, and the hook points of
 * the graphics and audio threads. Not part of the public interface; the few
 * EXPORT entries exist for tests. */
#pragma once

#include "kiv-core.h"
#include "kiv-scene.h"
#include "kiv-source.h"
#include "kiv-data.h"
#include "media-bus.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

/* ------------------------------------------------------------------------ */
/* Common header placed first in every engine object (sources, outputs,
 * encoders, services) so that kiv_obj_get_id/kiv_obj_invalid work on any. */

enum kiv_obj_type {
    KIV_OBJ_TYPE_INVALID = 0,
    KIV_OBJ_TYPE_SOURCE,
    KIV_OBJ_TYPE_OUTPUT,
    KIV_OBJ_TYPE_ENCODER,
    KIV_OBJ_TYPE_SERVICE,
};

struct kiv_context_data {
    kiv_obj_type type = KIV_OBJ_TYPE_INVALID;
    const char *id = nullptr; /* type id, owned by the object */
    bool invalid = true;      /* unknown type */
};

/* ------------------------------------------------------------------------ */
/* Object model lock. One recursive mutex guards the source list, names,
 * scenes, items, activity counters and output channels. Signals raised while
 * any GraphLock is held on the calling thread are queued and delivered, in
 * order and on the same thread, once the outermost lock is released; so
 * handlers never run under engine locks and may call back into the engine. */

namespace engine {

std::recursive_mutex &graph_mutex();

class EXPORT GraphLock {
public:
    GraphLock();
    ~GraphLock();
    GraphLock(const GraphLock &) = delete;
    GraphLock &operator=(const GraphLock &) = delete;

private:
    bool owns = true;
};

/* Runs fn now, or after the outermost GraphLock of this thread ends. */
void deliver(std::function<void()> fn);
/* True while this thread holds a GraphLock. */
bool in_graph_lock();

/* +ref on the global signal handler (NULL while stopped). */
signal_handler_t *global_signals_ref();

/* Raises a signal whose calldata is filled by fill; the handler is held for
 * the call. Deferred under a GraphLock like every signal. */
void signal(signal_handler_t *handler, const char *name, std::function<void(calldata_t *)> fill);
/* Global signal_name (when given) then the source's local_name, each with
 * "source" and what fill adds; the source is held until delivered. */
void signal_source(kiv_source_t *source, const char *global_name, const char *local_name,
                   const std::function<void(calldata_t *)> &fill = nullptr);

} // namespace engine

/* ------------------------------------------------------------------------ */
/* Sources */

struct kiv_weak_source {
    std::atomic<long> refs{1};      /* strong references of the source */
    std::atomic<long> weak_refs{1}; /* the source itself holds one */
    kiv_source *source = nullptr;
};

struct kiv_source {
    kiv_context_data context; /* first */
    kiv_weak_source *control = nullptr;

    kiv_source_info info{}; /* copy of the type record (zero for an unknown type) */
    std::string id;
    std::string name; /* graph lock */
    bool listed = false;   /* in the public list and its name index; graph lock */
    uint64_t list_seq = 0; /* place in the public list's creation order */
    bool is_private = false;
    bool is_scene = false; /* data is a kiv_scene (types "scene" and "group") */

    std::atomic<bool> removed{false};
    std::atomic<bool> enabled{true};
    std::atomic<uint32_t> flags{0};
    std::atomic<int> active_refs{0};  /* changed under the graph lock */
    std::atomic<int> showing_refs{0}; /* changed under the graph lock */
    std::atomic<bool> async_active{false}; /* set by capture types while pictures arrive */

    signal_handler_t *events = nullptr; /* per-source signals */
    proc_handler_t *procs = nullptr;
    kiv_data_t *settings = nullptr;
    kiv_data_t *private_settings = nullptr;
    void *data = nullptr; /* instance data of the type */

    /* Filter chain in list order (applied first to last), each referenced;
     * a filter knows the source it is attached to (borrowed). Graph lock. */
    std::vector<kiv_source_t *> filters;
    kiv_source_t *filter_parent = nullptr;

    std::atomic<int> deinterlace_mode{0};  /* 0 off .. 8 */
    std::atomic<int> deinterlace_order{0}; /* 0 top field first, 1 bottom */
};

/* Scenes: the instance data of "scene" and "group" sources. The scene lives
 * as long as its source. Items are guarded by the graph lock. */
struct kiv_scene {
    kiv_source_t *source = nullptr; /* owner, not referenced */
    bool is_group = false;
    std::vector<kiv_sceneitem_t *> items; /* bottom first, each referenced */
};

struct kiv_scene_item {
    std::atomic<long> refs{1};
    int64_t id = 0;
    kiv_scene_t *parent = nullptr; /* NULL once removed */
    kiv_source_t *source = nullptr; /* referenced */
    bool visible = true;
    bool locked = false;
    bool selected = false;
    bool removed = false;
    kiv_transform_info transform{};
    kiv_sceneitem_crop crop{};
    kiv_data_t *private_settings = nullptr;
    int defer_update = 0;       /* nesting of kiv_sceneitem_defer_update_begin */
    int defer_group_resize = 0; /* nesting of kiv_sceneitem_defer_group_resize_begin */
    bool transform_pending = false; /* "item_transform" held back by a deferred update */
    std::atomic<int> scale_filter{0}; /* 0 off, 1 point, 2 bicubic, 3 bilinear, 4 lanczos, 5 area */
};

namespace engine {

/* Registry of types (source-types.cpp). */
bool find_source_type(const char *id, kiv_source_info *out);
void register_builtin_source_types();
void clear_source_types();

/* Source list (kiv-source.cpp); callers hold the graph lock. */
void clear_source_list();
size_t live_source_count();

/* Activity and showing counters of a source and everything below it. */
void change_active(kiv_source_t *source, int delta);
void change_showing(kiv_source_t *source, int delta);

/* Scenes (kiv-scene.cpp). */
void *scene_type_create(kiv_data_t *settings, kiv_source_t *source, bool group);
void scene_type_destroy(void *data);
void scene_type_enum_children(void *data, kiv_source_enum_proc_t cb, void *param);
uint32_t scene_type_width(void *data);
uint32_t scene_type_height(void *data);
/* Removes every item of source from every scene (graph lock held). */
void remove_source_from_scenes(kiv_source_t *source);
/* Adds an item with the model's state (visibility, lock, transform, crop and
 * private settings), announced once by "item_add". */
kiv_sceneitem_t *scene_add_like(kiv_scene_t *scene, kiv_source_t *source,
                                const kiv_sceneitem_t &model);
/* True when container is source or holds it at any depth (graph lock held). */
bool source_contains(kiv_source_t *container, kiv_source_t *source);

/* Filters (kiv-filters.cpp). Drops the chain of a source being destroyed. */
void release_filters(kiv_source_t *source);
/* +ref on each filter of the chain, in list order (graph lock taken). */
std::vector<kiv_source_t *> filter_chain(kiv_source_t *source);
/* The size of the source's own picture before its filters. */
void source_base_size(kiv_source_t *source, uint32_t &width, uint32_t &height);
/* The size after the enabled filters of the chain (kiv_source_get_width). */
void filtered_size(kiv_source_t *source, uint32_t &width, uint32_t &height);

/* The scene of a "scene" or "group" source; NULL for others. */
kiv_scene_t *scene_of(const kiv_source_t *source);
/* A crop value limited to what any picture can have, so that sums of crops
 * and sizes cannot overflow. */
int clamp_crop(long long value);

/* Output channels (kiv-core.cpp). */
void clear_output_channels();

/* ------------------------------------------------------------------------ */
/* Video (kiv-video.cpp). */

void stop_video();
/* Outputs call these around using the engine video; while any user exists
 * kiv_video_active is true and kiv_reset_video/kiv_reset_audio refuse. */
EXPORT void video_add_user();
EXPORT void video_remove_user();
/* Encoded/skipped frame counting of the encoders. */
void video_count_encoded_frames(uint32_t encoded, uint32_t skipped);
/* A frame an output filled with the picture before it, by its time on the
 * steady clock (the time the renderer gives its frames); counted once among
 * the frames missed for rendering lag, however many outputs repeat it. */
EXPORT void video_count_missed_frame(uint64_t frame_time_ns);

/* Called on the graphics thread each frame, with the graphics mutex held,
 * after the main render callbacks (per-display drawing hooks in here). Once
 * remove returns, no call is running or will start. */
typedef void (*graphics_hook_t)(void *param, uint64_t frame_time_ns);
EXPORT void add_graphics_hook(graphics_hook_t hook, void *param);
EXPORT void remove_graphics_hook(graphics_hook_t hook, void *param);
/* True on the thread that composes the frames. */
bool on_graphics_thread();

/* Draws the composed program picture into a canvas of the output size,
 * cleared to opaque black beforehand. Without a renderer the frame stays
 * black. Called on the graphics thread only while the frame bus has video
 * subscribers. */
/* Main render callbacks draw over the program picture, with it bound as the
 * render target (graphics thread, graphics mutex held). While a host calls
 * them from its graphics hook, the graphics thread does not call them itself. */
EXPORT bool has_main_render_callbacks();
EXPORT void call_main_render_callbacks(uint32_t cx, uint32_t cy);
EXPORT void set_main_render_hosted(bool hosted);
typedef void (*program_renderer_t)(void *param, kiv_frame_canvas *canvas);
EXPORT void set_program_renderer(program_renderer_t renderer, void *param);

/* Hands out the composed program picture at the output size as a frame of
 * the bus (pixels stay owned by the renderer until the next frame), so that
 * no copy is made; false when there is none. A program renderer set above
 * takes precedence. Called like the program renderer. */
typedef bool (*program_picture_t)(void *param, uint32_t width, uint32_t height,
                                  media_video_frame *frame);
EXPORT void set_program_picture(program_picture_t picture, void *param);

/* ------------------------------------------------------------------------ */
/* Audio (kiv-audio.cpp). */

void stop_audio();

/* Fills one block of planar float audio (zeroed beforehand) on the audio
 * thread; the mix of the audio sources hooks in here. */
typedef void (*audio_mixer_t)(void *param, float **planes, uint32_t channels, uint32_t frames,
                              uint32_t sample_rate, uint64_t timestamp_ns);
EXPORT void set_audio_mixer(audio_mixer_t mixer, void *param);

/* Called on the audio thread for every mixed block (volume meters hook in
 * here). Once remove returns, no call is running or will start. */
typedef void (*audio_hook_t)(void *param, const media_audio_block *block);
EXPORT void add_audio_hook(audio_hook_t hook, void *param);
EXPORT void remove_audio_hook(audio_hook_t hook, void *param);

/* Frames per audio block. */
constexpr uint32_t AUDIO_BLOCK_FRAMES = 1024;

/* Hotkeys (hotkeys/hotkey-registry.cpp): starts the engine's own key
 * detection where there is an X11 session; stops it and drops every hotkey,
 * binding and the routing function at shut-down. */
void hotkeys_startup();
void hotkeys_shutdown();
/* Keeps a new source's saved hotkey bindings (name -> array); a hotkey the
 * source registers later under one of those names starts with them. */
void hotkeys_keep_source_data(kiv_source_t *source, kiv_data_t *hotkey_data);

} // namespace engine
