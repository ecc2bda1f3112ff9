/* Inner layout of settings objects and arrays, shared by the kiv-data sources. */
#pragma once

#include "kiv-data.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kiv {

using json = nlohmann::json;

// Intrusive owning pointer to a settings object or array (one reference).
template <typename T> class DataRef {
public:
    DataRef() = default;
    // Takes over a reference the caller already holds.
    static DataRef adopt(T *ptr)
    {
        DataRef ref;
        ref.ptr_ = ptr;
        return ref;
    }
    // Adds a reference of its own.
    static DataRef share(T *ptr)
    {
        if (ptr)
            ptr->refs.fetch_add(1, std::memory_order_relaxed);
        return adopt(ptr);
    }
    DataRef(const DataRef &other)
        : DataRef(share(other.ptr_))
    {
    }
    DataRef(DataRef &&other) noexcept
        : ptr_(std::exchange(other.ptr_, nullptr))
    {
    }
    DataRef &operator=(DataRef other) noexcept
    {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~DataRef() { release(ptr_); }

    T *get() const { return ptr_; }
    T *operator->() const { return ptr_; }
    // A new reference for a caller (+ref).
    T *share_out() const { return share(ptr_).detach(); }
    T *detach() { return std::exchange(ptr_, nullptr); }

private:
    static void release(T *ptr);
    T *ptr_ = nullptr;
};

using ObjectRef = DataRef<kiv_data>;
using ArrayRef = DataRef<kiv_data_array>;

// One member or array element: a JSON scalar (null, text, number, bool) or a
// shared child object or array.
using Value = std::variant<json, ObjectRef, ArrayRef>;

// The order of std::string (bytes as unsigned, then length), with the first
// bytes compared here: most names differ there, which spares a call per step.
// Look names up as string_view, so that their length is measured once.
struct NameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const
    {
        if (!a.empty() && !b.empty() && a[0] != b[0])
            return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
        return a < b;
    }
};

// Members sorted by name: this gives the JSON text its stable order.
using Members = std::map<std::string, Value, NameLess>;

enum class Layer { User, Default, Autoselect };

// Deepest nesting accepted from JSON text; deeper documents are refused.
constexpr int max_json_depth = 512;

Value clone_value(const Value &value);
// A detached copy of what the object's JSON text holds (user values, nested
// objects' user values, non-finite numbers as null), made without the text;
// NULL when it nests deeper than max_json_depth.
kiv_data *copy_user_values(const kiv_data &data);
// The same without the named top-level members (list ends with NULL).
kiv_data *copy_user_values_except(const kiv_data &data, const char *const *skipped);
// Whether name is one of the listed names (list ends with NULL).
bool is_skipped(const std::string &name, const char *const *skipped);
kiv_data_type value_type(const Value &value);
// A member's user value read as kiv_data_get_int/_double/_bool read it, or
// nothing when it has none: one lookup where a reader would make two.
std::optional<long long> user_int(kiv_data *data, const char *name);
std::optional<double> user_double(kiv_data *data, const char *name);
std::optional<bool> user_bool(kiv_data *data, const char *name);
// A member's value read as the kiv_data_get_* readers read it; NULL reads
// as a missing member. value_object and value_array give a +ref.
const char *value_string(const Value *value);
long long value_int(const Value *value);
double value_double(const Value *value);
bool value_bool(const Value *value);
kiv_data *value_object(const Value *value);
kiv_data_array *value_array(const Value *value);
// The user and default values of the named members (NULL where missing),
// found in one walk over each layer rather than a search per name. The names
// must be in member order (as std::string sorts them).
void find_members(const kiv_data &data, const char *const *names, size_t count,
    const Value **user, const Value **defaults);
// Whether target can be reached from value (would form a reference cycle).
bool reaches(const Value &value, const void *target);

// JSON text of an object: compact (indent < 0) or indented by that many spaces.
// False (and a text that must not be used) when the object nests deeper than
// max_json_depth, so that nothing is written that could not be read again.
bool write_json(const kiv_data &data, std::string &out, int indent);
// NULL for unparsable text, a non-object or a too deeply nested document.
kiv_data *parse_json(const char *begin, const char *end);
// Whether parse_json would give an object, found without building it.
bool readable_json(const char *begin, const char *end);

} // namespace kiv

struct kiv_data {
    // Few objects have autoselect values or are asked for their text; a large
    // collection makes thousands of objects, so those parts are made on demand.
    struct Seldom {
        kiv::Members autoselect;
        std::string json_text; // last kiv_data_get_json result
        std::string pretty_text; // last kiv_data_get_json_pretty result
    };

    std::atomic<long> refs { 1 };
    kiv::Members user;
    kiv::Members defaults;
    std::unique_ptr<Seldom> seldom;

    Seldom &seldom_part()
    {
        if (!seldom)
            seldom = std::make_unique<Seldom>();
        return *seldom;
    }

    // A layer to change.
    kiv::Members &layer(kiv::Layer which)
    {
        return which == kiv::Layer::User   ? user
            : which == kiv::Layer::Default ? defaults
                                           : seldom_part().autoselect;
    }

    // A layer to read; an object without autoselect values reads as an empty one.
    const kiv::Members &layer(kiv::Layer which) const
    {
        static const kiv::Members none;
        return which == kiv::Layer::User   ? user
            : which == kiv::Layer::Default ? defaults
            : seldom                       ? seldom->autoselect
                                           : none;
    }
};

struct kiv_data_array {
    std::atomic<long> refs { 1 };
    std::vector<kiv::Value> items;
};

struct kiv_data_item {
    kiv::ObjectRef parent;
    std::string name;
};

namespace kiv {

// Deletes an object or array whose last reference went; children released
// meanwhile are deleted in a loop, not by recursion, so any depth is freed.
void dispose(kiv_data *ptr);
void dispose(kiv_data_array *ptr);

template <typename T> void DataRef<T>::release(T *ptr)
{
    if (ptr && ptr->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        dispose(ptr);
}

} // namespace kiv
