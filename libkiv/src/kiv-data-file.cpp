/* JSON files of settings objects, with the safe write/backup scheme:
 * write "<file>.<tmp>" fully and sync it, move the old file to
 * "<file>.<bak>", rename the temporary file over "<file>". A crash at any
 * point leaves either the old file, the backup or the new file loadable. */
#include "kiv-data-internal.h"
#include "platform-files.h"
#include "util/base.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>

#include <locale.h>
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

// Collections name stream targets and accounts: new files are for the user alone.
constexpr unsigned NEW_FILE_MODE = 0600;

// Writes and syncs the whole text; the file is removed again on failure.
bool write_data_file(const std::string &path, const std::string &text, unsigned mode)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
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

// Length of the well-formed UTF-8 sequence at p, 0 for a bad byte.
size_t utf8_sequence(const unsigned char *p, const unsigned char *end)
{
    const unsigned c = p[0];
    if (c < 0x80)
        return 1;
    size_t length = 0;
    unsigned low = 0x80, high = 0xBF; // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = c == 0xE0 ? 0xA0 : low; // no overlong forms
        high = c == 0xED ? 0x9F : high; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : low;
        high = c == 0xF4 ? 0x8F : high; // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (size_t(end - p) < length || p[1] < low || p[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return length;
}

struct Repairs {
    size_t bad_bytes = 0;
    size_t clamped_numbers = 0;
};

bool is_number_char(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// A number token outside the range of a double becomes the largest double.
void copy_number(const std::string &token, std::string &out, Repairs &repairs)
{
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    const double value = strtod_l(token.c_str(), nullptr, c_locale);
    if (!std::isinf(value)) {
        out += token;
        return;
    }
    ++repairs.clamped_numbers;
    out += value < 0 ? "-1.7976931348623157e308" : "1.7976931348623157e308";
}

// The text with bad UTF-8 bytes replaced by U+FFFD and overflowing numbers
// clamped: what the parser refuses in a whole file for one bad value.
std::string repaired_text(const std::string &text, Repairs &repairs)
{
    std::string out;
    out.reserve(text.size());
    const auto *begin = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = begin + text.size();
    bool in_string = false;
    for (const unsigned char *p = begin; p < end;) {
        const size_t length = utf8_sequence(p, end);
        if (!length) {
            ++repairs.bad_bytes;
            out += "\xEF\xBF\xBD";
            ++p;
        } else if (!in_string && is_number_char(char(*p))) {
            const unsigned char *q = p;
            while (q < end && is_number_char(char(*q)))
                ++q;
            copy_number(std::string(p, q), out, repairs);
            p = q;
        } else {
            if (*p == '"')
                in_string = !in_string;
            else if (*p == '\\' && in_string && p + 1 < end)
                out += char(*p++); // the escaped character is copied next
            out.append(reinterpret_cast<const char *>(p), length);
            p += length;
        }
    }
    return out;
}

// The file's object; a file the parser refuses for bad UTF-8 or overflowing
// numbers is read repaired, with a log line saying what was repaired.
kiv_data_t *read_json_file(const char *path)
{
    std::string content;
    if (!read_file(path, content))
        return nullptr;
    if (kiv_data_t *data = kiv::parse_json(content.data(), content.data() + content.size()))
        return data;
    Repairs repairs;
    const std::string repaired = repaired_text(content, repairs);
    if (!repairs.bad_bytes && !repairs.clamped_numbers)
        return nullptr;
    kiv_data_t *data = kiv::parse_json(repaired.data(), repaired.data() + repaired.size());
    if (data)
        blog(LOG_WARNING,
            "kiv_data: '%s' read with repairs: %zu invalid UTF-8 bytes replaced by U+FFFD, "
            "%zu numbers out of range clamped",
            path, repairs.bad_bytes, repairs.clamped_numbers);
    return data;
}

bool loadable(const char *path)
{
    std::string content;
    if (!read_file(path, content))
        return false;
    if (kiv::readable_json(content.data(), content.data() + content.size()))
        return true;
    kiv::ObjectRef data = kiv::ObjectRef::adopt(read_json_file(path));
    return data.get() != nullptr;
}

} // namespace

kiv_data_t *kiv_data_create_from_json_file(const char *json_file)
{
    return json_file ? read_json_file(json_file) : nullptr;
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
    const char *text = kiv_data_get_json_pretty(data);
    if (!text) {
        blog(LOG_ERROR, "kiv_data: '%s' not saved, it could not be read again", file);
        return false;
    }
    return write_data_file(file, text, NEW_FILE_MODE);
}

bool kiv_data_save_json_safe(
    kiv_data_t *data, const char *file, const char *temp_ext, const char *backup_ext)
{
    if (!data || !file || !*file)
        return false;
    const char *text = kiv_data_get_json_pretty(data);
    if (!text) {
        blog(LOG_ERROR, "kiv_data: '%s' not saved, it could not be read again", file);
        return false;
    }
    const std::string temp = with_extension(file, temp_ext && *temp_ext ? temp_ext : "tmp");
    if (!kiv::write_replacement(temp, file, text)) {
        blog(LOG_ERROR, "kiv_data: cannot write '%s': %s", temp.c_str(), strerror(errno));
        return false;
    }

    /* An unreadable file never takes the place of the backup: the backup may
     * be the only good copy left. */
    const bool keep_backup = backup_ext && *backup_ext && exists(file) && loadable(file);
    if (backup_ext && *backup_ext && exists(file) && !keep_backup)
        blog(LOG_WARNING, "kiv_data: '%s' is unreadable; the backup is kept as it is", file);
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
    return kiv::sync_folder_of(file);
}
