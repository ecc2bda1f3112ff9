/* Member items: a name within an object, for iteration and frame rates.
 * A frame rate is stored as an object {"numerator": n, "denominator": d};
 * a frame-rate option is stored as its name, a plain text member. */
#include "kiv-data-internal.h"

#include <optional>
#include <utility>

using namespace kiv;

namespace {

// Walks the member names of an object and reads or writes the value behind a name. An item holds a
// reference to its parent and a name, not a pointer to a value, so value reads look the name up
// again and see later edits. kiv_data_first or kiv_data_item_byname makes an item,
// kiv_data_item_next moves it on and kiv_data_item_release ends it. Frame rates go in through
// frames_per_second_value and come out through read_frames_per_second. The order of this list is
// the order in which item_value prefers the layers.
const Layer all_layers[] = { Layer::User, Layer::Default, Layer::Autoselect };

const Value *lookup(kiv_data_t *data, Layer layer, const std::string &name)
{
    // as_const picks the read-only overload of layer(), so looking for a name does not bring a
    // missing autoselect layer into being.
    const Members &members = std::as_const(*data).layer(layer);
    auto found = members.find(name);
    return found == members.end() ? nullptr : &found->second;
}

// The value a reader sees: user, else default, else autoselect.
const Value *item_value(kiv_data_item_t *item)
{
    if (!item)
        return nullptr;
    for (Layer layer : all_layers)
        if (const Value *value = lookup(item->parent.get(), layer, item->name))
            return value;
    return nullptr;
}

bool has_member(kiv_data_t *data, const std::string &name)
{
    for (Layer layer : all_layers)
        if (lookup(data, layer, name))
            return true;
    return false;
}

// The first member name after `after` (or the first of all) in any layer.
std::optional<std::string> next_name(kiv_data_t *data, const std::string *after)
{
    // Each layer is sorted, so its candidate is the first name past `after`, and the smallest
    // candidate wins. With user {a, d} and default {b}, the candidates after a are d and b, so b
    // is next. A name held in two layers comes up once, because upper_bound passes it in both.
    const std::string *best = nullptr;
    for (Layer layer : all_layers) {
        const Members &members = std::as_const(*data).layer(layer);
        auto it = after ? members.upper_bound(*after) : members.begin();
        if (it != members.end() && (!best || it->first < *best))
            best = &it->first;
    }
    return best ? std::optional<std::string>(*best) : std::nullopt;
}

kiv_data_item_t *make_item(kiv_data_t *data, std::string name)
{
    // The item shares the parent, which stays alive until the item is released even if the caller
    // lets go of the object first.
    return new kiv_data_item { ObjectRef::share(data), std::move(name) };
}

// Outputs that are asked for are written whatever was found. A stored option name gives 0/0 and a
// false return, so *option is what tells it from a missing member. The text points into the stored
// value and lasts only as long as that value does.
bool read_frames_per_second(const Value *value, media_frames_per_second *fps, const char **option)
{
    media_frames_per_second rate { 0, 0 };
    const char *option_name = nullptr;
    if (value) {
        if (auto *scalar = std::get_if<json>(value); scalar && scalar->is_string()) {
            option_name = scalar->get_ref<const std::string &>().c_str();
        } else if (auto *obj = std::get_if<ObjectRef>(value)) {
            const long long num = kiv_data_get_int(obj->get(), "numerator");
            const long long den = kiv_data_get_int(obj->get(), "denominator");
            // A part outside 0 to 4294967295 would wrap in the cast, so one such part leaves the
            // whole rate at 0/0.
            if (num >= 0 && den >= 0 && num <= UINT32_MAX && den <= UINT32_MAX)
                rate = { uint32_t(num), uint32_t(den) };
        }
    }
    if (fps)
        *fps = rate;
    if (option)
        *option = option_name;
    return rate.numerator && rate.denominator;
}

Value frames_per_second_value(media_frames_per_second fps, const char *option)
{
    if (option)
        return json(option);
    auto rate = ObjectRef::adopt(kiv_data_create());
    kiv_data_set_int(rate.get(), "numerator", fps.numerator);
    kiv_data_set_int(rate.get(), "denominator", fps.denominator);
    return rate;
}

} // namespace

kiv_data_item_t *kiv_data_first(kiv_data_t *data)
{
    if (!data)
        return nullptr;
    auto name = next_name(data, nullptr);
    return name ? make_item(data, std::move(*name)) : nullptr;
}

kiv_data_item_t *kiv_data_item_byname(kiv_data_t *data, const char *name)
{
    if (!data || !name || !has_member(data, name))
        return nullptr;
    return make_item(data, name);
}

// Moves the same item on instead of making a new one. At the end the item is released and *item is
// null, so a loop that runs out has nothing to clean up, while one that stops early must release
// it.
bool kiv_data_item_next(kiv_data_item_t **item)
{
    if (!item || !*item)
        return false;
    auto name = next_name((*item)->parent.get(), &(*item)->name);
    if (!name) {
        kiv_data_item_release(item);
        return false;
    }
    (*item)->name = std::move(*name);
    return true;
}

void kiv_data_item_release(kiv_data_item_t **item)
{
    if (!item)
        return;
    delete *item;
    *item = nullptr;
}

// The text belongs to the item, so moving to the next name or releasing the item ends its life.
const char *kiv_data_item_get_name(kiv_data_item_t *item)
{
    return item ? item->name.c_str() : nullptr;
}

enum kiv_data_type kiv_data_item_gettype(kiv_data_item_t *item)
{
    const Value *value = item_value(item);
    return value ? value_type(*value) : KIV_DATA_NULL;
}

enum kiv_data_number_type kiv_data_item_numtype(kiv_data_item_t *item)
{
    const Value *value = item_value(item);
    const json *scalar = value ? std::get_if<json>(value) : nullptr;
    if (!scalar || !scalar->is_number())
        return KIV_DATA_NUM_INVALID;
    return scalar->is_number_float() ? KIV_DATA_NUM_DOUBLE : KIV_DATA_NUM_INT;
}

bool kiv_data_item_has_user_value(kiv_data_item_t *item)
{
    return item && lookup(item->parent.get(), Layer::User, item->name);
}

// A null item passes nulls on, which the kiv_data_get_ functions turn into "", 0, false or a null
// pointer.
#define KIV_DATA_ITEM_GETTER(type, suffix)                                                         \
    type kiv_data_item_get_##suffix(kiv_data_item_t *item)                                         \
    {                                                                                              \
        return item ? kiv_data_get_##suffix(item->parent.get(), item->name.c_str())                \
                    : kiv_data_get_##suffix(nullptr, nullptr);                                     \
    }

KIV_DATA_ITEM_GETTER(const char *, string)
KIV_DATA_ITEM_GETTER(long long, int)
KIV_DATA_ITEM_GETTER(double, double)
KIV_DATA_ITEM_GETTER(bool, bool)
KIV_DATA_ITEM_GETTER(kiv_data_t *, obj)
KIV_DATA_ITEM_GETTER(kiv_data_array_t *, array)

bool kiv_data_item_get_frames_per_second(
    kiv_data_item_t *item, media_frames_per_second *fps, const char **option)
{
    const Value *value = nullptr;
    if (item) {
        value = lookup(item->parent.get(), Layer::User, item->name);
        if (!value)
            value = lookup(item->parent.get(), Layer::Default, item->name);
    }
    return read_frames_per_second(value, fps, option);
}

bool kiv_data_item_get_autoselect_frames_per_second(
    kiv_data_item_t *item, media_frames_per_second *fps, const char **option)
{
    const Value *value = item ? lookup(item->parent.get(), Layer::Autoselect, item->name) : nullptr;
    return read_frames_per_second(value, fps, option);
}

void kiv_data_item_set_frames_per_second(
    kiv_data_item_t **item, media_frames_per_second fps, const char *option)
{
    if (item && *item)
        kiv_data_set_frames_per_second((*item)->parent.get(), (*item)->name.c_str(), fps, option);
}

void kiv_data_set_frames_per_second(
    kiv_data_t *data, const char *name, media_frames_per_second fps, const char *option)
{
    // The value is made new here and cannot contain data, so the check that store makes for loops
    // is not needed.
    if (data && name)
        data->user.insert_or_assign(name, frames_per_second_value(fps, option));
}

void kiv_data_set_autoselect_frames_per_second(
    kiv_data_t *data, const char *name, media_frames_per_second fps, const char *option)
{
    if (data && name)
        data->layer(Layer::Autoselect).insert_or_assign(name, frames_per_second_value(fps, option));
}

bool kiv_data_get_frames_per_second(
    kiv_data_t *data, const char *name, media_frames_per_second *fps, const char **option)
{
    kiv_data_item_t *item = data && name ? kiv_data_item_byname(data, name) : nullptr;
    // Without a stored member the outputs still read 0/0 and NULL.
    const bool stored = kiv_data_item_get_frames_per_second(item, fps, option);
    // Releasing the item leaves *option valid, since it points into the member held by data, not
    // into the item.
    kiv_data_item_release(&item);
    return stored;
}
