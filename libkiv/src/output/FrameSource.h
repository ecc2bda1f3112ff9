/* Collects the engine's program picture and mixed audio from the frame bus
 * for one running output. Pictures come from the shared converter, already in
 * the encoder's pixel format and size, and are queued so that a briefly slow
 * encoder loses no frame; audio goes into a stereo queue. */
#pragma once

#include "media-bus.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

struct AVFrame;
struct SwrContext;

/* A converted picture (owned) with the time of its frame on the bus. */
struct QueuedPicture {
    AVFrame *frame = nullptr;
    uint64_t timestampNs = 0;
};

class FrameSource {
public:
    static constexpr int kSampleRate = 48000;

    FrameSource();
    ~FrameSource();
    FrameSource(const FrameSource &) = delete;
    FrameSource &operator=(const FrameSource &) = delete;

    void subscribe();
    void unsubscribe();

    /* Size of the first picture, waiting up to timeoutMs or until wake();
     * false when none came. */
    bool waitForPicture(int timeoutMs, uint32_t &width, uint32_t &height);
    /* From now on pictures are converted to this format and size and queued,
     * at most maxQueued of them; older ones are dropped and counted beyond. */
    void startQueue(int width, int height, int pixelFormat, size_t maxQueued);
    /* Stops queueing and drops what is queued. */
    void stopQueue();
    /* Waits until deadlineNs (steady clock) for the oldest queued picture;
     * false on time-out or wake(). The caller frees picture.frame. */
    bool takePicture(QueuedPicture &picture, int64_t deadlineNs);
    /* Waits briefly until the pictures already on the bus are queued. */
    void awaitConverted();
    /* The oldest queued picture without waiting, also after wake(). */
    bool takeQueued(QueuedPicture &picture);
    /* Ends a waiting takePicture or waitForPicture at once. */
    void wake();
    /* Pictures waiting in the queue. */
    size_t queuedPictures();
    /* Pictures dropped because the queue was full or never converted. */
    uint32_t droppedPictures();

    /* From the converter's thread: a converted picture (taken over) and
     * pictures lost before their conversion. */
    void queuePicture(AVFrame *picture, uint64_t timestampNs);
    void countLost(uint32_t frames);

    /* Takes up to frames samples per channel; the rest is left untouched. */
    int takeAudio(float *left, float *right, int frames);
    /* Queued audio in samples per channel. */
    size_t queuedAudio();
    /* Drops queued audio. */
    void clearAudio();

private:
    static void onVideo(void *param, const media_video_frame *frame);
    static void onAudio(void *param, const media_audio_block *block);
    void notePictureSize(const media_video_frame *frame);
    void clearQueue();
    void queueAudio(const media_audio_block *block);

    bool subscribed = false;
    std::mutex videoMutex;
    std::condition_variable videoArrived;
    uint32_t pictureWidth = 0, pictureHeight = 0;
    bool queueing = false;
    bool woken = false;
    size_t queueLimit = 0;
    uint32_t dropped = 0;
    std::deque<QueuedPicture> pictures;

    std::mutex audioMutex;
    std::deque<float> queue[2];
    SwrContext *resampler = nullptr;
    uint32_t resamplerRate = 0;
};
