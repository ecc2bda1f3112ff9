/* Pixel work of the sharpness and chroma-key filters, on premultiplied
 * ARGB32 pictures. */
#pragma once

#include <QImage>

#include <cstdint>

namespace sources {

struct ChromaKey {
    float keyCb = 0.0f, keyCr = 0.0f; /* the key colour in the chroma plane */
    float similarity = 0.4f;          /* chroma distance keyed out fully */
    float smoothness = 0.08f;         /* distance over which it fades back in */
    float spill = 0.1f;               /* distance over which the key's tint is taken out */
};

/* The key of the settings: a named colour, or "custom" with the packed
 * 0xAABBGGRR colour; the three amounts 1..1000 (clamped). */
ChromaKey chroma_key_from(const char *type, uint32_t customColor, int similarity, int smoothness,
                          int spill);

/* Unsharp mask: each colour moves away from its 3x3 neighbourhood's mean by
 * amount (0..1) times the difference. */
QImage sharpen_picture(const QImage &input, double amount);

/* Pixels near the key colour turn transparent; those a little further lose
 * the key's tint. */
QImage chroma_key_picture(const QImage &input, const ChromaKey &key);

} // namespace sources
