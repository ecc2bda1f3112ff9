/*
 * Holds an INI-style configuration in memory, with each value kept as text and converted when it
 * is read. Opening parses a file into sections and keys, the setters store text as either a user
 * value or a default, and the getters prefer the user value. Saving writes user values only. The
 * exported functions take the configuration's mutex around each access, while the structs' own
 * methods do no locking and rely on that. Returned strings point into the stored data, so they
 * last until that value is changed or removed, or the configuration is closed.
 */
#include "util/config-file.h"
#include "util/base.h"
#include "platform-files.h"

#include <charconv>
#include <cstring>
#include <strings.h>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// User value and default live side by side, so removing the one uncovers the other. The flags tell
// a value set to empty text from one that was never set.
struct ConfigValue {
    std::string value;
    std::string default_value;
    bool has_value = false;
    bool has_default = false;
};

struct ConfigKey {
    explicit ConfigKey(std::string_view n) : name(n) {}
    // Const because the section's index holds a view of this string; changing it would break
    // look-ups.
    const std::string name;
    ConfigValue data;
};

struct ConfigSection {
    explicit ConfigSection(std::string_view n) : name(n) {}
    const std::string name;
    // Keeps a section that was read from the file listed and saved even when it has no values.
    bool from_file = false;
    // The number of keys with has_value set. Setting and removing must keep it in step, since
    // listed() and config_num_keys rely on it.
    size_t user_values = 0;
    // Keys own their names; the index views them, so look-ups need no allocation.
    std::vector<std::unique_ptr<ConfigKey>> keys;
    // Each key is allocated separately, so growing the vector does not move the names these views
    // point to. Keys are not erased while the section lives.
    std::unordered_map<std::string_view, ConfigKey *> index;

    // A section that exists only because defaults were registered is hidden from enumeration and
    // from the saved file.
    bool listed() const { return from_file || user_values > 0; }

    ConfigKey *find(std::string_view key) const
    {
        auto it = index.find(key);
        return it == index.end() ? nullptr : it->second;
    }

    ConfigKey *obtain(std::string_view key)
    {
        if (ConfigKey *found = find(key))
            return found;
        keys.push_back(std::make_unique<ConfigKey>(key));
        ConfigKey *added = keys.back().get();
        // Indexes the key's own name, not the argument, which may view text that is gone after the
        // call.
        index.emplace(added->name, added);
        return added;
    }
};

std::string_view trimmed(std::string_view text)
{
    // Only blanks and tabs count; a text of nothing else gives an empty view.
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

// A line break inside a name or value would split it over two lines of the file and
// could even start a new section, so line breaks are written as blanks.
bool single_line(std::string &text)
{
    bool changed = false;
    for (char &c : text)
        if (c == '\n' || c == '\r') {
            c = ' ';
            changed = true;
        }
    return changed;
}

std::string format_double(double value)
{
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // and with a point in any locale: 0.1 becomes "0.1".
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

const char *skip_blanks(const char *text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    return text;
}

int64_t parse_int(const char *text)
{
    // Reading stops at the first character that does not fit, so "12px" gives 12 and "abc" gives
    // 0. Values out of range are clamped to the limits of the type.
    return text ? std::strtoll(text, nullptr, 10) : 0;
}

uint64_t parse_uint(const char *text)
{
    // strtoull accepts a minus sign and wraps, so "-1" reads as the largest value.
    return text ? std::strtoull(text, nullptr, 10) : 0;
}

// Independent of the process locale (the application sets one with a decimal comma).
double parse_double(const char *text)
{
    if (!text)
        return 0.0;
    // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
    text = skip_blanks(text);
    if (*text == '+')
        ++text;
    double value = 0.0;
    auto result = std::from_chars(text, text + strlen(text), value);
    // Text that is no number, or one out of range, gives 0. Trailing text is ignored, so "1,5"
    // gives 1.
    return result.ec == std::errc() ? value : 0.0;
}

bool parse_bool(const char *text)
{
    if (!text)
        return false;
    const char *p = skip_blanks(text);
    // Only the first four letters are compared, in any case. Everything else is true only as a
    // non-zero integer: "1" is true, while "yes" and "0" are false.
    if (strncasecmp(p, "true", 4) == 0)
        return true;
    return parse_int(p) != 0;
}

} // namespace

struct config_data {
    explicit config_data(const char *p) : path(p ? p : "") {}

    std::mutex mutex;
    std::string path;
    std::vector<std::unique_ptr<ConfigSection>> sections;
    // Views the names owned by the sections, which stay in place as the vector grows.
    std::unordered_map<std::string_view, ConfigSection *> index;

    ConfigSection *find(std::string_view name) const
    {
        auto it = index.find(name);
        return it == index.end() ? nullptr : it->second;
    }

    ConfigSection *obtain(std::string_view name)
    {
        if (ConfigSection *found = find(name))
            return found;
        sections.push_back(std::make_unique<ConfigSection>(name));
        ConfigSection *added = sections.back().get();
        index.emplace(added->name, added);
        return added;
    }

    ConfigValue *find_value(const char *section, const char *key) const
    {
        if (!section || !key)
            return nullptr;
        // A pure look-up: asking for an unknown name creates neither section nor key.
        ConfigSection *s = find(section);
        if (!s)
            return nullptr;
        ConfigKey *k = s->find(key);
        return k ? &k->data : nullptr;
    }

    // The text a read answers: the user value, else the default, else NULL.
    const char *lookup(const char *section, const char *key) const
    {
        const ConfigValue *v = find_value(section, key);
        if (!v)
            return nullptr;
        if (v->has_value)
            return v->value.c_str();
        return v->has_default ? v->default_value.c_str() : nullptr;
    }

    void set_value(std::string_view section, std::string_view key, std::string_view value)
    {
        ConfigSection *s = obtain(section);
        ConfigValue &v = s->obtain(key)->data;
        // Counts a key only when it goes from unset to set, so overwriting does not raise the
        // number again.
        if (!v.has_value) {
            v.has_value = true;
            ++s->user_values;
        }
        v.value.assign(value.data(), value.size());
    }

    void set_default(const char *section, const char *key, std::string_view value)
    {
        if (!section || !key)
            return;
        // The section may be created here, but user_values is left alone, so a default by itself
        // does not make it listed.
        ConfigValue &v = obtain(section)->obtain(key)->data;
        v.has_default = true;
        v.default_value.assign(value.data(), value.size());
    }

    void parse(std::string_view text);
    std::string serialize() const;
};

void config_data::parse(std::string_view text)
{
    // Until the first section header there is nowhere to store a value, so earlier key lines are
    // dropped.
    ConfigSection *current = nullptr;
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        // Removes the rest of a CRLF line end, which would otherwise become part of the value.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        std::string_view head = trimmed(line);
        // Comment lines are not stored, so they disappear from the file at the next save.
        if (head.empty() || head.front() == ';' || head.front() == '#')
            continue;
        if (head.front() == '[') {
            // The last bracket closes the name, so a name may itself contain one: "[a]b]" gives
            // "a]b". A header with no closing bracket is skipped and the current section stays.
            size_t close = head.rfind(']');
            if (close == std::string_view::npos || close == 0)
                continue;
            // For "[Video]" the bracket is at 6, and substr(1, 5) gives "Video". A repeated header
            // continues the existing section.
            current = obtain(head.substr(1, close - 1));
            current->from_file = true;
            continue;
        }
        // The first equals sign separates, so a value may contain more: "a = b=c" has the key "a"
        // and the value " b=c".
        size_t eq = line.find('=');
        if (!current || eq == std::string_view::npos)
            continue;
        std::string_view key = trimmed(line.substr(0, eq));
        if (key.empty())
            continue;
        // The value is not trimmed, so blanks around it survive loading and saving. If a key is
        // repeated, the last value wins but the first position in the order is kept.
        set_value(current->name, key, line.substr(eq + 1));
    }
}

std::string config_data::serialize() const
{
    std::string out;
    bool sanitized = false;
    for (const auto &section : sections) {
        if (!section->listed())
            continue;
        if (!out.empty())
            out += '\n';
        std::string name = section->name;
        sanitized |= single_line(name);
        out += '[';
        out += name;
        out += "]\n";
        for (const auto &key : section->keys) {
            if (!key->data.has_value)
                continue;
            // Name and value are joined before the line-break check, so one pass covers both.
            std::string line = key->name + '=' + key->data.value;
            sanitized |= single_line(line);
            out += line;
            out += '\n';
        }
    }
    if (sanitized)
        blog(LOG_WARNING, "config: line breaks in '%s' were saved as blanks", path.c_str());
    return out;
}

config_t *config_create(const char *path)
{
    // Touches no file; the path is merely remembered for a later save.
    return new config_data(path);
}

int config_open(config_t **config, const char *path, enum config_open_type open_type)
{
    if (!config)
        return CONFIG_ERROR;
    *config = nullptr;
    if (!path || !*path)
        return CONFIG_ERROR;

    std::string text;
    // Only a missing file counts as a fresh start. Any other read error is reported even with
    // CONFIG_OPEN_ALWAYS, so existing content that could not be read is not mistaken for an empty
    // configuration.
    kiv::FileReadResult result = kiv::read_file(path, text);
    if (result == kiv::FileReadResult::Missing && open_type == CONFIG_OPEN_ALWAYS) {
        // Creating the file now reports an unusable location at once, not at the first save.
        if (!kiv::create_file_if_missing(path))
            return CONFIG_ERROR;
        *config = new config_data(path);
        return CONFIG_SUCCESS;
    }
    if (result != kiv::FileReadResult::Ok)
        return result == kiv::FileReadResult::Missing ? CONFIG_FILENOTFOUND : CONFIG_ERROR;

    auto *cfg = new config_data(path);
    // No lock is needed, as nobody else has the pointer before it is stored in *config.
    cfg->parse(kiv::without_bom(text));
    *config = cfg;
    return CONFIG_SUCCESS;
}

void config_close(config_t *config)
{
    delete config;
}

static std::string snapshot_text(config_t *config, std::string &path)
{
    // Path and text are taken together under the lock, and the callers write the file after it is
    // released, so other threads do not wait for the disk.
    std::lock_guard<std::mutex> lock(config->mutex);
    path = config->path;
    return config->serialize();
}

int config_save(config_t *config)
{
    if (!config)
        return CONFIG_ERROR;
    std::string path;
    std::string text = snapshot_text(config, path);
    // A configuration created without a path cannot be saved.
    if (path.empty() || !kiv::write_file(path, text))
        return CONFIG_ERROR;
    return CONFIG_SUCCESS;
}

int config_save_safe(config_t *config, const char *temp_ext, const char *backup_ext)
{
    if (!config)
        return CONFIG_ERROR;
    std::string path;
    std::string text = snapshot_text(config, path);
    if (path.empty())
        return CONFIG_ERROR;
    if (!kiv::write_file_safe(path, text, temp_ext, backup_ext)) {
        blog(LOG_WARNING, "config: could not save '%s'", path.c_str());
        return CONFIG_ERROR;
    }
    return CONFIG_SUCCESS;
}

size_t config_num_sections(config_t *config)
{
    if (!config)
        return 0;
    std::lock_guard<std::mutex> lock(config->mutex);
    size_t count = 0;
    for (const auto &section : config->sections)
        count += section->listed() ? 1 : 0;
    return count;
}

const char *config_get_section(config_t *config, size_t idx)
{
    if (!config)
        return nullptr;
    std::lock_guard<std::mutex> lock(config->mutex);
    for (const auto &section : config->sections) {
        if (!section->listed())
            continue;
        // The index counts listed sections only: with idx 1 the first one lowers it to 0 and the
        // second is returned. An index past the end gives null.
        if (idx-- == 0)
            return section->name.c_str();
    }
    return nullptr;
}

size_t config_num_keys(config_t *config, const char *section)
{
    if (!config || !section)
        return 0;
    std::lock_guard<std::mutex> lock(config->mutex);
    ConfigSection *s = config->find(section);
    // Keys that have only a default are not counted, matching what config_get_key skips.
    return s ? s->user_values : 0;
}

const char *config_get_key(config_t *config, const char *section, size_t idx)
{
    if (!config || !section)
        return nullptr;
    std::lock_guard<std::mutex> lock(config->mutex);
    ConfigSection *s = config->find(section);
    if (!s)
        return nullptr;
    for (const auto &key : s->keys) {
        if (!key->data.has_value)
            continue;
        if (idx-- == 0)
            return key->name.c_str();
    }
    return nullptr;
}

enum class Slot { User, Default };

// Both kinds of value change nothing without a section and a name.
static void store_text(
    config_t *config, const char *section, const char *name, std::string_view value, Slot slot)
{
    if (!config || !section || !name)
        return;
    // Setters convert to text before calling this, so the lock covers just the store itself.
    std::lock_guard<std::mutex> lock(config->mutex);
    if (slot == Slot::User)
        config->set_value(section, name, value);
    else
        config->set_default(section, name, value);
}

static std::string value_text(int64_t value)
{
    return std::to_string(value);
}

static std::string value_text(uint64_t value)
{
    return std::to_string(value);
}

// The overload is picked by the argument's type. A const char * would convert to bool and land
// here, which is why texts are passed to store_text directly.
static std::string value_text(bool value)
{
    return value ? "true" : "false";
}

static std::string value_text(double value)
{
    return format_double(value);
}

void config_set_string(config_t *config, const char *section, const char *name, const char *value)
{
    // The value may be a text this configuration returned; copy it before the change.
    std::string copy(value ? value : "");
    // A null value is stored as empty text and still counts as a user value that hides the
    // default.
    store_text(config, section, name, copy, Slot::User);
}

void config_set_int(config_t *config, const char *section, const char *name, int64_t value)
{
    store_text(config, section, name, value_text(value), Slot::User);
}

void config_set_uint(config_t *config, const char *section, const char *name, uint64_t value)
{
    store_text(config, section, name, value_text(value), Slot::User);
}

void config_set_bool(config_t *config, const char *section, const char *name, bool value)
{
    store_text(config, section, name, value_text(value), Slot::User);
}

void config_set_double(config_t *config, const char *section, const char *name, double value)
{
    store_text(config, section, name, value_text(value), Slot::User);
}

void config_set_default_string(config_t *config, const char *section, const char *name, const char *value)
{
    // Copied for the same reason as in config_set_string: the argument may point into the value
    // about to be replaced.
    std::string copy(value ? value : "");
    store_text(config, section, name, copy, Slot::Default);
}

void config_set_default_int(config_t *config, const char *section, const char *name, int64_t value)
{
    store_text(config, section, name, value_text(value), Slot::Default);
}

void config_set_default_uint(config_t *config, const char *section, const char *name, uint64_t value)
{
    store_text(config, section, name, value_text(value), Slot::Default);
}

void config_set_default_bool(config_t *config, const char *section, const char *name, bool value)
{
    store_text(config, section, name, value_text(value), Slot::Default);
}

void config_set_default_double(config_t *config, const char *section, const char *name, double value)
{
    store_text(config, section, name, value_text(value), Slot::Default);
}

// Reads under the lock; the fallback without a configuration.
template <typename T, typename Read> static T read_locked(config_t *config, T fallback, Read read)
{
    if (!config)
        return fallback;
    std::lock_guard<std::mutex> lock(config->mutex);
    // The reader runs inside the lock, so numbers are fully parsed before another thread can
    // change the text.
    return read(*config);
}

const char *config_get_string(config_t *config, const char *section, const char *name)
{
    // The type is spelled out because nullptr as the fallback would otherwise be deduced as
    // nullptr_t.
    return read_locked<const char *>(
        config, nullptr, [&](config_data &c) { return c.lookup(section, name); });
}

int64_t config_get_int(config_t *config, const char *section, const char *name)
{
    return read_locked<int64_t>(
        config, 0, [&](config_data &c) { return parse_int(c.lookup(section, name)); });
}

uint64_t config_get_uint(config_t *config, const char *section, const char *name)
{
    return read_locked<uint64_t>(
        config, 0, [&](config_data &c) { return parse_uint(c.lookup(section, name)); });
}

bool config_get_bool(config_t *config, const char *section, const char *name)
{
    return read_locked(
        config, false, [&](config_data &c) { return parse_bool(c.lookup(section, name)); });
}

double config_get_double(config_t *config, const char *section, const char *name)
{
    return read_locked(
        config, 0.0, [&](config_data &c) { return parse_double(c.lookup(section, name)); });
}

const char *config_get_default_string(config_t *config, const char *section, const char *name)
{
    return read_locked<const char *>(config, nullptr, [&](config_data &c) {
        const ConfigValue *v = c.find_value(section, name);
        // Answers the default even while a user value hides it from the ordinary getters.
        return v && v->has_default ? v->default_value.c_str() : nullptr;
    });
}

bool config_has_user_value(config_t *config, const char *section, const char *name)
{
    return read_locked(config, false, [&](config_data &c) {
        const ConfigValue *v = c.find_value(section, name);
        return v && v->has_value;
    });
}

bool config_has_default_value(config_t *config, const char *section, const char *name)
{
    return read_locked(config, false, [&](config_data &c) {
        const ConfigValue *v = c.find_value(section, name);
        return v && v->has_default;
    });
}

bool config_remove_value(config_t *config, const char *section, const char *name)
{
    if (!config || !section || !name)
        return false;
    std::lock_guard<std::mutex> lock(config->mutex);
    ConfigSection *s = config->find(section);
    ConfigKey *k = s ? s->find(name) : nullptr;
    if (!k || !k->data.has_value)
        return false;
    // Only the user value goes. The key object stays, so the index remains valid, a default shows
    // through again and a later set reuses the old position.
    k->data.has_value = false;
    k->data.value.clear();
    k->data.value.shrink_to_fit();
    // When this reaches zero, a section that did not come from the file is no longer listed or
    // saved.
    --s->user_values;
    return true;
}
