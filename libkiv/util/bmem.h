/* Engine allocator: every text the engine hands out is freed with bfree. */
#pragma once

#include "../kiv-defs.h"
#include <string.h>

KIV_BEGIN_DECLS

EXPORT void *bmalloc(size_t size);
EXPORT void *brealloc(void *ptr, size_t size);
EXPORT void bfree(void *ptr);
/* Zero-filled allocation. */
EXPORT void *bzalloc(size_t size);
/* Live allocations made through this allocator. */
EXPORT long bnum_allocs(void);

EXPORT char *bstrdup_n(const char *str, size_t n);
/* Copy of str (NULL for NULL), freed with bfree. */
EXPORT char *bstrdup(const char *str);
EXPORT void *bmemdup(const void *ptr, size_t size);

KIV_END_DECLS
