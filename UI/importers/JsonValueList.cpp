/*
 * Stores and reads back the length in front of each text.
 */
#include "JsonValueList.h"

void JsonValueList::Append(const char *text, size_t size)
{
    size_t length = size;
    // Seven bits go out at a time: 200 is stored as C8 01, read back as 72 + (1 << 7).
    while (length >= 0x80) {
        entries += char(0x80 | (length & 0x7F));
        length >>= 7;
    }
    entries += char(length);
    entries.append(text, size);
    count++;
}

size_t JsonValueList::ReadLength(size_t &at) const
{
    size_t length = 0;
    for (int shift = 0;; shift += 7) {
        // There is no end check: `at` must be at the start of an entry that Append wrote.
        const unsigned char digit = static_cast<unsigned char>(entries[at++]);
        length |= size_t(digit & 0x7F) << shift;
        if (!(digit & 0x80))
            return length;
    }
}
