/* INI configuration files.
 *
 * Lines "[Section]" start a section; "key=value" lines are split at the first "="
 * (the value is kept exactly, blanks included); lines starting with ";" or "#" are
 * comments. A UTF-8 byte-order mark is skipped. Saved files hold one value per line,
 * sections in the order they were first seen; registered defaults are never written.
 *
 * All functions are thread-safe (one mutex per configuration). A text returned by
 * config_get_string or the enumeration functions stays valid until that key (or
 * section list) changes or the configuration is closed. */
#pragma once

#include "../kiv-defs.h"

KIV_BEGIN_DECLS

typedef struct config_data config_t;

/* Results of config_open and the save functions. */
#define CONFIG_SUCCESS 0
#define CONFIG_FILENOTFOUND -1
#define CONFIG_ERROR -2

enum config_open_type {
    CONFIG_OPEN_EXISTING, /* fail with CONFIG_FILENOTFOUND when the file is missing */
    CONFIG_OPEN_ALWAYS,   /* a missing file is created empty (CONFIG_ERROR when it cannot be) */
};

/* An empty configuration that will be saved to path; never NULL. */
EXPORT config_t *config_create(const char *path);
/* Opens path into *config (set to NULL on failure); CONFIG_SUCCESS or an error code. */
EXPORT int config_open(config_t **config, const char *path, enum config_open_type open_type);
/* NULL-safe. */
EXPORT void config_close(config_t *config);

/* Writes the file in place. */
EXPORT int config_save(config_t *config);
/* Writes "<path>.<temp_ext>" completely and flushed, keeps the previous file as
 * "<path>.<backup_ext>" when backup_ext is given, then renames the temporary file over
 * the path. On any failure the previous file is left as it was and an error is returned. */
EXPORT int config_save_safe(config_t *config, const char *temp_ext, const char *backup_ext);

EXPORT size_t config_num_sections(config_t *config);
/* Section name by index in file order, or NULL. */
EXPORT const char *config_get_section(config_t *config, size_t idx);
/* Keys with a user value in a section, in file order. */
EXPORT size_t config_num_keys(config_t *config, const char *section);
EXPORT const char *config_get_key(config_t *config, const char *section, size_t idx);

/* User values; set_string accepts NULL (stored as ""). Kept in memory until saved. */
EXPORT void config_set_string(config_t *config, const char *section, const char *name, const char *value);
EXPORT void config_set_int(config_t *config, const char *section, const char *name, int64_t value);
EXPORT void config_set_uint(config_t *config, const char *section, const char *name, uint64_t value);
EXPORT void config_set_bool(config_t *config, const char *section, const char *name, bool value);
EXPORT void config_set_double(config_t *config, const char *section, const char *name, double value);

/* Defaults answer reads of keys without a user value; they are never saved. */
EXPORT void config_set_default_string(config_t *config, const char *section, const char *name, const char *value);
EXPORT void config_set_default_int(config_t *config, const char *section, const char *name, int64_t value);
EXPORT void config_set_default_uint(config_t *config, const char *section, const char *name, uint64_t value);
EXPORT void config_set_default_bool(config_t *config, const char *section, const char *name, bool value);
EXPORT void config_set_default_double(config_t *config, const char *section, const char *name, double value);

/* The user value, else the default, else NULL / 0 / false / 0.0.
 * Booleans read "true" (any case) or a non-zero number as true. */
EXPORT const char *config_get_string(config_t *config, const char *section, const char *name);
EXPORT int64_t config_get_int(config_t *config, const char *section, const char *name);
EXPORT uint64_t config_get_uint(config_t *config, const char *section, const char *name);
EXPORT bool config_get_bool(config_t *config, const char *section, const char *name);
EXPORT double config_get_double(config_t *config, const char *section, const char *name);

/* The registered default only (NULL / 0 / false when there is none). */
EXPORT const char *config_get_default_string(config_t *config, const char *section, const char *name);

EXPORT bool config_has_user_value(config_t *config, const char *section, const char *name);
EXPORT bool config_has_default_value(config_t *config, const char *section, const char *name);
/* Removes the user value (the default, if any, answers again); true when one was removed. */
EXPORT bool config_remove_value(config_t *config, const char *section, const char *name);

KIV_END_DECLS
