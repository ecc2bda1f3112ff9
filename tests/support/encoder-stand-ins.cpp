/*
 * Turns a comma-separated list of encoder ids into engine encoder types backed by FFmpeg software
 * encoders, and takes them back on destruction. Ids found in the audio table become AAC encoders,
 * all others H.264. Only ids whose registration succeeded are remembered, so the destructor leaves
 * the rest alone.
 */
#include "encoder-stand-ins.h"

#include <kiv-encoder.h>

#include <QByteArray>


extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

const char *const kAudioDevices[] = {"mf_aac", "libfdk_aac", "CoreAudio_AAC"};

bool isAudioDevice(const QByteArray &id)
{
    for (const char *audio : kAudioDevices)
        if (id == audio)
            return true;
    return false;
}

// Falls back to "libx264" even when FFmpeg has neither encoder, so the result is never null.
const char *softwareH264()
{
    for (const char *name : {"libx264", "libopenh264"})
        if (avcodec_find_encoder_by_name(name))
            return name;
    return "libx264";
}

kiv_encoder_info standInInfo(const QByteArray &id)
{
    const bool audio = isAudioDevice(id);
    kiv_encoder_info info = {};
    // Borrows the caller's buffer: id must outlive the returned info.
    info.id = id.constData();
    info.type = audio ? KIV_ENCODER_AUDIO : KIV_ENCODER_VIDEO;
    info.codec = audio ? "AAC" : "h264";
    info.ffmpeg_encoder = audio ? "aac" : softwareH264();
    return info;
}

} // namespace

EncoderStandIns::EncoderStandIns(const char *ids)
{
    for (const QByteArray &id : QByteArray(ids).split(',')) {
        if (id.isEmpty())
            continue;
        const kiv_encoder_info info = standInInfo(id);
        if (kiv_register_encoder(&info))
            registered.push_back(id.toStdString());
    }
}

EncoderStandIns::~EncoderStandIns()
{
    for (const std::string &id : registered)
        kiv_unregister_encoder(id.c_str());
}
