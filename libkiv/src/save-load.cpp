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
#include <vector>

namespace {

/* Keys this module reads and writes itself; any other key of a loaded
 * object is kept with the source and written back unchanged. */
const char *const kOwnKeys[] = {"name",    "id",      "versioned_id",     "settings",
                                "flags",   "enabled", "private_settings", "filters",
                                "hotkeys", nullptr};
/* Members of a scene's saved settings that only describe its items. */
const char *const kItemKeys[] = {"items", "id_counter", nullptr};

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

bool has_any_member(kiv_data_t *data, const char *const *names)
{
    for (; *names; ++names)
        if (kiv_data_has_user_value(data, *names))
            return true;
    return false;
}

bool has_foreign_fields(const kiv_data_t *data)
{
    return std::any_of(data->user.begin(), data->user.end(), [](const auto &member) {
        return !kiv::is_skipped(member.first, kOwnKeys);
    });
}

void keep_foreign_fields(kiv_source_t *source, kiv_data_t *data)
{
    /* Most sources have none: nothing is copied or kept for them. */
    const bool none = !has_foreign_fields(data);
    kiv_data_t *foreign = none ? nullptr : copy_data(data, kOwnKeys);
    std::lock_guard<std::mutex> lock(kept().mutex);
    forget_dead_sources_locked();
    kiv_weak_source_t *weak = kiv_source_get_weak_source(source);
    auto it = kept().fields.find(weak);
    if (it != kept().fields.end()) {
        kiv_data_release(it->second);
        kiv_weak_source_release(it->first);
        kept().fields.erase(it);
    }
    if (none) {
        kiv_weak_source_release(weak);
    } else {
        kept().fields.emplace(weak, foreign);
    }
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

vec2 get_vec2(kiv_data_t *data, const char *name, float default_x, float default_y)
{
    vec2 value{default_x, default_y};
    kiv_data_t *obj = kiv_data_get_obj(data, name);
    if (obj) {
        value.x = float(kiv::user_double(obj, "x").value_or(default_x));
        value.y = float(kiv::user_double(obj, "y").value_or(default_y));
        kiv_data_release(obj);
    }
    return value;
}

/* Applies the saved "private_settings" over the object's own (a +ref read). */
void load_private_settings(kiv_data_t *data, kiv_data_t *priv)
{
    kiv_data_t *saved_priv = kiv_data_get_obj(data, "private_settings");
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
kiv_bounds_type saved_bounds_type(kiv_data_t *data)
{
    const long long type = kiv_data_get_int(data, "bounds_type");
    if (type >= KIV_BOUNDS_NONE && type <= KIV_BOUNDS_MAX_ONLY)
        return kiv_bounds_type(type);
    blog(LOG_WARNING, "Scene item '%s': unknown bounds type %lld, no bounds used",
         kiv_data_get_string(data, "name"), type);
    return KIV_BOUNDS_NONE;
}

int saved_crop(kiv_data_t *data, const char *name)
{
    return engine::clamp_crop(kiv_data_get_int(data, name));
}

void load_item(kiv_scene_t *scene, kiv_data_t *data)
{
    const char *name = kiv_data_get_string(data, "name");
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
    info.pos = get_vec2(data, "pos", 0.0f, 0.0f);
    info.rot = float(kiv_data_get_double(data, "rot"));
    info.scale = get_vec2(data, "scale", 1.0f, 1.0f);
    info.alignment =
        uint32_t(kiv::user_int(data, "align").value_or(KIV_ALIGN_LEFT | KIV_ALIGN_TOP));
    info.bounds_type = saved_bounds_type(data);
    info.bounds_alignment = uint32_t(kiv_data_get_int(data, "bounds_align"));
    info.bounds = get_vec2(data, "bounds", 0.0f, 0.0f);
    saved.crop = {saved_crop(data, "crop_left"), saved_crop(data, "crop_top"),
                  saved_crop(data, "crop_right"), saved_crop(data, "crop_bottom")};
    saved.visible = kiv::user_bool(data, "visible").value_or(true);
    saved.locked = kiv_data_get_bool(data, "locked");
    saved.private_settings = kiv_data_get_obj(data, "private_settings");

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

/* The saved filter chain, in list order. */
void load_filters(kiv_source_t *source, kiv_data_t *data)
{
    kiv_data_array_t *filters = kiv_data_get_array(data, "filters");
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
    const char *name = kiv_data_get_string(data, "name");
    const char *id = kiv_data_get_string(data, "id");
    if (!name || !*name) {
        blog(LOG_WARNING, "Source object without a name skipped");
        return nullptr;
    }
    if ((!id || !*id) && kiv_data_has_user_value(data, "versioned_id"))
        id = kiv_data_get_string(data, "versioned_id");

    kiv_data_t *settings = kiv_data_get_obj(data, "settings");
    /* The source copies its settings: only a scene's item members need a
     * copy of their own left out of it. */
    if (!settings || has_any_member(settings, kItemKeys)) {
        kiv_data_t *saved_settings = settings;
        settings = copy_data(saved_settings, kItemKeys);
        kiv_data_release(saved_settings);
    }
    kiv_data_t *hotkeys = kiv_data_get_obj(data, "hotkeys");
    kiv_source_t *source = in_chain && !kiv_source_get_display_name(id)
                               ? kiv_source_create_private(id, name, settings)
                               : kiv_source_create(id, name, settings, hotkeys);
    kiv_data_release(hotkeys);
    kiv_data_release(settings);
    if (!source)
        return nullptr;

    load_private_settings(data, kiv_source_get_private_settings(source));
    if (std::optional<long long> flags = kiv::user_int(data, "flags"))
        kiv_source_set_flags(source, uint32_t(*flags));
    if (std::optional<bool> enabled = kiv::user_bool(data, "enabled"))
        kiv_source_set_enabled(source, *enabled);
    audio_load_source_state(source, data);
    load_filters(source, data);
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
    const size_t count = kiv_data_array_count(array);
    std::vector<std::pair<kiv_source_t *, kiv_data_t *>> loaded;
    for (size_t i = 0; i < count; ++i) {
        kiv_data_t *data = kiv_data_array_item(array, i);
        if (kiv_source_t *source = create_source(data))
            loaded.emplace_back(source, data);
        else
            kiv_data_release(data);
    }
    for (auto &entry : loaded)
        load_items(entry.first, entry.second);
    for (auto &entry : loaded) {
        if (cb)
            cb(private_data, entry.first);
        kiv_source_release(entry.first);
        kiv_data_release(entry.second);
    }
}
