/* Named, typed arguments of signals and procedures. Values are byte copies. */
#pragma once

#include "../kiv-defs.h"

KIV_BEGIN_DECLS

typedef struct calldata {
    uint8_t *stack;
    size_t size;
    size_t capacity;
    bool fixed; /* stack memory not owned */
} calldata_t;

static inline void calldata_init(calldata_t *data)
{
    data->stack = NULL;
    data->size = 0;
    data->capacity = 0;
    data->fixed = false;
}

/* Uses caller-owned memory; values that do not fit are dropped with a log line. */
static inline void calldata_init_fixed(calldata_t *data, uint8_t *stack, size_t size)
{
    data->stack = stack;
    data->size = 0;
    data->capacity = size;
    data->fixed = true;
}

EXPORT void calldata_free(calldata_t *data);
EXPORT calldata_t *calldata_create(void);
EXPORT void calldata_destroy(calldata_t *data);
EXPORT void calldata_clear(calldata_t *data);

/* Byte copy of a stored value; false when missing or of another size.
 * (ints and doubles are 8 bytes, bools 1, pointers sizeof(void *)). */
EXPORT bool calldata_get_data(const calldata_t *data, const char *name, void *out, size_t size);
EXPORT void calldata_set_data(calldata_t *data, const char *name, const void *in, size_t size);

EXPORT void calldata_set_int(calldata_t *data, const char *name, long long val);
EXPORT void calldata_set_float(calldata_t *data, const char *name, double val);
EXPORT void calldata_set_bool(calldata_t *data, const char *name, bool val);
EXPORT void calldata_set_ptr(calldata_t *data, const char *name, void *ptr);
/* Stores a copy of the text (NULL allowed and read back as NULL). */
EXPORT void calldata_set_string(calldata_t *data, const char *name, const char *str);

/* Missing values, or values of another size, read as 0 / false / NULL. A
 * returned text stays valid until the calldata is changed or freed. */
EXPORT long long calldata_int(const calldata_t *data, const char *name);
EXPORT double calldata_float(const calldata_t *data, const char *name);
EXPORT bool calldata_bool(const calldata_t *data, const char *name);
EXPORT void *calldata_ptr(const calldata_t *data, const char *name);
EXPORT const char *calldata_string(const calldata_t *data, const char *name);

KIV_END_DECLS
