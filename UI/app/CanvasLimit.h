#pragma once

#include <QString>

#include <cstdint>

// The largest canvas the engine composes in time; it refuses a larger one,
// so the settings, the start-up repair and the error boxes share this limit.
class CanvasLimit {
public:
    static constexpr uint32_t MaxSide = 4096;
    static constexpr uint32_t MaxPixelsCX = 3840;
    static constexpr uint32_t MaxPixelsCY = 2160;

    static bool Fits(uint64_t cx, uint64_t cy);
    // The limit in words, for the settings and the boxes.
    static QString Text();
    // What a refused video reset tells: the canvas and the limit.
    static QString RefusalText(uint64_t cx, uint64_t cy);
};
