/*
 * Implements the encoder objects of the C API. Creating one looks up its type in
 * EncoderTypeRegistry, copies that entry and lays the caller's settings over the type's defaults;
 * the object describes an encode and runs none itself. An output reads it at start through
 * kiv_encoder_snapshot, which gathers the values under the encoder's mutex. Lifetime goes through
 * the refs helpers and the RefControl of each object, and the functions that take a type id
 * instead of an object ask the registry directly.
 */
#include "EncoderInternal.h"
#include "EncoderTypeRegistry.h"
#include "RefControl.h"
#include "output-module.h"
#include "kiv-hotkey.h"

#include "engine-internal.h"

#include "kiv-data.h"
#include "util/base.h"

#include <atomic>
#include <mutex>
#include <string>

namespace {

// Returns a new data object that the caller has to release. The values are set as defaults, so a
// setting applied later takes precedence over them. Types that aren't video get just a bitrate and
// a rate control.
kiv_data_t *createDefaults(const EncoderType &type)
{
    kiv_data_t *data = kiv_data_create();
    if (type.kind == KIV_ENCODER_VIDEO) {
        kiv_data_set_default_int(data, "bitrate", 2500);
        kiv_data_set_default_string(data, "rate_control", "CBR");
        kiv_data_set_default_string(data, "preset", "veryfast");
        kiv_data_set_default_string(data, "profile", "");
        kiv_data_set_default_string(data, "tune", "");
        kiv_data_set_default_string(data, "x264opts", "");
        // 0 means no interval was chosen; addEncoderConfig in the output code then uses 2 seconds.
        kiv_data_set_default_int(data, "keyint_sec", 0);
        kiv_data_set_default_int(data, "crf", 23);
        kiv_data_set_default_int(data, "cqp", 23);
    } else {
        kiv_data_set_default_int(data, "bitrate", 128);
        kiv_data_set_default_string(data, "rate_control", "CBR");
    }
    return data;
}

kiv_encoder_t *createEncoder(const char *id, const char *name, kiv_data_t *settings,
                             size_t mixerIdx, kiv_encoder_type wanted);

} // namespace

// The object behind kiv_encoder_t. The type is held by value, so an existing encoder keeps its
// kind and codec when its type is unregistered.
struct kiv_encoder {
    kiv_context_data context; // first, for kiv_obj_get_id
    RefControl *control;
    EncoderType type;
    std::string name;
    kiv_data_t *settings;
    size_t mixerIdx = 0;
    // The video and audio pointers are borrowed: the destructor releases neither, so whoever sets
    // them keeps them alive.
    video_t *video = nullptr;
    audio_t *audio = nullptr;
    // 0 in either dimension means that no scaling was asked for.
    uint32_t scaledWidth = 0;
    uint32_t scaledHeight = 0;
    int preferredFormat = KIV_VIDEO_FORMAT_NONE;
    // A count and not a flag, because several outputs can use the same encoder at once. It is
    // atomic so that kiv_encoder_active can read it without the mutex.
    std::atomic<int> activeUsers{0};
    mutable std::mutex mutex; // guards settings and name against concurrent starts

    kiv_encoder() : control(new RefControl(this)) {}
    ~kiv_encoder()
    {
        // Hotkeys are registered under this pointer, so they go first, while the object is still
        // whole. The control comes last and is released, not deleted, since weak handles may still
        // need it.
        kiv_hotkeys_unregister_registerer(this);
        kiv_data_release(settings);
        control->releaseWeak();
    }
};

namespace {

// Shared by the video and audio create functions. An id of the other kind is treated like an
// unknown one: passing an audio id to kiv_video_encoder_create logs the warning and returns null.
kiv_encoder_t *createEncoder(const char *id, const char *name, kiv_data_t *settings,
                             size_t mixerIdx, kiv_encoder_type wanted)
{
    kiv_output_module_init();
    const std::optional<EncoderType> type = EncoderTypeRegistry::instance().find(id);
    if (!type || type->kind != wanted) {
        blog(LOG_WARNING, "Encoder type '%s' not found", id ? id : "");
        return nullptr;
    }
    auto *encoder = new kiv_encoder;
    encoder->type = *type;
    encoder->context = {KIV_OBJ_TYPE_ENCODER, type->id, false};
    encoder->name = name ? name : "";
    // Defaults come first and the caller's settings second, so a partial settings object, or none,
    // still leaves a value for every key that createDefaults knows.
    encoder->settings = createDefaults(*type);
    if (settings)
        kiv_data_apply(encoder->settings, settings);
    encoder->mixerIdx = mixerIdx;
    blog(LOG_DEBUG, "encoder '%s' (%s) created", encoder->name.c_str(), id);
    return encoder;
}

} // namespace

// Gives an empty string for an unknown id. The FFmpeg output uses this to find its codec when its
// settings name none.
std::string kiv_encoder_ffmpeg_codec(const char *id)
{
    const std::optional<EncoderType> type = EncoderTypeRegistry::instance().find(id);
    return type ? type->ffmpegCodec : std::string();
}

// Reads everything under one lock, so a concurrent kiv_encoder_update can't leave a snapshot with
// half old and half new settings. The encoder must not be null. Callers may hold an output's mutex
// here, so code holding an encoder's mutex must not go on to lock an output.
EncoderSnapshot kiv_encoder_snapshot(kiv_encoder_t *encoder)
{
    EncoderSnapshot snap;
    std::lock_guard<std::mutex> lock(encoder->mutex);
    kiv_data_t *s = encoder->settings;
    snap.id = encoder->type.id;
    snap.name = encoder->name;
    snap.video = encoder->type.kind == KIV_ENCODER_VIDEO;
    snap.ffmpegCodec = encoder->type.ffmpegCodec;
    snap.bitrateKbps = (int)kiv_data_get_int(s, "bitrate");
    snap.rateControl = kiv_data_get_string(s, "rate_control");
    snap.crf = (int)kiv_data_get_int(s, "crf");
    snap.cqp = (int)kiv_data_get_int(s, "cqp");
    snap.preset = kiv_data_get_string(s, "preset");
    snap.profile = kiv_data_get_string(s, "profile");
    snap.tune = kiv_data_get_string(s, "tune");
    snap.x264opts = kiv_data_get_string(s, "x264opts");
    snap.keyintSec = (int)kiv_data_get_int(s, "keyint_sec");
    snap.scaledWidth = encoder->scaledWidth;
    snap.scaledHeight = encoder->scaledHeight;
    snap.mixerIdx = encoder->mixerIdx;
    return snap;
}

// Calls must come in pairs. With two users the count is 2; when one leaves it falls to 1 and the
// encoder still counts as active.
void kiv_encoder_mark_active(kiv_encoder_t *encoder, bool active)
{
    if (encoder)
        encoder->activeUsers.fetch_add(active ? 1 : -1);
}

kiv_encoder_t *kiv_video_encoder_create(const char *id, const char *name, kiv_data_t *settings,
                                        kiv_data_t *hotkey_data)
{
    return createEncoder(id, name, settings, 0, KIV_ENCODER_VIDEO);
}

kiv_encoder_t *kiv_audio_encoder_create(const char *id, const char *name, kiv_data_t *settings,
                                        size_t mixer_idx, kiv_data_t *hotkey_data)
{
    return createEncoder(id, name, settings, mixer_idx, KIV_ENCODER_AUDIO);
}

void kiv_encoder_addref(kiv_encoder_t *encoder)
{
    refs::add_strong(encoder);
}

void kiv_encoder_release(kiv_encoder_t *encoder)
{
    refs::release_strong(encoder);
}

kiv_encoder_t *kiv_encoder_get_ref(kiv_encoder_t *encoder)
{
    return refs::get_ref(encoder);
}

kiv_weak_encoder_t *kiv_encoder_get_weak_encoder(kiv_encoder_t *encoder)
{
    return refs::weak_of<kiv_weak_encoder_t>(encoder);
}

void kiv_weak_encoder_addref(kiv_weak_encoder_t *weak)
{
    refs::add_weak(weak);
}

void kiv_weak_encoder_release(kiv_weak_encoder_t *weak)
{
    refs::release_weak(weak);
}

kiv_encoder_t *kiv_weak_encoder_get_encoder(kiv_weak_encoder_t *weak)
{
    return refs::strong_of<kiv_encoder_t>(weak);
}

// The pointer leads into the encoder's own string, so it is good only until the next
// kiv_encoder_set_name or the end of the encoder.
const char *kiv_encoder_get_name(const kiv_encoder_t *encoder)
{
    return encoder ? encoder->name.c_str() : nullptr;
}

void kiv_encoder_set_name(kiv_encoder_t *encoder, const char *name)
{
    if (!encoder)
        return;
    std::lock_guard<std::mutex> lock(encoder->mutex);
    encoder->name = name ? name : "";
}

const char *kiv_encoder_get_id(const kiv_encoder_t *encoder)
{
    return encoder ? encoder->type.id : nullptr;
}

const char *kiv_encoder_get_codec(const kiv_encoder_t *encoder)
{
    return encoder ? encoder->type.codec : nullptr;
}

// A null encoder reads as audio, so callers that accept null have to test for it before comparing
// the type.
enum kiv_encoder_type kiv_encoder_get_type(const kiv_encoder_t *encoder)
{
    return encoder ? encoder->type.kind : KIV_ENCODER_AUDIO;
}

size_t kiv_encoder_get_mixer_index(const kiv_encoder_t *encoder)
{
    return encoder ? encoder->mixerIdx : 0;
}

// Merges into the existing settings object instead of replacing it, so keys that the new settings
// lack keep their values.
void kiv_encoder_update(kiv_encoder_t *encoder, kiv_data_t *settings)
{
    if (!encoder || !settings)
        return;
    std::lock_guard<std::mutex> lock(encoder->mutex);
    kiv_data_apply(encoder->settings, settings);
}

// Hands out the live settings object, not a copy, with a reference added that the caller must
// release. Later updates show up in it.
kiv_data_t *kiv_encoder_get_settings(const kiv_encoder_t *encoder)
{
    if (!encoder)
        return nullptr;
    kiv_data_addref(encoder->settings);
    return encoder->settings;
}

// Builds a fresh object from the type alone; what was set on this encoder doesn't show in it. The
// caller releases it.
kiv_data_t *kiv_encoder_get_defaults(const kiv_encoder_t *encoder)
{
    return encoder ? createDefaults(encoder->type) : nullptr;
}

// Ignored for an audio encoder, as kiv_encoder_set_audio is for a video one.
void kiv_encoder_set_video(kiv_encoder_t *encoder, video_t *video)
{
    if (encoder && encoder->type.kind == KIV_ENCODER_VIDEO)
        encoder->video = video;
}

void kiv_encoder_set_audio(kiv_encoder_t *encoder, audio_t *audio)
{
    if (encoder && encoder->type.kind == KIV_ENCODER_AUDIO)
        encoder->audio = audio;
}

video_t *kiv_encoder_video(const kiv_encoder_t *encoder)
{
    return encoder ? encoder->video : nullptr;
}

audio_t *kiv_encoder_audio(const kiv_encoder_t *encoder)
{
    return encoder ? encoder->audio : nullptr;
}

// Refused while any user is active, so the size can't change under a running encode. Passing 0 for
// either side turns scaling off again: 1280 by 0 counts as not scaled.
void kiv_encoder_set_scaled_size(kiv_encoder_t *encoder, uint32_t width, uint32_t height)
{
    if (!encoder || encoder->type.kind != KIV_ENCODER_VIDEO)
        return;
    if (kiv_encoder_active(encoder)) {
        blog(LOG_WARNING, "encoder '%s': cannot set the scaled size while active",
             encoder->name.c_str());
        return;
    }
    std::lock_guard<std::mutex> lock(encoder->mutex);
    encoder->scaledWidth = width;
    encoder->scaledHeight = height;
}

bool kiv_encoder_scaling_enabled(const kiv_encoder_t *encoder)
{
    return encoder && encoder->scaledWidth && encoder->scaledHeight;
}

// Gives the scaled width that was set, so 0 means unscaled and not that the picture has no width.
uint32_t kiv_encoder_get_width(const kiv_encoder_t *encoder)
{
    return encoder ? encoder->scaledWidth : 0;
}

uint32_t kiv_encoder_get_height(const kiv_encoder_t *encoder)
{
    return encoder ? encoder->scaledHeight : 0;
}

void kiv_encoder_set_preferred_video_format(kiv_encoder_t *encoder, int format)
{
    if (encoder)
        encoder->preferredFormat = format;
}

int kiv_encoder_get_preferred_video_format(const kiv_encoder_t *encoder)
{
    return encoder ? encoder->preferredFormat : KIV_VIDEO_FORMAT_NONE;
}

bool kiv_encoder_active(const kiv_encoder_t *encoder)
{
    return encoder && encoder->activeUsers.load() > 0;
}

kiv_data_t *kiv_encoder_defaults(const char *id)
{
    const std::optional<EncoderType> type = EncoderTypeRegistry::instance().find(id);
    return type ? createDefaults(*type) : nullptr;
}

const char *kiv_encoder_get_display_name(const char *id)
{
    const std::optional<EncoderType> type = EncoderTypeRegistry::instance().find(id);
    return type ? type->displayName : nullptr;
}

// For walking the types: call with idx 0, 1, 2 and so on until it returns false. id may be null,
// and is left untouched past the end.
bool kiv_enum_encoder_types(size_t idx, const char **id)
{
    const std::optional<EncoderType> type = EncoderTypeRegistry::instance().at(idx);
    if (type && id)
        *id = type->id;
    return type.has_value();
}

const char *kiv_get_encoder_codec(const char *id)
{
    const std::optional<EncoderType> type = EncoderTypeRegistry::instance().find(id);
    return type ? type->codec : nullptr;
}

uint32_t kiv_get_encoder_caps(const char *id)
{
    return 0;
}

// An unknown id also gives KIV_ENCODER_AUDIO, so this can't serve as a test for whether a type
// exists.
enum kiv_encoder_type kiv_get_encoder_type(const char *id)
{
    const std::optional<EncoderType> type = EncoderTypeRegistry::instance().find(id);
    return type ? type->kind : KIV_ENCODER_AUDIO;
}

bool kiv_register_encoder(const struct kiv_encoder_info *info)
{
    return info && EncoderTypeRegistry::instance().add(*info);
}

void kiv_unregister_encoder(const char *id)
{
    EncoderTypeRegistry::instance().remove(id);
}
