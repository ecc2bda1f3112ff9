/*
 * Reads, writes and replaces whole files through POSIX descriptors, and builds the os_ file,
 * folder, glob and UTF-8 text helpers on top of that. A replacing save runs in a fixed order:
 * write_file_safe lets write_replacement fill and flush a temporary file, keep_backup preserves
 * the current one, rename puts the new one in place, and sync_folder_of flushes the folder entry.
 * Calls share no state, except that an os_dir carries a listing from os_opendir to os_closedir.
 * Glob lists and text handed out are allocated with the bmem functions, while os_dir is a C++
 * object.
 */
#include "platform-files.h"
#include "util/base.h"
#include "util/bmem.h"
#include "util/platform.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kiv {

namespace {
const char kBom[] = "\xEF\xBB\xBF";
}

// write may take fewer bytes than asked, so the loop drops what was taken and sends the rest: if
// 4096 of 10000 bytes go through, the next call starts at byte 4096 with 5904 left. Empty data
// succeeds without a call. On false, part of the data may already be in the file.
bool write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as failure as well: with data still left, retrying on it could loop forever.
        if (written <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

namespace {

// Settings and collections name stream targets and accounts: files the engine
// creates are for the user alone.
constexpr mode_t kNewFileMode = 0600;

// Creates or truncates path with mode, writes data and flushes it to disk.
bool write_new_file(const std::string &path, std::string_view data, mode_t mode)
{
    // mode applies only when open creates the file, less the umask bits; an existing file keeps
    // the mode it has.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    bool ok = write_all(fd, data) && ::fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is released even after a failed
    // write; its own error also fails the call.
    ok = ::close(fd) == 0 && ok;
    return ok;
}

std::string with_extension(const std::string &path, const char *ext)
{
    // One leading dot is dropped, so "bak" and ".bak" both turn "a.json" into "a.json.bak".
    if (*ext == '.')
        ++ext;
    return path + "." + ext;
}

// Keeps the current file as the backup without ever leaving path missing:
// a hard link where the file system allows it, else a copy.
bool keep_backup(const std::string &path, const std::string &backup)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT; // nothing to keep yet
    ::unlink(backup.c_str());
    // After the link both names refer to the same file. The later rename only gives path a new
    // file, so the backup name goes on holding the old content.
    if (::link(path.c_str(), backup.c_str()) == 0)
        return true;
    std::string old;
    // The backup takes the place of the temporary file here: it is written directly under its own
    // name, with the mode of path.
    return read_file(path, old) == FileReadResult::Ok && write_replacement(backup, path, old);
}

} // namespace

bool write_replacement(const std::string &temp, const std::string &path, std::string_view data)
{
    struct stat replaced;
    // When stat fails there is no mode to carry over, and the new file stays at kNewFileMode.
    const bool replacing = ::stat(path.c_str(), &replaced) == 0;
    // A file left by an interrupted save would keep its own mode.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT)
        return false;
    // O_EXCL makes open fail if something has appeared under this name since the unlink, instead
    // of writing into it.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd < 0)
        return false;
    // Set, not passed to open: the umask would strip bits the old file has.
    bool ok = (!replacing || ::fchmod(fd, replaced.st_mode & 07777) == 0) &&
              write_all(fd, data) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

// The size from fstat only sets the first allocation. Reading goes on until read returns 0, so a
// file that grows meanwhile, or reports size 0 as those under /proc do, is still read to its end.
// Whenever the result is not Ok, out is empty.
FileReadResult read_file(const std::string &path, std::string &out)
{
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // ENOTDIR means that a parent in the path is not a folder, so no file can exist there and it
    // counts as Missing. Other failures, such as denied permission, are an Error.
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FileReadResult::Missing : FileReadResult::Error;
    struct stat st;
    // The open descriptor is tested, not the path, so the file checked is the one read. A folder
    // can be opened read-only and is turned away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileReadResult::Error;
    }
    out.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            out.clear();
            return FileReadResult::Error;
        }
        if (got == 0)
            break;
        out.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return FileReadResult::Ok;
}

std::string_view without_bom(std::string_view text)
{
    // A text shorter than three bytes gives a shorter substr, which cannot equal the mark. A
    // second mark directly after the first would stay.
    if (text.substr(0, 3) == kBom)
        text.remove_prefix(3);
    return text;
}

bool create_file_if_missing(const std::string &path)
{
    // With O_EXCL the test for existence and the creation are one step. Anything already at path
    // gives EEXIST, which counts as success and leaves it untouched.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd < 0)
        return errno == EEXIST;
    return ::close(fd) == 0;
}

// The old content is truncated before the new data goes in, so a failure midway leaves a partial
// file. write_file_safe is the variant that keeps the old content until the new is complete.
bool write_file(const std::string &path, std::string_view data)
{
    return !path.empty() && write_new_file(path, data, kNewFileMode);
}

bool sync_folder_of(const std::string &path)
{
    // "a.json" belongs to ".", "/a.json" to "/", and "/etc/kiv/a.json" to "/etc/kiv".
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (!ok)
        blog(LOG_ERROR, "cannot sync the folder '%s': %s", folder.c_str(), strerror(errno));
    // Closed only after the log line has used errno, which close may change.
    if (fd >= 0)
        ::close(fd);
    return ok;
}

bool write_file_safe(const std::string &path, std::string_view data, const char *temp_ext,
                     const char *backup_ext)
{
    if (path.empty())
        return false;
    // The temporary name is path plus an extension, so both lie in the same folder and rename can
    // swap the file in one step. A null or empty temp_ext becomes "tmp".
    std::string temp = with_extension(path, temp_ext && *temp_ext ? temp_ext : "tmp");
    if (!write_replacement(temp, path, data))
        return false;
    // The backup has to be made before the rename, after which path already names the new content.
    // If it cannot be kept, the save is given up with path unchanged.
    if (backup_ext && *backup_ext && !keep_backup(path, with_extension(path, backup_ext))) {
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return sync_folder_of(path);
}

} // namespace kiv

/* ---- os_ file and folder functions ---- */

namespace {

bool is_directory(const char *path)
{
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

int os_mkdir(const char *path)
{
    if (!path || !*path)
        return MKDIR_ERROR;
    if (::mkdir(path, 0755) == 0)
        return MKDIR_SUCCESS;
    // EEXIST also comes back for a plain file of that name, which cannot serve as a folder, so
    // only a real folder gives MKDIR_EXISTS.
    if (errno == EEXIST)
        return is_directory(path) ? MKDIR_EXISTS : MKDIR_ERROR;
    return MKDIR_ERROR;
}

int os_mkdirs(const char *path)
{
    if (!path || !*path)
        return MKDIR_ERROR;
    // "/a/b/c/" first becomes "/a/b/c"; the loop then makes "/a" and "/a/b", and the final
    // os_mkdir makes "/a/b/c" and supplies the result. Parents made before a failure stay.
    std::string full(path);
    while (full.size() > 1 && full.back() == '/')
        full.pop_back();
    if (is_directory(full.c_str()))
        return MKDIR_EXISTS;
    // The search starts at index 1 so that the leading slash of an absolute path does not produce
    // an empty parent.
    for (size_t slash = full.find('/', 1); slash != std::string::npos; slash = full.find('/', slash + 1)) {
        std::string parent = full.substr(0, slash);
        if (parent.back() == '/')
            continue; // doubled separator
        if (os_mkdir(parent.c_str()) == MKDIR_ERROR)
            return MKDIR_ERROR;
    }
    return os_mkdir(full.c_str());
}

bool os_file_exists(const char *path)
{
    struct stat st;
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    return path && *path && ::lstat(path, &st) == 0;
}

int os_unlink(const char *path)
{
    return path && ::unlink(path) == 0 ? 0 : -1;
}

int os_rmdir(const char *path)
{
    return path && ::rmdir(path) == 0 ? 0 : -1;
}

int os_rename(const char *old_path, const char *new_path)
{
    return old_path && new_path && ::rename(old_path, new_path) == 0 ? 0 : -1;
}

// Holds the whole source in memory. An existing dst makes the call fail and is not overwritten.
int os_copyfile(const char *src, const char *dst)
{
    if (!src || !dst)
        return -1;
    std::string data;
    if (kiv::read_file(src, data) != kiv::FileReadResult::Ok)
        return -1;
    struct stat st;
    mode_t mode = ::stat(src, &st) == 0 ? (st.st_mode & 0777) : 0644;
    int fd = ::open(dst, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    bool ok = kiv::write_all(fd, data);
    ok = ::close(fd) == 0 && ok;
    // O_EXCL guarantees that this call created dst, so removing it here cannot delete an older
    // file.
    if (!ok)
        ::unlink(dst);
    return ok ? 0 : -1;
}

struct os_dir {
    DIR *handle = nullptr;
    // Needed to build the full name of an entry whose type readdir does not settle.
    std::string path;
    // Reused by each os_readdir call, so a returned entry holds its values only until the next
    // call and dies with os_closedir.
    struct os_dirent entry;
};

os_dir_t *os_opendir(const char *path)
{
    if (!path || !*path)
        return nullptr;
    DIR *handle = ::opendir(path);
    if (!handle)
        return nullptr;
    auto *dir = new os_dir;
    dir->handle = handle;
    dir->path = path;
    return dir;
}

struct os_dirent *os_readdir(os_dir_t *dir)
{
    if (!dir)
        return nullptr;
    while (struct dirent *ent = ::readdir(dir->handle)) {
        if (strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0)
            continue;
        snprintf(dir->entry.d_name, sizeof(dir->entry.d_name), "%s", ent->d_name);
        // Some file systems report DT_UNKNOWN, and a link has to be followed to its target, so
        // those two cases cost an extra stat.
        if (ent->d_type == DT_DIR)
            dir->entry.directory = true;
        else if (ent->d_type == DT_UNKNOWN || ent->d_type == DT_LNK)
            dir->entry.directory = is_directory((dir->path + "/" + ent->d_name).c_str());
        else
            dir->entry.directory = false;
        return &dir->entry;
    }
    return nullptr;
}

void os_closedir(os_dir_t *dir)
{
    if (!dir)
        return;
    ::closedir(dir->handle);
    delete dir;
}

// A pattern without matches is a success with an empty list; -1 is kept for bad arguments and glob
// errors. flags has no effect.
int os_glob(const char *pattern, int flags, os_glob_t **pglob)
{
    (void)flags;
    if (!pglob)
        return -1;
    *pglob = nullptr;
    if (!pattern || !*pattern)
        return -1;
    glob_t found;
    int result = ::glob(pattern, 0, nullptr, &found);
    if (result != 0 && result != GLOB_NOMATCH) {
        ::globfree(&found);
        return -1;
    }
    auto *list = static_cast<os_glob_t *>(bzalloc(sizeof(os_glob_t)));
    size_t count = result == 0 ? found.gl_pathc : 0;
    list->gl_pathc = count;
    // Room for one element is requested even when count is 0, so the allocator is not asked for
    // zero bytes.
    list->gl_pathv = static_cast<struct os_globent *>(bzalloc(sizeof(struct os_globent) * (count ? count : 1)));
    for (size_t i = 0; i < count; ++i) {
        // The path is copied because globfree releases the strings that belong to found.
        list->gl_pathv[i].path = bstrdup(found.gl_pathv[i]);
        list->gl_pathv[i].directory = is_directory(found.gl_pathv[i]);
    }
    if (result == 0)
        ::globfree(&found);
    *pglob = list;
    return 0;
}

void os_globfree(os_glob_t *pglob)
{
    if (!pglob)
        return;
    for (size_t i = 0; i < pglob->gl_pathc; ++i)
        bfree(pglob->gl_pathv[i].path);
    bfree(pglob->gl_pathv);
    bfree(pglob);
}

char *os_quick_read_utf8_file(const char *path)
{
    if (!path)
        return nullptr;
    std::string data;
    if (kiv::read_file(path, data) != kiv::FileReadResult::Ok)
        return nullptr;
    std::string_view text = kiv::without_bom(data);
    return bstrdup_n(text.data(), text.size());
}

static std::string utf8_file_content(const char *str, size_t len, bool marker)
{
    // A len of 0 means that str ends at its null character. A null str adds nothing, whatever len
    // says, so the content is then just the marker or empty.
    if (!len && str)
        len = strlen(str);
    std::string content = marker ? std::string(kiv::kBom) : std::string();
    if (str)
        content.append(str, len);
    return content;
}

bool os_quick_write_utf8_file(const char *path, const char *str, size_t len, bool marker)
{
    return path && kiv::write_file(path, utf8_file_content(str, len, marker));
}

bool os_quick_write_utf8_file_safe(const char *path, const char *str, size_t len, bool marker,
                                   const char *temp_ext, const char *backup_ext)
{
    return path && kiv::write_file_safe(path, utf8_file_content(str, len, marker), temp_ext, backup_ext);
}
