/*
 * Forms configuration paths and picks file names for what is stored there. While portable_mode is
 * set, the user configuration functions build "../config" paths themselves; otherwise the engine
 * supplies them, so the switch must be settled before the first path is asked for. Program data
 * paths come from the engine in either mode.
 */
#include "config-paths.h"

#include "command-line.h"

#include <QFile>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QVector>

#include <kiv.h>

#include <cstdio>
#include <cstring>

namespace {

// Portable mode keeps everything in "../config" next to the working folder.
int FormatPortablePath(char *path, size_t size, const char *name)
{
    // snprintf returns the length the whole text needs without its terminator, so with a 512-byte
    // buffer a length of 511 fits and 512 does not.
    int len = (name && *name) ? snprintf(path, size, "../config/%s", name)
                              : snprintf(path, size, "../config");
    // A path that does not fit is a failure, never a cut-off success.
    if (len < 0 || size_t(len) >= size)
        return 0;
    return len;
}

} // namespace

int MakeConfigDirectory(const char *path)
{
    // Only a folder created by this call has its permissions changed; one that already existed
    // keeps its own.
    const int result = os_mkdir(path);
    if (result == MKDIR_SUCCESS)
        QFile::setPermissions(QString::fromUtf8(path),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return result;
}

int GetConfigPath(char *path, size_t size, const char *name)
{
    if (portable_mode)
        return FormatPortablePath(path, size, name);

    int len = os_get_config_path(path, size, name);
    if (len > 0 && size_t(len) >= size)
        return 0;
    return len;
}

char *GetConfigPathPtr(const char *name)
{
    if (portable_mode) {
        char path[512];
        if (FormatPortablePath(path, sizeof(path), name) <= 0)
            return nullptr;
        return bstrdup(path);
    }
    return os_get_config_path_ptr(name);
}

int GetProgramDataPath(char *path, size_t size, const char *name)
{
    return os_get_program_data_path(path, size, name);
}

char *GetProgramDataPathPtr(const char *name)
{
    return os_get_program_data_path_ptr(name);
}

bool GetFileSafeName(const char *name, std::string &file)
{
    QString wide = QString::fromUtf8(name ? name : "");
    if (wide.isEmpty())
        return false;

    // Works on whole code points, so a character made of two UTF-16 units is judged once. "My
    // Scene: 2" becomes "My_Scene_2". Different names can end up the same: "A:B" and "AB" both
    // give "AB".
    QVector<uint> safe;
    for (uint c : wide.toUcs4()) {
        if (QChar::isSpace(c))
            safe.append('_');
        else if (c == '_' || QChar::isLetterOrNumber(c))
            safe.append(c);
    }

    file = safe.isEmpty() ? std::string("characters_only")
                          : QString::fromUcs4(safe.constData(), safe.size()).toStdString();
    return !file.empty();
}

bool GetClosestUnusedFileName(std::string &path, const char *extension)
{
    size_t baseLength = path.size();
    if (extension) {
        path += ".";
        path += extension;
    }

    // Cutting back to baseLength drops the extension and the previous counter together, so a taken
    // Untitled2.json is followed by Untitled3.json and not by Untitled23.json.
    for (int number = 2; os_file_exists(path.c_str()); number++) {
        path.resize(baseLength);
        path += std::to_string(number);
        if (extension) {
            path += ".";
            path += extension;
        }
    }
    return true;
}

bool WindowPositionValid(const QRect &rect)
{
    // A partial overlap with one screen's usable area is enough.
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(rect))
            return true;
    }
    return false;
}
