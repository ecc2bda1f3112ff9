// Whole-file reading and writing shared by the configuration, text lookup and os_ helpers.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

enum class FileReadResult { Ok, Missing, Error };

// Reads a regular file whole; a folder or an unreadable file is an Error.
FileReadResult read_file(const std::string &path, std::string &out);
// The text without a leading UTF-8 byte-order mark.
std::string_view without_bom(std::string_view text);

// Creates an empty file unless one exists; false when it cannot be created.
bool create_file_if_missing(const std::string &path);
// Writes all of data to an open descriptor.
bool write_all(int fd, std::string_view data);
// Writes data in place, flushed to disk.
bool write_file(const std::string &path, std::string_view data);
// Writes data to temp, made afresh, with the whole mode of the file at path it
// is to replace (a new file is for the user alone) and flushed to disk; on
// failure temp is removed.
bool write_replacement(const std::string &temp, const std::string &path, std::string_view data);
// Flushes the folder holding path to disk, so that a rename into it survives a
// power loss; false (and logged) when it cannot.
bool sync_folder_of(const std::string &path);
// Writes "<path>.<temp_ext>" fully, keeps the old file as "<path>.<backup_ext>" when a
// backup extension is given, then renames the temporary file over path. On failure the
// previous file keeps its content and the temporary file is removed; false also when
// the folder could not be synced after the rename (the new content is then in place).
bool write_file_safe(const std::string &path, std::string_view data, const char *temp_ext,
                     const char *backup_ext);

} // namespace kiv
