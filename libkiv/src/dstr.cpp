/*
 * Growable C strings and null-tolerant string comparison. Copies, appends and inserts work out the
 * final length, have dstr_ensure_capacity make room for it plus a terminator, then move the bytes
 * and update len. Text handed in may lie inside the string being changed, so these edits first
 * pass through a helper that copies such text aside before a reallocation can move it. Formatting
 * and replacing build their result in separate storage and then store it. Copying nothing,
 * resizing to zero or removing the last character frees the buffer instead of keeping an empty
 * one.
 */
#include "util/dstr.h"
#include "util/bmem.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace {

int lower(char c)
{
    // The cast matters because tolower is undefined for negative values other than EOF, which
    // bytes above 127 become where char is signed.
    return std::tolower(static_cast<unsigned char>(c));
}

bool points_into(const struct dstr *dst, const char *p)
{
    return dst->array && p >= dst->array && p <= dst->array + dst->capacity;
}

// Runs op with a text that stays valid while dst is reallocated.
template <typename Op> void with_stable_source(struct dstr *dst, const char *src, size_t len, Op op)
{
    // Growing or shifting dst would invalidate or overwrite src, so op gets a private copy; other
    // text is passed straight through.
    if (points_into(dst, src)) {
        std::string copy(src, len);
        op(copy.data());
    } else {
        op(src);
    }
}

} // namespace

int astrcmpi(const char *a, const char *b)
{
    return astrcmpi_n(a, b, SIZE_MAX);
}

int astrcmpi_n(const char *a, const char *b, size_t n)
{
    if (!a)
        a = "";
    if (!b)
        b = "";
    for (size_t i = 0; i < n; ++i) {
        int diff = lower(a[i]) - lower(b[i]);
        // With no difference, a[i] being zero means both strings ended here, so neither is read
        // past its terminator. "abc" against "ABD" returns 'c' - 'd', which is -1.
        if (diff || !a[i])
            return diff;
    }
    return 0;
}

int astrcmp_n(const char *a, const char *b, size_t n)
{
    if (!a)
        a = "";
    if (!b)
        b = "";
    return n ? strncmp(a, b, n) : 0;
}

void dstr_init_copy(struct dstr *dst, const char *str)
{
    dstr_init(dst);
    dstr_copy(dst, str);
}

void dstr_free(struct dstr *dst)
{
    bfree(dst->array);
    dstr_init(dst);
}

void dstr_ensure_capacity(struct dstr *dst, size_t capacity)
{
    if (capacity <= dst->capacity)
        return;
    // Doubling keeps repeated appends cheap, and a larger request wins: from 16, asking for 17
    // gives 32, while asking for 40 gives 40.
    size_t grown = dst->capacity ? dst->capacity * 2 : 16;
    if (grown < capacity)
        grown = capacity;
    dst->array = static_cast<char *>(brealloc(dst->array, grown));
    // A first buffer holds no text yet; terminating it lets dstr_insert move the terminator of an
    // empty string like any other.
    if (!dst->capacity)
        dst->array[0] = 0;
    dst->capacity = grown;
}

void dstr_ncopy(struct dstr *dst, const char *array, size_t len)
{
    if (!array || !len) {
        dstr_free(dst);
        return;
    }
    with_stable_source(dst, array, len, [&](const char *src) {
        dstr_ensure_capacity(dst, len + 1);
        memmove(dst->array, src, len);
        dst->array[len] = 0;
        dst->len = len;
    });
}

void dstr_copy(struct dstr *dst, const char *array)
{
    dstr_ncopy(dst, array, array ? strlen(array) : 0);
}

void dstr_copy_dstr(struct dstr *dst, const struct dstr *src)
{
    if (dst != src)
        dstr_ncopy(dst, src->array, src->len);
}

void dstr_ncat(struct dstr *dst, const char *array, size_t len)
{
    if (!array || !len)
        return;
    with_stable_source(dst, array, len, [&](const char *src) {
        dstr_ensure_capacity(dst, dst->len + len + 1);
        memcpy(dst->array + dst->len, src, len);
        dst->len += len;
        dst->array[dst->len] = 0;
    });
}

void dstr_cat(struct dstr *dst, const char *array)
{
    dstr_ncat(dst, array, array ? strlen(array) : 0);
}

void dstr_cat_dstr(struct dstr *dst, const struct dstr *str)
{
    dstr_ncat(dst, str->array, str->len);
}

void dstr_cat_ch(struct dstr *dst, char ch)
{
    dstr_ensure_capacity(dst, dst->len + 2);
    dst->array[dst->len++] = ch;
    dst->array[dst->len] = 0;
}

void dstr_vcatf(struct dstr *dst, const char *format, va_list args)
{
    if (!format)
        return;
    // Measuring consumes an argument list, so it runs on a copy and args stays usable for the real
    // formatting below.
    va_list measure;
    va_copy(measure, args);
    int needed = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // An encoding error (negative) or an empty result leaves dst unchanged.
    if (needed <= 0)
        return;
    std::string text(static_cast<size_t>(needed), '\0');
    vsnprintf(text.data(), text.size() + 1, format, args);
    dstr_ncat(dst, text.data(), text.size());
}

void dstr_catf(struct dstr *dst, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    dstr_vcatf(dst, format, args);
    va_end(args);
}

void dstr_vprintf(struct dstr *dst, const char *format, va_list args)
{
    // Arguments may point into dst itself, so format before replacing the text.
    struct dstr out;
    dstr_init(&out);
    dstr_vcatf(&out, format, args);
    // out's buffer passes to dst by plain assignment, so out must not be freed afterwards.
    dstr_free(dst);
    *dst = out;
}

void dstr_printf(struct dstr *dst, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    dstr_vprintf(dst, format, args);
    va_end(args);
}

void dstr_resize(struct dstr *dst, size_t num)
{
    if (!num) {
        dstr_free(dst);
        return;
    }
    dstr_ensure_capacity(dst, num + 1);
    // Growth is filled with zero bytes that count towards len; shrinking keeps the capacity.
    if (num > dst->len)
        memset(dst->array + dst->len, 0, num - dst->len);
    dst->array[num] = 0;
    dst->len = num;
}

void dstr_insert(struct dstr *dst, size_t idx, const char *array)
{
    if (!array || !*array)
        return;
    if (idx > dst->len)
        idx = dst->len;
    size_t len = strlen(array);
    with_stable_source(dst, array, len, [&](const char *src) {
        dstr_ensure_capacity(dst, dst->len + len + 1);
        // The extra byte carries the terminator along. Inserting "XY" at 1 in "abcd" moves four
        // bytes from 1 to 3, giving "aXYbcd".
        memmove(dst->array + idx + len, dst->array + idx, dst->len - idx + 1);
        memcpy(dst->array + idx, src, len);
        dst->len += len;
    });
}

void dstr_remove(struct dstr *dst, size_t idx, size_t count)
{
    if (idx >= dst->len || !count)
        return;
    // Comparing with the remainder avoids overflow in idx + count, so a huge count simply cuts to
    // the end.
    if (count > dst->len - idx)
        count = dst->len - idx;
    memmove(dst->array + idx, dst->array + idx + count, dst->len - idx - count + 1);
    dst->len -= count;
    if (!dst->len)
        dstr_free(dst);
}

void dstr_replace(struct dstr *str, const char *find, const char *replace)
{
    if (!find || !*find || dstr_is_empty(str))
        return;
    std::string text(str->array, str->len);
    std::string with(replace ? replace : "");
    size_t find_len = strlen(find);
    std::string out;
    size_t pos = 0;
    // The search resumes after each hit in the original text, so inserted replacements are never
    // searched again.
    for (size_t hit; (hit = text.find(find, pos, find_len)) != std::string::npos; pos = hit + find_len) {
        out.append(text, pos, hit - pos);
        out += with;
    }
    out.append(text, pos, std::string::npos);
    dstr_ncopy(str, out.data(), out.size());
}

void dstr_depad(struct dstr *dst)
{
    if (dstr_is_empty(dst))
        return;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t start = 0, end = dst->len;
    while (start < end && blank(dst->array[start]))
        ++start;
    while (end > start && blank(dst->array[end - 1]))
        --end;
    // The tail goes first, since removing the head would shift end. For " ab " start is 1 and end
    // is 3.
    dstr_remove(dst, end, dst->len - end);
    dstr_remove(dst, 0, start);
}

void dstr_to_lower(struct dstr *str)
{
    for (size_t i = 0; i < str->len; ++i)
        str->array[i] = static_cast<char>(lower(str->array[i]));
}

void dstr_to_upper(struct dstr *str)
{
    for (size_t i = 0; i < str->len; ++i)
        str->array[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(str->array[i])));
}

const char *dstr_find(const struct dstr *str, const char *find)
{
    if (dstr_is_empty(str) || !find)
        return nullptr;
    // The result points into str's own buffer and is valid only until the string is changed or
    // freed.
    return strstr(str->array, find);
}

int dstr_cmp(const struct dstr *str1, const char *str2)
{
    return strcmp(dstr_str(str1), str2 ? str2 : "");
}
