/*
 * Byte-level text helpers: replacing, line splitting, UTF-8 repair and stepping, and path stems.
 * ValidUtf8 relies on SequenceLength to judge each position, while NextCharacter and
 * PreviousCharacter merely skip continuation bytes and so need text that is valid already.
 */
#include "ImporterText.h"

std::string ReplaceAll(const std::string &text, const std::string &search,
                       const std::string &replacement)
{
    // An empty search would match after each character.
    if (search.empty())
        return text;
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        out += ch;
        // `out` never holds an unchecked match, so only its tail needs testing. The loop repeats
        // because a replacement can complete another match: removing "ab" from "aabb" shrinks
        // "aab" to "a", and the last "b" then makes "ab", which goes too.
        while (out.size() >= search.size() &&
               out.compare(out.size() - search.size(), search.size(), search) == 0) {
            out.resize(out.size() - search.size());
            out += replacement;
            // A replacement that contains the search text would match itself forever, so it is put
            // in once.
            if (replacement.find(search) != std::string::npos)
                break;
        }
    }
    return out;
}

std::string NormalizeLineEnds(const std::string &text)
{
    return ReplaceAll(text, "\r\n", "\n");
}

// An empty line and no line both return an empty string; a caller's loop can tell them apart only
// by whether `rest` got shorter.
std::string TakeLine(std::string &rest)
{
    size_t end = rest.find('\n');
    if (end == std::string::npos)
        end = rest.find('\xff');
    if (end == std::string::npos)
        return std::string();
    std::string line = rest.substr(0, end);
    rest.erase(0, end + 1);
    return line;
}

namespace {

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at `at`, 0 when the byte there
// starts none (overlong forms, surrogates and code points past U+10FFFF
// included).
size_t SequenceLength(const std::string &text, size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // These limits cut off the bad ranges: E0 A0 80 is U+0800, the first code point that needs
        // three bytes, and ED A0 80 would be U+D800, the first surrogate.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // Likewise F0 90 80 80 is U+10000 and F4 8F BF BF is U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Must come before the reads below, which would run past the end of a sequence that is cut
    // short.
    if (at + length > text.size())
        return 0;
    const unsigned char second = static_cast<unsigned char>(text[at + 1]);
    if (second < low || second > high)
        return 0;
    for (size_t i = 2; i < length; i++)
        if (!IsContinuation(static_cast<unsigned char>(text[at + i])))
            return 0;
    return length;
}

} // namespace

std::string ValidUtf8(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = SequenceLength(text, at);
        if (length > 0) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        // Only one byte is used up, so the bytes after it are judged afresh. For example, FF
        // becomes C3 BF, which is U+00FF.
        const unsigned char byte = static_cast<unsigned char>(text[at++]);
        out += char(0xC0 | (byte >> 6));
        out += char(0x80 | (byte & 0x3F));
    }
    return out;
}

size_t NextCharacter(const std::string &text, size_t at)
{
    if (at >= text.size())
        return text.size();
    at++;
    while (at < text.size() && IsContinuation(static_cast<unsigned char>(text[at])))
        at++;
    return at;
}

// `at` must not be past the text's size. In the bytes 61 C3 A9, going back from 3 gives 1, and
// from 1 gives 0.
size_t PreviousCharacter(const std::string &text, size_t at)
{
    if (at == 0)
        return 0;
    at--;
    while (at > 0 && IsContinuation(static_cast<unsigned char>(text[at])))
        at--;
    return at;
}

bool StartsWith(const std::string &text, const std::string &prefix)
{
    // compare stops at the end of a shorter text, which then differs from the prefix; an empty
    // prefix always matches.
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string PathStem(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    // The dot counts only behind the last slash: "/a.b/scene" gives "scene", and "/a/b.tar.gz"
    // gives "b.tar".
    if (slash != std::string::npos && dot != std::string::npos && dot > slash)
        return path.substr(start, dot - start);
    return path.substr(start);
}
