// Decoded frames for the conversion tests.
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstdint>
#include <memory>

struct FrameFree {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

/* Colour bars over a luma ramp through every level (0 to 255, outside the
 * limited range too), with chroma stepping across its whole range: every
 * clamp and rounding of the conversion shows somewhere. */
inline FramePtr fixtureFrame(AVPixelFormat format, AVColorRange range, int width, int height)
{
    FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->color_range = range;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    const bool planar = format != AV_PIX_FMT_NV12;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = uint8_t((x * 255 / std::max(1, width - 1) + y * 37) & 255);
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    const int chromaRows = format == AV_PIX_FMT_YUV444P ? height : chromaHeight;
    const int chromaColumns = format == AV_PIX_FMT_YUV444P ? width : chromaWidth;
    for (int y = 0; y < chromaRows; ++y)
        for (int x = 0; x < chromaColumns; ++x) {
            const int bar = x * 8 / chromaColumns;
            const uint8_t u = uint8_t(16 + (bar * 32 + y * 5) % 225), v = uint8_t(240 - (bar * 29 + y * 3) % 225);
            if (planar) {
                frame->data[1][y * frame->linesize[1] + x] = u;
                frame->data[2][y * frame->linesize[2] + x] = v;
            } else {
                frame->data[1][y * frame->linesize[1] + 2 * x] = u;
                frame->data[1][y * frame->linesize[1] + 2 * x + 1] = v;
            }
        }
    return frame;
}
