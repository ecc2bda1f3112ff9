/* A decoded limited-range 4:2:0 frame scaled into a rectangle of a 32-bit
 * picture: its planes, under half the bytes of the picture converted from
 * it, are scaled bilinearly and only the scaled result is converted, with the
 * same BT.601 conversion that made the picture, a band of rows at a time. */
#pragma once

#include "BilinearScaler.h"
#include "kiv-defs.h"

#include <QSize>

#include <cstdint>
#include <vector>

struct AVFrame;

namespace render {

class FrameScaler {
public:
    /* False (nothing drawn) when the frame is not 4:2:0 or the scalers
     * cannot take these sizes. */
    EXPORT bool scale(const AVFrame &frame, uint8_t *to, qsizetype stride, const QSize &size);

private:
    static constexpr int kBandRows = 16;
    static_assert(kBandRows % 2 == 0, "a band's chroma rows are its own only from an even row");
    bool scaleBand(const AVFrame &frame, int top, int rows, int width, int chromaWidth,
                   uint8_t *to, qsizetype stride);

    BilinearScaler luma_, chroma_;
    std::vector<uint8_t> y_, u_, v_;
};

} // namespace render
