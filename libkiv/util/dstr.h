/* Engine dynamic strings and small C-string helpers.
 * A dstr owns its text (allocated with bmalloc); an empty dstr has array NULL and len 0.
 * Every function accepts NULL texts where a text is expected and treats them as "". */
#pragma once

#include "../kiv-defs.h"
#include <stdarg.h>

KIV_BEGIN_DECLS

struct dstr {
    char *array;
    size_t len; /* characters, without the terminating NUL */
    size_t capacity;
};

/* Case-insensitive (ASCII) compare; NULL counts as "". */
EXPORT int astrcmpi(const char *a, const char *b);
/* Case-insensitive compare of at most n characters. */
EXPORT int astrcmpi_n(const char *a, const char *b, size_t n);
/* Case-sensitive compare of at most n characters; NULL counts as "". */
EXPORT int astrcmp_n(const char *a, const char *b, size_t n);

static inline void dstr_init(struct dstr *dst)
{
    dst->array = NULL;
    dst->len = 0;
    dst->capacity = 0;
}

EXPORT void dstr_init_copy(struct dstr *dst, const char *str);
EXPORT void dstr_free(struct dstr *dst);

EXPORT void dstr_copy(struct dstr *dst, const char *array);
EXPORT void dstr_ncopy(struct dstr *dst, const char *array, size_t len);
EXPORT void dstr_copy_dstr(struct dstr *dst, const struct dstr *src);

EXPORT void dstr_cat(struct dstr *dst, const char *array);
EXPORT void dstr_ncat(struct dstr *dst, const char *array, size_t len);
EXPORT void dstr_cat_dstr(struct dstr *dst, const struct dstr *str);
EXPORT void dstr_cat_ch(struct dstr *dst, char ch);

EXPORT void dstr_printf(struct dstr *dst, const char *format, ...) KIV_PRINTF_FORMAT(2, 3);
EXPORT void dstr_vprintf(struct dstr *dst, const char *format, va_list args);
EXPORT void dstr_catf(struct dstr *dst, const char *format, ...) KIV_PRINTF_FORMAT(2, 3);
EXPORT void dstr_vcatf(struct dstr *dst, const char *format, va_list args);

/* Makes room for at least capacity bytes (including the NUL); never shrinks. */
EXPORT void dstr_ensure_capacity(struct dstr *dst, size_t capacity);
/* Sets the length: cuts the text, or pads it with NUL bytes. */
EXPORT void dstr_resize(struct dstr *dst, size_t num);

/* Inserts text at byte index idx (clamped to the length). */
EXPORT void dstr_insert(struct dstr *dst, size_t idx, const char *array);
/* Removes count bytes starting at idx (clamped to the length). */
EXPORT void dstr_remove(struct dstr *dst, size_t idx, size_t count);
/* Replaces every occurrence of find (non-empty) by replace. */
EXPORT void dstr_replace(struct dstr *str, const char *find, const char *replace);
/* Removes blanks, tabs and line ends at both ends. */
EXPORT void dstr_depad(struct dstr *dst);
EXPORT void dstr_to_lower(struct dstr *str);
EXPORT void dstr_to_upper(struct dstr *str);

/* Position of the first occurrence of find, or NULL. */
EXPORT const char *dstr_find(const struct dstr *str, const char *find);
/* strcmp of the text with str. */
EXPORT int dstr_cmp(const struct dstr *str1, const char *str2);

static inline bool dstr_is_empty(const struct dstr *str)
{
    return !str->array || !str->len || !*str->array;
}

/* The text, or "" for an empty dstr: never NULL. */
static inline const char *dstr_str(const struct dstr *str)
{
    return str->array ? str->array : "";
}

KIV_END_DECLS
