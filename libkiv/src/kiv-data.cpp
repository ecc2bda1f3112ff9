/* Settings objects: members in three layers (user, default, autoselect). */
#include "kiv-data-internal.h"
#include "util/base.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv {

// Keeps the members of settings objects and serves the functions that set, read, copy and remove
// them. Setters go through store, which refuses a value that already contains the target. Getters
// find a value, by layer or through effective, and pass it to a value_ function, which gives an
// empty result when the kind does not fit. clone_value copies nested containers with all their
// layers, while copy_user_values keeps user values only. Containers that lose their last reference
// go to dispose, which deletes them from a list instead of by recursion.
Value clone_value(const Value &value)
{
    if (auto *obj = std::get_if<ObjectRef>(&value)) {
        const kiv_data *source = obj->get();
        auto copy = ObjectRef::adopt(new kiv_data);
        for (Layer layer : { Layer::User, Layer::Default, Layer::Autoselect }) {
            const Members &from = source->layer(layer);
            if (from.empty())
                continue; // an empty autoselect layer is not made
            Members &to = copy->layer(layer);
            for (const auto &[name, member] : from)
                to.emplace_hint(to.end(), name, clone_value(member));
        }
        return copy;
    }
    if (auto *arr = std::get_if<ArrayRef>(&value)) {
        auto copy = ArrayRef::adopt(new kiv_data_array);
        copy->items.reserve(arr->get()->items.size());
        for (const Value &item : arr->get()->items)
            copy->items.push_back(clone_value(item));
        return copy;
    }
    return value;
}

namespace {

// Declared early because it and copy_user_value call each other. The inner call leaves skipped at
// null, so the list applies to the outermost members only and a nested member of the same name is
// copied.
bool copy_user_members(const Members &from, Members &to, int depth,
                       const char *const *skipped = nullptr);

// depth is the level of the container that holds value, 0 for the root, so a nested container is
// at depth + 1. out is set only on success; a partial copy is freed with its reference.
bool copy_user_value(const Value &value, Value &out, int depth)
{
    if (auto *obj = std::get_if<ObjectRef>(&value)) {
        auto copy = ObjectRef::adopt(new kiv_data);
        if (!copy_user_members(obj->get()->user, copy->user, depth + 1))
            return false;
        out = std::move(copy);
        return true;
    }
    if (auto *arr = std::get_if<ArrayRef>(&value)) {
        // Objects get this test in copy_user_members, which arrays do not pass through. The count
        // matches Writer::enter, so user values nested too deeply to write are too deep to copy.
        if (depth + 1 >= max_json_depth)
            return false;
        auto copy = ArrayRef::adopt(new kiv_data_array);
        copy->items.resize(arr->get()->items.size());
        for (size_t i = 0; i < copy->items.size(); ++i)
            if (!copy_user_value(arr->get()->items[i], copy->items[i], depth + 1))
                return false;
        out = std::move(copy);
        return true;
    }
    const json &scalar = std::get<json>(value);
    if (scalar.is_number_float() && !std::isfinite(scalar.get<double>()))
        out = json(); // the JSON text writes these as null
    else
        out = scalar;
    return true;
}

bool copy_user_members(const Members &from, Members &to, int depth, const char *const *skipped)
{
    if (depth >= max_json_depth)
        return false;
    for (const auto &[name, member] : from) {
        // Tested before copying, so a listed member that is nested too deeply does not make the
        // copy fail.
        if (is_skipped(name, skipped))
            continue;
        Value copy;
        if (!copy_user_value(member, copy, depth))
            return false;
        to.emplace_hint(to.end(), name, std::move(copy));
    }
    return true;
}

} // namespace

// skipped is an array of names ended by a null pointer; a null array skips nothing.
bool is_skipped(const std::string &name, const char *const *skipped)
{
    for (; skipped && *skipped; ++skipped)
        if (std::string_view(*skipped) == name) // sizes first
            return true;
    return false;
}

// Returns null when the nesting is too deep, else a new object whose reference goes to the caller.
kiv_data *copy_user_values_except(const kiv_data &data, const char *const *skipped)
{
    auto copy = ObjectRef::adopt(new kiv_data);
    if (!copy_user_members(data.user, copy->user, 0, skipped))
        return nullptr;
    return copy.detach();
}

kiv_data *copy_user_values(const kiv_data &data)
{
    return copy_user_values_except(data, nullptr);
}

kiv_data_type value_type(const Value &value)
{
    if (std::holds_alternative<ObjectRef>(value))
        return KIV_DATA_OBJECT;
    if (std::holds_alternative<ArrayRef>(value))
        return KIV_DATA_ARRAY;
    const json &scalar = std::get<json>(value);
    if (scalar.is_string())
        return KIV_DATA_STRING;
    if (scalar.is_number())
        return KIV_DATA_NUMBER;
    if (scalar.is_boolean())
        return KIV_DATA_BOOLEAN;
    // What is left is a JSON null, for example a member that was set from a null object or array.
    return KIV_DATA_NULL;
}

// Tells whether target is value itself or lies below it in any layer. store asks this before
// linking, because containers that hold each other would never get to a zero count. Visited
// containers are not recorded, so the walk relies on there being no loop yet, and a child shared
// by two parents is walked twice.
bool reaches(const Value &value, const void *target)
{
    if (std::holds_alternative<json>(value))
        return false; // the common case: a scalar holds nothing
    // An explicit stack: chains of any depth are walked without recursion.
    std::vector<const Value *> pending { &value };
    while (!pending.empty()) {
        const Value *next = pending.back();
        pending.pop_back();
        if (auto *obj = std::get_if<ObjectRef>(next)) {
            if (obj->get() == target)
                return true;
            for (Layer layer : { Layer::User, Layer::Default, Layer::Autoselect })
                for (const auto &member : std::as_const(*obj->get()).layer(layer))
                    pending.push_back(&member.second);
        } else if (auto *arr = std::get_if<ArrayRef>(next)) {
            if (arr->get() == target)
                return true;
            for (const Value &item : arr->get()->items)
                pending.push_back(&item);
        }
    }
    return false;
}

namespace {

// Containers without references that wait to be deleted. There is one set per thread, so the lists
// need no lock; running is true while a loop on this thread is emptying them.
struct Disposal {
    bool running = false;
    std::vector<kiv_data *> objects;
    std::vector<kiv_data_array *> arrays;
};

thread_local Disposal t_disposal;

// Deleting an object drops its children's references; those that reach
// zero land in the lists and are deleted by the loop of the outermost call.
void dispose_pending()
{
    // A call from inside a destructor stops here and leaves its pointer in the list. A chain of
    // 100000 nested objects is thus deleted one by one in the loop below, not by 100000 nested
    // destructors that could use up the stack.
    if (t_disposal.running)
        return;
    t_disposal.running = true;
    while (!t_disposal.objects.empty() || !t_disposal.arrays.empty()) {
        if (!t_disposal.objects.empty()) {
            kiv_data *next = t_disposal.objects.back();
            // Taken off before the delete, since the destructor can add to the same vector.
            t_disposal.objects.pop_back();
            delete next;
        } else {
            kiv_data_array *next = t_disposal.arrays.back();
            t_disposal.arrays.pop_back();
            delete next;
        }
    }
    t_disposal.running = false;
}

} // namespace

void dispose(kiv_data *ptr)
{
    t_disposal.objects.push_back(ptr);
    dispose_pending();
}

void dispose(kiv_data_array *ptr)
{
    t_disposal.arrays.push_back(ptr);
    dispose_pending();
}

} // namespace kiv

using namespace kiv;

namespace {

// Names are looked up as views, so that a name's length is measured once
// rather than at every comparison down the tree.
const Value *find(const Members &members, std::string_view name)
{
    auto found = members.find(name);
    return found == members.end() ? nullptr : &found->second;
}

const Value *find(kiv_data_t *data, Layer layer, const char *name)
{
    return data && name ? find(std::as_const(*data).layer(layer), std::string_view(name))
                        : nullptr;
}

// The user value, else the default.
const Value *effective(kiv_data_t *data, const char *name)
{
    if (!data || !name)
        return nullptr;
    const std::string_view key(name);
    const Value *value = find(data->user, key);
    // Presence decides, not the kind: with default 5 and user value "abc", value_int gets the text
    // and returns 0, not 5.
    return value ? value : find(data->defaults, key);
}

void store(kiv_data_t *data, Layer layer, const char *name, Value value)
{
    if (!data || !name)
        return;
    // When the value is refused, the member keeps what it had, and the reference held by value is
    // dropped on return.
    if (reaches(value, data)) {
        blog(LOG_ERROR, "kiv_data: '%s' would contain itself; not stored", name);
        return;
    }
    data->layer(layer).insert_or_assign(std::string(name), std::move(value));
}

// A null pointer becomes a stored JSON null, not a removal, so the member then exists and hides a
// default. An object is shared, not copied.
Value object_value(kiv_data_t *obj)
{
    return obj ? Value(ObjectRef::share(obj)) : Value(json());
}

Value array_value(kiv_data_array_t *array)
{
    return array ? Value(ArrayRef::share(array)) : Value(json());
}

const json *scalar(const Value *value)
{
    return value ? std::get_if<json>(value) : nullptr;
}

void unset(kiv_data_t *data, Layer layer, const char *name)
{
    if (!data || !name)
        return;
    // Looks through the read-only path first, so that unsetting an absent name does not make an
    // autoselect layer and erase gets a valid iterator.
    if (!find(data, layer, name))
        return;
    Members &members = data->layer(layer);
    members.erase(members.find(std::string_view(name)));
}

} // namespace

namespace kiv {

// Only text is returned; a number gives "" like a missing member. The pointer leads into the
// stored value and is good until that member is replaced or removed.
const char *value_string(const Value *value)
{
    const json *s = scalar(value);
    return s && s->is_string() ? s->get_ref<const std::string &>().c_str() : "";
}

// Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2. Text, booleans and missing values
// give 0.
long long value_int(const Value *value)
{
    const json *s = scalar(value);
    if (!s)
        return 0;
    // is_number_integer is true for unsigned numbers too, so the inner test has to pick the type
    // that is stored.
    if (s->is_number_integer() || s->is_number_unsigned())
        return s->is_number_unsigned() ? (long long)s->get<uint64_t>() : s->get<int64_t>();
    if (s->is_number_float()) {
        // Out-of-range doubles must not reach the conversion (undefined).
        const double d = s->get<double>();
        if (std::isnan(d))
            return 0;
        // The bound lies a little below 2^63, about 9.223e18, so that whatever passes fits;
        // 9.21e18 already gives the maximum.
        if (d >= 9.2e18)
            return std::numeric_limits<long long>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<long long>::min();
        return (long long)d;
    }
    return 0;
}

double value_double(const Value *value)
{
    const json *s = scalar(value);
    if (!s)
        return 0.0;
    if (s->is_number_float())
        return s->get<double>();
    // Has to come before the integer test, which also accepts unsigned numbers and would read one
    // above the signed range as negative.
    if (s->is_number_unsigned())
        return double(s->get<uint64_t>());
    if (s->is_number_integer())
        return double(s->get<int64_t>());
    return 0.0;
}

// Nothing is converted: a stored 1 reads as false, just as a missing member does.
bool value_bool(const Value *value)
{
    const json *s = scalar(value);
    return s && s->is_boolean() && s->get<bool>();
}

// Hands out a reference that the caller has to release. The object is the stored one, so edits
// through it show in the parent.
kiv_data_t *value_object(const Value *value)
{
    auto *obj = value ? std::get_if<ObjectRef>(value) : nullptr;
    return obj ? obj->share_out() : nullptr;
}

kiv_data_array_t *value_array(const Value *value)
{
    auto *arr = value ? std::get_if<ArrayRef>(value) : nullptr;
    return arr ? arr->share_out() : nullptr;
}

} // namespace kiv

/* --- objects --------------------------------------------------------- */

kiv_data_t *kiv_data_create(void)
{
    return new kiv_data;
}

kiv_data_t *kiv_data_create_from_json(const char *json_string)
{
    if (!json_string)
        return nullptr;
    return parse_json(json_string, json_string + strlen(json_string));
}

// Relaxed order is enough for adding: the caller already holds a reference, so the count cannot
// reach zero meanwhile.
void kiv_data_addref(kiv_data_t *data)
{
    if (data)
        data->refs.fetch_add(1, std::memory_order_relaxed);
}

void kiv_data_release(kiv_data_t *data)
{
    ObjectRef::adopt(data); // drops the reference on leaving scope
}

// The text lives in the object: the pointer is good until the next call on the same object or
// until the object is deleted. Later edits do not show in a text already returned. The result is
// null for null data or too deep nesting.
const char *kiv_data_get_json(kiv_data_t *data)
{
    if (!data)
        return nullptr;
    std::string &text = data->seldom_part().json_text;
    text.clear();
    if (!write_json(*data, text, -1)) {
        text.clear();
        return nullptr;
    }
    return text.c_str();
}

const char *kiv_data_get_json_pretty(kiv_data_t *data)
{
    if (!data)
        return nullptr;
    // A buffer of its own, so a text from kiv_data_get_json stays valid beside this one.
    std::string &text = data->seldom_part().pretty_text;
    text.clear();
    if (!write_json(*data, text, 4)) {
        text.clear();
        return nullptr;
    }
    return text.c_str();
}

// Lays the user values of apply_data over those of target: {a:1, b:2} with {b:3, c:4} becomes
// {a:1, b:3, c:4}. A nested object replaces the old one whole and is not merged.
void kiv_data_apply(kiv_data_t *target, kiv_data_t *apply_data)
{
    if (!target || !apply_data || target == apply_data)
        return;
    // Children are copied, so later edits of either side stay apart.
    Members &to = target->user;
    // This path can do without the check in store, since a clone consists of new containers and
    // cannot hold target.
    if (to.empty()) {
        // A new object (a source's settings being made): the members come
        // in order, each placed at the end without a search.
        for (const auto &[name, value] : apply_data->user)
            to.emplace_hint(to.end(), name, clone_value(value));
        return;
    }
    for (const auto &[name, value] : apply_data->user)
        store(target, Layer::User, name.c_str(), clone_value(value));
}

// Unlike kiv_data_clear, this removes defaults too, so a following read gets the empty result.
void kiv_data_erase(kiv_data_t *data, const char *name)
{
    for (Layer layer : { Layer::User, Layer::Default, Layer::Autoselect })
        unset(data, layer, name);
}

// Defaults and autoselect values stay, so reads fall back to the defaults.
void kiv_data_clear(kiv_data_t *data)
{
    if (data)
        data->user.clear();
}

/* --- setters --------------------------------------------------------- */

#define KIV_DATA_SETTERS(prefix, layer)                                                            \
    void prefix##string(kiv_data_t *data, const char *name, const char *val)                       \
    {                                                                                              \
        store(data, layer, name, json(val ? val : ""));                                            \
    }                                                                                              \
    void prefix##int(kiv_data_t * data, const char *name, long long val)                           \
    {                                                                                              \
        store(data, layer, name, json(int64_t(val)));                                              \
    }                                                                                              \
    void prefix##double(kiv_data_t * data, const char *name, double val)                           \
    {                                                                                              \
        store(data, layer, name, json(val));                                                       \
    }                                                                                              \
    void prefix##bool(kiv_data_t * data, const char *name, bool val)                               \
    {                                                                                              \
        store(data, layer, name, json(val));                                                       \
    }                                                                                              \
    void prefix##obj(kiv_data_t *data, const char *name, kiv_data_t *obj)                          \
    {                                                                                              \
        store(data, layer, name, object_value(obj));                                               \
    }                                                                                              \
    void prefix##array(kiv_data_t *data, const char *name, kiv_data_array_t *array)                \
    {                                                                                              \
        store(data, layer, name, array_value(array));                                              \
    }

// The same six setters for each layer, all going through store and its check. Null text is stored
// as "". The cast to int64_t keeps the number signed, as the JSON reader does for values that fit.
KIV_DATA_SETTERS(kiv_data_set_, Layer::User)
KIV_DATA_SETTERS(kiv_data_set_default_, Layer::Default)
KIV_DATA_SETTERS(kiv_data_set_autoselect_, Layer::Autoselect)

/* --- getters --------------------------------------------------------- */

const char *kiv_data_get_string(kiv_data_t *data, const char *name)
{
    return value_string(effective(data, name));
}

long long kiv_data_get_int(kiv_data_t *data, const char *name)
{
    return value_int(effective(data, name));
}

double kiv_data_get_double(kiv_data_t *data, const char *name)
{
    return value_double(effective(data, name));
}

bool kiv_data_get_bool(kiv_data_t *data, const char *name)
{
    return value_bool(effective(data, name));
}

kiv_data_t *kiv_data_get_obj(kiv_data_t *data, const char *name)
{
    return value_object(effective(data, name));
}

kiv_data_array_t *kiv_data_get_array(kiv_data_t *data, const char *name)
{
    return value_array(effective(data, name));
}

namespace kiv {

namespace {

// How a member's name sorts against a name (as std::string orders them),
// mostly decided by the first bytes without measuring the name.
int compare_name(const std::string &member, const char *name)
{
    const size_t size = member.size();
    // Bytes compare as unsigned, as in std::string, or names with bytes from 0x80 up would sort
    // differently from the map. Reading name[i] stays inside the text, because the loop returns at
    // its terminator.
    for (size_t i = 0; i < size; ++i) {
        const auto a = static_cast<unsigned char>(member[i]);
        const auto b = static_cast<unsigned char>(name[i]);
        if (b == 0)
            return 1; // the name is a prefix of the member's
        if (a != b)
            return a < b ? -1 : 1;
    }
    // All bytes of the member matched, so a longer name sorts after it: member bit against name
    // bitrate gives -1, and the other way round gives 1.
    return name[size] ? -1 : 0;
}

// Walks members and names side by side in one pass. names must be sorted by bytes, since member
// does not go back. With members a, c, e and names b, c: a is passed, c is already past b, so b
// stays null, and then c matches. A match does not advance member, so a repeated name is found
// again.
void find_in_layer(const Members &members, const char *const *names, size_t count,
    const Value **out)
{
    std::fill(out, out + count, nullptr);
    auto member = members.begin();
    for (size_t i = 0; i < count && member != members.end(); ++i) {
        int order = 0;
        while (member != members.end() && (order = compare_name(member->first, names[i])) < 0)
            ++member;
        if (member != members.end() && order == 0)
            out[i] = &member->second;
    }
}

} // namespace

// Both outputs need room for count entries, one per name. They point into the layers, so they are
// good only while those members stay. Preferring user over default is left to the caller.
void find_members(const kiv_data &data, const char *const *names, size_t count,
    const Value **user, const Value **defaults)
{
    find_in_layer(data.user, names, count, user);
    find_in_layer(data.defaults, names, count, defaults);
}

// nullopt means no user value, whatever the default says, while a user value that is not a number
// gives 0.
std::optional<long long> user_int(kiv_data *data, const char *name)
{
    const Value *value = find(data, Layer::User, name);
    return value ? std::optional<long long>(value_int(value)) : std::nullopt;
}

std::optional<double> user_double(kiv_data *data, const char *name)
{
    const Value *value = find(data, Layer::User, name);
    return value ? std::optional<double>(value_double(value)) : std::nullopt;
}

std::optional<bool> user_bool(kiv_data *data, const char *name)
{
    const Value *value = find(data, Layer::User, name);
    return value ? std::optional<bool>(value_bool(value)) : std::nullopt;
}

} // namespace kiv

// Getters bound to one layer, without falling back to another: with default 30 and user 60,
// kiv_data_get_default_int gives 30.
#define KIV_DATA_LAYER_GETTERS(prefix, layer)                                                      \
    const char *prefix##string(kiv_data_t *data, const char *name)                                 \
    {                                                                                              \
        return value_string(find(data, layer, name));                                              \
    }                                                                                              \
    long long prefix##int(kiv_data_t * data, const char *name)                                     \
    {                                                                                              \
        return value_int(find(data, layer, name));                                                 \
    }                                                                                              \
    double prefix##double(kiv_data_t * data, const char *name)                                     \
    {                                                                                              \
        return value_double(find(data, layer, name));                                              \
    }                                                                                              \
    bool prefix##bool(kiv_data_t * data, const char *name)                                         \
    {                                                                                              \
        return value_bool(find(data, layer, name));                                                \
    }                                                                                              \
    kiv_data_t *prefix##obj(kiv_data_t *data, const char *name)                                    \
    {                                                                                              \
        return value_object(find(data, layer, name));                                              \
    }                                                                                              \
    kiv_data_array_t *prefix##array(kiv_data_t *data, const char *name)                            \
    {                                                                                              \
        return value_array(find(data, layer, name));                                               \
    }

KIV_DATA_LAYER_GETTERS(kiv_data_get_default_, Layer::Default)
KIV_DATA_LAYER_GETTERS(kiv_data_get_autoselect_, Layer::Autoselect)

/* --- layer tests ----------------------------------------------------- */

bool kiv_data_has_user_value(kiv_data_t *data, const char *name)
{
    // A stored JSON null counts as a value; null data or a null name gives false.
    return find(data, Layer::User, name) != nullptr;
}

bool kiv_data_has_default_value(kiv_data_t *data, const char *name)
{
    return find(data, Layer::Default, name) != nullptr;
}

bool kiv_data_has_autoselect_value(kiv_data_t *data, const char *name)
{
    return find(data, Layer::Autoselect, name) != nullptr;
}

void kiv_data_unset_user_value(kiv_data_t *data, const char *name)
{
    // A default of the same name shows in reads again afterwards; an absent name is ignored.
    unset(data, Layer::User, name);
}

void kiv_data_unset_default_value(kiv_data_t *data, const char *name)
{
    unset(data, Layer::Default, name);
}

void kiv_data_unset_autoselect_value(kiv_data_t *data, const char *name)
{
    // Does not change what kiv_data_get_int and its kin return, since effective does not look at
    // this layer.
    unset(data, Layer::Autoselect, name);
}
