/* Common definitions of the engine's C interface: export macro, opaque handles. */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdbool.h>

#ifdef __cplusplus
#define KIV_EXTERN_C extern "C"
/* The opening brace is closed by KIV_END_DECLS, so use the two as a pair; in C both are empty and
   a missing one shows up only in a C++ build. */
#define KIV_BEGIN_DECLS extern "C" {
#define KIV_END_DECLS }
#else
#define KIV_EXTERN_C
#define KIV_BEGIN_DECLS
#define KIV_END_DECLS
#endif

#ifdef KIV_BUILDING_LIBKIV
#define EXPORT __attribute__((visibility("default")))
#else
#define EXPORT
#endif

/* Both arguments are parameter positions counted from 1: for f(int level, const char *format, ...)
   pass (2, 3). */
#define KIV_PRINTF_FORMAT(fmt, va) __attribute__((format(printf, fmt, va)))

KIV_BEGIN_DECLS

/* Reference-counted engine objects (see the per-module headers). */
typedef struct kiv_context_data kiv_context_data_t;
typedef struct kiv_source kiv_source_t;
/* Same struct as kiv_source_t, so the two pointer types mix without a cast or a warning. */
typedef struct kiv_source kiv_scene_source_t;
typedef struct kiv_scene kiv_scene_t;
typedef struct kiv_scene_item kiv_sceneitem_t;
typedef struct kiv_data kiv_data_t;
typedef struct kiv_data_array kiv_data_array_t;
typedef struct kiv_data_item kiv_data_item_t;
typedef struct kiv_output kiv_output_t;
typedef struct kiv_encoder kiv_encoder_t;
typedef struct kiv_service kiv_service_t;
typedef struct kiv_display kiv_display_t;
typedef struct kiv_fader kiv_fader_t;
typedef struct kiv_volmeter kiv_volmeter_t;
typedef struct kiv_module kiv_module_t;

typedef struct kiv_weak_source kiv_weak_source_t;
typedef struct kiv_weak_output kiv_weak_output_t;
typedef struct kiv_weak_encoder kiv_weak_encoder_t;
typedef struct kiv_weak_service kiv_weak_service_t;

typedef struct kiv_properties kiv_properties_t;
typedef struct kiv_property kiv_property_t;

typedef struct signal_handler signal_handler_t;
typedef struct proc_handler proc_handler_t;

typedef struct video_output video_t;
typedef struct audio_output audio_t;

/* Two-component vector of the graphics maths (positions, scales, sizes). */
#ifndef KIV_VEC2_DEFINED
#define KIV_VEC2_DEFINED
/* vec.h includes this header first and then skips its own copy through the shared guard, so keep
   both definitions identical. */
struct vec2 {
    float x, y;
};
#endif

/* Engine log levels. */
enum {
    /* Lower is more severe: a test for level <= LOG_WARNING passes 100 and 200 but not 300. */
    LOG_ERROR = 100,
    LOG_WARNING = 200,
    LOG_INFO = 300,
    LOG_DEBUG = 400,
};

KIV_END_DECLS
