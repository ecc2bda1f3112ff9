/* Encoders: reference-counted encoder configurations that outputs use. Every
 * encoder type is served by an encoder of the installed FFmpeg: the built-in
 * types by the one that works on this machine, registered types by the one
 * they name. */
#pragma once

#include "kiv-defs.h"

KIV_BEGIN_DECLS

enum kiv_encoder_type {
    KIV_ENCODER_AUDIO,
    KIV_ENCODER_VIDEO,
};

/* Capability flags of an encoder type. */
#define KIV_ENCODER_CAP_DEPRECATED (1 << 0)
#define KIV_ENCODER_CAP_PASS_TEXTURE (1 << 1)
#define KIV_ENCODER_CAP_DYN_BITRATE (1 << 2)
#define KIV_ENCODER_CAP_INTERNAL (1 << 3)

/* Video formats an encoder may prefer. */
#define KIV_VIDEO_FORMAT_NONE 0
#define KIV_VIDEO_FORMAT_I420 1
#define KIV_VIDEO_FORMAT_NV12 2

/* +ref or NULL for an unknown type or a type of the other kind. */
EXPORT kiv_encoder_t *kiv_video_encoder_create(const char *id, const char *name,
                                               kiv_data_t *settings, kiv_data_t *hotkey_data);
EXPORT kiv_encoder_t *kiv_audio_encoder_create(const char *id, const char *name,
                                               kiv_data_t *settings, size_t mixer_idx,
                                               kiv_data_t *hotkey_data);
EXPORT void kiv_encoder_addref(kiv_encoder_t *encoder);
/* NULL is a no-op. */
EXPORT void kiv_encoder_release(kiv_encoder_t *encoder);
EXPORT kiv_encoder_t *kiv_encoder_get_ref(kiv_encoder_t *encoder);

EXPORT kiv_weak_encoder_t *kiv_encoder_get_weak_encoder(kiv_encoder_t *encoder);
EXPORT void kiv_weak_encoder_addref(kiv_weak_encoder_t *weak);
EXPORT void kiv_weak_encoder_release(kiv_weak_encoder_t *weak);
/* +ref, or NULL once the encoder is gone. */
EXPORT kiv_encoder_t *kiv_weak_encoder_get_encoder(kiv_weak_encoder_t *weak);

EXPORT const char *kiv_encoder_get_name(const kiv_encoder_t *encoder);
EXPORT void kiv_encoder_set_name(kiv_encoder_t *encoder, const char *name);
EXPORT const char *kiv_encoder_get_id(const kiv_encoder_t *encoder);
EXPORT const char *kiv_encoder_get_codec(const kiv_encoder_t *encoder);
EXPORT enum kiv_encoder_type kiv_encoder_get_type(const kiv_encoder_t *encoder);
EXPORT size_t kiv_encoder_get_mixer_index(const kiv_encoder_t *encoder);

/* Merges the given values into the encoder's settings. */
EXPORT void kiv_encoder_update(kiv_encoder_t *encoder, kiv_data_t *settings);
/* +ref */
EXPORT kiv_data_t *kiv_encoder_get_settings(const kiv_encoder_t *encoder);
/* +ref: the type's defaults. */
EXPORT kiv_data_t *kiv_encoder_get_defaults(const kiv_encoder_t *encoder);

/* Engine media the encoder takes its input from (borrowed handles). */
EXPORT void kiv_encoder_set_video(kiv_encoder_t *encoder, video_t *video);
EXPORT void kiv_encoder_set_audio(kiv_encoder_t *encoder, audio_t *audio);
EXPORT video_t *kiv_encoder_video(const kiv_encoder_t *encoder);
EXPORT audio_t *kiv_encoder_audio(const kiv_encoder_t *encoder);
/* 0 x 0 = the engine's output size. */
EXPORT void kiv_encoder_set_scaled_size(kiv_encoder_t *encoder, uint32_t width,
                                        uint32_t height);
EXPORT bool kiv_encoder_scaling_enabled(const kiv_encoder_t *encoder);
EXPORT uint32_t kiv_encoder_get_width(const kiv_encoder_t *encoder);
EXPORT uint32_t kiv_encoder_get_height(const kiv_encoder_t *encoder);
EXPORT void kiv_encoder_set_preferred_video_format(kiv_encoder_t *encoder, int format);
EXPORT int kiv_encoder_get_preferred_video_format(const kiv_encoder_t *encoder);
EXPORT bool kiv_encoder_active(const kiv_encoder_t *encoder);

/* --- encoder types ------------------------------------------------------ */
/* +ref: defaults of a type, NULL for an unknown type. */
EXPORT kiv_data_t *kiv_encoder_defaults(const char *id);
/* NULL for an unknown type. */
EXPORT const char *kiv_encoder_get_display_name(const char *id);
/* false past the last index. */
EXPORT bool kiv_enum_encoder_types(size_t idx, const char **id);
/* "h264", "AAC"; NULL for an unknown type. */
EXPORT const char *kiv_get_encoder_codec(const char *id);
EXPORT uint32_t kiv_get_encoder_caps(const char *id);
/* KIV_ENCODER_AUDIO for an unknown type. */
EXPORT enum kiv_encoder_type kiv_get_encoder_type(const char *id);

/* An encoder type served by one of the installed FFmpeg encoders. */
struct kiv_encoder_info {
    const char *id;
    enum kiv_encoder_type type;
    const char *codec;          /* "h264", "AAC" */
    const char *display_name;   /* NULL: the id */
    const char *ffmpeg_encoder; /* "libx264", "aac" */
};

/* Registers a type (the texts are copied); listed after the built-in ones.
 * false without an id or codec, for an id already offered, or when FFmpeg has
 * no encoder of that name and kind. */
EXPORT bool kiv_register_encoder(const struct kiv_encoder_info *info);
/* Withdraws a registered type; encoders created from it keep working. */
EXPORT void kiv_unregister_encoder(const char *id);

KIV_END_DECLS
