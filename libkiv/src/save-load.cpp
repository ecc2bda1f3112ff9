/* Saving and loading sources as settings objects. Scenes keep their items
 * in "settings"/"items" (bottom first); loading creates every source before
 * filling any scene, so items can name sources defined after their scene. */
#include "kiv-source-save.h"
#include "kiv-data-internal.h"

#include "render/render-frame.h"
#include "engine-internal.h"
#include "audio/audio-internal.h"
#include "kiv-hotkey.h"

#include "kiv-scene.h"
#include "kiv-source.h"
#include "util/base.h"

#include <cstring>
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

/* The one-walk reading below finds names only when they are listed in the
 * order the members sort in. */
constexpr bool in_member_order(const char *const *names, size_t count)
{
    for (size_t i = 1; i < count; ++i)
        if (!(std::string_view(names[i - 1]) < std::string_view(names[i])))
            return false;
    return true;
}

/* Keys this module reads and writes itself, in member order; any other key
 * of a loaded object is kept with the source and written back unchanged. */
enum SourceField {
    kSourceEnabled, kSourceFilters, kSourceFlags, kSourceHotkeys, kSourceId, kSourceName,
    kSourcePrivateSettings, kSourceSettings, kSourceVersionedId, kSourceFieldCount
};
constexpr const char *kOwnKeys[kSourceFieldCount + 1] = {
    "enabled", "filters",          "flags",    "hotkeys",      "id",
    "name",    "private_settings", "settings", "versioned_id", nullptr};
static_assert(in_member_order(kOwnKeys, kSourceFieldCount));
/* Members of a scene's saved settings that only describe its items, in
 * member order. */
constexpr const char *kItemKeys[] = {"id_counter", "items", nullptr};
static_assert(in_member_order(kItemKeys, 2));

/* The user and default values of an object's named members, found in one
 * walk over its members; the names are listed in member order. */
template <size_t N> struct SavedFields {
    const kiv::Value *user[N];
    const kiv::Value *defaults[N];

    /* A missing object (an array element of another kind) has no members. */
    SavedFields(kiv_data_t *data, const char *const *names)
    {
        std::fill(std::begin(user), std::end(user), nullptr);
        std::fill(std::begin(defaults), std::end(defaults), nullptr);
        if (data)
            kiv::find_members(*data, names, N, user, defaults);
    }
    /* The user value, else the default, as the kiv_data_get_* readers take it. */
    const kiv::Value *effective(size_t field) const
    {
        return user[field] ? user[field] : defaults[field];
    }
};

struct KeptFields {
    std::mutex mutex;
    std::map<kiv_weak_source_t *, kiv_data_t *> fields; /* weak ref, +ref data */
    size_t sweep_at = 64; /* entries at which dead sources are next looked for */
};

KeptFields &kept()
{
    static KeptFields k;
    return k;
}

/* A detached copy (settings objects are shared by reference), without the
 * skipped top-level members. */
kiv_data_t *copy_data(kiv_data_t *data, const char *const *skipped = nullptr)
{
    if (!data)
        return kiv_data_create();
    if (kiv_data_t *copy = kiv::copy_user_values_except(*data, skipped))
        return copy;
    /* Too deep for JSON: shared as it is, so that saving it fails loudly
     * rather than losing the settings; the skipped members go all the same. */
    kiv_data_addref(data);
    for (; skipped && *skipped; ++skipped)
        kiv_data_erase(data, *skipped);
    return data;
}

/* Looking only when the map has doubled keeps loading many sources linear. */
void forget_dead_sources_locked()
{
    auto &fields = kept().fields;
    if (fields.size() < kept().sweep_at)
        return;
    for (auto it = fields.begin(); it != fields.end();) {
        kiv_source_t *source = kiv_weak_source_get_source(it->first);
        if (source) {
            kiv_source_release(source);
            ++it;
            continue;
        }
        kiv_weak_source_release(it->first);
        kiv_data_release(it->second);
        it = fields.erase(it);
    }
    kept().sweep_at = std::max<size_t>(64, fields.size() * 2);
}

/* For a source just made: nothing is kept for it yet, since an entry holds
 * its key's weak reference, which no new source can share. */
void keep_foreign_fields(kiv_source_t *source, kiv_data_t *data)
{
    kiv_data_t *foreign = copy_data(data, kOwnKeys);
    std::lock_guard<std::mutex> lock(kept().mutex);
    forget_dead_sources_locked();
    kept().fields.emplace(kiv_source_get_weak_source(source), foreign);
}

void write_foreign_fields(kiv_source_t *source, kiv_data_t *out)
{
    /* A live source's weak reference is the key it was kept under. */
    kiv_weak_source_t *weak = kiv_source_get_weak_source(source);
    std::lock_guard<std::mutex> lock(kept().mutex);
    auto it = kept().fields.find(weak);
    kiv_weak_source_release(weak);
    if (it == kept().fields.end())
        return;
    kiv_data_t *copy = copy_data(it->second);
    kiv_data_apply(out, copy);
    kiv_data_release(copy);
}

/* --- scene items ------------------------------------------------------------ */

void set_vec2(kiv_data_t *data, const char *name, const vec2 &value)
{
    kiv_data_t *obj = kiv_data_create();
    kiv_data_set_double(obj, "x", value.x);
    kiv_data_set_double(obj, "y", value.y);
    kiv_data_set_obj(data, name, obj);
    kiv_data_release(obj);
}

enum ItemField {
    kAlign, kBounds, kBoundsAlign, kBoundsType, kCropBottom, kCropLeft, kCropRight, kCropTop,
    kLocked, kName, kPos, kPrivateSettings, kRot, kScale, kVisible, kItemFieldCount
};
constexpr const char *kItemFields[kItemFieldCount] = {
    "align",    "bounds", "bounds_align", "bounds_type",      "crop_bottom",
    "crop_left", "crop_right", "crop_top", "locked",           "name",
    "pos",      "private_settings", "rot", "scale",            "visible"};
static_assert(in_member_order(kItemFields, kItemFieldCount));
using ItemFields = SavedFields<kItemFieldCount>;

/* A saved {x, y}: each coordinate's user value, else its default. */
vec2 saved_vec2(const kiv::Value *saved, float default_x, float default_y)
{
    vec2 value{default_x, default_y};
    const auto *obj = saved ? std::get_if<kiv::ObjectRef>(saved) : nullptr;
    if (obj) {
        static const char *const names[] = {"x", "y"};
        const SavedFields<2> xy(obj->get(), names);
        value.x = xy.user[0] ? float(kiv::value_double(xy.user[0])) : default_x;
        value.y = xy.user[1] ? float(kiv::value_double(xy.user[1])) : default_y;
    }
    return value;
}

/* Applies the saved "private_settings" over the object's own (a +ref read). */
void load_private_settings(const kiv::Value *saved, kiv_data_t *priv)
{
    kiv_data_t *saved_priv = kiv::value_object(saved);
    if (saved_priv) {
        kiv_data_apply(priv, saved_priv);
        kiv_data_release(saved_priv);
    }
    kiv_data_release(priv);
}

bool save_item(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    kiv_data_t *data = kiv_data_create();
    kiv_transform_info info;
    kiv_sceneitem_crop crop;
    kiv_sceneitem_get_info(item, &info);
    kiv_sceneitem_get_crop(item, &crop);

    kiv_data_set_string(data, "name", kiv_source_get_name(kiv_sceneitem_get_source(item)));
    kiv_data_set_int(data, "id", kiv_sceneitem_get_id(item));
    kiv_data_set_bool(data, "visible", kiv_sceneitem_visible(item));
    kiv_data_set_bool(data, "locked", kiv_sceneitem_locked(item));
    set_vec2(data, "pos", info.pos);
    kiv_data_set_double(data, "rot", info.rot);
    set_vec2(data, "scale", info.scale);
    kiv_data_set_int(data, "align", info.alignment);
    kiv_data_set_int(data, "bounds_type", info.bounds_type);
    kiv_data_set_int(data, "bounds_align", info.bounds_alignment);
    set_vec2(data, "bounds", info.bounds);
    kiv_data_set_int(data, "crop_left", crop.left);
    kiv_data_set_int(data, "crop_top", crop.top);
    kiv_data_set_int(data, "crop_right", crop.right);
    kiv_data_set_int(data, "crop_bottom", crop.bottom);
    kiv_data_t *priv = kiv_sceneitem_get_private_settings(item);
    kiv_data_t *priv_copy = copy_data(priv);
    kiv_data_set_obj(data, "private_settings", priv_copy);
    kiv_data_release(priv_copy);
    kiv_data_release(priv);

    kiv_data_array_push_back(static_cast<kiv_data_array_t *>(param), data);
    kiv_data_release(data);
    return true;
}

/* An unknown number never becomes an enum value. */
kiv_bounds_type saved_bounds_type(const ItemFields &fields)
{
    const long long type = kiv::value_int(fields.effective(kBoundsType));
    if (type >= KIV_BOUNDS_NONE && type <= KIV_BOUNDS_MAX_ONLY)
        return kiv_bounds_type(type);
    blog(LOG_WARNING, "Scene item '%s': unknown bounds type %lld, no bounds used",
         kiv::value_string(fields.effective(kName)), type);
    return KIV_BOUNDS_NONE;
}

int saved_crop(const ItemFields &fields, ItemField field)
{
    return engine::clamp_crop(kiv::value_int(fields.effective(field)));
}

void load_item(kiv_scene_t *scene, kiv_data_t *data)
{
    const ItemFields fields(data, kItemFields);
    const char *name = kiv::value_string(fields.effective(kName));
    kiv_source_t *source = kiv_get_source_by_name(name);
    if (!source) {
        blog(LOG_WARNING, "Scene '%s': item source '%s' not found",
             kiv_source_get_name(kiv_scene_get_source(scene)), name);
        return;
    }

    /* The item joins its scene with its saved state: one announcement
     * instead of one per setting. */
    kiv_scene_item saved;
    kiv_transform_info &info = saved.transform;
    info.pos = saved_vec2(fields.effective(kPos), 0.0f, 0.0f);
    info.rot = float(kiv::value_double(fields.effective(kRot)));
    info.scale = saved_vec2(fields.effective(kScale), 1.0f, 1.0f);
    info.alignment = uint32_t(fields.user[kAlign] ? kiv::value_int(fields.user[kAlign])
                                                  : KIV_ALIGN_LEFT | KIV_ALIGN_TOP);
    info.bounds_type = saved_bounds_type(fields);
    info.bounds_alignment = uint32_t(kiv::value_int(fields.effective(kBoundsAlign)));
    info.bounds = saved_vec2(fields.effective(kBounds), 0.0f, 0.0f);
    saved.crop = {saved_crop(fields, kCropLeft), saved_crop(fields, kCropTop),
                  saved_crop(fields, kCropRight), saved_crop(fields, kCropBottom)};
    saved.visible = fields.user[kVisible] ? kiv::value_bool(fields.user[kVisible]) : true;
    saved.locked = kiv::value_bool(fields.effective(kLocked));
    saved.private_settings = kiv::value_object(fields.effective(kPrivateSettings));

    engine::scene_add_like(scene, source, saved);
    kiv_data_release(saved.private_settings);
    kiv_source_release(source);
}

void load_items(kiv_source_t *source, kiv_data_t *data)
{
    kiv_scene_t *scene = engine::scene_of(source);
    if (!scene)
        return;
    kiv_data_t *settings = kiv_data_get_obj(data, "settings");
    kiv_data_array_t *items = settings ? kiv_data_get_array(settings, "items") : nullptr;
    const size_t count = kiv_data_array_count(items);
    for (size_t i = 0; i < count; ++i) {
        kiv_data_t *item = kiv_data_array_item(items, i);
        load_item(scene, item);
        kiv_data_release(item);
    }
    kiv_data_array_release(items);
    kiv_data_release(settings);
}

kiv_source_t *create_source(kiv_data_t *data, bool in_chain = false);

bool has_item_keys(kiv_data_t *settings)
{
    const SavedFields<2> fields(settings, kItemKeys);
    return fields.user[0] || fields.user[1];
}

/* The saved filter chain, in list order. */
void load_filters(kiv_source_t *source, const kiv::Value *saved)
{
    kiv_data_array_t *filters = kiv::value_array(saved);
    const size_t count = kiv_data_array_count(filters);
    for (size_t i = 0; i < count; ++i) {
        kiv_data_t *saved = kiv_data_array_item(filters, i);
        kiv_source_t *filter = create_source(saved, true);
        if (filter)
            kiv_source_filter_add(source, filter);
        kiv_source_release(filter);
        kiv_data_release(saved);
    }
    kiv_data_array_release(filters);
}

void save_filter(kiv_source_t *, kiv_source_t *filter, void *param)
{
    kiv_data_t *saved = kiv_save_source(filter);
    kiv_data_array_push_back(static_cast<kiv_data_array_t *>(param), saved);
    kiv_data_release(saved);
}

/* Creates the source of a saved object without a scene's items. A filter
 * of an unknown type (in_chain) is made private, so that it stays in its
 * chain and out of the source list. */
kiv_source_t *create_source(kiv_data_t *data, bool in_chain)
{
    using Fields = SavedFields<kSourceFieldCount>;
    const Fields fields(data, kOwnKeys);
    const char *name = kiv::value_string(fields.effective(kSourceName));
    const char *id = kiv::value_string(fields.effective(kSourceId));
    if (!*name) {
        blog(LOG_WARNING, "Source object without a name skipped");
        return nullptr;
    }
    if (!*id && fields.user[kSourceVersionedId])
        id = kiv::value_string(fields.user[kSourceVersionedId]);

    kiv_data_t *settings = kiv::value_object(fields.effective(kSourceSettings));
    /* The source copies its settings: only a scene's item members need a
     * copy of their own left out of it. */
    if (!settings || has_item_keys(settings)) {
        kiv_data_t *saved_settings = settings;
        settings = copy_data(saved_settings, kItemKeys);
        kiv_data_release(saved_settings);
    }
    kiv_data_t *hotkeys = kiv::value_object(fields.effective(kSourceHotkeys));
    kiv_source_t *source = in_chain && !kiv_source_get_display_name(id)
                               ? kiv_source_create_private(id, name, settings)
                               : kiv_source_create(id, name, settings, hotkeys);
    kiv_data_release(hotkeys);
    kiv_data_release(settings);
    if (!source)
        return nullptr;

    load_private_settings(fields.effective(kSourcePrivateSettings),
                          kiv_source_get_private_settings(source));
    if (const kiv::Value *flags = fields.user[kSourceFlags])
        kiv_source_set_flags(source, uint32_t(kiv::value_int(flags)));
    if (const kiv::Value *enabled = fields.user[kSourceEnabled])
        kiv_source_set_enabled(source, kiv::value_bool(enabled));
    audio_load_source_state(source, data);
    load_filters(source, fields.effective(kSourceFilters));
    /* Every user member found above is one of this module's own. */
    const size_t own = size_t(std::count_if(std::begin(fields.user), std::end(fields.user),
                                            [](const kiv::Value *value) { return value; }));
    /* Most sources have none: nothing is copied or kept for them. */
    if (own != data->user.size())
        keep_foreign_fields(source, data);
    return source;
}

} // namespace

namespace engine {

void clear_kept_source_fields()
{
    std::lock_guard<std::mutex> lock(kept().mutex);
    for (auto &entry : kept().fields) {
        kiv_weak_source_release(entry.first);
        kiv_data_release(entry.second);
    }
    kept().fields.clear();
}

} // namespace engine

kiv_data_t *kiv_save_source(kiv_source_t *source)
{
    if (!source)
        return nullptr;
    kiv_data_t *data = kiv_data_create();
    write_foreign_fields(source, data);

    kiv_data_t *live = kiv_source_get_settings(source);
    kiv_data_t *settings = copy_data(live);
    kiv_data_release(live);
    if (kiv_scene_t *scene = engine::scene_of(source)) {
        kiv_data_array_t *items = kiv_data_array_create();
        kiv_scene_enum_items(scene, save_item, items);
        kiv_data_set_array(settings, "items", items);
        kiv_data_set_int(settings, "id_counter", (long long)kiv_data_array_count(items));
        kiv_data_array_release(items);
    }
    kiv_data_t *live_priv = kiv_source_get_private_settings(source);
    kiv_data_t *priv = copy_data(live_priv);
    kiv_data_release(live_priv);

    kiv_data_set_string(data, "name", kiv_source_get_name(source));
    kiv_data_set_string(data, "id", kiv_source_get_id(source));
    kiv_data_set_string(data, "versioned_id", kiv_source_get_id(source));
    kiv_data_set_obj(data, "settings", settings);
    kiv_data_set_obj(data, "private_settings", priv);
    kiv_data_set_int(data, "flags", kiv_source_get_flags(source));
    kiv_data_set_bool(data, "enabled", kiv_source_enabled(source));
    kiv_data_release(settings);
    kiv_data_release(priv);

    audio_save_source_state(source, data);
    kiv_data_t *hotkeys = kiv_hotkeys_save_source(source);
    kiv_data_set_obj(data, "hotkeys", hotkeys);
    kiv_data_release(hotkeys);
    kiv_data_array_t *filters = kiv_data_array_create();
    kiv_source_enum_filters(source, save_filter, filters);
    if (kiv_data_array_count(filters) > 0)
        kiv_data_set_array(data, "filters", filters);
    kiv_data_array_release(filters);
    return data;
}

kiv_source_t *kiv_load_source(kiv_data_t *data)
{
    if (!data)
        return nullptr;
    kiv_source_t *source = create_source(data);
    if (source)
        load_items(source, data);
    return source;
}

kiv_data_array_t *kiv_save_sources_filtered(kiv_save_source_filter_cb cb, void *param)
{
    struct Walk {
        kiv_save_source_filter_cb cb;
        void *param;
        std::vector<kiv_source_t *> sources;
    } walk{cb, param, {}};
    kiv_enum_sources(
        [](void *p, kiv_source_t *source) {
            auto *w = static_cast<Walk *>(p);
            if (kiv_source_t *held = kiv_source_get_ref(source))
                w->sources.push_back(held);
            return true;
        },
        &walk);

    kiv_data_array_t *array = kiv_data_array_create();
    for (kiv_source_t *source : walk.sources) {
        if (!cb || cb(param, source)) {
            kiv_data_t *data = kiv_save_source(source);
            kiv_data_array_push_back(array, data);
            kiv_data_release(data);
        }
        kiv_source_release(source);
    }
    return array;
}

kiv_data_array_t *kiv_save_sources(void)
{
    return kiv_save_sources_filtered(nullptr, nullptr);
}

void kiv_load_sources(kiv_data_array_t *array, kiv_load_source_cb cb, void *private_data)
{
    struct Loaded {
        kiv_source_t *source;
        kiv_data_t *data;
        bool scene; /* noted while the new source is at hand */
    };
    const size_t count = kiv_data_array_count(array);
    std::vector<Loaded> loaded;
    loaded.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        kiv_data_t *data = kiv_data_array_item(array, i);
        if (kiv_source_t *source = create_source(data))
            loaded.push_back({source, data, engine::scene_of(source) != nullptr});
        else
            kiv_data_release(data);
    }
    for (const Loaded &entry : loaded)
        if (entry.scene)
            load_items(entry.source, entry.data);
    for (const Loaded &entry : loaded) {
        if (cb)
            cb(private_data, entry.source);
        kiv_source_release(entry.source);
        kiv_data_release(entry.data);
    }
}
