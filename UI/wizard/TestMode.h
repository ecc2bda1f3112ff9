#pragma once

#include <kiv.h>

#include "kiv-holders.hpp"

// While it lives, the program output shows random picture content instead of
// the scenes: output channels 0 to 5 are emptied and the wizard's render
// callback draws noise. Ending it puts the channels and the video settings
// back. Made and ended by one test worker.
class TestMode {
public:
    TestMode();
    ~TestMode();
    TestMode(const TestMode &) = delete;
    TestMode &operator=(const TestMode &) = delete;

    // The video settings when the test mode began.
    const kiv_video_info &SavedVideo() const { return savedVideoInfo; }
    // Resets the engine video to the saved settings with another output size and rate.
    void ResetVideo(uint32_t cx, uint32_t cy, uint32_t fpsNum, uint32_t fpsDen) const;

    static void render_rand(void *param, unsigned int cx, unsigned int cy);

private:
    kiv_video_info savedVideoInfo{};
    KIVSource savedSources[6];
};
