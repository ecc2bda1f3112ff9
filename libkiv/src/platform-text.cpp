/*
 * Converts between UTF-8 and wide strings and generates file names from a date format. Conversion
 * is all or nothing: decode_utf8 and encode_utf8 handle one code point at a time, and the first
 * failure makes the public function return 0 with a null output. A file name starts from the local
 * time, or an overridden clock, goes through expand_format, gets its extension and then has
 * unsuitable characters replaced. The returned strings are allocated with the bmem functions.
 */
#include "util/bmem.h"
#include "util/platform.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <string>

namespace {

std::atomic<bool> g_clock_override{false};
std::atomic<int64_t> g_clock_override_seconds{0};

// Decodes one UTF-8 sequence at text[i]; false for malformed, overlong or surrogate input.
bool decode_utf8(const unsigned char *text, size_t len, size_t &i, char32_t &out)
{
    // The lead byte gives the length and the top bits, and each following byte adds six more. For
    // C3 A9 the lead leaves 3 and one extra byte, and (3 << 6) | 0x29 is 0xE9. i moves past the
    // sequence on success and stays put on failure.
    unsigned char lead = text[i];
    size_t extra;
    char32_t min;
    if (lead < 0x80) {
        out = lead;
        ++i;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, min = 0x80, out = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, min = 0x800, out = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, min = 0x10000, out = lead & 0x07;
    } else {
        // A continuation byte (80 to BF) or a byte from F8 up cannot start a sequence.
        return false;
    }
    // The last byte needed is at i + extra and has to lie inside the text, so a sequence cut off
    // at the end is refused.
    if (i + extra >= len)
        return false;
    for (size_t k = 1; k <= extra; ++k) {
        unsigned char c = text[i + k];
        if ((c & 0xC0) != 0x80)
            return false;
        out = (out << 6) | (c & 0x3F);
    }
    // min catches overlong forms: C0 80 decodes to 0, which is below the 0x80 that a two-byte
    // sequence must reach.
    if (out < min || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF))
        return false;
    i += extra + 1;
    return true;
}

// The inverse of decode_utf8: 0x20AC falls in the three-byte range and becomes E2 82 AC. On false
// nothing has been added to out.
bool encode_utf8(char32_t c, std::string &out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        if (c >= 0xD800 && c <= 0xDFFF)
            return false;
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        return false;
    }
    return true;
}

void append_number(std::string &out, int value, int digits)
{
    char buffer[16];
    // Pads with zeros up to digits, so 7 with two digits is "07"; a longer number is not cut.
    snprintf(buffer, sizeof(buffer), "%0*d", digits, value);
    out += buffer;
}

// Expands one single-letter strftime specifier; false when the letter is not one of them.
bool append_strftime(std::string &out, char letter, const struct tm &when)
{
    static const char kLetters[] = "aAbBdHIjmMpSUwWyYzZ";
    // strchr also finds the terminating null, so a zero letter, from a format that ends in "%",
    // has to be refused first.
    if (!letter || !strchr(kLetters, letter))
        return false;
    char spec[3] = {'%', letter, 0};
    char buffer[128];
    size_t len = strftime(buffer, sizeof(buffer), spec, &when);
    out.append(buffer, len);
    return true;
}

std::string expand_format(const char *format, const struct tm &when)
{
    struct Named {
        const char *token;
        int value;
        int digits;
    };
    // These are tried before the single letters, and case matters: "%MM" is the month and "%mm"
    // the minute, while strftime's "%M" is the minute and "%m" the month. For 2031, "%CCYY" gives
    // "2031" and "%YY" gives "31".
    const Named named[] = {
        {"%CCYY", when.tm_year + 1900, 4}, {"%YY", (when.tm_year + 1900) % 100, 2},
        {"%MM", when.tm_mon + 1, 2},       {"%DD", when.tm_mday, 2},
        {"%hh", when.tm_hour, 2},          {"%mm", when.tm_min, 2},
        {"%ss", when.tm_sec, 2},
    };
    std::string out;
    for (const char *p = format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        bool expanded = false;
        for (const Named &n : named) {
            size_t len = strlen(n.token);
            if (strncmp(p, n.token, len) == 0) {
                append_number(out, n.value, n.digits);
                p += len;
                expanded = true;
                break;
            }
        }
        if (expanded)
            continue;
        if (p[1] == '%') {
            out += '%';
            p += 2;
        } else if (append_strftime(out, p[1], when)) {
            p += 2;
        } else {
            // Only the percent sign is copied here; the letter after it goes through the next pass
            // as plain text, so "%q" stays "%q".
            out += *p++; // unknown specifier: kept as written
        }
    }
    return out;
}

} // namespace

size_t os_utf8_to_wcs_ptr(const char *str, size_t len, wchar_t **pstr)
{
    if (pstr)
        *pstr = nullptr;
    if (!str || !pstr)
        return 0;
    if (!len)
        len = strlen(str);
    std::wstring out;
    const auto *bytes = reinterpret_cast<const unsigned char *>(str);
    for (size_t i = 0; i < len;) {
        char32_t c;
        if (!decode_utf8(bytes, len, i, c))
            return 0;
        out += static_cast<wchar_t>(c);
    }
    // An empty string gives 0 and null, just as malformed input does.
    if (out.empty())
        return 0;
    *pstr = static_cast<wchar_t *>(bmemdup(out.c_str(), (out.size() + 1) * sizeof(wchar_t)));
    return out.size();
}

size_t os_wcs_to_utf8_ptr(const wchar_t *str, size_t len, char **pstr)
{
    if (pstr)
        *pstr = nullptr;
    if (!str || !pstr)
        return 0;
    if (!len)
        len = wcslen(str);
    std::string out;
    // Each wchar_t is taken as a whole code point, as with the 32-bit type on Linux; surrogate
    // values make the conversion fail.
    for (size_t i = 0; i < len; ++i)
        if (!encode_utf8(static_cast<char32_t>(str[i]), out))
            return 0;
    if (out.empty())
        return 0;
    *pstr = bstrdup_n(out.data(), out.size());
    return out.size();
}

void os_set_filename_time_override(bool active, int64_t unix_seconds)
{
    // Stored before the switch, so a reader that finds the override on also finds its time.
    g_clock_override_seconds.store(unix_seconds);
    g_clock_override.store(active);
}

char *os_generate_formatted_filename(const char *extension, bool allow_spaces, const char *format)
{
    time_t now = g_clock_override.load() ? static_cast<time_t>(g_clock_override_seconds.load()) : time(nullptr);
    struct tm when;
    localtime_r(&now, &when);

    std::string name = expand_format(format ? format : "", when);
    if (extension && *extension) {
        name += '.';
        name += extension;
    }
    // Runs after the extension is added, so that is covered too. A format of "%hh/%mm" at 14:05
    // gives "14_05" rather than a folder and a file.
    for (char &c : name) {
        if (c == '/' || c == '\\')
            c = '_';
        else if (!allow_spaces && (c == ' ' || c == '\t' || c == '\n' || c == '\r'))
            c = '_';
    }
    return bstrdup(name.c_str());
}
