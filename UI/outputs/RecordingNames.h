#pragma once

#include <string>

// Paths of recording and replay-buffer files: folder checks, unique names
// and the replay buffer's name format.

// Turns "\\" into "/" and creates every folder up to the last "/".
void EnsureRecordingFolder(std::string &path);

// Leaves the path as it is when no file exists there (or it has no "."),
// else inserts " (N)" (or "_N" when spaces are not allowed) before the last
// "." with the first N from 2 on that names no existing file.
void FindUniqueRecordingName(std::string &path, bool noSpace);

// Replaces / \ * ? " | : > < by "_".
void ReplaceReservedFileChars(std::string &text);

// Prefix, format and suffix joined by single blanks, reserved characters
// replaced.
std::string ReplayBufferNameFormat(
    const std::string &prefix, const std::string &format, const std::string &suffix);

// Whether the text names a folder that can be opened.
bool IsUsableRecordingFolder(const std::string &folder);

// The recording path rule: folder + "/" + file name, folder created and,
// unless overwriting, the name made unique. False (path untouched) when the
// folder is empty or cannot be opened; the caller reports the bad folder.
bool MakeRecordingPath(const std::string &folder, const std::string &fileName, bool noSpace,
    bool overwrite, std::string *path);
