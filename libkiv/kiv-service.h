/* Streaming services: where a stream goes ("server" and "key" settings). */
#pragma once

#include "kiv-defs.h"

KIV_BEGIN_DECLS

/* +ref, NULL for an unknown or empty type. */
EXPORT kiv_service_t *kiv_service_create(const char *id, const char *name, kiv_data_t *settings,
                                         kiv_data_t *hotkey_data);
EXPORT void kiv_service_addref(kiv_service_t *service);
/* NULL is a no-op. */
EXPORT void kiv_service_release(kiv_service_t *service);
EXPORT kiv_service_t *kiv_service_get_ref(kiv_service_t *service);

EXPORT kiv_weak_service_t *kiv_service_get_weak_service(kiv_service_t *service);
EXPORT void kiv_weak_service_addref(kiv_weak_service_t *weak);
EXPORT void kiv_weak_service_release(kiv_weak_service_t *weak);
/* +ref, or NULL once the service is gone. */
EXPORT kiv_service_t *kiv_weak_service_get_service(kiv_weak_service_t *weak);

EXPORT const char *kiv_service_get_type(const kiv_service_t *service);
EXPORT const char *kiv_service_get_id(const kiv_service_t *service);
EXPORT const char *kiv_service_get_name(const kiv_service_t *service);
/* Borrowed texts, valid until the next update; "" when unset. */
EXPORT const char *kiv_service_get_url(const kiv_service_t *service);
EXPORT const char *kiv_service_get_key(const kiv_service_t *service);
EXPORT const char *kiv_service_get_username(const kiv_service_t *service);
EXPORT const char *kiv_service_get_password(const kiv_service_t *service);
/* +ref */
EXPORT kiv_data_t *kiv_service_get_settings(const kiv_service_t *service);
/* +ref: defaults of a type, NULL for an unknown type. */
EXPORT kiv_data_t *kiv_service_defaults(const char *id);
EXPORT const char *kiv_service_get_display_name(const char *id);
/* The output type the service needs; NULL means "rtmp_output". */
EXPORT const char *kiv_service_get_output_type(const kiv_service_t *service);
/* Merges the given values into the service's settings. */
EXPORT void kiv_service_update(kiv_service_t *service, kiv_data_t *settings);
/* Lowers "bitrate" of the video and audio settings (either may be NULL) to
 * the service's limits; never raises them. */
EXPORT void kiv_service_apply_encoder_settings(kiv_service_t *service,
                                               kiv_data_t *video_encoder_settings,
                                               kiv_data_t *audio_encoder_settings);

EXPORT bool kiv_enum_service_types(size_t idx, const char **id);

KIV_END_DECLS
