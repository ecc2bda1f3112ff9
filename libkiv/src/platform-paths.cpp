/*
 * Works out the user's settings folder, the shared data folder and the folder of the running
 * program from environment variables, the password database and /proc/self/exe, then appends an
 * optional name. An empty string stands for "not found" on the way: join passes it through,
 * copy_result turns it into -1 and copy_ptr into null. Folders are neither created nor checked for
 * existence.
 */
#include "util/bmem.h"
#include "util/platform.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string home_folder()
{
    const char *home = getenv("HOME");
    if (home && *home == '/')
        return home;
    struct passwd pwd, *result = nullptr;
    std::vector<char> buffer(16384);
    // Reached when HOME is unset or not absolute; the entry of the real user id is used then.
    if (getpwuid_r(getuid(), &pwd, buffer.data(), buffer.size(), &result) == 0 && result && pwd.pw_dir)
        return pwd.pw_dir;
    return {};
}

std::string without_trailing_slashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string config_folder()
{
    const char *xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') // relative values are invalid and ignored
        return without_trailing_slashes(xdg);
    std::string home = without_trailing_slashes(home_folder());
    // A home of "/" is replaced by an empty string so that the result is "/.config" and not
    // "//.config".
    return home.empty() ? std::string() : (home == "/" ? "" : home) + "/.config";
}

std::string program_data_folder()
{
    const char *dirs = getenv("XDG_DATA_DIRS");
    std::string list = dirs ? dirs : "";
    size_t start = 0;
    // The first absolute entry wins: "share::/opt/data/:/srv" skips "share" and the empty entry
    // and returns "/opt/data". After the last entry start becomes size + 1, which ends the loop.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string entry = without_trailing_slashes(list.substr(start, end - start));
        if (!entry.empty() && entry.front() == '/')
            return entry;
        start = end + 1;
    }
    return "/usr/share";
}

std::string join(const std::string &folder, const char *name)
{
    if (folder.empty())
        return {};
    if (!name || !*name)
        return folder;
    return folder + "/" + name;
}

// Copies path into dst when it fits whole; otherwise dst gets "" and the result is -1.
int copy_result(char *dst, size_t size, const std::string &path)
{
    if (dst && size)
        dst[0] = 0;
    // The terminating null needs a place too, so a path of 9 characters requires a size of at
    // least 10.
    if (path.empty() || !dst || path.size() >= size || path.size() > INT_MAX)
        return -1;
    memcpy(dst, path.c_str(), path.size() + 1);
    return static_cast<int>(path.size());
}

char *copy_ptr(const std::string &path)
{
    return path.empty() ? nullptr : bstrdup(path.c_str());
}

} // namespace

int os_get_config_path(char *dst, size_t size, const char *name)
{
    return copy_result(dst, size, join(config_folder(), name));
}

char *os_get_config_path_ptr(const char *name)
{
    return copy_ptr(join(config_folder(), name));
}

int os_get_program_data_path(char *dst, size_t size, const char *name)
{
    return copy_result(dst, size, join(program_data_folder(), name));
}

char *os_get_program_data_path_ptr(const char *name)
{
    return copy_ptr(join(program_data_folder(), name));
}

char *os_get_executable_path_ptr(const char *name)
{
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink writes no terminating null, so the string is built from the returned length.
    ssize_t len = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (len <= 0)
        return nullptr;
    std::string exe(buffer.data(), static_cast<size_t>(len));
    size_t slash = exe.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
    if (folder.empty())
        folder = "/";
    // join would turn the root folder and "x" into "//x", so the root is handled apart.
    return copy_ptr(folder == "/" ? "/" + std::string(name ? name : "") : join(folder, name));
}
