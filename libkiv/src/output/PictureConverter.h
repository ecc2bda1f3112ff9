/* Converts the engine's program picture for the running outputs on a thread
 * of its own, once per frame for each distinct encoder format and size
 * however many outputs want it. The pushing (graphics) thread only hands the
 * picture over; each output's FrameSource receives a reference to the one
 * converted frame. A decoded frame every output takes as it is goes to them
 * from the pushing thread itself when nothing waits before it. */
#pragma once

#include "media-bus.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AVBufferPool;
struct AVBufferRef;
struct AVFrame;
class FrameSource;

class PictureConverter {
public:
    static PictureConverter &shared();

    /* From now on source receives every program picture in this format and
     * size (replacing what it asked for before). */
    void attach(FrameSource *source, int width, int height, int pixelFormat);
    /* Once this returns no picture is being handed to source or will be. */
    void detach(FrameSource *source);
    /* Waits up to timeoutMs until the pictures handed over so far are
     * delivered or counted as lost. */
    void flush(int timeoutMs);

    struct Target;

private:
    /* A handed-over picture: a reference to the decoded frame it came from
     * and, when some output needs a conversion, one copy of its pixels. */
    struct Job {
        uint64_t timestampNs = 0;
        AVFrame *origin = nullptr;
        AVBufferRef *pixels = nullptr;
        uint32_t width = 0, height = 0, linesize = 0;
        media_pixel_order order = MEDIA_PIXEL_RGBA;
        void release();
    };
    struct Format {
        int width, height, pixelFormat;
        bool operator==(const Format &other) const
        {
            return width == other.width && height == other.height &&
                   pixelFormat == other.pixelFormat;
        }
    };

    PictureConverter();
    ~PictureConverter();
    static void onVideo(void *param, const media_video_frame *frame);
    void handOver(const media_video_frame *frame);
    bool copyPixels(const media_video_frame *frame, Job &job);
    void run();
    void deliver(Job &job);
    void removeSource(FrameSource *source);
    void updateWanted();
    void startWorker();
    void stopWorker();

    std::mutex lifecycleMutex; // serialises attach and detach, so starts and stops
    bool running = false;
    std::thread worker;

    std::mutex targetsMutex; // held by the worker while it converts and delivers
    std::vector<std::unique_ptr<Target>> targets;
    std::vector<uint8_t> scaledPixels; // worker: a picture scaled before its conversion

    std::mutex jobsMutex; // between the pushing thread and the worker
    std::condition_variable jobArrived;
    std::condition_variable jobSettled;
    uint64_t jobsHandedOver = 0, jobsSettled = 0; // delivered or lost
    std::vector<Format> wanted; // the targets' formats, read by the pushing thread
    std::deque<Job> jobs;
    bool stopping = false;
    AVBufferPool *pixelPool = nullptr; // pushing thread
    size_t pixelPoolSize = 0;
    std::atomic<uint32_t> lostFrames{0}; // handed over but never converted
};
