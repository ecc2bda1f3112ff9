/* The registry of source types and the built-in types. The built-in inputs,
 * filters and transitions are registered with their kind, flags, icon and
 * name; modules that give them behaviour replace their records here. */
#include "engine-internal.h"
#include "engine-texts.h"
#include "sources/builtin-sources.h"

#include "util/base.h"

#include <cstring>
#include <deque>

namespace {

// The mutex guards all the other members. Both containers are deques because push_back leaves
// existing elements where they are: last_found points into types, and each record's id points into
// a string in ids. A vector would move them as it grows and leave those pointers dangling.
struct SourceTypeRegistry {
    std::mutex mutex;
    std::deque<kiv_source_info> types; /* registration order; stable addresses */
    std::deque<std::string> ids;       /* owned copies of the ids */
    /* Sources are mostly made many of one type in a row (a collection's). */
    const kiv_source_info *last_found = nullptr;
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
SourceTypeRegistry &type_registry()
{
    static SourceTypeRegistry r;
    return r;
}

// The caller must hold the registry mutex, even for a plain lookup, because a hit also writes
// last_found. The pointer returned leads into the registry, so copy what is needed before
// unlocking.
const kiv_source_info *find_locked(const char *id)
{
    if (!id)
        return nullptr;
    SourceTypeRegistry &registry = type_registry();
    // The cached record is compared by text, so a lookup for another id just falls through to the
    // scan. A miss leaves last_found as it was.
    if (registry.last_found && std::strcmp(registry.last_found->id, id) == 0)
        return registry.last_found;
    for (const kiv_source_info &info : registry.types)
        if (std::strcmp(info.id, id) == 0)
            return registry.last_found = &info;
    return nullptr;
}

// Here idx counts only the types of the wanted kind, in registration order. With just the built-in
// types registered, filter index 1 passes over the scenes and inputs, drops to 0 at
// "noise_suppress_filter" and matches "scroll_filter". Past the last one it returns false and
// leaves *id untouched.
bool enum_kind(size_t idx, const char **id, kiv_source_type kind)
{
    std::lock_guard<std::mutex> lock(type_registry().mutex);
    for (const kiv_source_info &info : type_registry().types) {
        if (info.type != kind)
            continue;
        if (idx-- == 0) {
            // A null id merely asks whether the index exists. The string handed out belongs to the
            // registry and lasts until clear_source_types().
            if (id)
                *id = info.id;
            return true;
        }
    }
    return false;
}

/* --- built-in types ---------------------------------------------------- */

/* A built-in type's data is the key of its name among the engine's texts, so
 * the name follows the locale the engine was started with. */
const char *type_name(void *type_data)
{
    const char *key = static_cast<const char *>(type_data);
    const char *name = engine::engine_text(key);
    // Without a text for the key, the key itself is shown, so a built-in type still has a readable
    // name.
    return name ? name : key;
}

/* The property lists of the built-in types come with their behaviour; a
 * type counts as configurable as soon as it has this callback. */
kiv_properties_t *no_properties(void *)
{
    // What matters is that the callback is set: kiv_is_source_configurable() tests the pointer and
    // never calls it.
    return nullptr;
}

void *scene_create(kiv_data_t *settings, kiv_source_t *source)
{
    return engine::scene_type_create(settings, source, false);
}

void *group_create(kiv_data_t *settings, kiv_source_t *source)
{
    return engine::scene_type_create(settings, source, true);
}

// Only the pointers are kept, so id and name_key must outlive the record; the callers pass
// literals. Fields not set here stay zero, including free_type_data, since a literal must not be
// freed.
kiv_source_info builtin(const char *id, kiv_source_type kind, uint32_t flags,
                        kiv_icon_type icon, const char *name_key, bool configurable)
{
    kiv_source_info info{};
    info.id = id;
    info.type = kind;
    info.output_flags = flags;
    info.icon_type = icon;
    info.get_name = type_name;
    // The cast is needed because type_data is a plain void pointer. The text must still not be
    // written to; type_name() turns it back into a const string.
    info.type_data = const_cast<char *>(name_key);
    info.get_properties = configurable ? no_properties : nullptr;
    return info;
}

// Scenes and groups share everything but the create callback, which passes on whether a group is
// wanted. They get no get_properties, so they do not count as configurable.
kiv_source_info scene_type(const char *id, const char *name_key, bool group)
{
    kiv_source_info info =
        builtin(id, KIV_SOURCE_TYPE_SCENE, KIV_SOURCE_VIDEO, KIV_ICON_TYPE_UNKNOWN, name_key,
                false);
    info.create = group ? group_create : scene_create;
    info.destroy = engine::scene_type_destroy;
    info.get_width = engine::scene_type_width;
    info.get_height = engine::scene_type_height;
    return info;
}

} // namespace

namespace engine {

// Copies the record out under the lock, so the caller can go on using it after the mutex is free.
// The copied id still points at the registry's own string. A null out only tests whether the type
// exists.
bool find_source_type(const char *id, kiv_source_info *out)
{
    std::lock_guard<std::mutex> lock(type_registry().mutex);
    const kiv_source_info *info = find_locked(id);
    if (info && out)
        *out = *info;
    return info != nullptr;
}

// The engine must already count as initialized, because kiv_register_source() turns down every
// type otherwise. Its result is ignored here: an id that is already taken keeps its earlier
// record.
void register_builtin_source_types()
{
    const uint32_t video = KIV_SOURCE_VIDEO;
    const uint32_t audio = KIV_SOURCE_AUDIO;
    const uint32_t async_av = KIV_SOURCE_ASYNC_VIDEO | KIV_SOURCE_AUDIO;
    const kiv_source_type input = KIV_SOURCE_TYPE_INPUT;
    const kiv_source_type filter = KIV_SOURCE_TYPE_FILTER;
    const kiv_source_type transition = KIV_SOURCE_TYPE_TRANSITION;

    // The order of this table is the order in which the kiv_enum functions report the types.
    const kiv_source_info types[] = {
        scene_type("scene", "Scene", false),
        scene_type("group", "Group", true),
        builtin("av_capture_input", input, async_av, KIV_ICON_TYPE_CAMERA,
                "VideoCaptureDevice", true),
        /* The camera type of another platform: known for old collections. */
        builtin("dshow_input", input, async_av | KIV_SOURCE_CAP_DISABLED, KIV_ICON_TYPE_CAMERA,
                "VideoCaptureDevice", true),
        builtin("display_capture", input, video, KIV_ICON_TYPE_DESKTOP_CAPTURE,
                "DisplayCapture", true),
        builtin("window_capture", input, video, KIV_ICON_TYPE_WINDOW_CAPTURE, "WindowCapture",
                true),
        builtin("ffmpeg_source", input, async_av, KIV_ICON_TYPE_MEDIA, "MediaSource", true),
        builtin("image_source", input, video, KIV_ICON_TYPE_IMAGE, "Image", true),
        builtin("color_source", input, video, KIV_ICON_TYPE_COLOR, "ColorSource", true),
        builtin("text_ft2_source", input, video | KIV_SOURCE_DEPRECATED, KIV_ICON_TYPE_TEXT,
                "Text", true),
        builtin("text_ft2_source_v2", input, video, KIV_ICON_TYPE_TEXT, "Text", true),
        builtin("browser_source", input, video | audio | KIV_SOURCE_MONITOR_BY_DEFAULT,
                KIV_ICON_TYPE_BROWSER, "Browser", true),
        builtin("coreaudio_input_capture", input, audio, KIV_ICON_TYPE_AUDIO_INPUT,
                "AudioInputCapture", true),
        builtin("coreaudio_output_capture", input, audio, KIV_ICON_TYPE_AUDIO_OUTPUT,
                "AudioOutputCapture", true),

        builtin("noise_suppress_filter", filter, audio, KIV_ICON_TYPE_UNKNOWN,
                "NoiseSuppression", true),
        builtin("scroll_filter", filter, video, KIV_ICON_TYPE_UNKNOWN, "Scroll", true),
        builtin("color_key_filter", filter, video, KIV_ICON_TYPE_UNKNOWN, "ColorKey", true),
        builtin("chroma_key_filter", filter, video, KIV_ICON_TYPE_UNKNOWN, "ChromaKey", true),
        builtin("crop_filter", filter, video, KIV_ICON_TYPE_UNKNOWN, "CropPad", true),
        builtin("sharpness_filter", filter, video, KIV_ICON_TYPE_UNKNOWN, "Sharpen", true),
        builtin("scale_filter", filter, video, KIV_ICON_TYPE_UNKNOWN, "ScaleAspect", true),

        builtin("cut_transition", transition, video, KIV_ICON_TYPE_UNKNOWN, "CutTransition",
                false),
        builtin("fade_transition", transition, video, KIV_ICON_TYPE_UNKNOWN, "FadeTransition",
                false),
        builtin("kiv_stinger_transition", transition, video, KIV_ICON_TYPE_UNKNOWN,
                "StingerTransition", true),
    };
    // Each pass works on a copy, as the table is const. The behaviour has to be filled in before
    // registering, since the registry stores its own copy and would not see later changes.
    for (kiv_source_info info : types) {
        sources::builtin_source_behaviour(info);
        kiv_register_source(&info);
    }
}

// The records are swapped out under the lock and their type data freed after it is released. A
// free_type_data callback may therefore call registry functions without deadlocking on the
// non-recursive mutex.
void clear_source_types()
{
    std::deque<kiv_source_info> types;
    {
        std::lock_guard<std::mutex> lock(type_registry().mutex);
        types.swap(type_registry().types);
        type_registry().ids.clear();
        // Must be reset with the swap: the record it points at now belongs to the local deque and
        // goes away on return.
        type_registry().last_found = nullptr;
    }
    // The id strings are already gone here, so this loop must not read info.id.
    for (kiv_source_info &info : types)
        if (info.free_type_data)
            info.free_type_data(info.type_data);
}

} // namespace engine

/* ------------------------------------------------------------------------ */

bool kiv_register_source(const struct kiv_source_info *info)
{
    if (!info || !info->id || !*info->id)
        return false;
    if (!kiv_initialized()) {
        blog(LOG_WARNING, "Source type '%s' registered while the engine is stopped", info->id);
        return false;
    }
    // Held from the duplicate check to the insertion, so two threads cannot both register the same
    // id.
    std::lock_guard<std::mutex> lock(type_registry().mutex);
    if (find_locked(info->id)) {
        blog(LOG_WARNING, "Source type '%s' is already registered", info->id);
        return false;
    }
    // The id text is copied first and the stored record then pointed at that copy, so the caller's
    // string may go away afterwards. The other pointers, type_data among them, are copied as they
    // are and must stay valid.
    type_registry().ids.emplace_back(info->id);
    type_registry().types.push_back(*info);
    type_registry().types.back().id = type_registry().ids.back().c_str();
    return true;
}

// Types of the scene kind are reported by none of the three enumerators.
bool kiv_enum_input_types(size_t idx, const char **id)
{
    return enum_kind(idx, id, KIV_SOURCE_TYPE_INPUT);
}

bool kiv_enum_filter_types(size_t idx, const char **id)
{
    return enum_kind(idx, id, KIV_SOURCE_TYPE_FILTER);
}

bool kiv_enum_transition_types(size_t idx, const char **id)
{
    return enum_kind(idx, id, KIV_SOURCE_TYPE_TRANSITION);
}

// The type's get_name runs with the registry locked, so it must not call back into the registry.
// An unknown id gives null; a type without get_name is shown by its id.
const char *kiv_source_get_display_name(const char *id)
{
    std::lock_guard<std::mutex> lock(type_registry().mutex);
    const kiv_source_info *info = find_locked(id);
    if (!info)
        return nullptr;
    return info->get_name ? info->get_name(info->type_data) : info->id;
}

const char *kiv_source_get_display_name_in(const char *id, const char *locale)
{
    std::lock_guard<std::mutex> lock(type_registry().mutex);
    const kiv_source_info *info = find_locked(id);
    // Only when get_name is type_name is type_data known to be a text key. For other types its
    // layout is unknown, so the answer is null.
    if (!info || !locale || info->get_name != type_name)
        return nullptr;
    const char *key = static_cast<const char *>(info->type_data);
    const char *name = engine::engine_text_in(locale, key);
    return name ? name : key;
}

// An unknown id gives 0, which looks the same as a known type without flags.
uint32_t kiv_get_source_output_flags(const char *id)
{
    std::lock_guard<std::mutex> lock(type_registry().mutex);
    const kiv_source_info *info = find_locked(id);
    return info ? info->output_flags : 0;
}

enum kiv_icon_type kiv_source_get_icon_type(const char *id)
{
    std::lock_guard<std::mutex> lock(type_registry().mutex);
    const kiv_source_info *info = find_locked(id);
    return info ? info->icon_type : KIV_ICON_TYPE_UNKNOWN;
}

bool kiv_is_source_configurable(const char *id)
{
    std::lock_guard<std::mutex> lock(type_registry().mutex);
    const kiv_source_info *info = find_locked(id);
    return info && info->get_properties != nullptr;
}
