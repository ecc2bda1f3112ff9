/* JSON files of settings objects, with the safe write/backup scheme:
 * write "<file>.<tmp>" fully and sync it, move the old file to
 * "<file>.<bak>", rename the temporary file over "<file>". A crash at any
 * point leaves either the old file, the backup or the new file loadable. */
#include "kiv-data-internal.h"
#include "util/base.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string with_extension(const char *file, const char *ext)
{
    std::string path(file);
    if (*ext != '.')
        path += '.';
    return path + ext;
}

bool read_file(const char *path, std::string &content)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), f)) > 0)
        content.append(buffer, got);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// Writes and syncs the whole text; the file is removed again on failure.
bool write_data_file(const std::string &path, const std::string &text)
{
    // Collections name stream targets and accounts: for the user alone.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FILE *f = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!f) {
        if (fd >= 0)
            ::close(fd);
        blog(LOG_ERROR, "kiv_data: cannot create '%s': %s", path.c_str(), strerror(errno));
        return false;
    }
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (!ok) {
        blog(LOG_ERROR, "kiv_data: writing '%s' failed: %s", path.c_str(), strerror(errno));
        remove(path.c_str());
    }
    return ok;
}

bool exists(const char *path)
{
    struct stat info;
    return stat(path, &info) == 0;
}

} // namespace

kiv_data_t *kiv_data_create_from_json_file(const char *json_file)
{
    std::string content;
    if (!json_file || !read_file(json_file, content))
        return nullptr;
    return kiv::parse_json(content.data(), content.data() + content.size());
}

kiv_data_t *kiv_data_create_from_json_file_safe(const char *json_file, const char *backup_ext)
{
    if (!json_file)
        return nullptr;
    kiv_data_t *data = kiv_data_create_from_json_file(json_file);
    if (data || !backup_ext || !*backup_ext)
        return data;

    const std::string backup = with_extension(json_file, backup_ext);
    data = kiv_data_create_from_json_file(backup.c_str());
    if (data)
        blog(LOG_WARNING, "kiv_data: '%s' missing or not a JSON object, loaded the backup '%s'",
            json_file, backup.c_str());
    return data;
}

bool kiv_data_save_json(kiv_data_t *data, const char *file)
{
    if (!data || !file)
        return false;
    return write_data_file(file, kiv_data_get_json_pretty(data));
}

bool kiv_data_save_json_safe(
    kiv_data_t *data, const char *file, const char *temp_ext, const char *backup_ext)
{
    if (!data || !file || !*file)
        return false;
    const std::string temp = with_extension(file, temp_ext && *temp_ext ? temp_ext : "tmp");
    if (!write_data_file(temp, kiv_data_get_json_pretty(data)))
        return false;

    const bool keep_backup = backup_ext && *backup_ext && exists(file);
    const std::string backup = keep_backup ? with_extension(file, backup_ext) : std::string();
    if (keep_backup && rename(file, backup.c_str()) != 0) {
        blog(LOG_ERROR, "kiv_data: cannot move '%s' to '%s': %s", file, backup.c_str(),
            strerror(errno));
        remove(temp.c_str());
        return false;
    }
    if (rename(temp.c_str(), file) != 0) {
        blog(LOG_ERROR, "kiv_data: cannot rename '%s' to '%s': %s", temp.c_str(), file,
            strerror(errno));
        if (keep_backup)
            rename(backup.c_str(), file); // put the old file back
        remove(temp.c_str());
        return false;
    }
    return true;
}
