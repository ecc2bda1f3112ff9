/* Source types and sources: inputs, filters, transitions and scenes share one
 * reference-counted object with settings, a signal handler and counters. */
#pragma once

#include "kiv-defs.h"
#include "callback/signal.h"
#include "callback/proc.h"

KIV_BEGIN_DECLS

enum kiv_source_type {
    KIV_SOURCE_TYPE_INPUT = 0,
    KIV_SOURCE_TYPE_FILTER = 1,
    KIV_SOURCE_TYPE_TRANSITION = 2,
    KIV_SOURCE_TYPE_SCENE = 3,
};

#ifndef KIV_ORDER_MOVEMENT_DEFINED
#define KIV_ORDER_MOVEMENT_DEFINED
enum kiv_order_movement {
    KIV_ORDER_MOVE_UP = 0,
    KIV_ORDER_MOVE_DOWN = 1,
    KIV_ORDER_MOVE_TOP = 2,
    KIV_ORDER_MOVE_BOTTOM = 3,
};
#endif

/* Output flags of a type. */
#define KIV_SOURCE_VIDEO (1 << 0)
#define KIV_SOURCE_AUDIO (1 << 1)
#define KIV_SOURCE_ASYNC (1 << 2)
#define KIV_SOURCE_ASYNC_VIDEO (KIV_SOURCE_ASYNC | KIV_SOURCE_VIDEO)
/* The type is superseded: still creatable, not offered for new sources. */
#define KIV_SOURCE_DEPRECATED (1 << 8)
/* The type cannot be used on this system. */
#define KIV_SOURCE_CAP_DISABLED (1 << 10)
/* New sources of the type are monitored by default. */
#define KIV_SOURCE_MONITOR_BY_DEFAULT (1 << 11)
/* Sources of the type take mouse, wheel, focus and key input. */
#define KIV_SOURCE_INTERACTION (1 << 5)

/* Per-source flags (kiv_source_get_flags). */
#define KIV_SOURCE_FLAG_FORCE_MONO (1 << 1)

/* Icon of a type in the source lists. */
enum kiv_icon_type {
    KIV_ICON_TYPE_UNKNOWN = 0,
    KIV_ICON_TYPE_IMAGE = 1,
    KIV_ICON_TYPE_COLOR = 2,
    KIV_ICON_TYPE_SLIDESHOW = 3,
    KIV_ICON_TYPE_AUDIO_INPUT = 4,
    KIV_ICON_TYPE_AUDIO_OUTPUT = 5,
    KIV_ICON_TYPE_DESKTOP_CAPTURE = 6,
    KIV_ICON_TYPE_WINDOW_CAPTURE = 7,
    KIV_ICON_TYPE_GAME_CAPTURE = 8,
    KIV_ICON_TYPE_CAMERA = 9,
    KIV_ICON_TYPE_TEXT = 10,
    KIV_ICON_TYPE_MEDIA = 11,
    KIV_ICON_TYPE_BROWSER = 12,
    KIV_ICON_TYPE_CUSTOM = 13,
};

/* A picture in packed RGBA (4 bytes a pixel, rows of linesize bytes). */
struct kiv_frame_canvas {
    uint8_t *rgba;
    uint32_t width;
    uint32_t height;
    uint32_t linesize;
};

/* Input handed to a source (kiv_source_send_*). Positions are in the
 * source's own pixels; modifiers are kiv_interaction_flags. */
struct kiv_mouse_event {
    uint32_t modifiers;
    int32_t x;
    int32_t y;
};

struct kiv_key_event {
    uint32_t modifiers;
    const char *text; /* UTF-8, may be NULL or empty */
    uint32_t native_modifiers;
    uint32_t native_scancode;
    uint32_t native_vkey;
};

/* Mouse buttons of kiv_source_send_mouse_click. */
enum kiv_mouse_button_type {
    KIV_MOUSE_LEFT = 0,
    KIV_MOUSE_MIDDLE = 1,
    KIV_MOUSE_RIGHT = 2,
};

typedef void (*kiv_source_enum_proc_t)(kiv_source_t *parent, kiv_source_t *child, void *param);

/* Description of a source type. Every callback may be NULL. */
struct kiv_source_info {
    const char *id;
    enum kiv_source_type type;
    uint32_t output_flags;
    enum kiv_icon_type icon_type;

    /* Display name of the type (type_data is the member below). */
    const char *(*get_name)(void *type_data);
    /* Returns the instance data; the settings already hold the defaults. */
    void *(*create)(kiv_data_t *settings, kiv_source_t *source);
    void (*destroy)(void *data);
    void (*get_defaults)(kiv_data_t *settings);
    /* A type with properties counts as configurable. */
    kiv_properties_t *(*get_properties)(void *data);
    void (*update)(void *data, kiv_data_t *settings);
    uint32_t (*get_width)(void *data);
    uint32_t (*get_height)(void *data);
    /* The source became active (part of the program) or inactive. */
    void (*activate)(void *data);
    void (*deactivate)(void *data);
    /* Software rendering: draw the source's picture into the canvas, which
     * has the source's own size (get_width x get_height) and is cleared to
     * transparent black. Runs on the graphics thread. */
    void (*video_render)(void *data, struct kiv_frame_canvas *canvas);
    /* Calls enum_callback for each child whose activity follows this source. */
    void (*enum_active_sources)(void *data, kiv_source_enum_proc_t enum_callback, void *param);

    void *type_data;
    void (*free_type_data)(void *type_data);

    /* Input of types with KIV_SOURCE_INTERACTION; called on the caller's
     * thread, concurrently with video_render. */
    void (*mouse_click)(void *data, const struct kiv_mouse_event *event, int32_t type,
                        bool mouse_up, uint32_t click_count);
    void (*mouse_move)(void *data, const struct kiv_mouse_event *event, bool mouse_leave);
    void (*mouse_wheel)(void *data, const struct kiv_mouse_event *event, int x_delta,
                        int y_delta);
    void (*focus)(void *data, bool focus);
    void (*key_click)(void *data, const struct kiv_key_event *event, bool key_up);
};

/* Registers a type (a copy of the record is kept); false for a duplicate id
 * or while the engine is stopped. The built-in types are registered by
 * kiv_startup. */
EXPORT bool kiv_register_source(const struct kiv_source_info *info);

/* Type ids by index; false past the last. */
EXPORT bool kiv_enum_input_types(size_t idx, const char **id);
EXPORT bool kiv_enum_filter_types(size_t idx, const char **id);
EXPORT bool kiv_enum_transition_types(size_t idx, const char **id);

/* NULL for an unknown type. */
EXPORT const char *kiv_source_get_display_name(const char *id);
/* The name a built-in type has under the given locale, whichever the engine
 * was started with, so that names saved under another language are known;
 * NULL for an unknown type and for a type that names itself. */
EXPORT const char *kiv_source_get_display_name_in(const char *id, const char *locale);
/* 0 for an unknown type. */
EXPORT uint32_t kiv_get_source_output_flags(const char *id);
EXPORT enum kiv_icon_type kiv_source_get_icon_type(const char *id);
EXPORT bool kiv_is_source_configurable(const char *id);

/* +ref; NULL without an id or while the engine is stopped. An unknown type
 * gives an invalid source
 * (kiv_obj_invalid) that keeps its settings. Raises "source_create". */
EXPORT kiv_source_t *kiv_source_create(const char *id, const char *name, kiv_data_t *settings,
                                       kiv_data_t *hotkey_data);
/* Not listed, not found by name, raises no "source_create". */
EXPORT kiv_source_t *kiv_source_create_private(const char *id, const char *name,
                                               kiv_data_t *settings);
/* A copy with the same type and settings (scenes copy their items); +ref. */
EXPORT kiv_source_t *kiv_source_duplicate(kiv_source_t *source, const char *new_name,
                                          bool create_private);

EXPORT void kiv_source_addref(kiv_source_t *source);
EXPORT void kiv_source_release(kiv_source_t *source);
/* +ref, or NULL when the source is being destroyed. */
EXPORT kiv_source_t *kiv_source_get_ref(kiv_source_t *source);

EXPORT kiv_weak_source_t *kiv_source_get_weak_source(kiv_source_t *source);
/* +ref, or NULL once the source is gone. */
EXPORT kiv_source_t *kiv_weak_source_get_source(kiv_weak_source_t *weak);
EXPORT void kiv_weak_source_addref(kiv_weak_source_t *weak);
EXPORT void kiv_weak_source_release(kiv_weak_source_t *weak);
EXPORT bool kiv_weak_source_references_source(kiv_weak_source_t *weak, kiv_source_t *source);

/* Marks the source removed: raises "source_remove" and "remove", drops it
 * from the name look-up and enumeration and from every scene ("item_remove").
 * Held handles stay valid; a second call does nothing. */
EXPORT void kiv_source_remove(kiv_source_t *source);
EXPORT bool kiv_source_removed(const kiv_source_t *source);

/* +ref or NULL: exact name, public sources not removed. */
EXPORT kiv_source_t *kiv_get_source_by_name(const char *name);
/* Public sources in creation order; false stops. The callback may remove
 * its source. */
typedef bool (*kiv_enum_source_cb)(void *param, kiv_source_t *source);
EXPORT void kiv_enum_sources(kiv_enum_source_cb enum_proc, void *param);

/* Type id of any engine object; invalid = unknown type (or NULL). */
EXPORT const char *kiv_obj_get_id(void *obj);
EXPORT bool kiv_obj_invalid(void *obj);

/* The text stays valid until the next rename. */
EXPORT const char *kiv_source_get_name(const kiv_source_t *source);
/* Raises "source_rename" and "rename" ("new_name", "prev_name"). */
EXPORT void kiv_source_set_name(kiv_source_t *source, const char *name);
EXPORT const char *kiv_source_get_id(const kiv_source_t *source);
EXPORT enum kiv_source_type kiv_source_get_type(const kiv_source_t *source);
EXPORT bool kiv_source_is_group(const kiv_source_t *source);
EXPORT uint32_t kiv_source_get_output_flags(const kiv_source_t *source);
EXPORT uint32_t kiv_source_get_flags(const kiv_source_t *source);
/* Raises "update_flags" ("flags") on change. */
EXPORT void kiv_source_set_flags(kiv_source_t *source, uint32_t flags);

/* +ref; the live settings object. */
EXPORT kiv_data_t *kiv_source_get_settings(const kiv_source_t *source);
/* Applies the values over the settings and tells the source; NULL re-applies. */
EXPORT void kiv_source_update(kiv_source_t *source, kiv_data_t *settings);
/* +ref; saved with the collection, never shown. */
EXPORT kiv_data_t *kiv_source_get_private_settings(kiv_source_t *source);
EXPORT bool kiv_source_configurable(const kiv_source_t *source);

EXPORT bool kiv_source_active(const kiv_source_t *source);
EXPORT bool kiv_source_showing(const kiv_source_t *source);
EXPORT bool kiv_source_enabled(const kiv_source_t *source);
/* True while a capture source delivers pictures from its device. */
EXPORT bool kiv_source_get_async_active(const kiv_source_t *source);
/* Raises "enable" ("enabled") on change. */
EXPORT void kiv_source_set_enabled(kiv_source_t *source, bool enabled);

/* Balanced counters; activity and showing pass on to a scene's items. */
EXPORT void kiv_source_inc_showing(kiv_source_t *source);
EXPORT void kiv_source_dec_showing(kiv_source_t *source);
EXPORT void kiv_source_inc_active(kiv_source_t *source);
EXPORT void kiv_source_dec_active(kiv_source_t *source);

/* May be 0. */
EXPORT uint32_t kiv_source_get_width(kiv_source_t *source);
EXPORT uint32_t kiv_source_get_height(kiv_source_t *source);

/* Deinterlacing of the source's picture: mode 0 (off) to 8, field order 0
 * (top first) or 1; values out of range are ignored. */
EXPORT void kiv_source_set_deinterlace_mode(kiv_source_t *source, int mode);
EXPORT int kiv_source_get_deinterlace_mode(const kiv_source_t *source);
EXPORT void kiv_source_set_deinterlace_field_order(kiv_source_t *source, int order);
EXPORT int kiv_source_get_deinterlace_field_order(const kiv_source_t *source);

/* Input for a source; nothing for a source whose type takes none. */
EXPORT void kiv_source_send_mouse_click(kiv_source_t *source, const struct kiv_mouse_event *event,
                                        int32_t type, bool mouse_up, uint32_t click_count);
EXPORT void kiv_source_send_mouse_move(kiv_source_t *source, const struct kiv_mouse_event *event,
                                       bool mouse_leave);
EXPORT void kiv_source_send_mouse_wheel(kiv_source_t *source, const struct kiv_mouse_event *event,
                                        int x_delta, int y_delta);
EXPORT void kiv_source_send_focus(kiv_source_t *source, bool focus);
EXPORT void kiv_source_send_key_click(kiv_source_t *source, const struct kiv_key_event *event,
                                      bool key_up);

/* Per-source signals: "destroy", "remove", "rename", "enable", "activate",
 * "deactivate", "mute", "volume", "audio_sync", "update_flags",
 * "audio_mixers", "update_properties", "filter_add", "filter_remove",
 * "reorder_filters", "push_to_mute_changed", "push_to_talk_changed",
 * "push_to_mute_delay", "push_to_talk_delay", "transition_video_stop",
 * "transition_stop"; scenes also "item_add", "item_remove", "item_select",
 * "item_deselect", "item_transform", "item_visible", "item_locked",
 * "reorder", "refresh". */
EXPORT signal_handler_t *kiv_source_get_signal_handler(const kiv_source_t *source);
EXPORT proc_handler_t *kiv_source_get_proc_handler(const kiv_source_t *source);

/* --- filters -------------------------------------------------------------- */
/* A filter is a source of kind KIV_SOURCE_TYPE_FILTER attached to one other
 * source; the chain is applied to the source's picture in list order. */

/* Appends the filter (the source holds it) and raises "filter_add"
 * ("filter"). A filter already on the source stays once; a filter attached
 * elsewhere, a source of another kind or the source itself is refused (a
 * source of an unknown type is taken, so saved chains keep it). */
EXPORT void kiv_source_filter_add(kiv_source_t *source, kiv_source_t *filter);
/* Detaches the filter and raises "filter_remove" ("filter"). */
EXPORT void kiv_source_filter_remove(kiv_source_t *source, kiv_source_t *filter);
/* Moves the filter in the list (up = towards the first) and raises
 * "reorder_filters" when the order changed. */
EXPORT void kiv_source_filter_set_order(kiv_source_t *source, kiv_source_t *filter,
                                        enum kiv_order_movement movement);
/* Each filter in list order; the filters are held for the walk. */
EXPORT void kiv_source_enum_filters(kiv_source_t *source, kiv_source_enum_proc_t callback,
                                    void *param);
/* +ref or NULL. */
EXPORT kiv_source_t *kiv_source_get_filter_by_name(kiv_source_t *source, const char *name);
/* Adds copies of src's filters (settings and enabled state) to dst, skipping
 * names dst already has. */
EXPORT void kiv_source_copy_filters(kiv_source_t *dst, kiv_source_t *src);
/* Borrowed: the source a filter is attached to, or NULL. */
EXPORT kiv_source_t *kiv_filter_get_parent(const kiv_source_t *filter);

KIV_END_DECLS
