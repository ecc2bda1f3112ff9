#pragma once

#include <cstddef>
#include <string>

// Bounded reads of collection files. A leading UTF-8 byte-order mark is
// dropped, as the engine's own reader does.

// Larger files are not converted.
constexpr size_t MAX_COLLECTION_FILE_SIZE = 64 * 1024 * 1024;
// Detection looks at no more than this.
constexpr size_t DETECTION_PREFIX_SIZE = 64 * 1024;

// The whole file; false when it cannot be read or is larger than the limit.
bool ReadCollectionFile(const std::string &path, std::string &text);
// At most DETECTION_PREFIX_SIZE bytes from the start; false when unreadable.
bool ReadCollectionPrefix(const std::string &path, std::string &text);
