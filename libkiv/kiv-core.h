/* Engine start-up and shut-down, video and audio set-up, output channels,
 * the graphics context and the global signal and procedure handlers. */
#pragma once

#include "kiv-defs.h"
#include "callback/signal.h"
#include "callback/proc.h"

KIV_BEGIN_DECLS

typedef struct profiler_name_store profiler_name_store_t;

/* Number of output channels (0 = transition/program, 1-6 audio devices). */
#define MAX_CHANNELS 64

/* --- video ------------------------------------------------------------ */

enum video_format {
    VIDEO_FORMAT_NONE = 0,
    VIDEO_FORMAT_I420 = 1,
    VIDEO_FORMAT_NV12 = 2,
    VIDEO_FORMAT_YVYU = 3,
    VIDEO_FORMAT_YUY2 = 4,
    VIDEO_FORMAT_UYVY = 5,
    VIDEO_FORMAT_RGBA = 6,
    VIDEO_FORMAT_BGRA = 7,
    VIDEO_FORMAT_BGRX = 8,
    VIDEO_FORMAT_Y800 = 9,
    VIDEO_FORMAT_I444 = 10,
};

enum video_colorspace {
    VIDEO_CS_DEFAULT = 0,
    VIDEO_CS_601 = 1,
    VIDEO_CS_709 = 2,
};

enum video_range_type {
    VIDEO_RANGE_DEFAULT = 0,
    VIDEO_RANGE_PARTIAL = 1,
    VIDEO_RANGE_FULL = 2,
};

enum kiv_scale_type {
    KIV_SCALE_DISABLE = 0,
    KIV_SCALE_POINT = 1,
    KIV_SCALE_BICUBIC = 2,
    KIV_SCALE_BILINEAR = 3,
    KIV_SCALE_LANCZOS = 4,
    KIV_SCALE_AREA = 5,
};

/* Field order is part of the interface. */
struct kiv_video_info {
    const char *graphics_module; /* NULL/"" or "libkiv-opengl.so" */
    uint32_t fps_num;
    uint32_t fps_den;
    uint32_t base_width;
    uint32_t base_height;
    uint32_t output_width;
    uint32_t output_height;
    enum video_format output_format;
    uint32_t adapter;
    bool gpu_conversion;
    enum video_colorspace colorspace;
    enum video_range_type range;
    enum kiv_scale_type scale_type;
};

/* kiv_reset_video results. */
#define KIV_VIDEO_SUCCESS 0
#define KIV_VIDEO_FAIL -1
#define KIV_VIDEO_NOT_SUPPORTED -2
#define KIV_VIDEO_INVALID_PARAM -3
#define KIV_VIDEO_CURRENTLY_ACTIVE -4
#define KIV_VIDEO_MODULE_NOT_FOUND -5

/* --- audio ------------------------------------------------------------ */

enum speaker_layout {
    SPEAKERS_UNKNOWN = 0,
    SPEAKERS_MONO = 1,
    SPEAKERS_STEREO = 2,
    SPEAKERS_2POINT1 = 3,
    SPEAKERS_4POINT0 = 4,
    SPEAKERS_4POINT1 = 5,
    SPEAKERS_5POINT1 = 6,
    SPEAKERS_7POINT1 = 8,
};

struct kiv_audio_info {
    uint32_t samples_per_sec;
    enum speaker_layout speakers;
};

/* --- start-up ----------------------------------------------------------- */

/* Keeps a copy of the command line; call before kiv_startup. */
EXPORT void kiv_set_cmdline_args(int argc, const char *const *argv);
struct kiv_cmdline_args {
    int argc;
    char **argv;
};
EXPORT struct kiv_cmdline_args kiv_get_cmdline_args(void);

/* Starts the engine: global signals and procedures, built-in source types.
 * False when the engine is already running. The module configuration folder
 * is created when missing. */
EXPORT bool kiv_startup(const char *locale, const char *module_config_path,
                        profiler_name_store_t *store);
/* Stops the render and audio threads, empties the output channels, forgets
 * the main render callbacks and drops the engine's own state. Objects still referenced by callers stay valid
 * until released. kiv_startup may be called again afterwards. */
EXPORT void kiv_shutdown(void);
EXPORT bool kiv_initialized(void);
EXPORT const char *kiv_get_locale(void);
EXPORT const char *kiv_get_module_config_path(void);

/* Modules: kiv-module.h. */

/* Global signals: "source_create", "source_remove", "source_activate",
 * "source_deactivate", "source_audio_activate", "source_audio_deactivate",
 * "source_rename", "channel_change", "hotkey_register", "hotkey_unregister",
 * "hotkey_bindings_changed", "hotkey_layout_change". NULL while stopped. */
EXPORT signal_handler_t *kiv_get_signal_handler(void);
/* Global procedures ("twitch_ingests_refresh"). NULL while stopped. */
EXPORT proc_handler_t *kiv_get_proc_handler(void);

/* --- video and audio ------------------------------------------------------ */

/* Restarts the graphics thread with the new settings; codes above. */
EXPORT int kiv_reset_video(struct kiv_video_info *ovi);
/* False before the first successful reset; thread-safe. */
EXPORT bool kiv_get_video_info(struct kiv_video_info *ovi);
EXPORT bool kiv_reset_audio(const struct kiv_audio_info *oai);
EXPORT bool kiv_get_audio_info(struct kiv_audio_info *oai);
/* True while an output uses the engine's video. */
EXPORT bool kiv_video_active(void);

/* Handles valid for the whole process; NULL before the first reset. */
EXPORT video_t *kiv_get_video(void);
EXPORT audio_t *kiv_get_audio(void);
EXPORT bool video_output_active(const video_t *video);
EXPORT enum video_format video_output_get_format(const video_t *video);
EXPORT uint32_t video_output_get_width(const video_t *video);
EXPORT uint32_t video_output_get_height(const video_t *video);
EXPORT double video_output_get_frame_rate(const video_t *video);
/* Encoded-frame counters; restart at 0 with each video reset. */
EXPORT uint32_t video_output_get_skipped_frames(const video_t *video);
EXPORT uint32_t video_output_get_total_frames(const video_t *video);
EXPORT void video_output_set_skipped_frames(video_t *video, uint32_t frames);
EXPORT void video_output_set_total_frames(video_t *video, uint32_t frames);
EXPORT size_t audio_output_get_channels(const audio_t *audio);
EXPORT uint32_t audio_output_get_sample_rate(const audio_t *audio);

/* Render statistics of the graphics thread. The setters pin a value (the
 * graphics thread stops updating it) until the next video reset; they are
 * meant for tests. */
EXPORT uint32_t kiv_get_total_frames(void);
EXPORT uint32_t kiv_get_lagged_frames(void);
EXPORT uint64_t kiv_get_average_frame_time_ns(void);
EXPORT double kiv_get_active_fps(void);
EXPORT void kiv_set_total_frames(uint32_t frames);
EXPORT void kiv_set_lagged_frames(uint32_t frames);
EXPORT void kiv_set_average_frame_time_ns(uint64_t ns);
EXPORT void kiv_set_active_fps(double fps);

/* --- output channels ------------------------------------------------------ */

/* +ref or NULL. */
EXPORT kiv_source_t *kiv_get_output_source(uint32_t channel);
/* A change raises "channel_change" ("channel", "source"); the new source
 * becomes active, the old one inactive. Channels >= MAX_CHANNELS are ignored. */
EXPORT void kiv_set_output_source(uint32_t channel, kiv_source_t *source);

/* --- graphics context ------------------------------------------------------ */

/* One recursive mutex, held by the graphics thread around each frame. */
EXPORT void kiv_enter_graphics(void);
EXPORT void kiv_leave_graphics(void);

/* Called on the graphics thread every frame with the base size. Once
 * kiv_remove_main_render_callback returns, no call is running or will start. */
typedef void (*kiv_main_render_cb)(void *param, uint32_t cx, uint32_t cy);
EXPORT void kiv_add_main_render_callback(kiv_main_render_cb draw, void *param);
EXPORT void kiv_remove_main_render_callback(kiv_main_render_cb draw, void *param);

KIV_END_DECLS
