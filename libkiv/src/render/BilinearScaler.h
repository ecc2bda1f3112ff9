/* Bilinear scaling of 32-bit pictures (opaque BGRX or premultiplied BGRA) or
 * of 8-bit planes, pixel centres mapped to pixel centres and the edges
 * repeated: the displays' picture of every frame goes through it. Separable,
 * with AVX2: each row of the result is first blended from its two source
 * rows at the source width, then scaled sideways, 16 bytes at a time. Weights
 * have seven bits and sum to one exactly, so flat colours keep every level. */
#pragma once

#include "kiv-defs.h"

#include <QSize>

#include <cstdint>
#include <vector>

namespace render {

class BilinearScaler {
public:
    /* Plans scaling from one size to another of pixels of 4 or 1 bytes;
     * false when this machine or this shrinking (to about half the width or
     * less) needs another scaler. */
    EXPORT bool prepare(const QSize &from, const QSize &to, int bytesPerPixel = 4);

    /* Scales a picture of the prepared size into one of the other size.
     * Strides are in bytes. */
    EXPORT void scale(const uint8_t *from, qsizetype fromStride, uint8_t *to,
                      qsizetype toStride);
    /* The same for the result's rows first to first + count - 1 alone, the
     * first of them written at to. */
    EXPORT void scaleRows(const uint8_t *from, qsizetype fromStride, uint8_t *to,
                          qsizetype toStride, int first, int count);

private:
    struct Axis {
        std::vector<int32_t> first;  /* first source pixel of each result pixel */
        std::vector<uint8_t> weight; /* of the next one, in 128ths */
    };
    static Axis axis(int from, int to, int count);
    bool planSideways();
    void scaleRow(const uint8_t *row, uint8_t *to) const;
    void blendRows(const uint8_t *upper, const uint8_t *lower, int weight, uint8_t *to) const;

    QSize from_, to_;
    int bytesPerPixel_ = 4;
    bool planned_ = false;
    Axis columns_, rows_;
    std::vector<uint8_t> gather_;  /* per result byte: its two sources' bytes, interleaved */
    std::vector<uint8_t> weights_; /* per result byte: the two weights */
    std::vector<uint8_t> row_;     /* one blended source row, its last pixel repeated */
};

} // namespace render
