/* What an output needs to know about an encoder when it starts. */
#pragma once

#include "kiv-encoder.h"

#include <string>

struct EncoderSnapshot {
    std::string id;
    std::string name;
    bool video = true;
    std::string ffmpegCodec; // FFmpeg encoder that does the work
    int bitrateKbps = 0;
    std::string rateControl;
    int crf = 23;
    int cqp = 23;
    std::string preset;
    std::string profile;
    std::string tune;
    std::string x264opts;
    int keyintSec = 0;
    uint32_t scaledWidth = 0;
    uint32_t scaledHeight = 0;
    size_t mixerIdx = 0;
};

/* Called on the thread that starts the output (settings are not shared with
 * the output thread). */
EncoderSnapshot kiv_encoder_snapshot(kiv_encoder_t *encoder);
void kiv_encoder_mark_active(kiv_encoder_t *encoder, bool active);
/* The FFmpeg encoder used for a registered type id ("" when none is installed). */
std::string kiv_encoder_ffmpeg_codec(const char *id);
