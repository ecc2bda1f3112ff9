#pragma once

#include <cstddef>
#include <string>

// A list of {"value": text} objects, the shape the formats give lists of files
// in. The texts are kept end to end, each behind its length, so that a long
// list costs little more than its texts: as Json objects each entry costs some
// hundred bytes, however short its text.
class JsonValueList {
public:
    void Append(const char *text, size_t size);
    void Append(const std::string &text) { Append(text.data(), text.size()); }

    size_t Size() const { return count; }

    // Calls `visit(const char *text, size_t size)` for each text, in order.
    template <class Visit> void ForEach(Visit visit) const
    {
        for (size_t at = 0; at < entries.size();) {
            const size_t size = ReadLength(at);
            visit(entries.data() + at, size);
            at += size;
        }
    }

private:
    // Reads the length stored at `at` and moves `at` past it.
    size_t ReadLength(size_t &at) const;

    // Each entry: its length in base-128 digits, lowest first, the high bit
    // set on all but the last; then the text.
    std::string entries;
    size_t count = 0;
};
