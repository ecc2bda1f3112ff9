/* Collects the engine's program picture and mixed audio from the frame bus
 * for one running output: the newest picture and a stereo audio queue. */
#pragma once

#include "media-bus.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

struct SwrContext;

class FrameSource {
public:
    static constexpr int kSampleRate = 48000;

    FrameSource();
    ~FrameSource();
    FrameSource(const FrameSource &) = delete;
    FrameSource &operator=(const FrameSource &) = delete;

    void subscribe();
    void unsubscribe();

    /* Size of the first picture, waiting up to timeoutMs; false when none came. */
    bool waitForPicture(int timeoutMs, uint32_t &width, uint32_t &height);
    /* Copies the newest picture unless serial says the caller has it already;
     * false when none has arrived yet. */
    bool copyPicture(std::vector<uint8_t> &rgba, uint32_t &width, uint32_t &height,
                     uint64_t &serial);
    /* Takes up to frames samples per channel; the rest is left untouched. */
    int takeAudio(float *left, float *right, int frames);
    /* Queued audio in samples per channel. */
    size_t queuedAudio();
    /* Drops queued audio. */
    void clearAudio();

private:
    static void onVideo(void *param, const media_video_frame *frame);
    static void onAudio(void *param, const media_audio_block *block);
    void storePicture(const media_video_frame *frame);
    void queueAudio(const media_audio_block *block);

    bool subscribed = false;
    std::mutex videoMutex;
    std::condition_variable videoArrived;
    std::vector<uint8_t> picture;
    uint32_t pictureWidth = 0, pictureHeight = 0;
    uint64_t pictureSerial = 0;

    std::mutex audioMutex;
    std::deque<float> queue[2];
    SwrContext *resampler = nullptr;
    uint32_t resamplerRate = 0;
};
