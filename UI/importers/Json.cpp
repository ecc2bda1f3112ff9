/*
 * Implements an immutable JSON value whose texts, arrays and objects sit behind shared pointers,
 * so that copies share them. Reading goes through accessors that fall back to empty constants when
 * the kind does not match. Writing appends recursively to one string, and parsing hands the text
 * to nlohmann-json with a JsonBuilder that collects the result. Arrays have a second, compact
 * form, which Items turns into real values on the first read of an item.
 */
#include "Json.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "JsonBuilder.h"

namespace {

// string_value and operator[] return references to the text and null constants, so these have to
// outlive each call.
const std::string EMPTY_TEXT;
const Json::array EMPTY_ARRAY;
const Json::object EMPTY_OBJECT;
const Json NULL_VALUE;

void DumpText(const char *value, size_t size, std::string &out)
{
    out += '"';
    for (size_t i = 0; i < size; i++) {
        // Unsigned, so that bytes from 0x80 up are not negative and do not pass the control
        // character test below. They are copied as they stand, so the output is valid UTF-8 only
        // if the input is.
        const unsigned char ch = value[i];
        switch (ch) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (ch <= 0x1f) {
                char escaped[8];
                snprintf(escaped, sizeof(escaped), "\\u%04x", ch);
                out += escaped;
            } else if (ch == 0xe2 && i + 2 < size && (unsigned char)value[i + 1] == 0x80 &&
                       ((unsigned char)value[i + 2] == 0xa8 ||
                        (unsigned char)value[i + 2] == 0xa9)) {
                // U+2028 and U+2029 end lines in some readers.
                out += (unsigned char)value[i + 2] == 0xa8 ? "\\u2028" : "\\u2029";
                // The loop's own step passes the third byte.
                i += 2;
            } else {
                out += char(ch);
            }
        }
    }
    out += '"';
}

void DumpText(const std::string &value, std::string &out)
{
    DumpText(value.data(), value.size(), out);
}

// Must write exactly what dump() writes for the expanded objects, so that the output does not
// depend on the form the array is in.
void DumpValueList(const JsonValueList &list, std::string &out)
{
    out += "[";
    bool first = true;
    list.ForEach([&](const char *text, size_t size) {
        if (!first)
            out += ", ";
        out += "{\"value\": ";
        DumpText(text, size, out);
        out += "}";
        first = false;
    });
    out += "]";
}

} // namespace

// An array's items, or a value list that becomes them only when an item is
// read: writing the list out does not need them.
struct Json::Items {
    explicit Items(const array &values) : values(values) {}
    explicit Items(JsonValueList list) : list(std::move(list)) {}

    const array &All() const
    {
        // Copies of a Json share one Items, perhaps across threads, so call_once makes sure the
        // list is expanded a single time. `values` does not change after that, which keeps
        // references into it valid. The list itself is kept, so dump() can still use the short
        // way.
        if (list.Size() > 0)
            std::call_once(expanded, [this] {
                values.reserve(list.Size());
                list.ForEach([this](const char *text, size_t size) {
                    values.push_back(object{{"value", std::string(text, size)}});
                });
            });
        return values;
    }

    const JsonValueList list;
    mutable array values;
    mutable std::once_flag expanded;
};

Json::Json(double value) : kind(NUMBER), number(value) {}
// `number` is filled in as well, so that number_value and comparisons need not ask whether the
// value is whole.
Json::Json(int value) : kind(NUMBER), whole(true), integer(value), number(value) {}
Json::Json(bool value) : kind(BOOL), truth(value) {}
Json::Json(const std::string &value) : kind(STRING), text(std::make_shared<std::string>(value)) {}
// A null pointer becomes an empty string, not a JSON null.
Json::Json(const char *value) : Json(std::string(value ? value : "")) {}
Json::Json(const array &values) : kind(ARRAY), items(std::make_shared<Items>(values)) {}
Json::Json(const object &values) : kind(OBJECT), members(std::make_shared<object>(values)) {}
Json::Json(JsonValueList values) : kind(ARRAY), items(std::make_shared<Items>(std::move(values))) {}

Json::Type Json::type() const
{
    return kind;
}

double Json::number_value() const
{
    return kind == NUMBER ? number : 0.0;
}

int Json::int_value() const
{
    if (kind != NUMBER)
        return 0;
    if (whole)
        return integer;
    // NaN fails both comparisons below and would reach the cast, which is undefined for it. The
    // limits are tested first for the same reason: 3e9 does not fit an int and gives 2147483647.
    if (std::isnan(number))
        return 0;
    if (number >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (number <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(number);
}

bool Json::bool_value() const
{
    return kind == BOOL && truth;
}

const std::string &Json::string_value() const
{
    return kind == STRING ? *text : EMPTY_TEXT;
}

// Copies the whole vector, and expands a compact list first. To read a single item, operator[]
// avoids the copy.
Json::array Json::array_items() const
{
    return kind == ARRAY ? items->All() : EMPTY_ARRAY;
}

Json::object Json::object_items() const
{
    return kind == OBJECT ? *members : EMPTY_OBJECT;
}

const Json &Json::operator[](const std::string &key) const
{
    if (kind != OBJECT)
        return NULL_VALUE;
    // find is used rather than the map's own operator[], which would add missing keys and does not
    // work on a const map. The reference returned lives only as long as some Json still shares
    // this object.
    auto found = members->find(key);
    return found == members->end() ? NULL_VALUE : found->second;
}

const Json &Json::operator[](size_t index) const
{
    if (kind != ARRAY || index >= items->All().size())
        return NULL_VALUE;
    return items->All()[index];
}

std::string Json::dump() const
{
    std::string out;
    dump(out);
    return out;
}

// Appends to `out` without clearing it, which lets nested values write straight into the same
// string.
void Json::dump(std::string &out) const
{
    switch (kind) {
    case NUL: out += "null"; break;
    case BOOL: out += truth ? "true" : "false"; break;
    case STRING: DumpText(*text, out); break;
    case NUMBER: {
        char buffer[32];
        if (whole)
            snprintf(buffer, sizeof(buffer), "%d", integer);
        else if (std::isfinite(number))
            snprintf(buffer, sizeof(buffer), "%.17g", number);
        else
            snprintf(buffer, sizeof(buffer), "null");
        out += buffer;
        break;
    }
    case ARRAY: {
        // Written from the compact form, so that saving a long list does not build an object for
        // each entry.
        if (items->list.Size() > 0) {
            DumpValueList(items->list, out);
            break;
        }
        out += "[";
        bool first = true;
        for (const Json &item : items->All()) {
            if (!first)
                out += ", ";
            item.dump(out);
            first = false;
        }
        out += "]";
        break;
    }
    case OBJECT: {
        out += "{";
        bool first = true;
        for (const auto &member : *members) {
            if (!first)
                out += ", ";
            DumpText(member.first, out);
            out += ": ";
            member.second.dump(out);
            first = false;
        }
        out += "}";
        break;
    }
    }
}

Json Json::parse(const std::string &text, std::string &err)
{
    JsonBuilder builder;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text, &builder);
    } catch (const std::exception &ex) {
        builder.err = ex.what();
    }
    // The builder's result is used only after full success, since it may already be filled when an
    // error comes: in "{} x" the object is complete before the stray text is met.
    if (!ok || !builder.err.empty()) {
        err = builder.err.empty() ? "parse error" : builder.err;
        return Json();
    }
    err.clear();
    return builder.result;
}

bool Json::operator==(const Json &other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case NUL: return true;
    case BOOL: return truth == other.truth;
    // Whole and fractional forms compare by value, so 1 equals 1.0. NaN does not equal even
    // itself.
    case NUMBER: return number_value() == other.number_value();
    case STRING: return *text == *other.text;
    // Expands compact lists on both sides, so a list equals an array of the same objects built one
    // by one.
    case ARRAY: return items->All() == other.items->All();
    case OBJECT: return *members == *other.members;
    }
    return false;
}
