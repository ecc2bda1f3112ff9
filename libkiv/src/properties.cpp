/* Property lists: an ordered list of typed properties owned by the caller. */
#include "kiv-properties.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// One struct serves every property type. The type field decides which of the later fields count,
// and the typed setters and readers test it through is() before they touch them.
struct kiv_property {
    // The list that holds this property, which is not owned here. For a property inside a group it
    // is the group's inner list, and it is what callbacks receive as their first argument.
    kiv_properties_t *parent = nullptr;
    std::string name, description, long_description;
    // Tells a long description that was never given, or was given as null, from one that is empty:
    // the reader returns null for the first and an empty string for the second.
    bool has_long_description = false;
    kiv_property_type type = KIV_PROPERTY_INVALID;
    bool visible = true, enabled = true;
    // Null means that a change triggers nothing. The callback runs from kiv_property_modified()
    // and, for whole trees, from kiv_properties_apply_settings().
    kiv_property_modified_t modified = nullptr;
    kiv_property_clicked_t clicked = nullptr;

    /* numbers */
    double min = 0, max = 0, step = 1;
    std::string suffix;
    kiv_number_type number_type = KIV_NUMBER_SCROLLER;
    /* text and paths */
    kiv_text_type text_type = KIV_TEXT_DEFAULT;
    bool monospace = false;
    kiv_path_type path_type = KIV_PATH_FILE;
    kiv_editable_list_type editable_type = KIV_EDITABLE_LIST_TYPE_STRINGS;
    // Shared by path and editable list properties, each with its own readers that check the type.
    std::string filter, default_path;
    /* lists */
    struct Item {
        // The label is filled for every item, but only one of text, number and real carries the
        // value, picked by the combo_format of the owning property.
        std::string name, text;
        long long number = 0;
        double real = 0;
        bool disabled = false;
    };
    kiv_combo_type combo_type = KIV_COMBO_TYPE_INVALID;
    // Set once when the list property is created. add_item() refuses any other format, so all
    // items of one property hold the same kind of value.
    kiv_combo_format combo_format = KIV_COMBO_FORMAT_INVALID;
    std::vector<Item> items;
    /* frame rates */
    std::vector<std::pair<media_frames_per_second, media_frames_per_second>> ranges;
    // Each pair is an option's name followed by its description.
    std::vector<std::pair<std::string, std::string>> options;
    /* groups */
    kiv_group_type group_type = KIV_GROUP_NONE;
    // Owned by the property once kiv_properties_add_group() succeeds, and null for other types. It
    // is a raw pointer, so whoever deletes a property must destroy this list first.
    kiv_properties_t *content = nullptr;
};

struct kiv_properties {
    // Held by pointer so that a kiv_property_t handed to a caller keeps its address when the
    // vector grows.
    std::vector<std::unique_ptr<kiv_property>> list;
    uint32_t flags = 0;
    // Belongs to the caller and is not freed with the list. When set, it replaces the object
    // passed to button callbacks.
    void *param = nullptr;
};

namespace {

// Common path of all builders. A null list, a null name or a name already used in props or in any
// group below it gives null, which the builders pass on. The search only goes downwards, so names
// in lists that enclose props are not compared.
kiv_property *add(kiv_properties_t *props, const char *name, const char *description,
                  kiv_property_type type)
{
    if (!props || !name || kiv_properties_get(props, name))
        return nullptr;
    auto property = std::make_unique<kiv_property>();
    property->parent = props;
    property->name = name;
    property->description = description ? description : "";
    property->type = type;
    // After the move the local pointer is empty, so the result has to be read back from the list.
    props->list.push_back(std::move(property));
    return props->list.back().get();
}

// Integer and float properties share these double fields. A double holds every 32-bit int exactly,
// so the integer readers can cast back without loss. The range is stored as given, with no check
// that min lies below max.
kiv_property *add_number(kiv_properties_t *props, const char *name, const char *description,
                         kiv_property_type type, double min, double max, double step,
                         kiv_number_type number_type)
{
    kiv_property *p = add(props, name, description, type);
    if (p) {
        p->min = min;
        p->max = max;
        p->step = step;
        p->number_type = number_type;
    }
    return p;
}

// Includes the null test, so callers may dereference p as soon as this returns true.
bool is(const kiv_property *p, kiv_property_type type)
{
    return p && p->type == type;
}

// Gives null for a null property, a wrong type or an index past the end. The pointer leads into
// the items vector, so it holds only until an item is added or the list is cleared.
const kiv_property::Item *item_at(kiv_property_t *p, size_t idx)
{
    return is(p, KIV_PROPERTY_LIST) && idx < p->items.size() ? &p->items[idx] : nullptr;
}

// Returns the index of the new item, which the item readers accept, or size_t(-1) when p is not a
// list or its format differs. Adding an integer to a string list therefore changes nothing.
size_t add_item(kiv_property_t *p, kiv_combo_format format, const char *name,
                const kiv_property::Item &item)
{
    if (!is(p, KIV_PROPERTY_LIST) || p->combo_format != format)
        return size_t(-1);
    p->items.push_back(item);
    // The name is written to the stored copy because the argument is const. A null name becomes
    // empty, as std::string cannot be built from null.
    p->items.back().name = name ? name : "";
    return p->items.size() - 1;
}

// Walks the tree depth first: a group's own callback runs before those of the properties inside
// it. The callbacks' return values are ignored here.
void apply_settings(kiv_properties_t *props, kiv_data_t *settings)
{
    for (auto &property : props->list) {
        if (property->modified)
            property->modified(props, property.get(), settings);
        if (property->content)
            apply_settings(property->content, settings);
    }
}

} // namespace

/* --- lists ------------------------------------------------------------------ */

kiv_properties_t *kiv_properties_create(void)
{
    return new kiv_properties;
}

// Frees the whole tree, including inner lists and every property in them, so handles and strings
// taken from it end here. Null is accepted, which also ends the recursion at properties without
// content.
void kiv_properties_destroy(kiv_properties_t *props)
{
    if (!props)
        return;
    // Inner lists go first, since deleting props destroys the properties and with them the only
    // pointers to their content.
    for (auto &property : props->list)
        kiv_properties_destroy(property->content);
    delete props;
}

void kiv_properties_set_flags(kiv_properties_t *props, uint32_t flags)
{
    if (props)
        props->flags = flags;
}

uint32_t kiv_properties_get_flags(kiv_properties_t *props)
{
    return props ? props->flags : 0;
}

void kiv_properties_set_param(kiv_properties_t *props, void *param)
{
    if (props)
        props->param = param;
}

void *kiv_properties_get_param(kiv_properties_t *props)
{
    return props ? props->param : nullptr;
}

// Start of a walk that kiv_property_next() continues. An empty or null list gives null.
kiv_property_t *kiv_properties_first(kiv_properties_t *props)
{
    return props && !props->list.empty() ? props->list.front().get() : nullptr;
}

// Moves *p to the next property of the same list and does not enter groups. At the end it sets *p
// to null and returns false. Each step searches from the front, so a full walk takes quadratic
// time in the length of the list.
bool kiv_property_next(kiv_property_t **p)
{
    if (!p || !*p)
        return false;
    auto &list = (*p)->parent->list;
    // The last entry is left out because it has no successor. With three properties and *p at the
    // third, the loop tests indexes 0 and 1, finds nothing and falls through to the null result.
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        if (list[i].get() == *p) {
            *p = list[i + 1].get();
            return true;
        }
    }
    *p = nullptr;
    return false;
}

// Depth-first search for the first match: each property is compared before its group content, and
// that content before the next sibling. Properties without content pass null down, which the guard
// turns into no match.
kiv_property_t *kiv_properties_get(kiv_properties_t *props, const char *name)
{
    if (!props || !name)
        return nullptr;
    for (auto &property : props->list) {
        if (property->name == name)
            return property.get();
        if (kiv_property_t *inner = kiv_properties_get(property->content, name))
            return inner;
    }
    return nullptr;
}

// Removes the first match in this list together with its content. Groups passed on the way are
// searched too, and a removal inside one ends only the inner call, so the outer walk goes on to
// later siblings.
void kiv_properties_remove_by_name(kiv_properties_t *props, const char *name)
{
    if (!props || !name)
        return;
    auto &list = props->list;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->name == name) {
            // Must come before the erase, which frees the property that holds the content pointer.
            kiv_properties_destroy((*it)->content);
            list.erase(it);
            // The erase has invalidated the iterator, so the loop cannot go on.
            return;
        }
        kiv_properties_remove_by_name((*it)->content, name);
    }
}

void kiv_properties_apply_settings(kiv_properties_t *props, kiv_data_t *settings)
{
    if (props)
        apply_settings(props, settings);
}

/* --- builders --------------------------------------------------------------- */

kiv_property_t *kiv_properties_add_bool(kiv_properties_t *props, const char *name,
                                        const char *description)
{
    return add(props, name, description, KIV_PROPERTY_BOOL);
}

// The bounds are widened to double for the shared number fields and cast back by the
// kiv_property_int readers.
kiv_property_t *kiv_properties_add_int(kiv_properties_t *props, const char *name,
                                       const char *description, int min, int max, int step)
{
    return add_number(props, name, description, KIV_PROPERTY_INT, min, max, step,
                      KIV_NUMBER_SCROLLER);
}

kiv_property_t *kiv_properties_add_int_slider(kiv_properties_t *props, const char *name,
                                              const char *description, int min, int max, int step)
{
    return add_number(props, name, description, KIV_PROPERTY_INT, min, max, step,
                      KIV_NUMBER_SLIDER);
}

kiv_property_t *kiv_properties_add_float(kiv_properties_t *props, const char *name,
                                         const char *description, double min, double max,
                                         double step)
{
    return add_number(props, name, description, KIV_PROPERTY_FLOAT, min, max, step,
                      KIV_NUMBER_SCROLLER);
}

kiv_property_t *kiv_properties_add_float_slider(kiv_properties_t *props, const char *name,
                                                const char *description, double min, double max,
                                                double step)
{
    return add_number(props, name, description, KIV_PROPERTY_FLOAT, min, max, step,
                      KIV_NUMBER_SLIDER);
}

kiv_property_t *kiv_properties_add_text(kiv_properties_t *props, const char *name,
                                        const char *description, enum kiv_text_type type)
{
    kiv_property *p = add(props, name, description, KIV_PROPERTY_TEXT);
    if (p)
        p->text_type = type;
    return p;
}

// A null filter or default path is stored as empty, so on a path property the matching readers
// return an empty string and not null.
kiv_property_t *kiv_properties_add_path(kiv_properties_t *props, const char *name,
                                        const char *description, enum kiv_path_type type,
                                        const char *filter, const char *default_path)
{
    kiv_property *p = add(props, name, description, KIV_PROPERTY_PATH);
    if (p) {
        p->path_type = type;
        p->filter = filter ? filter : "";
        p->default_path = default_path ? default_path : "";
    }
    return p;
}

// The format chosen here decides which of the three add functions will work on the list later.
kiv_property_t *kiv_properties_add_list(kiv_properties_t *props, const char *name,
                                        const char *description, enum kiv_combo_type type,
                                        enum kiv_combo_format format)
{
    kiv_property *p = add(props, name, description, KIV_PROPERTY_LIST);
    if (p) {
        p->combo_type = type;
        p->combo_format = format;
    }
    return p;
}

kiv_property_t *kiv_properties_add_color(kiv_properties_t *props, const char *name,
                                         const char *description)
{
    return add(props, name, description, KIV_PROPERTY_COLOR);
}

// The button's text is stored as the description, so kiv_property_description() returns it and
// kiv_property_set_description() changes it.
kiv_property_t *kiv_properties_add_button(kiv_properties_t *props, const char *name,
                                          const char *text, kiv_property_clicked_t callback)
{
    kiv_property *p = add(props, name, text, KIV_PROPERTY_BUTTON);
    if (p)
        p->clicked = callback;
    return p;
}

kiv_property_t *kiv_properties_add_font(kiv_properties_t *props, const char *name,
                                        const char *description)
{
    return add(props, name, description, KIV_PROPERTY_FONT);
}

kiv_property_t *kiv_properties_add_editable_list(kiv_properties_t *props, const char *name,
                                                 const char *description,
                                                 enum kiv_editable_list_type type,
                                                 const char *filter, const char *default_path)
{
    kiv_property *p = add(props, name, description, KIV_PROPERTY_EDITABLE_LIST);
    if (p) {
        p->editable_type = type;
        p->filter = filter ? filter : "";
        p->default_path = default_path ? default_path : "";
    }
    return p;
}

kiv_property_t *kiv_properties_add_frame_rate(kiv_properties_t *props, const char *name,
                                              const char *description)
{
    return add(props, name, description, KIV_PROPERTY_FRAME_RATE);
}

// Ownership of content passes to the new property only on success. When this returns null, for
// example because the name is taken, the caller still has to destroy content.
kiv_property_t *kiv_properties_add_group(kiv_properties_t *props, const char *name,
                                         const char *description, enum kiv_group_type type,
                                         kiv_properties_t *content)
{
    // A list that contained itself would send the recursive search, settings and destroy functions
    // round without end.
    if (!content || content == props)
        return nullptr;
    kiv_property *p = add(props, name, description, KIV_PROPERTY_GROUP);
    if (p) {
        p->group_type = type;
        p->content = content;
    }
    return p;
}

void kiv_property_set_modified_callback(kiv_property_t *p, kiv_property_modified_t modified)
{
    if (p)
        p->modified = modified;
}

void kiv_property_set_visible(kiv_property_t *p, bool visible)
{
    if (p)
        p->visible = visible;
}

void kiv_property_set_enabled(kiv_property_t *p, bool enabled)
{
    if (p)
        p->enabled = enabled;
}

void kiv_property_set_description(kiv_property_t *p, const char *description)
{
    if (p)
        p->description = description ? description : "";
}

// Null withdraws the text, after which the reader returns null again. An empty string counts as a
// description that is set.
void kiv_property_set_long_description(kiv_property_t *p, const char *long_description)
{
    if (!p)
        return;
    p->has_long_description = long_description != nullptr;
    p->long_description = long_description ? long_description : "";
}

// Ignored unless p is an integer property. The float setter writes the same field under its own
// type check.
void kiv_property_int_set_suffix(kiv_property_t *p, const char *suffix)
{
    if (is(p, KIV_PROPERTY_INT))
        p->suffix = suffix ? suffix : "";
}

void kiv_property_float_set_suffix(kiv_property_t *p, const char *suffix)
{
    if (is(p, KIV_PROPERTY_FLOAT))
        p->suffix = suffix ? suffix : "";
}

void kiv_property_text_set_monospace(kiv_property_t *p, bool monospace)
{
    if (is(p, KIV_PROPERTY_TEXT))
        p->monospace = monospace;
}

// The three add functions each fill the one value field that matches their format and leave the
// type and format checks to add_item().
size_t kiv_property_list_add_string(kiv_property_t *p, const char *name, const char *value)
{
    kiv_property::Item item;
    item.text = value ? value : "";
    return add_item(p, KIV_COMBO_FORMAT_STRING, name, item);
}

size_t kiv_property_list_add_int(kiv_property_t *p, const char *name, long long value)
{
    kiv_property::Item item;
    item.number = value;
    return add_item(p, KIV_COMBO_FORMAT_INT, name, item);
}

size_t kiv_property_list_add_float(kiv_property_t *p, const char *name, double value)
{
    kiv_property::Item item;
    item.real = value;
    return add_item(p, KIV_COMBO_FORMAT_FLOAT, name, item);
}

// The combo type and format stay, so the list can be refilled with values of the same kind, and
// indexes start again at 0.
void kiv_property_list_clear(kiv_property_t *p)
{
    if (is(p, KIV_PROPERTY_LIST))
        p->items.clear();
}

// An index past the end is ignored.
void kiv_property_list_item_disable(kiv_property_t *p, size_t idx, bool disabled)
{
    if (is(p, KIV_PROPERTY_LIST) && idx < p->items.size())
        p->items[idx].disabled = disabled;
}

void kiv_property_frame_rate_option_add(kiv_property_t *p, const char *name,
                                        const char *description)
{
    if (is(p, KIV_PROPERTY_FRAME_RATE))
        p->options.emplace_back(name ? name : "", description ? description : "");
}

void kiv_property_frame_rate_fps_range_add(kiv_property_t *p, struct media_frames_per_second min,
                                           struct media_frames_per_second max)
{
    if (is(p, KIV_PROPERTY_FRAME_RATE))
        p->ranges.emplace_back(min, max);
}

/* --- reading ------------------------------------------------------------------ */

const char *kiv_property_name(kiv_property_t *p)
{
    // The readers return pointers into the property's own strings. They stay valid until that
    // string is changed or the property is removed or destroyed, so copy what must last longer.
    return p ? p->name.c_str() : nullptr;
}

const char *kiv_property_description(kiv_property_t *p)
{
    return p ? p->description.c_str() : nullptr;
}

const char *kiv_property_long_description(kiv_property_t *p)
{
    return p && p->has_long_description ? p->long_description.c_str() : nullptr;
}

enum kiv_property_type kiv_property_get_type(kiv_property_t *p)
{
    return p ? p->type : KIV_PROPERTY_INVALID;
}

bool kiv_property_visible(kiv_property_t *p)
{
    return p && p->visible;
}

bool kiv_property_enabled(kiv_property_t *p)
{
    return p && p->enabled;
}

// Passes on the callback's result. False also stands for a null property or one without a
// callback.
bool kiv_property_modified(kiv_property_t *p, kiv_data_t *settings)
{
    return p && p->modified && p->modified(p->parent, p, settings);
}

// Works only on a button with a callback; otherwise the result is false.
bool kiv_property_button_clicked(kiv_property_t *p, void *obj)
{
    if (!is(p, KIV_PROPERTY_BUTTON) || !p->clicked)
        return false;
    // The param of the list that directly holds the button wins over obj. For a button in a group
    // that is the inner list's param, not that of the outer one.
    void *data = p->parent->param ? p->parent->param : obj;
    return p->clicked(p->parent, p, data);
}

int kiv_property_int_min(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_INT) ? int(p->min) : 0;
}

int kiv_property_int_max(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_INT) ? int(p->max) : 0;
}

int kiv_property_int_step(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_INT) ? int(p->step) : 0;
}

// Null means that p is not an integer property, while an integer property without a suffix gives
// an empty string.
const char *kiv_property_int_suffix(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_INT) ? p->suffix.c_str() : nullptr;
}

enum kiv_number_type kiv_property_int_type(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_INT) ? p->number_type : KIV_NUMBER_SCROLLER;
}

double kiv_property_float_min(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_FLOAT) ? p->min : 0.0;
}

double kiv_property_float_max(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_FLOAT) ? p->max : 0.0;
}

double kiv_property_float_step(kiv_property_t *p)
{
    // Zero is the answer for a wrong type, not the field's default of 1.
    return is(p, KIV_PROPERTY_FLOAT) ? p->step : 0.0;
}

const char *kiv_property_float_suffix(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_FLOAT) ? p->suffix.c_str() : nullptr;
}

enum kiv_number_type kiv_property_float_type(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_FLOAT) ? p->number_type : KIV_NUMBER_SCROLLER;
}

enum kiv_text_type kiv_property_text_type(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_TEXT) ? p->text_type : KIV_TEXT_DEFAULT;
}

bool kiv_property_text_monospace(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_TEXT) && p->monospace;
}

enum kiv_path_type kiv_property_path_type(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_PATH) ? p->path_type : KIV_PATH_FILE;
}

const char *kiv_property_path_filter(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_PATH) ? p->filter.c_str() : nullptr;
}

const char *kiv_property_path_default_path(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_PATH) ? p->default_path.c_str() : nullptr;
}

enum kiv_combo_type kiv_property_list_type(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_LIST) ? p->combo_type : KIV_COMBO_TYPE_INVALID;
}

enum kiv_combo_format kiv_property_list_format(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_LIST) ? p->combo_format : KIV_COMBO_FORMAT_INVALID;
}

// Zero for null or a wrong type, so a loop over the count simply does nothing.
size_t kiv_property_list_item_count(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_LIST) ? p->items.size() : 0;
}

const char *kiv_property_list_item_name(kiv_property_t *p, size_t idx)
{
    const auto *item = item_at(p, idx);
    return item ? item->name.c_str() : nullptr;
}

// Besides a bad index, a list of another format also gives null, although the item and its name
// exist.
const char *kiv_property_list_item_string(kiv_property_t *p, size_t idx)
{
    const auto *item = item_at(p, idx);
    return item && p->combo_format == KIV_COMBO_FORMAT_STRING ? item->text.c_str() : nullptr;
}

// Zero can be a stored value or a failed lookup. Compare the index with the item count and check
// the list format to tell them apart.
long long kiv_property_list_item_int(kiv_property_t *p, size_t idx)
{
    const auto *item = item_at(p, idx);
    return item && p->combo_format == KIV_COMBO_FORMAT_INT ? item->number : 0;
}

double kiv_property_list_item_float(kiv_property_t *p, size_t idx)
{
    const auto *item = item_at(p, idx);
    return item && p->combo_format == KIV_COMBO_FORMAT_FLOAT ? item->real : 0.0;
}

bool kiv_property_list_item_disabled(kiv_property_t *p, size_t idx)
{
    const auto *item = item_at(p, idx);
    return item && item->disabled;
}

enum kiv_editable_list_type kiv_property_editable_list_type(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_EDITABLE_LIST) ? p->editable_type : KIV_EDITABLE_LIST_TYPE_STRINGS;
}

const char *kiv_property_editable_list_filter(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_EDITABLE_LIST) ? p->filter.c_str() : nullptr;
}

const char *kiv_property_editable_list_default_path(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_EDITABLE_LIST) ? p->default_path.c_str() : nullptr;
}

size_t kiv_property_frame_rate_fps_ranges_count(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_FRAME_RATE) ? p->ranges.size() : 0;
}

struct media_frames_per_second kiv_property_frame_rate_fps_range_min(kiv_property_t *p, size_t idx)
{
    // The count is 0 for null or a wrong type, so this one test rejects every index in those cases
    // before p is dereferenced. The option readers below rely on the same rule.
    if (idx >= kiv_property_frame_rate_fps_ranges_count(p))
        return media_frames_per_second{0, 0};
    return p->ranges[idx].first;
}

struct media_frames_per_second kiv_property_frame_rate_fps_range_max(kiv_property_t *p, size_t idx)
{
    if (idx >= kiv_property_frame_rate_fps_ranges_count(p))
        return media_frames_per_second{0, 0};
    return p->ranges[idx].second;
}

size_t kiv_property_frame_rate_options_count(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_FRAME_RATE) ? p->options.size() : 0;
}

const char *kiv_property_frame_rate_option_name(kiv_property_t *p, size_t idx)
{
    if (idx >= kiv_property_frame_rate_options_count(p))
        return nullptr;
    return p->options[idx].first.c_str();
}

const char *kiv_property_frame_rate_option_description(kiv_property_t *p, size_t idx)
{
    if (idx >= kiv_property_frame_rate_options_count(p))
        return nullptr;
    return p->options[idx].second.c_str();
}

enum kiv_group_type kiv_property_group_type(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_GROUP) ? p->group_type : KIV_GROUP_NONE;
}

// The list still belongs to the group property, so the caller may read and fill it but must not
// destroy it.
kiv_properties_t *kiv_property_group_content(kiv_property_t *p)
{
    return is(p, KIV_PROPERTY_GROUP) ? p->content : nullptr;
}
