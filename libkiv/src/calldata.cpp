/*
 * Keeps named values in one byte buffer and finds them by walking it from the start. The typed
 * setters all pass through calldata_set_data, which overwrites, replaces or appends an entry. The
 * numeric and pointer getters pass through calldata_get_data, which demands the exact stored size,
 * while calldata_string returns a pointer into the buffer itself. Such a text is valid only until
 * the data is next changed, cleared or freed.
 */
#include "callback/calldata.h"
#include "util/base.h"
#include "util/bmem.h"

#include <cstring>

/* The values are packed one after another in the stack:
 *   [size_t name size][name + NUL][size_t value size][value bytes]
 * Sizes are read and written with memcpy, so nothing needs alignment. */

namespace {

// Positions are offsets rather than pointers, so they survive a reallocation of the buffer, but
// not the removal of an earlier entry.
struct Entry {
    size_t offset; // start of the entry
    size_t value_pos; // start of the value bytes
    size_t value_size;
    size_t end; // one past the entry
};

size_t read_size(const uint8_t *at)
{
    size_t value;
    memcpy(&value, at, sizeof(value));
    return value;
}

void write_size(uint8_t *at, size_t value)
{
    memcpy(at, &value, sizeof(value));
}

bool find_entry(const calldata_t *data, const char *name, Entry *found)
{
    if (!data || !name || !data->stack)
        return false;
    const size_t name_size = strlen(name) + 1;
    size_t pos = 0;
    // The walk hops by the stored sizes, so data->size must always end on an entry boundary.
    while (pos + sizeof(size_t) <= data->size) {
        Entry entry;
        entry.offset = pos;
        const size_t entry_name_size = read_size(data->stack + pos);
        const uint8_t *entry_name = data->stack + pos + sizeof(size_t);
        // With 8-byte sizes, an entry "id" at 0 holding 8 bytes has name size 3, its value at 8 +
        // 3 + 8 = 19 and its end at 27, where the next entry starts.
        entry.value_pos = pos + sizeof(size_t) + entry_name_size + sizeof(size_t);
        entry.value_size = read_size(entry.value_pos - sizeof(size_t) + data->stack);
        entry.end = entry.value_pos + entry.value_size;
        // Comparing the sizes first keeps memcmp within the stored name and stops a prefix from
        // matching.
        if (entry_name_size == name_size && memcmp(entry_name, name, name_size) == 0) {
            *found = entry;
            return true;
        }
        pos = entry.end;
    }
    return false;
}

bool reserve(calldata_t *data, size_t needed)
{
    if (needed <= data->capacity)
        return true;
    // A fixed buffer cannot be reallocated, so the request is logged and refused.
    if (data->fixed) {
        blog(LOG_ERROR, "calldata: fixed buffer of %zu bytes too small", data->capacity);
        return false;
    }
    // Doubling keeps repeated appends cheap: with 128 bytes and 300 needed, the capacity goes to
    // 256 and then 512.
    size_t capacity = data->capacity ? data->capacity : 128;
    while (capacity < needed)
        capacity *= 2;
    data->stack = static_cast<uint8_t *>(brealloc(data->stack, capacity));
    data->capacity = capacity;
    return true;
}

void remove_entry(calldata_t *data, const Entry &entry)
{
    // Later entries slide down over the gap, so the ranges may overlap and memcpy would not do.
    memmove(data->stack + entry.offset, data->stack + entry.end, data->size - entry.end);
    data->size -= entry.end - entry.offset;
}

template <typename T> T read_value(const calldata_t *data, const char *name)
{
    // Stays zero when the name is missing or its value has another size, so reading a one-byte
    // bool as an integer gives 0.
    T value {};
    calldata_get_data(data, name, &value, sizeof(value));
    return value;
}

} // namespace

void calldata_free(calldata_t *data)
{
    if (!data)
        return;
    // A fixed buffer is not owned here and is left to whoever supplied it.
    if (!data->fixed)
        bfree(data->stack);
    calldata_init(data);
}

calldata_t *calldata_create(void)
{
    auto *data = static_cast<calldata_t *>(bmalloc(sizeof(calldata_t)));
    calldata_init(data);
    return data;
}

void calldata_destroy(calldata_t *data)
{
    if (!data)
        return;
    calldata_free(data);
    bfree(data);
}

void calldata_clear(calldata_t *data)
{
    // The buffer and its capacity stay for reuse; only the entries are forgotten.
    if (data)
        data->size = 0;
}

bool calldata_get_data(const calldata_t *data, const char *name, void *out, size_t size)
{
    Entry entry;
    // On a missing name or a different size the output is left untouched.
    if (!find_entry(data, name, &entry) || entry.value_size != size)
        return false;
    if (size)
        memcpy(out, data->stack + entry.value_pos, size);
    return true;
}

void calldata_set_data(calldata_t *data, const char *name, const void *in, size_t size)
{
    if (!data || !name)
        return;
    Entry entry;
    if (find_entry(data, name, &entry)) {
        // An equal size is overwritten in place, with no growth and no change of order. Any other
        // size removes the entry and appends it anew at the end.
        if (entry.value_size == size) {
            if (size)
                memcpy(data->stack + entry.value_pos, in, size);
            return;
        }
        remove_entry(data, entry);
    }

    const size_t name_size = strlen(name) + 1;
    // Computed after the removal, since that lowers data->size. The two size fields, the name with
    // its NUL and the value are added.
    const size_t needed = data->size + 2 * sizeof(size_t) + name_size + size;
    if (!reserve(data, needed))
        return;
    uint8_t *at = data->stack + data->size;
    write_size(at, name_size);
    at += sizeof(size_t);
    memcpy(at, name, name_size);
    at += name_size;
    write_size(at, size);
    at += sizeof(size_t);
    if (size)
        memcpy(at, in, size);
    // The size moves only once the entry is completely written.
    data->size = needed;
}

void calldata_set_int(calldata_t *data, const char *name, long long val)
{
    calldata_set_data(data, name, &val, sizeof(val));
}

void calldata_set_float(calldata_t *data, const char *name, double val)
{
    calldata_set_data(data, name, &val, sizeof(val));
}

void calldata_set_bool(calldata_t *data, const char *name, bool val)
{
    calldata_set_data(data, name, &val, sizeof(val));
}

void calldata_set_ptr(calldata_t *data, const char *name, void *ptr)
{
    // Stores the address itself, not what it points to; no ownership is taken.
    calldata_set_data(data, name, &ptr, sizeof(ptr));
}

void calldata_set_string(calldata_t *data, const char *name, const char *str)
{
    // A NULL text is stored as an empty value, so it reads back as NULL.
    calldata_set_data(data, name, str, str ? strlen(str) + 1 : 0);
}

long long calldata_int(const calldata_t *data, const char *name)
{
    return read_value<long long>(data, name);
}

double calldata_float(const calldata_t *data, const char *name)
{
    return read_value<double>(data, name);
}

bool calldata_bool(const calldata_t *data, const char *name)
{
    // Read as a byte: a stored byte other than 0/1 must not become an invalid bool.
    return read_value<uint8_t>(data, name) != 0;
}

void *calldata_ptr(const calldata_t *data, const char *name)
{
    return read_value<void *>(data, name);
}

const char *calldata_string(const calldata_t *data, const char *name)
{
    Entry entry;
    // The empty case must be ruled out first, because the check below reads the byte at value_size
    // - 1.
    if (!find_entry(data, name, &entry) || entry.value_size == 0)
        return nullptr;
    // Only a value ending in NUL is a text; anything else reads as missing.
    const char *text = reinterpret_cast<const char *>(data->stack + entry.value_pos);
    return text[entry.value_size - 1] == '\0' ? text : nullptr;
}
