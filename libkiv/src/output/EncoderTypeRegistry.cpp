/*
 * Keeps the table of encoder types that can be used in this process: built-in ones whose FFmpeg
 * encoder is found, and others added at run time. The built-ins are probed on first use and never
 * change afterwards, so they are read without the lock, while the mutex guards the registered
 * list. Lookups try the built-ins first and return copies, so callers hold no pointer into a list
 * that may move.
 */
#include "EncoderTypeRegistry.h"
#include "output-module.h"

#include "util/base.h"

#include <cstring>
#include <map>
#include <string>
#include <unordered_set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {

struct BuiltInEncoder {
    const char *id;
    const char *displayName;
    const char *codec;
    kiv_encoder_type kind;
    // FFmpeg encoders that can serve the id, best first.
    std::vector<const char *> ffmpegNames;
    // Served only where its device or vendor library opens on this machine.
    bool needsDevice;
};

// The order here is the order in which at() lists the served types. In a row with several FFmpeg
// names the first one found wins: without libx264, kiv_x264 uses libopenh264, and without that
// mpeg4.
const BuiltInEncoder kBuiltInEncoders[] = {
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

// Returns a copy of the text that lives until the process ends. Set nodes do not move when the set
// grows, so earlier pointers stay valid, and equal texts share one entry.
const char *keptText(const std::string &text)
{
    static std::mutex mutex;
    static std::unordered_set<std::string> texts;
    std::lock_guard<std::mutex> lock(mutex);
    return texts.insert(text).first->c_str();
}

// Opening the encoder is what tells whether its device or library works here:
// hardware encoders are built into FFmpeg whether or not the device exists.
bool encoderOpens(const AVCodec *codec)
{
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return false;
    // An encoder refuses to open without basic parameters, so plausible ones are filled in;
    // nothing is encoded with them. The first format the encoder lists is used, because a fixed
    // one could make a working encoder fail.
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
    // Needed after a failed open too, since the context was allocated separately.
    avcodec_free_context(&ctx);
    return opened;
}

// Two ids may share one FFmpeg encoder: each encoder is opened once.
std::string firstServing(const BuiltInEncoder &type, std::map<std::string, bool> &opens)
{
    for (const char *name : type.ffmpegNames) {
        const AVCodec *codec = avcodec_find_encoder_by_name(name);
        if (!codec)
            continue;
        // Being built into FFmpeg is enough for these; they are not opened here.
        if (!type.needsDevice)
            return name;
        // ffmpeg_nvenc and yul_nvenc both name h264_nvenc, so the second one takes its answer from
        // the map. Failures are remembered as well, which spares a repeated slow attempt.
        auto known = opens.find(name);
        if (known == opens.end())
            known = opens.emplace(name, encoderOpens(codec)).first;
        if (known->second)
            return name;
    }
    // The empty name tells the caller to leave this type out.
    return std::string();
}

// A missing device makes FFmpeg complain while it is opened; the one line
// per device type below says all the user needs.
std::vector<EncoderType> probeBuiltInEncoders()
{
    kiv_output_module_init(); // FFmpeg's messages reach the engine's handler
    kivoutput::setFFmpegLogQuiet(true);
    std::vector<EncoderType> served;
    std::map<std::string, bool> opens;
    for (const auto &type : kBuiltInEncoders) {
        const std::string codec = firstServing(type, opens);
        if (type.needsDevice)
            blog(LOG_INFO, "Encoder '%s': %s", type.id,
                 codec.empty() ? "not available" : codec.c_str());
        // The codec string dies with this loop pass, so its text is kept for the process; the
        // other fields point to literals in the table.
        if (!codec.empty())
            served.push_back(
                {type.id, type.displayName, type.codec, type.kind, keptText(codec)});
    }
    // Must follow the last probe, or FFmpeg's later messages would stay quiet.
    kivoutput::setFFmpegLogQuiet(false);
    return served;
}

// Probed once per process: a device does not come or go while we run.
const std::vector<EncoderType> &servedBuiltIns()
{
    // The language runs this initialiser once even when several threads arrive together; the
    // others wait for the probe to finish.
    static const std::vector<EncoderType> served = probeBuiltInEncoders();
    return served;
}

const EncoderType *findIn(const std::vector<EncoderType> &types, const char *id)
{
    for (const auto &type : types)
        if (strcmp(type.id, id) == 0)
            return &type;
    return nullptr;
}

bool servesKind(const AVCodec *codec, kiv_encoder_type kind)
{
    // A null codec, meaning FFmpeg has no encoder of that name, counts as not serving.
    return codec && codec->type == (kind == KIV_ENCODER_VIDEO ? AVMEDIA_TYPE_VIDEO
                                                              : AVMEDIA_TYPE_AUDIO);
}

} // namespace

EncoderTypeRegistry &EncoderTypeRegistry::instance()
{
    static EncoderTypeRegistry registry;
    return registry;
}

// The caller must hold the mutex and use the result before releasing it, as adding or removing a
// type can move the registered entries.
const EncoderType *EncoderTypeRegistry::findLocked(const char *id)
{
    const EncoderType *builtIn = findIn(servedBuiltIns(), id);
    return builtIn ? builtIn : findIn(registered, id);
}

std::optional<EncoderType> EncoderTypeRegistry::find(const char *id)
{
    if (!id)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex);
    const EncoderType *type = findLocked(id);
    // Copied while the lock is still held. The text pointers in the copy stay valid even if the
    // type is removed later.
    return type ? std::optional<EncoderType>(*type) : std::nullopt;
}

std::optional<EncoderType> EncoderTypeRegistry::at(size_t index)
{
    const std::vector<EncoderType> &builtIns = servedBuiltIns();
    if (index < builtIns.size())
        return builtIns[index];
    // Registered types follow the built-ins: with 3 built-ins and 2 registered, index 4 becomes
    // registered[1] and index 5 gives nullopt. Removing a type shifts the later indexes down by
    // one.
    index -= builtIns.size();
    std::lock_guard<std::mutex> lock(mutex);
    return index < registered.size() ? std::optional<EncoderType>(registered[index])
                                     : std::nullopt;
}

bool EncoderTypeRegistry::add(const kiv_encoder_info &info)
{
    if (!info.id || !*info.id || !info.codec || !info.ffmpeg_encoder)
        return false;
    // Checks both that the encoder exists and that its kind matches, so an audio encoder cannot be
    // registered as video.
    if (!servesKind(avcodec_find_encoder_by_name(info.ffmpeg_encoder), info.type)) {
        blog(LOG_WARNING, "Encoder type '%s': FFmpeg has no %s encoder '%s'", info.id,
             info.type == KIV_ENCODER_VIDEO ? "video" : "audio", info.ffmpeg_encoder);
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    // The check and the insertion share one lock, so two threads cannot add the same id. Only
    // served built-ins count here: the id of one that did not open on this machine can still be
    // registered.
    if (findLocked(info.id)) {
        blog(LOG_WARNING, "Encoder type '%s' is already registered", info.id);
        return false;
    }
    // The caller's strings may go away after this call, so kept copies are stored. A null display
    // name falls back to the id.
    const char *id = keptText(info.id);
    registered.push_back({id, info.display_name ? keptText(info.display_name) : id,
                          keptText(info.codec), info.type, keptText(info.ffmpeg_encoder)});
    return true;
}

void EncoderTypeRegistry::remove(const char *id)
{
    if (!id)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    // Only registered types are searched, so a built-in id is left alone and an unknown id does
    // nothing.
    for (auto it = registered.begin(); it != registered.end(); ++it)
        if (strcmp(it->id, id) == 0) {
            // Ids are unique in this list, so the search can stop here; the iterator is no longer
            // valid after the erase.
            registered.erase(it);
            return;
        }
}
