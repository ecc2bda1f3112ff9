/* Property lists: the ordered, typed descriptions of the settings of a
 * source, encoder, output or service type, with callbacks that change the
 * list when a value changes. A list belongs to whoever asked for it
 * (kiv_properties_destroy); its property handles live as long as it. */
#pragma once

#include "kiv-defs.h"
#include "kiv-data.h"

KIV_BEGIN_DECLS

enum kiv_property_type {
    /* Zero is no real kind. The value returned by kiv_property_get_type decides which family of
       type-specific getters applies, so check it before calling, say, the int or list readers. */
    KIV_PROPERTY_INVALID = 0,
    KIV_PROPERTY_BOOL = 1,
    KIV_PROPERTY_INT = 2,
    KIV_PROPERTY_FLOAT = 3,
    KIV_PROPERTY_TEXT = 4,
    KIV_PROPERTY_PATH = 5,
    KIV_PROPERTY_LIST = 6,
    KIV_PROPERTY_COLOR = 7,
    KIV_PROPERTY_BUTTON = 8,
    KIV_PROPERTY_FONT = 9,
    KIV_PROPERTY_EDITABLE_LIST = 10,
    KIV_PROPERTY_FRAME_RATE = 11,
    /* The one kind that nests: its members sit in a kiv_properties_t of their own, reached through
       kiv_property_group_content. */
    KIV_PROPERTY_GROUP = 12,
};

enum kiv_combo_type {
    KIV_COMBO_TYPE_INVALID = 0,
    KIV_COMBO_TYPE_EDITABLE = 1,
    KIV_COMBO_TYPE_LIST = 2,
};

/* Picks the matching pair of item functions: an INT list is filled with kiv_property_list_add_int
   and read with kiv_property_list_item_int. */
enum kiv_combo_format {
    KIV_COMBO_FORMAT_INVALID = 0,
    KIV_COMBO_FORMAT_INT = 1,
    KIV_COMBO_FORMAT_FLOAT = 2,
    KIV_COMBO_FORMAT_STRING = 3,
};

/* Distinct choices, not flags: combining KIV_TEXT_PASSWORD and KIV_TEXT_MULTILINE gives 3, which
   is none of these values. */
enum kiv_text_type { KIV_TEXT_DEFAULT = 0, KIV_TEXT_PASSWORD = 1, KIV_TEXT_MULTILINE = 2 };
enum kiv_path_type { KIV_PATH_FILE = 0, KIV_PATH_FILE_SAVE = 1, KIV_PATH_DIRECTORY = 2 };
/* No builder takes this as an argument; the plain and the _slider builders of int and float
   properties stand for the two choices. */
enum kiv_number_type { KIV_NUMBER_SCROLLER = 0, KIV_NUMBER_SLIDER = 1 };
enum kiv_editable_list_type {
    KIV_EDITABLE_LIST_TYPE_STRINGS = 0,
    KIV_EDITABLE_LIST_TYPE_FILES = 1,
    KIV_EDITABLE_LIST_TYPE_FILES_AND_URLS = 2,
};
enum kiv_group_type { KIV_GROUP_NONE = 0, KIV_GROUP_NORMAL = 1, KIV_GROUP_CHECKABLE = 2 };

/* The list waits for the user to confirm before the object is updated. */
#define KIV_PROPERTIES_DEFER_UPDATE (1 << 0)

/* A value changed: may change the list (visibility, items); true = the
 * caller rebuilds its controls. */
typedef bool (*kiv_property_modified_t)(kiv_properties_t *props, kiv_property_t *property,
                                        kiv_data_t *settings);
/* A button was pressed; data is the list's parameter (the object's own
 * data for lists of live objects), else the object handed to
 * kiv_property_button_clicked. True = rebuild. */
typedef bool (*kiv_property_clicked_t)(kiv_properties_t *props, kiv_property_t *property,
                                       void *data);

/* --- lists --------------------------------------------------------------- */

EXPORT kiv_properties_t *kiv_properties_create(void);
/* Every property handle taken from the list dies here, and so does the content handed to its
   groups, which must not be destroyed separately. */
EXPORT void kiv_properties_destroy(kiv_properties_t *props);
/* A bit mask of KIV_PROPERTIES_ values; test the result of the getter with & rather than ==, so
   that a further flag does not break the check. */
EXPORT void kiv_properties_set_flags(kiv_properties_t *props, uint32_t flags);
EXPORT uint32_t kiv_properties_get_flags(kiv_properties_t *props);
/* Once set, this pointer is what button callbacks get as data, in place of the object given to
   kiv_property_button_clicked. No destructor is passed along, so whoever sets it must keep it
   valid for as long as buttons can be clicked. */
EXPORT void kiv_properties_set_param(kiv_properties_t *props, void *param);
EXPORT void *kiv_properties_get_param(kiv_properties_t *props);
/* The first property (NULL for an empty list); kiv_property_next walks on. */
EXPORT kiv_property_t *kiv_properties_first(kiv_properties_t *props);
/* Advances the handle in place. With properties a and b, kiv_properties_first gives a, the first
   call moves p to b and returns true, and the next returns false. Check the first handle for NULL
   before entering such a loop. */
EXPORT bool kiv_property_next(kiv_property_t **p);
/* By name, also inside groups; NULL when missing. */
EXPORT kiv_property_t *kiv_properties_get(kiv_properties_t *props, const char *name);
/* The name is enough to identify a property because the builders refuse duplicates. When removing
   during a walk, step past the property first, since kiv_property_next continues from the handle
   it is given. */
EXPORT void kiv_properties_remove_by_name(kiv_properties_t *props, const char *name);
/* Runs the modified callback of every property with the settings. */
EXPORT void kiv_properties_apply_settings(kiv_properties_t *props, kiv_data_t *settings);

/* --- builders (NULL for a duplicate name) ---------------------------------- */

EXPORT kiv_property_t *kiv_properties_add_bool(kiv_properties_t *props, const char *name,
                                               const char *description);
/* Describes only the allowed range and step; the current value lives in the kiv_data_t settings.
   As with every builder, a duplicate name yields NULL, so check the result before handing it to a
   setter. */
EXPORT kiv_property_t *kiv_properties_add_int(kiv_properties_t *props, const char *name,
                                              const char *description, int min, int max, int step);
/* Still a KIV_PROPERTY_INT, read with the same getters; only kiv_property_int_type tells it from
   the plain form. */
EXPORT kiv_property_t *kiv_properties_add_int_slider(kiv_properties_t *props, const char *name,
                                                     const char *description, int min, int max,
                                                     int step);
EXPORT kiv_property_t *kiv_properties_add_float(kiv_properties_t *props, const char *name,
                                                const char *description, double min, double max,
                                                double step);
EXPORT kiv_property_t *kiv_properties_add_float_slider(kiv_properties_t *props, const char *name,
                                                       const char *description, double min,
                                                       double max, double step);
EXPORT kiv_property_t *kiv_properties_add_text(kiv_properties_t *props, const char *name,
                                               const char *description, enum kiv_text_type type);
EXPORT kiv_property_t *kiv_properties_add_path(kiv_properties_t *props, const char *name,
                                               const char *description, enum kiv_path_type type,
                                               const char *filter, const char *default_path);
/* Type and format are fixed here and have no setter. The items come afterwards, through the add
   function that matches the format. */
EXPORT kiv_property_t *kiv_properties_add_list(kiv_properties_t *props, const char *name,
                                               const char *description, enum kiv_combo_type type,
                                               enum kiv_combo_format format);
EXPORT kiv_property_t *kiv_properties_add_color(kiv_properties_t *props, const char *name,
                                                const char *description);
/* Takes a callback where other builders describe a value: pressing the button runs code through
   kiv_property_button_clicked. */
EXPORT kiv_property_t *kiv_properties_add_button(kiv_properties_t *props, const char *name,
                                                 const char *text, kiv_property_clicked_t callback);
EXPORT kiv_property_t *kiv_properties_add_font(kiv_properties_t *props, const char *name,
                                               const char *description);
EXPORT kiv_property_t *kiv_properties_add_editable_list(kiv_properties_t *props, const char *name,
                                                        const char *description,
                                                        enum kiv_editable_list_type type,
                                                        const char *filter,
                                                        const char *default_path);
/* Choices are added afterwards in two independent sets: named options and ranges of rates. */
EXPORT kiv_property_t *kiv_properties_add_frame_rate(kiv_properties_t *props, const char *name,
                                                     const char *description);
/* The group takes over content (destroyed with the list). */
EXPORT kiv_property_t *kiv_properties_add_group(kiv_properties_t *props, const char *name,
                                                const char *description, enum kiv_group_type type,
                                                kiv_properties_t *content);

/* The callback runs from kiv_property_modified and also from kiv_properties_apply_settings, so it
   must derive the list's state from the settings it gets and not assume that the user has just
   edited this property. */
EXPORT void kiv_property_set_modified_callback(kiv_property_t *p, kiv_property_modified_t modified);
/* Changes the description only. A modified or clicked callback that calls this must return true,
   or the caller has no cue to rebuild its controls. */
EXPORT void kiv_property_set_visible(kiv_property_t *p, bool visible);
EXPORT void kiv_property_set_enabled(kiv_property_t *p, bool enabled);
EXPORT void kiv_property_set_description(kiv_property_t *p, const char *description);
EXPORT void kiv_property_set_long_description(kiv_property_t *p, const char *long_description);
EXPORT void kiv_property_int_set_suffix(kiv_property_t *p, const char *suffix);
EXPORT void kiv_property_float_set_suffix(kiv_property_t *p, const char *suffix);
EXPORT void kiv_property_text_set_monospace(kiv_property_t *p, bool monospace);
/* Index of the new item. */
EXPORT size_t kiv_property_list_add_string(kiv_property_t *p, const char *name, const char *value);
/* Items are long long while the bounds of int properties are int, so a list can offer a value such
   as 6000000000 that does not fit a 32-bit int. */
EXPORT size_t kiv_property_list_add_int(kiv_property_t *p, const char *name, long long value);
EXPORT size_t kiv_property_list_add_float(kiv_property_t *p, const char *name, double value);
/* Indices returned by earlier add calls no longer refer to their items; a callback that refills
   the list must use the new ones. */
EXPORT void kiv_property_list_clear(kiv_property_t *p);
/* Takes the index that the add function returned. The state can be read back per item with
   kiv_property_list_item_disabled. */
EXPORT void kiv_property_list_item_disable(kiv_property_t *p, size_t idx, bool disabled);
EXPORT void kiv_property_frame_rate_option_add(kiv_property_t *p, const char *name,
                                               const char *description);
/* One call adds one range; its two ends are read back separately under the same index. */
EXPORT void kiv_property_frame_rate_fps_range_add(kiv_property_t *p,
                                                  struct media_frames_per_second min,
                                                  struct media_frames_per_second max);

/* --- reading ---------------------------------------------------------------- */

EXPORT const char *kiv_property_name(kiv_property_t *p);
EXPORT const char *kiv_property_description(kiv_property_t *p);
/* NULL when there is none. */
EXPORT const char *kiv_property_long_description(kiv_property_t *p);
EXPORT enum kiv_property_type kiv_property_get_type(kiv_property_t *p);
/* Visibility and the enabled state are separate: a property can be shown yet disabled, so a front
   end has to check both. */
EXPORT bool kiv_property_visible(kiv_property_t *p);
EXPORT bool kiv_property_enabled(kiv_property_t *p);

/* Runs the modified callback; false without one. */
EXPORT bool kiv_property_modified(kiv_property_t *p, kiv_data_t *settings);
/* Runs a button's callback; false for other properties. */
EXPORT bool kiv_property_button_clicked(kiv_property_t *p, void *obj);

EXPORT int kiv_property_int_min(kiv_property_t *p);
EXPORT int kiv_property_int_max(kiv_property_t *p);
EXPORT int kiv_property_int_step(kiv_property_t *p);
EXPORT const char *kiv_property_int_suffix(kiv_property_t *p);
EXPORT enum kiv_number_type kiv_property_int_type(kiv_property_t *p);
EXPORT double kiv_property_float_min(kiv_property_t *p);
EXPORT double kiv_property_float_max(kiv_property_t *p);
EXPORT double kiv_property_float_step(kiv_property_t *p);
EXPORT const char *kiv_property_float_suffix(kiv_property_t *p);
EXPORT enum kiv_number_type kiv_property_float_type(kiv_property_t *p);

EXPORT enum kiv_text_type kiv_property_text_type(kiv_property_t *p);
EXPORT bool kiv_property_text_monospace(kiv_property_t *p);
EXPORT enum kiv_path_type kiv_property_path_type(kiv_property_t *p);
EXPORT const char *kiv_property_path_filter(kiv_property_t *p);
EXPORT const char *kiv_property_path_default_path(kiv_property_t *p);

EXPORT enum kiv_combo_type kiv_property_list_type(kiv_property_t *p);
EXPORT enum kiv_combo_format kiv_property_list_format(kiv_property_t *p);
/* Valid indices run from 0 to count - 1. Loop on this count and not on the item values, because a
   0 or NULL value may also mean a wrong index or format. */
EXPORT size_t kiv_property_list_item_count(kiv_property_t *p);
EXPORT const char *kiv_property_list_item_name(kiv_property_t *p, size_t idx);
/* Values of the list's own format; NULL/0 for another format or index. */
EXPORT const char *kiv_property_list_item_string(kiv_property_t *p, size_t idx);
/* A result of 0 is ambiguous: it may be a stored 0, a bad index or a list of another format. Check
   the format and the count first. */
EXPORT long long kiv_property_list_item_int(kiv_property_t *p, size_t idx);
EXPORT double kiv_property_list_item_float(kiv_property_t *p, size_t idx);
EXPORT bool kiv_property_list_item_disabled(kiv_property_t *p, size_t idx);

EXPORT enum kiv_editable_list_type kiv_property_editable_list_type(kiv_property_t *p);
EXPORT const char *kiv_property_editable_list_filter(kiv_property_t *p);
EXPORT const char *kiv_property_editable_list_default_path(kiv_property_t *p);

/* Counts ranges only; named options have their own count, and an index from one set means nothing
   in the other. */
EXPORT size_t kiv_property_frame_rate_fps_ranges_count(kiv_property_t *p);
EXPORT struct media_frames_per_second kiv_property_frame_rate_fps_range_min(kiv_property_t *p,
                                                                            size_t idx);
EXPORT struct media_frames_per_second kiv_property_frame_rate_fps_range_max(kiv_property_t *p,
                                                                            size_t idx);
EXPORT size_t kiv_property_frame_rate_options_count(kiv_property_t *p);
EXPORT const char *kiv_property_frame_rate_option_name(kiv_property_t *p, size_t idx);
EXPORT const char *kiv_property_frame_rate_option_description(kiv_property_t *p, size_t idx);

EXPORT enum kiv_group_type kiv_property_group_type(kiv_property_t *p);
/* Borrowed from the group, which owns it. Walk it with kiv_properties_first and kiv_property_next
   to reach the members, but leave its destruction to the outer list. */
EXPORT kiv_properties_t *kiv_property_group_content(kiv_property_t *p);

/* --- lists of types and objects (new lists the caller destroys; NULL for an
 * unknown type) ------------------------------------------------------------- */

/* A live source's list, already brought up to its settings. */
EXPORT kiv_properties_t *kiv_source_properties(const kiv_source_t *source);
/* Built from a type id with no live source behind it, so run kiv_properties_apply_settings to make
   visibility and items fit particular settings. */
EXPORT kiv_properties_t *kiv_get_source_properties(const char *id);
EXPORT kiv_properties_t *kiv_encoder_properties(const kiv_encoder_t *encoder);
EXPORT kiv_properties_t *kiv_get_encoder_properties(const char *id);
/* Outputs and services are looked up by type id only; for a live output, pass the result of
   kiv_output_get_id. */
EXPORT kiv_properties_t *kiv_get_output_properties(const char *id);
EXPORT kiv_properties_t *kiv_get_service_properties(const char *id);

KIV_END_DECLS
