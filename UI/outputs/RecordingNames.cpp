/*
 * Builds the path under which a recording is saved. MakeRecordingPath() checks the base folder,
 * appends the name, creates subfolders and then looks for a free name, while
 * ReplayBufferNameFormat() prepares a name on its own. No state is kept between calls.
 */
#include "RecordingNames.h"

#include <algorithm>

#include "util/platform.h"

void EnsureRecordingFolder(std::string &path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    const size_t slash = path.rfind('/');
    // A slash at position 0 is the root, which needs no creating.
    if (slash != std::string::npos && slash > 0)
        os_mkdirs(path.substr(0, slash).c_str());
}

void FindUniqueRecordingName(std::string &path, bool noSpace)
{
    const size_t dot = path.rfind('.');
    if (!os_file_exists(path.c_str()) || dot == std::string::npos)
        return;
    const std::string stem = path.substr(0, dot);
    const std::string extension = path.substr(dot);
    // With "a.mkv" and "a (2).mkv" present, the result is "a (3).mkv".
    for (int n = 2;; ++n) {
        const std::string mark
            = noSpace ? "_" + std::to_string(n) : " (" + std::to_string(n) + ")";
        const std::string candidate = stem + mark + extension;
        if (!os_file_exists(candidate.c_str())) {
            path = candidate;
            return;
        }
    }
}

void ReplaceReservedFileChars(std::string &text)
{
    static const std::string reserved = "/\\*?\"|:><";
    for (char &c : text)
        if (reserved.find(c) != std::string::npos)
            c = '_';
}

std::string ReplayBufferNameFormat(
    const std::string &prefix, const std::string &format, const std::string &suffix)
{
    std::string text;
    if (!prefix.empty()) {
        text += prefix;
        if (text.back() != ' ')
            text += ' ';
    }
    text += format;
    if (!suffix.empty()) {
        if (suffix.front() != ' ')
            text += ' ';
        text += suffix;
    }
    // Runs over the joined text, so a "/" in any part cannot open a subfolder: "Replay", "%H:%M"
    // and "hd" give "Replay %H_%M hd".
    ReplaceReservedFileChars(text);
    return text;
}

bool IsUsableRecordingFolder(const std::string &folder)
{
    if (folder.empty())
        return false;
    os_dir_t *dir = os_opendir(folder.c_str());
    if (!dir)
        return false;
    os_closedir(dir);
    return true;
}

bool MakeRecordingPath(const std::string &folder, const std::string &fileName, bool noSpace,
    bool overwrite, std::string *path)
{
    // Comes first, so a missing base folder is refused rather than created by
    // EnsureRecordingFolder(). It also rules out an empty string for back() below.
    if (!IsUsableRecordingFolder(folder))
        return false;
    std::string result = folder;
    const char last = result.back();
    if (last != '/' && last != '\\')
        result += '/';
    result += fileName;
    // Needs the full path, since the name may hold folders of its own: "day/a.mkv" in "/rec"
    // creates "/rec/day".
    EnsureRecordingFolder(result);
    if (!overwrite)
        FindUniqueRecordingName(result, noSpace);
    *path = result;
    return true;
}
