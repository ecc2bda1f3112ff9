// The engine's video as the render benchmarks run it: the base and output
// sizes alike, 30 frames a second, NV12 for the encoders.
#pragma once

#include <kiv.h>

inline bool StartProgramVideo(uint32_t width, uint32_t height)
{
    kiv_video_info video{};
    video.fps_num = 30;
    video.fps_den = 1;
    video.base_width = video.output_width = width;
    video.base_height = video.output_height = height;
    video.output_format = VIDEO_FORMAT_NV12;
    video.colorspace = VIDEO_CS_709;
    video.range = VIDEO_RANGE_PARTIAL;
    video.scale_type = KIV_SCALE_BICUBIC;
    return kiv_reset_video(&video) == KIV_VIDEO_SUCCESS;
}
