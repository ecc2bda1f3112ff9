#include "FrameSource.h"

#include <algorithm>
#include <chrono>
#include <cstring>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <libyuv/convert.h>
#include <libyuv/scale_argb.h>

namespace {
// Audio older than this is dropped so a stalled output cannot grow without bound.
constexpr size_t kMaxQueuedSamples = FrameSource::kSampleRate * 2;
constexpr int kLineAlign = 64;

/* BGRA/RGBA to 4:2:0 YUV (BT.601, limited range, as swscale's default), the
 * common case of every frame, through libyuv's vectorised rows: several times
 * faster than swscale. A picture of another size is scaled first, in BGRA,
 * into scratch. libyuv names formats by the little-endian word, so BGRA in
 * memory is its ARGB and RGBA its ABGR. */
bool convertToI420(const media_video_frame *frame, AVFrame *picture, std::vector<uint8_t> &scratch)
{
    if (picture->format != AV_PIX_FMT_YUV420P || (picture->width | picture->height) & 1)
        return false;
    const bool bgra = frame->pixel_order == MEDIA_PIXEL_BGRA;
    const uint8_t *pixels = frame->rgba;
    int stride = int(frame->linesize);
    if (int(frame->width) != picture->width || int(frame->height) != picture->height) {
        stride = picture->width * 4;
        scratch.resize(size_t(stride) * size_t(picture->height));
        if (libyuv::ARGBScale(pixels, int(frame->linesize), int(frame->width), int(frame->height),
                              scratch.data(), stride, picture->width, picture->height,
                              libyuv::kFilterBilinear) != 0)
            return false;
        pixels = scratch.data();
    }
    const auto toI420 = bgra ? libyuv::ARGBToI420 : libyuv::ABGRToI420;
    return toI420(pixels, stride, picture->data[0], picture->linesize[0], picture->data[1],
                  picture->linesize[1], picture->data[2], picture->linesize[2], picture->width,
                  picture->height) == 0;
}

} // namespace

FrameSource::FrameSource() = default;

FrameSource::~FrameSource()
{
    unsubscribe();
    clearQueue();
    av_buffer_pool_uninit(&pool);
    sws_freeContext(scaler);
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
    static_cast<FrameSource *>(param)->storePicture(frame);
}

void FrameSource::onAudio(void *param, const media_audio_block *block)
{
    static_cast<FrameSource *>(param)->queueAudio(block);
}

void FrameSource::storePicture(const media_video_frame *frame)
{
    if (!frame || !frame->rgba || frame->width == 0 || frame->height == 0 ||
        frame->linesize < frame->width * 4)
        return;
    std::lock_guard<std::mutex> lock(videoMutex);
    if (!pictureWidth)
        videoArrived.notify_all();
    pictureWidth = frame->width;
    pictureHeight = frame->height;
    if (!queueing)
        return;
    AVFrame *converted = reuseOrigin(frame);
    if (!converted)
        converted = convert(frame);
    if (!converted)
        return;
    while (pictures.size() >= queueLimit) {
        av_frame_free(&pictures.front().frame);
        pictures.pop_front();
        ++dropped;
    }
    pictures.push_back({converted, frame->timestamp_ns});
    videoArrived.notify_all();
}

/* The decoded frame the bus picture was made from, when it is already in the
 * encoder's format and size: no conversion and no copy at all. */
AVFrame *FrameSource::reuseOrigin(const media_video_frame *frame) const
{
    const AVFrame *origin = frame->origin;
    if (!origin || origin->format != targetFormat || origin->width != targetWidth ||
        origin->height != targetHeight)
        return nullptr;
    return av_frame_clone(origin);
}

/* Straight from the bus frame into a pooled picture of the encoder's
 * format: the one conversion and the one copy of the picture. */
AVFrame *FrameSource::convert(const media_video_frame *frame)
{
    const AVPixelFormat from =
        frame->pixel_order == MEDIA_PIXEL_BGRA ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA;
    const AVPixelFormat to = AVPixelFormat(targetFormat);
    if (!pool)
        pool = av_buffer_pool_init(
            size_t(av_image_get_buffer_size(to, targetWidth, targetHeight, kLineAlign)), nullptr);
    AVFrame *picture = av_frame_alloc();
    picture->buf[0] = pool ? av_buffer_pool_get(pool) : nullptr;
    if (!picture->buf[0]) {
        av_frame_free(&picture);
        return nullptr;
    }
    picture->format = to;
    picture->width = targetWidth;
    picture->height = targetHeight;
    av_image_fill_arrays(picture->data, picture->linesize, picture->buf[0]->data, to,
                         targetWidth, targetHeight, kLineAlign);
    if (convertToI420(frame, picture, scaledPixels))
        return picture;
    scaler = sws_getCachedContext(scaler, int(frame->width), int(frame->height), from,
                                  targetWidth, targetHeight, to, SWS_BILINEAR, nullptr, nullptr,
                                  nullptr);
    if (!scaler) {
        av_frame_free(&picture);
        return nullptr;
    }
    const uint8_t *src[1] = {frame->rgba};
    const int srcStride[1] = {int(frame->linesize)};
    sws_scale(scaler, src, srcStride, 0, int(frame->height), picture->data, picture->linesize);
    return picture;
}

bool FrameSource::waitForPicture(int timeoutMs, uint32_t &width, uint32_t &height)
{
    std::unique_lock<std::mutex> lock(videoMutex);
    videoArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return pictureWidth != 0; });
    width = pictureWidth;
    height = pictureHeight;
    return pictureWidth != 0;
}

void FrameSource::startQueue(int width, int height, int pixelFormat, size_t maxQueued)
{
    std::lock_guard<std::mutex> lock(videoMutex);
    clearQueue();
    if (width != targetWidth || height != targetHeight || pixelFormat != targetFormat) {
        av_buffer_pool_uninit(&pool);
        targetWidth = width;
        targetHeight = height;
        targetFormat = pixelFormat;
    }
    queueLimit = std::max<size_t>(1, maxQueued);
    queueing = true;
    woken = false;
}

void FrameSource::stopQueue()
{
    std::lock_guard<std::mutex> lock(videoMutex);
    queueing = false;
    clearQueue();
}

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
    if (woken || pictures.empty())
        return false;
    picture = pictures.front();
    pictures.pop_front();
    return true;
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

uint32_t FrameSource::droppedPictures()
{
    std::lock_guard<std::mutex> lock(videoMutex);
    return dropped;
}

void FrameSource::queueAudio(const media_audio_block *block)
{
    if (!block || block->channels == 0 || block->frames == 0 || !block->planes[0])
        return;
    const float *in[2] = {block->planes[0],
                          block->channels > 1 && block->planes[1] ? block->planes[1]
                                                                  : block->planes[0]};
    std::lock_guard<std::mutex> lock(audioMutex);
    std::vector<float> converted[2];
    const float *planes[2] = {in[0], in[1]};
    size_t frames = block->frames;
    if (block->sample_rate && block->sample_rate != kSampleRate) {
        if (!resampler || resamplerRate != block->sample_rate) {
            swr_free(&resampler);
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLTP, kSampleRate, &stereo,
                                AV_SAMPLE_FMT_FLTP, int(block->sample_rate), 0, nullptr);
            if (!resampler || swr_init(resampler) < 0) {
                swr_free(&resampler);
                return;
            }
            resamplerRate = block->sample_rate;
        }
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
