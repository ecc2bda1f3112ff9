// The video settings engine tests reset video with: each test picks the
// sizes, frame rate and format; colour and scaling are the studio's usual.
#pragma once

#include <kiv.h>

namespace kivtest {

inline kiv_video_info videoInfo(uint32_t baseCx, uint32_t baseCy, uint32_t outputCx,
                                uint32_t outputCy, uint32_t fps, video_format format)
{
    kiv_video_info ovi{};
    ovi.graphics_module = "libkiv-opengl.so";
    ovi.fps_num = fps;
    ovi.fps_den = 1;
    ovi.base_width = baseCx;
    ovi.base_height = baseCy;
    ovi.output_width = outputCx;
    ovi.output_height = outputCy;
    ovi.output_format = format;
    ovi.colorspace = VIDEO_CS_709;
    ovi.range = VIDEO_RANGE_PARTIAL;
    ovi.scale_type = KIV_SCALE_BICUBIC;
    return ovi;
}

} // namespace kivtest
