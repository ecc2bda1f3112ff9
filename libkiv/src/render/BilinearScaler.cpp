/*
 * Resizes images of one or four bytes per pixel by bilinear interpolation with AVX2. prepare()
 * must succeed first: it works out, for each result column and row, a source position and a
 * weight, and turns the columns into shuffle tables. scaleRows() then blends two source rows into
 * a scratch row and squeezes or stretches that row sideways into the output. The scratch row is
 * shared by all calls on one object, so such calls must not overlap. When prepare() returns false,
 * scaling does nothing and the caller needs another way.
 */
#include "BilinearScaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define KIV_SCALER_AVX2 1
#endif

namespace render {

namespace {

// Weights are fixed point with 128 as one, which the shifts by 7 undo. The largest sum, 255 * 128
// + 64 = 32704, still fits a signed 16-bit lane.
constexpr int kWeightOne = 128;
/* Each half of a pass makes 8 bytes of the result from one 16-byte window of
 * the source row. */
constexpr int kWindowBytes = 16;
constexpr int kLaneBytes = 8;

// scaleRow() and blendRows() are compiled for AVX2 whatever the build targets, so the processor
// has to be asked at run time before they are called.
bool machineHasAvx2()
{
#ifdef KIV_SCALER_AVX2
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
#else
    return false;
#endif
}

int roundedUp(int pixels, int step)
{
    return (pixels + step - 1) / step * step;
}

} // namespace

// Matches pixel centres. Going from 4 to 8, result 1 lies at 1.5 * 4 / 8 - 0.5 = 0.25, giving
// first 0 and weight 32. Entries from index to onwards repeat the last pixel as padding.
BilinearScaler::Axis BilinearScaler::axis(int from, int to, int count)
{
    Axis axis;
    axis.first.resize(size_t(count));
    axis.weight.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        const double at = std::max(0.0, (std::min(i, to - 1) + 0.5) * from / to - 0.5);
        int first = int(at);
        int weight = int(std::lround((at - first) * kWeightOne));
        // Rounding can reach a full 128, which is the next source pixel with no blend.
        if (weight == kWeightOne) {
            ++first;
            weight = 0;
        }
        // At the far edge the weight becomes 0, so a nonzero weight guarantees that first + 1 is
        // still inside the source.
        if (first >= from - 1) {
            first = from - 1;
            weight = 0;
        }
        axis.first[size_t(i)] = first;
        axis.weight[size_t(i)] = uint8_t(weight);
    }
    return axis;
}

/* Byte shuffles and weights for the sideways pass. A pixel that falls on a
 * source pixel takes it twice at half weight: a whole weight does not fit the
 * signed bytes the multiply takes. */
bool BilinearScaler::planSideways()
{
    const int bpp = bytesPerPixel_;
    const int lanePixels = kLaneBytes / bpp, windowPixels = kWindowBytes / bpp;
    const int count = int(columns_.first.size());
    gather_.assign(size_t(count) * 2 * bpp, 0);
    weights_.assign(size_t(count) * 2 * bpp, 0);
    for (int i = 0; i < count; ++i) {
        // Distance from the first pixel of this half's window. The pixel and its right neighbour
        // must both fit: at four bytes per pixel, shrinking 12 to 4 gives positions 1 and 4, and
        // offset 3 exceeds the limit of 2.
        const int offset = columns_.first[size_t(i)] - columns_.first[size_t(i - i % lanePixels)];
        if (offset > windowPixels - 2)
            return false;
        const int weight = columns_.weight[size_t(i)];
        for (int channel = 0; channel < bpp; ++channel) {
            const size_t at = (size_t(i) * bpp + size_t(channel)) * 2;
            uint8_t *gather = &gather_[at];
            uint8_t *weights = &weights_[at];
            gather[0] = uint8_t(offset * bpp + channel);
            gather[1] = uint8_t((offset + (weight ? 1 : 0)) * bpp + channel);
            weights[0] = uint8_t(weight ? kWeightOne - weight : kWeightOne / 2);
            weights[1] = uint8_t(weight ? weight : kWeightOne / 2);
        }
    }
    return true;
}

bool BilinearScaler::prepare(const QSize &from, const QSize &to, int bytesPerPixel)
{
    if (from == from_ && to == to_ && bytesPerPixel == bytesPerPixel_)
        return planned_;
    from_ = from;
    to_ = to;
    bytesPerPixel_ = bytesPerPixel;
    // Cleared before the checks, so each early return leaves it false and a repeated call with the
    // same sizes fails at once.
    planned_ = false;
    if (!machineHasAvx2() || from.isEmpty() || to.isEmpty() ||
        (bytesPerPixel != 1 && bytesPerPixel != 4))
        return false;
    // Rounded up to whole steps of scaleRow(), which reads full table blocks even when the last
    // step is partly used.
    columns_ = axis(from.width(), to.width(), roundedUp(to.width(), kWindowBytes / bytesPerPixel));
    rows_ = axis(from.height(), to.height(), to.height());
    if (!planSideways())
        return false;
    // The extra 16 bytes let a window that starts at the last pixel load in full.
    row_.assign(size_t(from.width()) * bytesPerPixel + kWindowBytes, 0);
    planned_ = true;
    return true;
}

#ifdef KIV_SCALER_AVX2

__attribute__((target("avx2"))) void BilinearScaler::scaleRow(const uint8_t *row,
                                                              uint8_t *to) const
{
    const __m256i half = _mm256_set1_epi16(kWeightOne / 2);
    const int bpp = bytesPerPixel_;
    const int lanePixels = kLaneBytes / bpp, step = 2 * lanePixels;
    const int width = to_.width();
    for (int i = 0; i < width; i += step) {
        // The first argument fills the upper half. Each half has its own window because the byte
        // shuffle cannot cross between halves.
        const __m256i sources = _mm256_loadu2_m128i(
            reinterpret_cast<const __m128i *>(row + bpp * columns_.first[size_t(i + lanePixels)]),
            reinterpret_cast<const __m128i *>(row + bpp * columns_.first[size_t(i)]));
        const size_t at = size_t(i) * bpp * 2;
        const __m256i pairs = _mm256_shuffle_epi8(
            sources, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(&gather_[at])));
        __m256i sums = _mm256_maddubs_epi16(
            pairs, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(&weights_[at])));
        sums = _mm256_srli_epi16(_mm256_add_epi16(sums, half), 7);
        const __m128i bytes =
            _mm_packus_epi16(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        if (i + step <= width) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + size_t(i) * bpp), bytes);
        } else {
            // A partial last step goes through a buffer so that nothing is written past the end of
            // the output row.
            alignas(16) uint8_t last[16];
            _mm_store_si128(reinterpret_cast<__m128i *>(last), bytes);
            std::memcpy(to + size_t(i) * bpp, last, size_t(width - i) * bpp);
        }
    }
}

__attribute__((target("avx2"))) void BilinearScaler::blendRows(const uint8_t *upper,
                                                               const uint8_t *lower, int weight,
                                                               uint8_t *to) const
{
    // The low byte weights the upper row, which the unpacking puts first in each pair. The weight
    // must be 1 to 127, as 128 does not fit a signed byte.
    const __m256i weights = _mm256_set1_epi16(int16_t((weight << 8) | (kWeightOne - weight)));
    const __m256i half = _mm256_set1_epi16(kWeightOne / 2);
    const int bytes = from_.width() * bytesPerPixel_;
    int i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(upper + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lower + i));
        __m256i low = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), weights);
        __m256i high = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), weights);
        low = _mm256_srli_epi16(_mm256_add_epi16(low, half), 7);
        high = _mm256_srli_epi16(_mm256_add_epi16(high, half), 7);
        // Unpacking and packing both work within 128-bit halves, so the bytes return to their
        // original order.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i), _mm256_packus_epi16(low, high));
    }
    // Same formula for the remaining bytes: 100 and 200 at weight 32 give (9600 + 6400 + 64) >> 7
    // = 125.
    for (; i < bytes; ++i)
        to[i] = uint8_t((upper[i] * (kWeightOne - weight) + lower[i] * weight + kWeightOne / 2) >> 7);
}

#else

void BilinearScaler::scaleRow(const uint8_t *, uint8_t *) const {}
void BilinearScaler::blendRows(const uint8_t *, const uint8_t *, int, uint8_t *) const {}

#endif

void BilinearScaler::scale(const uint8_t *from, qsizetype fromStride, uint8_t *to,
                           qsizetype toStride)
{
    scaleRows(from, fromStride, to, toStride, 0, to_.height());
}

// Here from is the start of the whole source, while to is where result row first goes, so a band
// can be written to its own buffer.
void BilinearScaler::scaleRows(const uint8_t *from, qsizetype fromStride, uint8_t *to,
                               qsizetype toStride, int first, int count)
{
    if (!planned_ || first < 0 || count <= 0 || first + count > to_.height())
        return;
    const size_t bpp = size_t(bytesPerPixel_);
    const size_t rowBytes = size_t(from_.width()) * bpp;
    uint8_t *row = row_.data();
    for (int y = first; y < first + count; ++y) {
        const uint8_t *upper = from + qsizetype(rows_.first[size_t(y)]) * fromStride;
        const int weight = rows_.weight[size_t(y)];
        // Weight 0 must take the copy: there may be no lower row to read, and blendRows() cannot
        // express a whole weight.
        if (weight)
            blendRows(upper, upper + fromStride, weight, row);
        else
            std::memcpy(row, upper, rowBytes);
        /* The windows past the last pixel read it again. */
        for (size_t extra = 0; extra < kWindowBytes; extra += bpp)
            std::memcpy(row + rowBytes + extra, row + rowBytes - bpp, bpp);
        scaleRow(row, to + qsizetype(y - first) * toStride);
    }
}

} // namespace render
