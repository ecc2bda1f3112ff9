/* Translated texts from locale files.
 *
 * A locale file holds one "Key=Value" per line; the value may be wrapped in double quotes
 * and may use the escapes \n, \t, \" and \\. Blank lines, lines starting with ";" or "#"
 * and "[Section]" lines are ignored; a UTF-8 byte-order mark is skipped. When a key
 * appears twice, the later line wins. */
#pragma once

#include "../kiv-defs.h"

KIV_BEGIN_DECLS

typedef struct text_lookup lookup_t;

/* A lookup holding the texts of path; NULL when the file cannot be read. */
EXPORT lookup_t *text_lookup_create(const char *path);
/* Adds the texts of path on top: its keys win over every earlier file. False (and the
 * lookup unchanged) when the file cannot be read. */
EXPORT bool text_lookup_add(lookup_t *lookup, const char *path);
/* NULL-safe. */
EXPORT void text_lookup_destroy(lookup_t *lookup);
/* Thread-safe. False for a missing key; *out then stays unchanged. The text stays valid
 * until the lookup is destroyed. */
EXPORT bool text_lookup_getstr(lookup_t *lookup, const char *key, const char **out);

KIV_END_DECLS
