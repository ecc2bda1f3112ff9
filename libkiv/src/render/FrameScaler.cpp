#include "FrameScaler.h"

#include <libyuv/convert_argb.h>

#include <algorithm>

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
    y_.resize(size_t(size.width()) * kBandRows);
    u_.resize(size_t(chroma.width()) * kBandRows / 2);
    v_.resize(u_.size());
    for (int top = 0; top < size.height(); top += kBandRows) {
        const int rows = std::min(kBandRows, size.height() - top);
        if (!scaleBand(frame, top, rows, size.width(), chroma.width(), to + top * stride,
                       stride))
            return false;
    }
    return true;
}

/* One band of rows at a time, so that the scaled planes stay in the cache
 * until converted. Bands start on even rows: each has its own chroma rows. */
bool FrameScaler::scaleBand(const AVFrame &frame, int top, int rows, int width,
                            int chromaWidth, uint8_t *to, qsizetype stride)
{
    const int chromaRows = (rows + 1) / 2;
    luma_.scaleRows(frame.data[0], frame.linesize[0], y_.data(), width, top, rows);
    chroma_.scaleRows(frame.data[1], frame.linesize[1], u_.data(), chromaWidth, top / 2,
                      chromaRows);
    chroma_.scaleRows(frame.data[2], frame.linesize[2], v_.data(), chromaWidth, top / 2,
                      chromaRows);
    /* libyuv's ARGB is BGRA in memory, as the pictures' 32-bit formats are. */
    return libyuv::I420ToARGB(y_.data(), width, u_.data(), chromaWidth, v_.data(), chromaWidth,
                              to, int(stride), width, rows) == 0;
}

} // namespace render
