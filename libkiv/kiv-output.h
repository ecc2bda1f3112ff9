/* Outputs: streams, recordings, replay buffers. Reference-counted; every
 * signal ("starting", "start", "stopping", "stop", "deactivate", "reconnect",
 * "reconnect_success") is raised on the output's own thread, never inside the
 * start/stop calls. */
#pragma once

#include "kiv-defs.h"

KIV_BEGIN_DECLS

/* Output type flags. */
#define KIV_OUTPUT_VIDEO (1 << 0)
#define KIV_OUTPUT_AUDIO (1 << 1)
#define KIV_OUTPUT_AV (KIV_OUTPUT_VIDEO | KIV_OUTPUT_AUDIO)
#define KIV_OUTPUT_ENCODED (1 << 2)
#define KIV_OUTPUT_SERVICE (1 << 3)
#define KIV_OUTPUT_MULTI_TRACK (1 << 4)
#define KIV_OUTPUT_CAN_PAUSE (1 << 5)

/* Codes of the "stop" signal. */
#define KIV_OUTPUT_SUCCESS 0
#define KIV_OUTPUT_BAD_PATH -1
#define KIV_OUTPUT_CONNECT_FAILED -2
#define KIV_OUTPUT_INVALID_STREAM -3
#define KIV_OUTPUT_ERROR -4
#define KIV_OUTPUT_DISCONNECTED -5
#define KIV_OUTPUT_UNSUPPORTED -6
#define KIV_OUTPUT_NO_SPACE -7
#define KIV_OUTPUT_ENCODE_ERROR -8

#define KIV_OUTPUT_DELAY_PRESERVE (1 << 0)

#define MAX_OUTPUT_AUDIO_ENCODERS 6

/* +ref or NULL for an unknown type. settings and hotkey_data may be NULL. */
EXPORT kiv_output_t *kiv_output_create(const char *id, const char *name, kiv_data_t *settings,
                                       kiv_data_t *hotkey_data);
EXPORT void kiv_output_addref(kiv_output_t *output);
/* NULL is a no-op. */
EXPORT void kiv_output_release(kiv_output_t *output);
EXPORT kiv_output_t *kiv_output_get_ref(kiv_output_t *output);

EXPORT kiv_weak_output_t *kiv_output_get_weak_output(kiv_output_t *output);
EXPORT void kiv_weak_output_addref(kiv_weak_output_t *weak);
EXPORT void kiv_weak_output_release(kiv_weak_output_t *weak);
/* +ref, or NULL once the output is gone. */
EXPORT kiv_output_t *kiv_weak_output_get_output(kiv_weak_output_t *weak);
EXPORT bool kiv_weak_output_references_output(kiv_weak_output_t *weak, kiv_output_t *output);

EXPORT const char *kiv_output_get_name(const kiv_output_t *output);
EXPORT const char *kiv_output_get_id(const kiv_output_t *output);
EXPORT const char *kiv_output_get_display_name(const char *id);

/* Merges the given values into the output's settings. */
EXPORT void kiv_output_update(kiv_output_t *output, kiv_data_t *settings);
/* +ref */
EXPORT kiv_data_t *kiv_output_get_settings(const kiv_output_t *output);
/* +ref: the default settings of a type, NULL for an unknown type. */
EXPORT kiv_data_t *kiv_output_defaults(const char *id);

/* true: exactly one "start" or "stop" follows on the output's thread. */
EXPORT bool kiv_output_start(kiv_output_t *output);
/* Orderly stop: buffered data (and a preserved delay) is written first. */
EXPORT void kiv_output_stop(kiv_output_t *output);
/* Stops at once, dropping what is buffered. */
EXPORT void kiv_output_force_stop(kiv_output_t *output);
/* false for NULL. */
EXPORT bool kiv_output_active(const kiv_output_t *output);
/* Text of the last failure (borrowed; NULL when none). */
EXPORT const char *kiv_output_get_last_error(kiv_output_t *output);
EXPORT void kiv_output_set_last_error(kiv_output_t *output, const char *message);

EXPORT uint32_t kiv_output_get_flags(const kiv_output_t *output);
EXPORT uint32_t kiv_get_output_flags(const char *id);
/* Semicolon-separated codec names ("aac"); NULL for an output without encoded audio. */
EXPORT const char *kiv_output_get_supported_video_codecs(const kiv_output_t *output);
EXPORT const char *kiv_output_get_supported_audio_codecs(const kiv_output_t *output);

EXPORT signal_handler_t *kiv_output_get_signal_handler(const kiv_output_t *output);
EXPORT proc_handler_t *kiv_output_get_proc_handler(const kiv_output_t *output);

/* Raw media of outputs that encode themselves ("ffmpeg_output"). */
EXPORT void kiv_output_set_media(kiv_output_t *output, video_t *video, audio_t *audio);
EXPORT video_t *kiv_output_video(const kiv_output_t *output);
EXPORT audio_t *kiv_output_audio(const kiv_output_t *output);
EXPORT void kiv_output_set_mixers(kiv_output_t *output, size_t mixers);
EXPORT size_t kiv_output_get_mixers(const kiv_output_t *output);
EXPORT void kiv_output_set_mixer(kiv_output_t *output, size_t mixer_idx);
EXPORT size_t kiv_output_get_mixer(const kiv_output_t *output);

/* Encoders and service (ignored while active). The output holds a reference. */
EXPORT void kiv_output_set_video_encoder(kiv_output_t *output, kiv_encoder_t *encoder);
EXPORT void kiv_output_set_audio_encoder(kiv_output_t *output, kiv_encoder_t *encoder,
                                         size_t idx);
/* Borrowed. */
EXPORT kiv_encoder_t *kiv_output_get_video_encoder(const kiv_output_t *output);
EXPORT kiv_encoder_t *kiv_output_get_audio_encoder(const kiv_output_t *output, size_t idx);
EXPORT void kiv_output_set_service(kiv_output_t *output, kiv_service_t *service);
EXPORT kiv_service_t *kiv_output_get_service(const kiv_output_t *output);

/* Stream delay in seconds (0 none); flags KIV_OUTPUT_DELAY_PRESERVE. */
EXPORT void kiv_output_set_delay(kiv_output_t *output, uint32_t delay_sec, uint32_t flags);
EXPORT uint32_t kiv_output_get_delay(const kiv_output_t *output);
/* The delay in force while active, else 0. */
EXPORT uint32_t kiv_output_get_active_delay(const kiv_output_t *output);

/* retries 0 = no reconnection. */
EXPORT void kiv_output_set_reconnect_settings(kiv_output_t *output, int retry_count,
                                              int retry_sec);

/* Pausing works for outputs with KIV_OUTPUT_CAN_PAUSE while active; false otherwise. */
EXPORT bool kiv_output_can_pause(const kiv_output_t *output);
EXPORT bool kiv_output_pause(kiv_output_t *output, bool pause);
EXPORT bool kiv_output_paused(const kiv_output_t *output);

/* Counters; callable from any thread. */
EXPORT uint64_t kiv_output_get_total_bytes(const kiv_output_t *output);
EXPORT int kiv_output_get_total_frames(const kiv_output_t *output);
EXPORT int kiv_output_get_frames_dropped(const kiv_output_t *output);
/* 0 (idle network) .. 1 (saturated). */
EXPORT float kiv_output_get_congestion(kiv_output_t *output);
EXPORT bool kiv_output_reconnecting(const kiv_output_t *output);
EXPORT int kiv_output_get_connect_time_ms(kiv_output_t *output);

/* Registered output types: false past the last index. */
EXPORT bool kiv_enum_output_types(size_t idx, const char **id);

KIV_END_DECLS
