#include "FramePictureConverter.h"

#include <libyuv/convert_argb.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace sources {

FramePictureConverter::~FramePictureConverter() { sws_freeContext(scaler); }

bool FramePictureConverter::convertsDirectly(const AVFrame &frame, int width, int height)
{
    /* swscale reads every limited-range 4:2:0 frame with BT.601's
     * coefficients, whatever it is tagged with; so does I420ToARGB, which
     * keeps the picture equal to what the outputs encode from the frame. */
    return frame.format == AV_PIX_FMT_YUV420P && frame.color_range != AVCOL_RANGE_JPEG &&
           frame.width == width && frame.height == height;
}

bool FramePictureConverter::convertDirectly(const AVFrame &frame, uint8_t *bits, int stride)
{
    /* libyuv's ARGB is BGRA in memory, as QImage's 32-bit formats are here. */
    return convertsDirectly(frame, frame.width, frame.height) &&
           libyuv::I420ToARGB(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1],
                              frame.data[2], frame.linesize[2], bits, stride, frame.width,
                              frame.height) == 0;
}

bool FramePictureConverter::convert(const AVFrame &frame, QImage &picture)
{
    const int width = picture.width(), height = picture.height();
    if (frame.width <= 0 || frame.height <= 0 || picture.isNull() || picture.depth() != 32)
        return false;
    uint8_t *bits = picture.bits();
    const int stride = int(picture.bytesPerLine());
    if (convertsDirectly(frame, width, height))
        return convertDirectly(frame, bits, stride);
    if (!sws_isSupportedInput(AVPixelFormat(frame.format)))
        return false;
    scaler = sws_getCachedContext(scaler, frame.width, frame.height, AVPixelFormat(frame.format),
                                  width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                  nullptr);
    if (!scaler)
        return false;
    uint8_t *planes[4] = {bits, nullptr, nullptr, nullptr};
    int lines[4] = {stride, 0, 0, 0};
    return sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes, lines) > 0;
}

} // namespace sources
