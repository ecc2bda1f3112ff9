#include "EncoderInternal.h"
#include "RefControl.h"
#include "output-module.h"
#include "kiv-hotkey.h"

#include "engine-internal.h"

#include "kiv-data.h"
#include "util/base.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {

struct EncoderType {
    const char *id;
    const char *displayName;
    const char *codec;
    kiv_encoder_type type;
    // FFmpeg encoders that can serve the id, best first.
    std::vector<const char *> ffmpegNames;
    // Served only where its device or vendor library opens on this machine.
    bool needsDevice;
};

const EncoderType kEncoderTypes[] = {
    {"kiv_x264", "Software H.264 (x264)", "h264", KIV_ENCODER_VIDEO,
     {"libx264", "libopenh264", "mpeg4"}, false},
    {"kiv_qsv11", "Quick Sync H.264", "h264", KIV_ENCODER_VIDEO, {"h264_qsv"}, true},
    {"amd_amf_h264", "AMD H.264", "h264", KIV_ENCODER_VIDEO, {"h264_amf"}, true},
    {"ffmpeg_nvenc", "NVENC H.264", "h264", KIV_ENCODER_VIDEO, {"h264_nvenc"}, true},
    {"yul_nvenc", "NVENC H.264 (new)", "h264", KIV_ENCODER_VIDEO, {"h264_nvenc"}, true},
    {"ffmpeg_aac", "AAC (FFmpeg)", "AAC", KIV_ENCODER_AUDIO, {"aac"}, false},
    {"mf_aac", "AAC (Media Foundation)", "AAC", KIV_ENCODER_AUDIO, {"aac_mf"}, true},
    {"libfdk_aac", "AAC (FDK)", "AAC", KIV_ENCODER_AUDIO, {"libfdk_aac"}, true},
    {"CoreAudio_AAC", "AAC (Core Audio)", "AAC", KIV_ENCODER_AUDIO, {"aac_at"}, true},
};

// Test runs name device ids here to have them served by the software encoder
// of their kind, standing in for a device this machine lacks.
constexpr const char *kTestStandInsVariable = "KIV_TEST_ENCODER_STAND_INS";

const EncoderType *findEncoderType(const char *id)
{
    if (!id)
        return nullptr;
    for (const auto &type : kEncoderTypes)
        if (strcmp(type.id, id) == 0)
            return &type;
    return nullptr;
}

// Opening the encoder is what tells whether its device or library works here:
// hardware encoders are built into FFmpeg whether or not the device exists.
bool encoderOpens(const AVCodec *codec)
{
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return false;
    if (codec->type == AVMEDIA_TYPE_VIDEO) {
        ctx->width = 640;
        ctx->height = 360;
        ctx->time_base = AVRational{1, 30};
        ctx->framerate = AVRational{30, 1};
        ctx->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
        ctx->bit_rate = 2500000;
    } else {
        ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        ctx->sample_rate = 48000;
        av_channel_layout_default(&ctx->ch_layout, 2);
        ctx->bit_rate = 128000;
    }
    const bool opened = avcodec_open2(ctx, codec, nullptr) >= 0;
    avcodec_free_context(&ctx);
    return opened;
}

// Two ids may share one FFmpeg encoder: each encoder is opened once.
std::string firstServing(const EncoderType &type, std::map<std::string, bool> &opens)
{
    for (const char *name : type.ffmpegNames) {
        const AVCodec *codec = avcodec_find_encoder_by_name(name);
        if (!codec)
            continue;
        if (!type.needsDevice)
            return name;
        auto known = opens.find(name);
        if (known == opens.end())
            known = opens.emplace(name, encoderOpens(codec)).first;
        if (known->second)
            return name;
    }
    return std::string();
}

// Probed once per process: a device does not come or go while we run.
const std::vector<std::string> &probedCodecs()
{
    static const std::vector<std::string> codecs = [] {
        std::vector<std::string> found;
        std::map<std::string, bool> opens;
        for (const auto &type : kEncoderTypes) {
            found.push_back(firstServing(type, opens));
            if (type.needsDevice)
                blog(LOG_INFO, "Encoder '%s': %s", type.id,
                     found.back().empty() ? "not available" : found.back().c_str());
        }
        return found;
    }();
    return codecs;
}

bool standsInForTest(const EncoderType &type)
{
    const char *list = getenv(kTestStandInsVariable);
    if (!type.needsDevice || !list)
        return false;
    const std::string padded = std::string(",") + list + ",";
    return padded.find(std::string(",") + type.id + ",") != std::string::npos;
}

std::string servingCodec(const EncoderType &type)
{
    const char *softwareId = type.type == KIV_ENCODER_VIDEO ? "kiv_x264" : "ffmpeg_aac";
    const EncoderType &served = standsInForTest(type) ? *findEncoderType(softwareId) : type;
    return probedCodecs()[size_t(&served - kEncoderTypes)];
}

// The types this machine can encode with; the others do not exist for callers.
const EncoderType *findServedType(const char *id)
{
    const EncoderType *type = findEncoderType(id);
    return type && !servingCodec(*type).empty() ? type : nullptr;
}

kiv_data_t *createDefaults(const EncoderType &type)
{
    kiv_data_t *data = kiv_data_create();
    if (type.type == KIV_ENCODER_VIDEO) {
        kiv_data_set_default_int(data, "bitrate", 2500);
        kiv_data_set_default_string(data, "rate_control", "CBR");
        kiv_data_set_default_string(data, "preset", "veryfast");
        kiv_data_set_default_string(data, "profile", "");
        kiv_data_set_default_string(data, "tune", "");
        kiv_data_set_default_string(data, "x264opts", "");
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

struct kiv_encoder {
    kiv_context_data context; // first, for kiv_obj_get_id
    RefControl *control;
    const EncoderType *type;
    std::string name;
    kiv_data_t *settings;
    size_t mixerIdx = 0;
    video_t *video = nullptr;
    audio_t *audio = nullptr;
    uint32_t scaledWidth = 0;
    uint32_t scaledHeight = 0;
    int preferredFormat = KIV_VIDEO_FORMAT_NONE;
    std::atomic<int> activeUsers{0};
    mutable std::mutex mutex; // guards settings and name against concurrent starts

    kiv_encoder() : control(new RefControl(this)) {}
    ~kiv_encoder()
    {
        kiv_hotkeys_unregister_registerer(this);
        kiv_data_release(settings);
        control->releaseWeak();
    }
};

namespace {

kiv_encoder_t *createEncoder(const char *id, const char *name, kiv_data_t *settings,
                             size_t mixerIdx, kiv_encoder_type wanted)
{
    kiv_output_module_init();
    const EncoderType *type = findServedType(id);
    if (!type || type->type != wanted) {
        blog(LOG_WARNING, "Encoder type '%s' not found", id ? id : "");
        return nullptr;
    }
    auto *encoder = new kiv_encoder;
    encoder->type = type;
    encoder->context = {KIV_OBJ_TYPE_ENCODER, type->id, false};
    encoder->name = name ? name : "";
    encoder->settings = createDefaults(*type);
    if (settings)
        kiv_data_apply(encoder->settings, settings);
    encoder->mixerIdx = mixerIdx;
    blog(LOG_DEBUG, "encoder '%s' (%s) created", encoder->name.c_str(), id);
    return encoder;
}

} // namespace

std::string kiv_encoder_ffmpeg_codec(const char *id)
{
    const EncoderType *type = findEncoderType(id);
    return type ? servingCodec(*type) : std::string();
}

EncoderSnapshot kiv_encoder_snapshot(kiv_encoder_t *encoder)
{
    EncoderSnapshot snap;
    std::lock_guard<std::mutex> lock(encoder->mutex);
    kiv_data_t *s = encoder->settings;
    snap.id = encoder->type->id;
    snap.name = encoder->name;
    snap.video = encoder->type->type == KIV_ENCODER_VIDEO;
    snap.ffmpegCodec = kiv_encoder_ffmpeg_codec(encoder->type->id);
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
    return encoder ? encoder->type->id : nullptr;
}

const char *kiv_encoder_get_codec(const kiv_encoder_t *encoder)
{
    return encoder ? encoder->type->codec : nullptr;
}

enum kiv_encoder_type kiv_encoder_get_type(const kiv_encoder_t *encoder)
{
    return encoder ? encoder->type->type : KIV_ENCODER_AUDIO;
}

size_t kiv_encoder_get_mixer_index(const kiv_encoder_t *encoder)
{
    return encoder ? encoder->mixerIdx : 0;
}

void kiv_encoder_update(kiv_encoder_t *encoder, kiv_data_t *settings)
{
    if (!encoder || !settings)
        return;
    std::lock_guard<std::mutex> lock(encoder->mutex);
    kiv_data_apply(encoder->settings, settings);
}

kiv_data_t *kiv_encoder_get_settings(const kiv_encoder_t *encoder)
{
    if (!encoder)
        return nullptr;
    kiv_data_addref(encoder->settings);
    return encoder->settings;
}

kiv_data_t *kiv_encoder_get_defaults(const kiv_encoder_t *encoder)
{
    return encoder ? createDefaults(*encoder->type) : nullptr;
}

void kiv_encoder_set_video(kiv_encoder_t *encoder, video_t *video)
{
    if (encoder && encoder->type->type == KIV_ENCODER_VIDEO)
        encoder->video = video;
}

void kiv_encoder_set_audio(kiv_encoder_t *encoder, audio_t *audio)
{
    if (encoder && encoder->type->type == KIV_ENCODER_AUDIO)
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

void kiv_encoder_set_scaled_size(kiv_encoder_t *encoder, uint32_t width, uint32_t height)
{
    if (!encoder || encoder->type->type != KIV_ENCODER_VIDEO)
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
    const EncoderType *type = findServedType(id);
    return type ? createDefaults(*type) : nullptr;
}

const char *kiv_encoder_get_display_name(const char *id)
{
    const EncoderType *type = findServedType(id);
    return type ? type->displayName : nullptr;
}

bool kiv_enum_encoder_types(size_t idx, const char **id)
{
    for (const auto &type : kEncoderTypes) {
        if (servingCodec(type).empty())
            continue;
        if (idx-- == 0) {
            if (id)
                *id = type.id;
            return true;
        }
    }
    return false;
}

const char *kiv_get_encoder_codec(const char *id)
{
    const EncoderType *type = findServedType(id);
    return type ? type->codec : nullptr;
}

uint32_t kiv_get_encoder_caps(const char *id)
{
    return 0;
}

enum kiv_encoder_type kiv_get_encoder_type(const char *id)
{
    const EncoderType *type = findServedType(id);
    return type ? type->type : KIV_ENCODER_AUDIO;
}
