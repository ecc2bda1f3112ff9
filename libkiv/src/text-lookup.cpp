/*
 * Loads key=value texts into tables and answers lookups by key. A file or an in-memory text
 * becomes one TextTable, and a lookup is a stack of them: creating makes the first layer, adding
 * pushes another on top. Lookups search from the newest layer down, so a later layer overrides
 * single keys and the earlier ones fill the gaps. A shared mutex lets lookups run side by side
 * while adding a layer waits for sole access. Destroying the lookup frees the layers and ends the
 * life of the strings handed out.
 */
#include "util/text-lookup.h"
#include "engine-texts.h"
#include "platform-files.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using TextTable = std::unordered_map<std::string, std::string>;

std::string_view trimmed_view(std::string_view text)
{
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

// Turns backslash escapes into their characters in one pass; a backslash at the very end has
// nothing to escape and is kept as it is.
std::string unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char next = text[++i];
        switch (next) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        default: // not an escape: keep both characters
            out += '\\';
            out += next;
        }
    }
    return out;
}

// Splits at the first '=' only, so a=b=c gives key a and value b=c. Section lines are skipped
// rather than used to scope keys, and a key that appears twice keeps its last value.
void parse_locale(std::string_view text, TextTable &table)
{
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        line = trimmed_view(line);
        if (!line.empty() && line.back() == '\r')
            line = trimmed_view(line.substr(0, line.size() - 1));
        if (line.empty() || line.front() == ';' || line.front() == '#' || line.front() == '[')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = trimmed_view(line.substr(0, eq));
        std::string_view value = trimmed_view(line.substr(eq + 1));
        if (key.empty())
            continue;
        // The size check keeps a value that is a single quote mark from counting as both opening
        // and closing quote. Quotes come off before unescaping, so escaped quotes inside the value
        // survive.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        table[std::string(key)] = unescape(value);
    }
}

std::unique_ptr<TextTable> parse_table(std::string_view text)
{
    auto table = std::make_unique<TextTable>();
    // A byte order mark left in place would become part of the first line and spoil its key.
    parse_locale(kiv::without_bom(text), *table);
    return table;
}

std::unique_ptr<TextTable> load_table(const char *path)
{
    if (!path || !*path)
        return nullptr;
    std::string data;
    // An unreadable file gives null, while a readable empty one gives an empty table and counts as
    // loaded.
    if (kiv::read_file(path, data) != kiv::FileReadResult::Ok)
        return nullptr;
    return parse_table(data);
}

} // namespace

struct text_lookup {
    std::shared_mutex mutex;
    // Later files first in priority; texts are never changed once loaded, so
    // pointers handed out stay valid until the lookup is destroyed.
    std::vector<std::unique_ptr<TextTable>> layers;
};

namespace {

lookup_t *create_with(std::unique_ptr<TextTable> table)
{
    if (!table)
        return nullptr;
    auto *lookup = new text_lookup;
    lookup->layers.push_back(std::move(table));
    return lookup;
}

bool add_layer(lookup_t *lookup, std::unique_ptr<TextTable> table)
{
    if (!lookup || !table)
        return false;
    std::unique_lock<std::shared_mutex> lock(lookup->mutex);
    lookup->layers.push_back(std::move(table));
    return true;
}

} // namespace

lookup_t *text_lookup_create(const char *path)
{
    return create_with(load_table(path));
}

bool text_lookup_add(lookup_t *lookup, const char *path)
{
    return lookup && add_layer(lookup, load_table(path));
}

namespace engine {

lookup_t *text_lookup_create_from_text(std::string_view text)
{
    return create_with(parse_table(text));
}

bool text_lookup_add_text(lookup_t *lookup, std::string_view text)
{
    return add_layer(lookup, parse_table(text));
}

} // namespace engine

void text_lookup_destroy(lookup_t *lookup)
{
    delete lookup;
}

bool text_lookup_getstr(lookup_t *lookup, const char *key, const char **out)
{
    if (!lookup || !key || !out)
        return false;
    std::shared_lock<std::shared_mutex> lock(lookup->mutex);
    const std::string wanted(key);
    // Layers are pushed at the back, so walking backwards meets the newest first. When no layer
    // has the key, out is left untouched.
    for (auto layer = lookup->layers.rbegin(); layer != lookup->layers.rend(); ++layer) {
        auto it = (*layer)->find(wanted);
        if (it != (*layer)->end()) {
            *out = it->second.c_str();
            return true;
        }
    }
    return false;
}
