/*
 * Wraps the C heap with a count of live blocks and aborts when memory runs out, so callers need
 * not check for null.
 */
#include "util/bmem.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<long> g_allocs{0};
}

void *bmalloc(size_t size)
{
    // malloc(0) may return null, which would look like exhaustion here, so one byte is requested
    // instead.
    void *ptr = std::malloc(size ? size : 1);
    if (!ptr)
        std::abort(); // out of memory: nothing sensible left to do
    ++g_allocs;
    return ptr;
}

void *brealloc(void *ptr, size_t size)
{
    if (!ptr)
        return bmalloc(size);
    // Resizing keeps the count: the block stays one block.
    void *grown = std::realloc(ptr, size ? size : 1);
    if (!grown)
        std::abort();
    return grown;
}

void bfree(void *ptr)
{
    if (!ptr)
        return;
    --g_allocs;
    std::free(ptr);
}

void *bzalloc(size_t size)
{
    void *ptr = bmalloc(size);
    memset(ptr, 0, size ? size : 1);
    return ptr;
}

long bnum_allocs(void)
{
    return g_allocs.load();
}

char *bstrdup_n(const char *str, size_t n)
{
    if (!str)
        return nullptr;
    // All n bytes must be readable; embedded NULs are copied too.
    char *copy = static_cast<char *>(bmalloc(n + 1));
    memcpy(copy, str, n);
    copy[n] = 0;
    return copy;
}

char *bstrdup(const char *str)
{
    return str ? bstrdup_n(str, strlen(str)) : nullptr;
}

void *bmemdup(const void *ptr, size_t size)
{
    void *copy = bmalloc(size);
    if (size)
        memcpy(copy, ptr, size);
    return copy;
}
