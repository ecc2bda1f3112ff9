/* Decoded video frames to the BGRA pictures the sources compose. The common
 * case, limited-range 4:2:0 kept at its own size, goes through libyuv's
 * vectorised conversion: BT.601 as swscale reads it, several times faster,
 * and right at odd sizes too, where swscale's fast path spoils the last
 * column or row. Every other format, range or size goes through swscale. */
#pragma once

#include "kiv-defs.h"

#include <QImage>

#include <cstdint>

struct AVFrame;
struct SwsContext;

namespace sources {

class FramePictureConverter {
public:
    FramePictureConverter() = default;
    EXPORT ~FramePictureConverter();
    FramePictureConverter(const FramePictureConverter &) = delete;
    FramePictureConverter &operator=(const FramePictureConverter &) = delete;

    /* True when the frame is converted directly, pixel for pixel, into a
     * picture of this size: the picture then shows the frame exactly as the
     * outputs' limited-range 4:2:0 reads it. */
    EXPORT static bool convertsDirectly(const AVFrame &frame, int width, int height);
    /* The direct conversion alone, into 32-bit BGRA pixels at the frame's own
     * size; false for a frame it does not take. */
    EXPORT static bool convertDirectly(const AVFrame &frame, uint8_t *bits, int stride);

    /* Fills the picture (32-bit BGRA, any size) from the frame, scaling it to
     * the picture's size; false when the frame's format cannot be converted. */
    EXPORT bool convert(const AVFrame &frame, QImage &picture);

private:
    SwsContext *scaler = nullptr;
};

} // namespace sources
