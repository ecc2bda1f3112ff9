// The video settings engine tests reset video with: each test picks the
// sizes, frame rate and format; colour and scaling are the studio's usual.
#pragma once

#include <kiv.h>

namespace kivtest {

inline kiv_video_info videoInfo(uint32_t baseCx, uint32_t baseCy, uint32_t outputCx,
                                uint32_t outputCy, uint32_t fps, video_format format)
{
    // Field order is part of the engine's interface.
    return kiv_video_info{"libkiv-opengl.so",
                          fps, 1,
                          baseCx, baseCy,
                          outputCx, outputCy,
                          format,
                          0 /* adapter */, false /* gpu_conversion */,
                          VIDEO_CS_709, VIDEO_RANGE_PARTIAL, KIV_SCALE_BICUBIC};
}

} // namespace kivtest
