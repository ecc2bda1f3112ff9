/* Settings objects: reference-counted JSON-like objects with typed members,
 * a default layer, an autoselect layer, and arrays of objects.
 *
 * References: objects and arrays are shared, not copied. kiv_data_set_obj
 * stores the object itself and kiv_data_get_obj returns (+ref) that same
 * child, so a change made through either handle is seen by the parent.
 * Settings are not locked: different objects may be used from different
 * threads at once, one object from one thread at a time (reference counting
 * is safe from any thread).
 *
 * Numbers keep their kind: integers are 64-bit integers, doubles stay
 * doubles (2.0 is written "2.0"). Only user values go into JSON; defaults
 * and autoselect values are never saved. */
#pragma once

#include "kiv-defs.h"

KIV_BEGIN_DECLS

enum kiv_data_type {
    KIV_DATA_NULL,
    KIV_DATA_STRING,
    KIV_DATA_NUMBER,
    KIV_DATA_BOOLEAN,
    KIV_DATA_OBJECT,
    KIV_DATA_ARRAY,
};

enum kiv_data_number_type {
    KIV_DATA_NUM_INVALID,
    KIV_DATA_NUM_INT,
    KIV_DATA_NUM_DOUBLE,
};

struct media_frames_per_second {
    uint32_t numerator;
    uint32_t denominator;
};

/* --- objects --------------------------------------------------------- */
EXPORT kiv_data_t *kiv_data_create(void);
/* NULL for unparsable text or a JSON value that is not an object. */
EXPORT kiv_data_t *kiv_data_create_from_json(const char *json_string);
EXPORT kiv_data_t *kiv_data_create_from_json_file(const char *json_file);
/* Falls back to "<path>.<backup_ext>" when path is missing, unreadable or not
 * a JSON object; NULL when both fail. */
EXPORT kiv_data_t *kiv_data_create_from_json_file_safe(
    const char *json_file, const char *backup_ext);
EXPORT void kiv_data_addref(kiv_data_t *data);
EXPORT void kiv_data_release(kiv_data_t *data);

/* Compact, single-line (newlines in texts escaped) and deterministic (members
 * sorted by name); valid until the next call or release. */
EXPORT const char *kiv_data_get_json(kiv_data_t *data);
/* Indented form, same lifetime rule. */
EXPORT const char *kiv_data_get_json_pretty(kiv_data_t *data);
EXPORT bool kiv_data_save_json(kiv_data_t *data, const char *file);
/* Writes "<file>.<temp_ext>" fully and syncs it, moves the old file to
 * "<file>.<backup_ext>" (when backup_ext is given), then renames the temporary
 * file to <file>. False on failure, with the old file left in place. Files are
 * written indented. */
EXPORT bool kiv_data_save_json_safe(
    kiv_data_t *data, const char *file, const char *temp_ext, const char *backup_ext);

/* Copies the user values of apply_data over target (child objects and arrays
 * are copied, not shared). */
EXPORT void kiv_data_apply(kiv_data_t *target, kiv_data_t *apply_data);
/* Removes the member from every layer. */
EXPORT void kiv_data_erase(kiv_data_t *data, const char *name);
/* Removes every user value; defaults stay. */
EXPORT void kiv_data_clear(kiv_data_t *data);

/* --- user values (a NULL text is stored as ""; a NULL obj/array as null) --- */
EXPORT void kiv_data_set_string(kiv_data_t *data, const char *name, const char *val);
EXPORT void kiv_data_set_int(kiv_data_t *data, const char *name, long long val);
EXPORT void kiv_data_set_double(kiv_data_t *data, const char *name, double val);
EXPORT void kiv_data_set_bool(kiv_data_t *data, const char *name, bool val);
EXPORT void kiv_data_set_obj(kiv_data_t *data, const char *name, kiv_data_t *obj);
EXPORT void kiv_data_set_array(kiv_data_t *data, const char *name, kiv_data_array_t *array);

/* --- defaults (answer reads without a user value; never saved) -------- */
EXPORT void kiv_data_set_default_string(kiv_data_t *data, const char *name, const char *val);
EXPORT void kiv_data_set_default_int(kiv_data_t *data, const char *name, long long val);
EXPORT void kiv_data_set_default_double(kiv_data_t *data, const char *name, double val);
EXPORT void kiv_data_set_default_bool(kiv_data_t *data, const char *name, bool val);
EXPORT void kiv_data_set_default_obj(kiv_data_t *data, const char *name, kiv_data_t *obj);
EXPORT void kiv_data_set_default_array(kiv_data_t *data, const char *name, kiv_data_array_t *array);

/* --- autoselect values (a separate layer, set by plug-ins) ------------ */
EXPORT void kiv_data_set_autoselect_string(kiv_data_t *data, const char *name, const char *val);
EXPORT void kiv_data_set_autoselect_int(kiv_data_t *data, const char *name, long long val);
EXPORT void kiv_data_set_autoselect_double(kiv_data_t *data, const char *name, double val);
EXPORT void kiv_data_set_autoselect_bool(kiv_data_t *data, const char *name, bool val);
EXPORT void kiv_data_set_autoselect_obj(kiv_data_t *data, const char *name, kiv_data_t *obj);
EXPORT void kiv_data_set_autoselect_array(
    kiv_data_t *data, const char *name, kiv_data_array_t *array);

/* --- reads: user value, else default, else ""/0/false/NULL ------------- *
 * A value of another kind reads as missing, except that ints and doubles
 * convert into each other. Texts stay valid until the member changes. */
EXPORT const char *kiv_data_get_string(kiv_data_t *data, const char *name);
EXPORT long long kiv_data_get_int(kiv_data_t *data, const char *name);
EXPORT double kiv_data_get_double(kiv_data_t *data, const char *name);
EXPORT bool kiv_data_get_bool(kiv_data_t *data, const char *name);
/* +ref or NULL */
EXPORT kiv_data_t *kiv_data_get_obj(kiv_data_t *data, const char *name);
EXPORT kiv_data_array_t *kiv_data_get_array(kiv_data_t *data, const char *name);

EXPORT const char *kiv_data_get_default_string(kiv_data_t *data, const char *name);
EXPORT long long kiv_data_get_default_int(kiv_data_t *data, const char *name);
EXPORT double kiv_data_get_default_double(kiv_data_t *data, const char *name);
EXPORT bool kiv_data_get_default_bool(kiv_data_t *data, const char *name);
EXPORT kiv_data_t *kiv_data_get_default_obj(kiv_data_t *data, const char *name);
EXPORT kiv_data_array_t *kiv_data_get_default_array(kiv_data_t *data, const char *name);

EXPORT const char *kiv_data_get_autoselect_string(kiv_data_t *data, const char *name);
EXPORT long long kiv_data_get_autoselect_int(kiv_data_t *data, const char *name);
EXPORT double kiv_data_get_autoselect_double(kiv_data_t *data, const char *name);
EXPORT bool kiv_data_get_autoselect_bool(kiv_data_t *data, const char *name);
EXPORT kiv_data_t *kiv_data_get_autoselect_obj(kiv_data_t *data, const char *name);
EXPORT kiv_data_array_t *kiv_data_get_autoselect_array(kiv_data_t *data, const char *name);

EXPORT bool kiv_data_has_user_value(kiv_data_t *data, const char *name);
EXPORT bool kiv_data_has_default_value(kiv_data_t *data, const char *name);
EXPORT bool kiv_data_has_autoselect_value(kiv_data_t *data, const char *name);
EXPORT void kiv_data_unset_user_value(kiv_data_t *data, const char *name);
EXPORT void kiv_data_unset_default_value(kiv_data_t *data, const char *name);
EXPORT void kiv_data_unset_autoselect_value(kiv_data_t *data, const char *name);

/* --- member items -----------------------------------------------------
 * An item names one member (with a value in any layer) and holds a reference
 * on its object. Members come in name order:
 *     for (item = kiv_data_first(data); item; kiv_data_item_next(&item)) ...
 * kiv_data_item_next releases the item and sets it to NULL after the last. */
EXPORT kiv_data_item_t *kiv_data_first(kiv_data_t *data);
/* NULL when no layer holds the name. */
EXPORT kiv_data_item_t *kiv_data_item_byname(kiv_data_t *data, const char *name);
EXPORT bool kiv_data_item_next(kiv_data_item_t **item);
EXPORT void kiv_data_item_release(kiv_data_item_t **item);
EXPORT const char *kiv_data_item_get_name(kiv_data_item_t *item);
/* Kind of the value a reader sees (user, else default, else autoselect). */
EXPORT enum kiv_data_type kiv_data_item_gettype(kiv_data_item_t *item);
EXPORT enum kiv_data_number_type kiv_data_item_numtype(kiv_data_item_t *item);
EXPORT bool kiv_data_item_has_user_value(kiv_data_item_t *item);
/* Same as the kiv_data_get_ reads of the item's object and name. */
EXPORT const char *kiv_data_item_get_string(kiv_data_item_t *item);
EXPORT long long kiv_data_item_get_int(kiv_data_item_t *item);
EXPORT double kiv_data_item_get_double(kiv_data_item_t *item);
EXPORT bool kiv_data_item_get_bool(kiv_data_item_t *item);
EXPORT kiv_data_t *kiv_data_item_get_obj(kiv_data_item_t *item);
EXPORT kiv_data_array_t *kiv_data_item_get_array(kiv_data_item_t *item);

/* Frame rates: a rate is stored as an object member
 * {"numerator": n, "denominator": d}; an option as a text member holding the
 * option's name. The getters return true when a rate with both parts
 * non-zero is stored; *fps gets the stored rate (0/0 when none is stored) and
 * *option the stored option name or NULL. Either out-argument may be NULL. The plain getter reads
 * the user value, else the default; the autoselect getter the autoselect layer. */
EXPORT bool kiv_data_item_get_frames_per_second(
    kiv_data_item_t *item, struct media_frames_per_second *fps, const char **option);
EXPORT bool kiv_data_item_get_autoselect_frames_per_second(
    kiv_data_item_t *item, struct media_frames_per_second *fps, const char **option);
/* Stores a rate (option NULL) or an option (rate 0/0) as the user value. */
EXPORT void kiv_data_item_set_frames_per_second(
    kiv_data_item_t **item, struct media_frames_per_second fps, const char *option);
EXPORT void kiv_data_set_frames_per_second(
    kiv_data_t *data, const char *name, struct media_frames_per_second fps, const char *option);
EXPORT void kiv_data_set_autoselect_frames_per_second(
    kiv_data_t *data, const char *name, struct media_frames_per_second fps, const char *option);
EXPORT bool kiv_data_get_frames_per_second(
    kiv_data_t *data, const char *name, struct media_frames_per_second *fps, const char **option);

/* --- arrays ------------------------------------------------------------
 * Arrays hold objects. Elements of another kind read from JSON (numbers,
 * texts, arrays) are kept and saved again; kiv_data_array_item gives NULL
 * for them. */
EXPORT kiv_data_array_t *kiv_data_array_create(void);
EXPORT void kiv_data_array_addref(kiv_data_array_t *array);
EXPORT void kiv_data_array_release(kiv_data_array_t *array);
/* 0 for NULL. */
EXPORT size_t kiv_data_array_count(kiv_data_array_t *array);
/* +ref or NULL */
EXPORT kiv_data_t *kiv_data_array_item(kiv_data_array_t *array, size_t idx);
/* Index of the new element; (size_t)-1 when nothing was added (NULL object,
 * or an object that contains this array). The array shares the object. */
EXPORT size_t kiv_data_array_push_back(kiv_data_array_t *array, kiv_data_t *obj);
/* An index past the end appends. */
EXPORT void kiv_data_array_insert(kiv_data_array_t *array, size_t idx, kiv_data_t *obj);
EXPORT void kiv_data_array_erase(kiv_data_array_t *array, size_t idx);

KIV_END_DECLS
