#include "FrameScaler.h"

#include <libyuv/convert_argb.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace render {

namespace {

QSize halved(const QSize &size)
{
    return QSize((size.width() + 1) / 2, (size.height() + 1) / 2);
}

} // namespace

bool FrameScaler::scale(const AVFrame &frame, uint8_t *to, qsizetype stride, const QSize &size)
{
    if (frame.format != AV_PIX_FMT_YUV420P || frame.width <= 0 || frame.height <= 0)
        return false;
    const QSize from(frame.width, frame.height);
    const QSize chroma = halved(size);
    if (!luma_.prepare(from, size, 1) || !chroma_.prepare(halved(from), chroma, 1))
        return false;
    y_.resize(size_t(size.width()) * size.height());
    u_.resize(size_t(chroma.width()) * chroma.height());
    v_.resize(u_.size());
    luma_.scale(frame.data[0], frame.linesize[0], y_.data(), size.width());
    chroma_.scale(frame.data[1], frame.linesize[1], u_.data(), chroma.width());
    chroma_.scale(frame.data[2], frame.linesize[2], v_.data(), chroma.width());
    /* libyuv's ARGB is BGRA in memory, as the pictures' 32-bit formats are. */
    return libyuv::I420ToARGB(y_.data(), size.width(), u_.data(), chroma.width(), v_.data(),
                              chroma.width(), to, int(stride), size.width(), size.height()) == 0;
}

} // namespace render
