/*
 * Sharpens pictures and keys out a colour, pixel by pixel on the CPU. Both filters work on
 * unmultiplied ARGB32, so that transparency does not distort the colour arithmetic, and return
 * premultiplied ARGB32. Key settings first pass through chroma_key_from, which uses the same
 * chroma formula as the per-pixel pass, so its distances compare like with like. Nothing is kept
 * between calls, and the input picture stays unchanged.
 */
#include "picture-filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace sources {

namespace {

struct Chroma {
    float cb, cr;
};

// Takes channels from 0 to 1 and gives values from -0.5 to 0.5. Each row of factors sums to zero,
// so every grey lands on (0, 0) whatever its brightness; pure green gives about (-0.331, -0.419).
Chroma chroma_of(float r, float g, float b)
{
    return {-0.168736f * r - 0.331264f * g + 0.5f * b, 0.5f * r - 0.418688f * g - 0.081312f * b};
}

// Maps 1..1000 to 0.001..1. The lower bound matters: smoothness and spill are divisors in
// chroma_key_picture and must not be zero.
float amount(int value)
{
    return std::max(1, std::min(1000, value)) / 1000.0f;
}

float clamp01(float value)
{
    return std::max(0.0f, std::min(1.0f, value));
}

uint8_t to_byte(float value)
{
    return uint8_t(std::lround(clamp01(value) * 255.0f));
}

} // namespace

ChromaKey chroma_key_from(const char *type, uint32_t customColor, int similarity, int smoothness,
                          int spill)
{
    // Green is the fallback for a null type and for any name not matched below.
    int r = 0, g = 255, b = 0;
    if (type && std::strcmp(type, "blue") == 0) {
        r = 0, g = 153, b = 255;
    } else if (type && std::strcmp(type, "magenta") == 0) {
        r = 255, g = 0, b = 255;
    } else if (type && std::strcmp(type, "custom") == 0) {
        // Red sits in the low byte and the top byte is ignored: 0x00ff8000 gives red 0, green 128,
        // blue 255.
        r = int(customColor & 0xff);
        g = int((customColor >> 8) & 0xff);
        b = int((customColor >> 16) & 0xff);
    }
    ChromaKey key;
    const Chroma chroma = chroma_of(r / 255.0f, g / 255.0f, b / 255.0f);
    key.keyCb = chroma.cb;
    key.keyCr = chroma.cr;
    key.similarity = amount(similarity);
    key.smoothness = amount(smoothness);
    key.spill = amount(spill);
    return key;
}

QImage sharpen_picture(const QImage &input, double strength)
{
    const QImage source = input.convertToFormat(QImage::Format_ARGB32);
    // The copy shares its pixels until the first scanLine call detaches it. Neighbours are read
    // from source, so pixels already sharpened do not feed into later ones.
    QImage output = source;
    const int width = source.width(), height = source.height();
    const float k = float(std::max(0.0, std::min(1.0, strength))) * 2.0f;
    for (int y = 0; y < height; ++y) {
        auto *out = reinterpret_cast<QRgb *>(output.scanLine(y));
        for (int x = 0; x < width; ++x) {
            int sum[3] = {0, 0, 0}, count = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                // Rows and columns beyond the edge repeat the border pixel, so the mean always
                // covers nine samples; in a corner the corner pixel counts four times.
                const int row = std::max(0, std::min(height - 1, y + dy));
                const auto *line = reinterpret_cast<const QRgb *>(source.constScanLine(row));
                for (int dx = -1; dx <= 1; ++dx) {
                    const QRgb p = line[std::max(0, std::min(width - 1, x + dx))];
                    sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p);
                    ++count;
                }
            }
            const QRgb centre = out[x];
            const int own[3] = {qRed(centre), qGreen(centre), qBlue(centre)};
            int sharp[3];
            for (int c = 0; c < 3; ++c) {
                const float mean = float(sum[c]) / float(count);
                // Pushes the channel away from the local mean: own 200, mean 180 and strength 0.5
                // (k = 1) give 220. Results are clamped, so 250 over a mean of 200 at k = 2 gives
                // 255, not 350.
                sharp[c] = int(std::lround(std::max(0.0f, std::min(255.0f, own[c] + k * (own[c] - mean)))));
            }
            out[x] = qRgba(sharp[0], sharp[1], sharp[2], qAlpha(centre));
        }
    }
    return output.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage chroma_key_picture(const QImage &input, const ChromaKey &key)
{
    QImage picture = input.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = line[x];
            const float r = qRed(p) / 255.0f, g = qGreen(p) / 255.0f, b = qBlue(p) / 255.0f;
            const Chroma chroma = chroma_of(r, g, b);
            const float distance = std::hypot(chroma.cb - key.keyCb, chroma.cr - key.keyCr);
            // Negative within the similarity radius, where both factors below clamp to 0 and the
            // pixel becomes fully transparent.
            const float beyond = distance - key.similarity;
            // With similarity 0.4, smoothness 0.08 and distance 0.44 the ratio is 0.5 and keep
            // about 0.354, which turns alpha 255 into 90.
            const float keep = std::pow(clamp01(beyond / key.smoothness), 1.5f);
            const float tint = std::pow(clamp01(beyond / key.spill), 1.5f);
            const float grey = 0.2126f * r + 0.7152f * g + 0.0722f * b;
            // A tint of 0 leaves just the grey of the same luminance and 1 the original colour,
            // which drains the key colour from edges. Alpha is multiplied by keep, so transparency
            // already in the input is preserved.
            line[x] = qRgba(to_byte(grey + (r - grey) * tint), to_byte(grey + (g - grey) * tint),
                            to_byte(grey + (b - grey) * tint), to_byte(qAlpha(p) / 255.0f * keep));
        }
    }
    return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace sources
