/*
 * Bus callbacks fill this object while the output takes pictures and samples out on its own
 * thread. A raw video frame only leaves its size here; its converted picture comes back from the
 * shared PictureConverter through queuePicture, after startQueue has attached this object. The
 * usual order is subscribe, waitForPicture for the size, startQueue, repeated takes, then
 * stopQueue. videoMutex guards the size, the picture queue and its flags, while audioMutex guards
 * the sample queues and the resampler, so the two paths do not block each other.
 */
#include "FrameSource.h"

#include "PictureConverter.h"

#include <algorithm>
#include <chrono>
#include <cstring>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {
// Audio older than this is dropped so a stalled output cannot grow without bound.
constexpr size_t kMaxQueuedSamples = FrameSource::kSampleRate * 2;
// Longer than a conversion of the largest picture takes on a busy machine.
constexpr int kConvertWaitMs = 200;
} // namespace

FrameSource::FrameSource() = default;

FrameSource::~FrameSource()
{
    // Both sources of callbacks are cut off before the queue and the resampler they write to are
    // freed.
    PictureConverter::shared().detach(this);
    unsubscribe();
    clearQueue();
    swr_free(&resampler);
}

void FrameSource::subscribe()
{
    if (subscribed)
        return;
    media_bus_subscribe_video(onVideo, this);
    media_bus_subscribe_audio(onAudio, this);
    subscribed = true;
}

void FrameSource::unsubscribe()
{
    if (!subscribed)
        return;
    media_bus_unsubscribe_video(onVideo, this);
    media_bus_unsubscribe_audio(onAudio, this);
    subscribed = false;
}

void FrameSource::onVideo(void *param, const media_video_frame *frame)
{
    static_cast<FrameSource *>(param)->notePictureSize(frame);
}

void FrameSource::onAudio(void *param, const media_audio_block *block)
{
    static_cast<FrameSource *>(param)->queueAudio(block);
}

void FrameSource::notePictureSize(const media_video_frame *frame)
{
    if (!frame || frame->width == 0 || frame->height == 0)
        return;
    std::lock_guard<std::mutex> lock(videoMutex);
    // A width of 0 stands for "no picture yet", so waiters are notified for the first picture
    // only. They need videoMutex to go on, and therefore see both fields set below.
    if (!pictureWidth)
        videoArrived.notify_all();
    pictureWidth = frame->width;
    pictureHeight = frame->height;
}

// Takes ownership of the picture in either case: it is queued, or freed at once when queueing has
// stopped.
void FrameSource::queuePicture(AVFrame *picture, uint64_t timestampNs)
{
    {
        std::lock_guard<std::mutex> lock(videoMutex);
        if (!queueing) {
            av_frame_free(&picture);
            return;
        }
        // Makes room by dropping the oldest pictures. With a limit of 3 and 3 queued, one is freed
        // and dropped grows by 1.
        while (pictures.size() >= queueLimit) {
            av_frame_free(&pictures.front().frame);
            pictures.pop_front();
            ++dropped;
        }
        pictures.push_back({picture, timestampNs});
    }
    /* After the unlock, so that the woken encoder does not block on it. */
    videoArrived.notify_all();
}

void FrameSource::countLost(uint32_t frames)
{
    std::lock_guard<std::mutex> lock(videoMutex);
    // Losses reported outside startQueue and stopQueue are not the encoder's, so they stay out of
    // the count.
    if (queueing)
        dropped += frames;
}

bool FrameSource::waitForPicture(int timeoutMs, uint32_t &width, uint32_t &height)
{
    std::unique_lock<std::mutex> lock(videoMutex);
    // The predicate returns at once if a size is already known. A wake() ends the wait too, but
    // the result still depends on whether a size was seen.
    videoArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return woken || pictureWidth != 0; });
    width = pictureWidth;
    height = pictureHeight;
    return pictureWidth != 0;
}

void FrameSource::startQueue(int width, int height, int pixelFormat, size_t maxQueued)
{
    {
        std::lock_guard<std::mutex> lock(videoMutex);
        clearQueue();
        // At least 1, because with a limit of 0 the loop in queuePicture would read the front of
        // an empty queue.
        queueLimit = std::max<size_t>(1, maxQueued);
        queueing = true;
        // The only place where woken is reset; after a wake(), takePicture keeps failing until the
        // next startQueue.
        woken = false;
    }
    // Not under videoMutex: the converter delivers holding its own lock.
    PictureConverter::shared().attach(this, width, height, pixelFormat);
}

void FrameSource::stopQueue()
{
    // Detached before videoMutex is taken, in keeping with the lock order in startQueue.
    PictureConverter::shared().detach(this);
    std::lock_guard<std::mutex> lock(videoMutex);
    queueing = false;
    clearQueue();
}

// Takes no lock itself: startQueue and stopQueue call it with videoMutex held, the destructor
// after the callbacks have ended.
void FrameSource::clearQueue()
{
    for (auto &queued : pictures)
        av_frame_free(&queued.frame);
    pictures.clear();
}

bool FrameSource::takePicture(QueuedPicture &picture, int64_t deadlineNs)
{
    std::unique_lock<std::mutex> lock(videoMutex);
    const auto deadline =
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs));
    videoArrived.wait_until(lock, deadline, [this] { return woken || !pictures.empty(); });
    // A wake() wins over queued pictures; what remains can still be fetched with takeQueued.
    if (woken || pictures.empty())
        return false;
    picture = pictures.front();
    pictures.pop_front();
    return true;
}

void FrameSource::awaitConverted()
{
    // Called without videoMutex, since the awaited pictures arrive through queuePicture, which
    // locks it.
    PictureConverter::shared().flush(kConvertWaitMs);
}

bool FrameSource::takeQueued(QueuedPicture &picture)
{
    std::lock_guard<std::mutex> lock(videoMutex);
    if (pictures.empty())
        return false;
    picture = pictures.front();
    pictures.pop_front();
    return true;
}

void FrameSource::wake()
{
    std::lock_guard<std::mutex> lock(videoMutex);
    woken = true;
    videoArrived.notify_all();
}

size_t FrameSource::queuedPictures()
{
    std::lock_guard<std::mutex> lock(videoMutex);
    return pictures.size();
}

uint32_t FrameSource::droppedPictures()
{
    std::lock_guard<std::mutex> lock(videoMutex);
    return dropped;
}

void FrameSource::queueAudio(const media_audio_block *block)
{
    if (!block || block->channels == 0 || block->frames == 0 || !block->planes[0])
        return;
    // Mono is doubled into both channels, and channels beyond the second are ignored.
    const float *in[2] = {block->planes[0],
                          block->channels > 1 && block->planes[1] ? block->planes[1]
                                                                  : block->planes[0]};
    std::lock_guard<std::mutex> lock(audioMutex);
    std::vector<float> converted[2];
    const float *planes[2] = {in[0], in[1]};
    size_t frames = block->frames;
    if (block->sample_rate && block->sample_rate != kSampleRate) {
        // The resampler is kept between blocks because it carries samples over from one to the
        // next; only a new input rate replaces it.
        if (!resampler || resamplerRate != block->sample_rate) {
            swr_free(&resampler);
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLTP, kSampleRate, &stereo,
                                AV_SAMPLE_FMT_FLTP, int(block->sample_rate), 0, nullptr);
            if (!resampler || swr_init(resampler) < 0) {
                // swr_free also nulls the pointer, so the next block tries the setup again.
                swr_free(&resampler);
                return;
            }
            resamplerRate = block->sample_rate;
        }
        // An upper bound that includes samples held back earlier. 1024 frames at 44100 Hz become
        // about 1115 at 48000 Hz.
        int outMax = swr_get_out_samples(resampler, int(block->frames));
        if (outMax <= 0)
            return;
        converted[0].resize(size_t(outMax));
        converted[1].resize(size_t(outMax));
        uint8_t *out[2] = {reinterpret_cast<uint8_t *>(converted[0].data()),
                           reinterpret_cast<uint8_t *>(converted[1].data())};
        const uint8_t *src[2] = {reinterpret_cast<const uint8_t *>(in[0]),
                                 reinterpret_cast<const uint8_t *>(in[1])};
        int got = swr_convert(resampler, out, outMax, src, int(block->frames));
        if (got <= 0)
            return;
        frames = size_t(got);
        planes[0] = converted[0].data();
        planes[1] = converted[1].data();
    }
    // Both channels get the same number of samples and the same trim, so they stay equally long.
    // The limit is 96000: 95500 queued plus 1024 new makes 96524, and the oldest 524 go.
    for (int ch = 0; ch < 2; ++ch) {
        queue[ch].insert(queue[ch].end(), planes[ch], planes[ch] + frames);
        if (queue[ch].size() > kMaxQueuedSamples)
            queue[ch].erase(queue[ch].begin(),
                            queue[ch].begin() + long(queue[ch].size() - kMaxQueuedSamples));
    }
}

int FrameSource::takeAudio(float *left, float *right, int frames)
{
    std::lock_guard<std::mutex> lock(audioMutex);
    // May be fewer than asked for, down to 0. The length of the left queue serves for both
    // channels.
    int count = int(std::min<size_t>(size_t(frames), queue[0].size()));
    std::copy(queue[0].begin(), queue[0].begin() + count, left);
    std::copy(queue[1].begin(), queue[1].begin() + count, right);
    queue[0].erase(queue[0].begin(), queue[0].begin() + count);
    queue[1].erase(queue[1].begin(), queue[1].begin() + count);
    return count;
}

size_t FrameSource::queuedAudio()
{
    std::lock_guard<std::mutex> lock(audioMutex);
    return queue[0].size();
}

void FrameSource::clearAudio()
{
    std::lock_guard<std::mutex> lock(audioMutex);
    queue[0].clear();
    queue[1].clear();
}
