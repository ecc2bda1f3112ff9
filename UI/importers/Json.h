#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "JsonValueList.h"

// The JSON value the importers build documents with; text is parsed by
// nlohmann-json. Objects keep one value
// per key in key order, numbers remember whether they are whole (int) or not
// (double), and a value of the wrong kind reads as an empty one (0, "", [],
// {}), so conversions never throw on odd input. dump() writes one line with
// ", " and ": " between members.
class Json {
public:
    enum Type { NUL, NUMBER, BOOL, STRING, ARRAY, OBJECT };

    typedef std::vector<Json> array;
    typedef std::map<std::string, Json> object;

    // Nesting deeper than this is a parse error.
    static constexpr int MAX_DEPTH = 200;

    Json() = default;
    Json(std::nullptr_t) {}
    Json(double value);
    Json(int value);
    Json(bool value);
    Json(const std::string &value);
    Json(const char *value);
    Json(const array &values);
    Json(const object &values);
    // An array of {"value": text} objects, kept compact until an item is read.
    Json(JsonValueList values);
    // Keeps pointers from turning into bools.
    Json(void *) = delete;

    Type type() const;
    bool is_null() const { return type() == NUL; }
    bool is_number() const { return type() == NUMBER; }
    bool is_bool() const { return type() == BOOL; }
    bool is_string() const { return type() == STRING; }
    bool is_array() const { return type() == ARRAY; }
    bool is_object() const { return type() == OBJECT; }

    double number_value() const;
    // Doubles are truncated toward zero, saturating at the int range.
    int int_value() const;
    bool bool_value() const;
    const std::string &string_value() const;
    array array_items() const;
    object object_items() const;

    // A missing key, an index past the end or a value of another kind gives null.
    const Json &operator[](const std::string &key) const;
    const Json &operator[](size_t index) const;

    std::string dump() const;
    void dump(std::string &out) const;

    // On failure the result is null and `err` holds why; on success `err` is empty.
    static Json parse(const std::string &text, std::string &err);

    bool operator==(const Json &other) const;
    bool operator!=(const Json &other) const { return !(*this == other); }

private:
    struct Items;

    Type kind = NUL;
    bool whole = false;
    bool truth = false;
    int integer = 0;
    double number = 0.0;
    // Shared: values never change once made, so copies are cheap.
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const Items> items;
    std::shared_ptr<const object> members;
};
