/*
 * Splits a text into runs of digits, letters and whitespace and single other characters, and
 * compares such pieces with C strings. lexer_start makes a private copy of the text, and each
 * lexer_getbasetoken call moves the offset past the token it returns. Tokens point into that copy,
 * so they are usable only until the next lexer_start or lexer_free.
 */
#include "util/lexer.h"
#include "util/bmem.h"

#include <cctype>

namespace {

bool is_blank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

enum base_token_type classify(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return BASETOKEN_DIGIT;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return BASETOKEN_ALPHA;
    if (is_blank(c))
        return BASETOKEN_WHITESPACE;
    return BASETOKEN_OTHER;
}

// Length of the UTF-8 sequence starting at p (1 for plain or broken bytes).
size_t utf8_sequence_length(const char *p)
{
    unsigned char lead = static_cast<unsigned char>(*p);
    // A lead of 0xE2 gives 3, for example. The terminator is not a continuation byte, so a
    // sequence cut short at the end yields 1 and is never read past.
    size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    for (size_t i = 1; i < len; ++i)
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80)
            return 1;
    return len;
}

// Compares the reference with a text (NULL reads as empty), characters
// taken through `fold` as unsigned values.
template <typename Fold> int compare_ref(const struct strref *ref, const char *str, Fold fold)
{
    if (!str)
        str = "";
    size_t len = strref_is_empty(ref) ? 0 : ref->len;
    for (size_t i = 0; i < len; ++i) {
        if (!str[i])
            return 1;
        int diff = fold(static_cast<unsigned char>(ref->array[i])) -
                   fold(static_cast<unsigned char>(str[i]));
        if (diff)
            return diff;
    }
    // All of the reference matched, so leftover text makes it the smaller: "ab" against "abc"
    // gives -1, while "abc" against "ab" returned 1 in the loop.
    return str[len] ? -1 : 0;
}

} // namespace

int strref_cmp(const struct strref *ref, const char *str)
{
    return compare_ref(ref, str, [](int c) { return c; });
}

int strref_cmpi(const struct strref *ref, const char *str)
{
    return compare_ref(ref, str, [](int c) { return std::tolower(c); });
}

void lexer_free(struct lexer *lex)
{
    bfree(lex->text);
    lexer_init(lex);
}

void lexer_start(struct lexer *lex, const char *text)
{
    bfree(lex->text);
    lex->text = bstrdup(text ? text : "");
    lex->offset = lex->text;
}

bool lexer_getbasetoken(struct lexer *lex, struct base_token *token, enum ignore_whitespace iws)
{
    base_token_clear(token);
    if (!lex->offset)
        return false;
    const char *p = lex->offset;
    while (*p) {
        enum base_token_type type = classify(static_cast<unsigned char>(*p));
        if (type == BASETOKEN_WHITESPACE && iws == IGNORE_WHITESPACE) {
            // Set even when only trailing blanks remain and the call returns false.
            token->passed_whitespace = true;
            ++p;
            continue;
        }
        const char *start = p;
        if (type == BASETOKEN_OTHER) {
            p += utf8_sequence_length(p);
        } else {
            // "ab12" gives "ab", then "12" on the next call.
            while (*p && classify(static_cast<unsigned char>(*p)) == type)
                ++p;
        }
        token->type = type;
        token->text.array = start;
        token->text.len = static_cast<size_t>(p - start);
        lex->offset = p;
        return true;
    }
    lex->offset = p;
    return false;
}
