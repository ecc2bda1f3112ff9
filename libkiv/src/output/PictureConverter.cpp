#include "PictureConverter.h"

#include "FrameSource.h"
#include "thread-name.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <sys/mman.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/macros.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert.h>
#include <libyuv/scale.h>

namespace {

constexpr int kConvertedLineAlign = 64;
// Pictures waiting for the converter: enough to ride out one slow frame,
// bounded so that a converter that cannot keep up holds little memory.
constexpr size_t kMaxPendingBytes = size_t(64) << 20;
constexpr size_t kMinPendingJobs = 2, kMaxPendingJobs = 8;

std::mutex g_watchMutex;
media_conversion_cb g_watch = nullptr;
void *g_watchParam = nullptr;

void reportConversion(const AVFrame *picture, uint64_t timestampNs)
{
    std::lock_guard<std::mutex> lock(g_watchMutex);
    if (g_watch)
        g_watch(g_watchParam, picture->format, uint32_t(picture->width),
                uint32_t(picture->height), timestampNs);
}

/* BGRA/RGBA to 4:2:0 YUV (BT.601, limited range, as swscale's default), the
 * common case of every frame, through libyuv's vectorised rows: several times
 * faster than swscale. A picture of another size is converted at its own size
 * into scratch and its planes scaled: libyuv's packed-pixel scaler weighs
 * neighbours sideways to 127/128, so white would come out grey, while its
 * plane scaler keeps every level. libyuv names formats by the little-endian
 * word, so BGRA in memory is its ARGB and RGBA its ABGR. */
bool convertToI420(const media_video_frame *frame, AVFrame *picture, std::vector<uint8_t> &scratch)
{
    if (picture->format != AV_PIX_FMT_YUV420P || (picture->width | picture->height) & 1)
        return false;
    const auto toI420 =
        frame->pixel_order == MEDIA_PIXEL_BGRA ? libyuv::ARGBToI420 : libyuv::ABGRToI420;
    const int width = int(frame->width), height = int(frame->height);
    if (width == picture->width && height == picture->height)
        return toI420(frame->rgba, int(frame->linesize), picture->data[0], picture->linesize[0],
                      picture->data[1], picture->linesize[1], picture->data[2],
                      picture->linesize[2], width, height) == 0;
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    const size_t lumaBytes = size_t(width) * size_t(height);
    const size_t chromaBytes = size_t(chromaWidth) * size_t(chromaHeight);
    scratch.resize(lumaBytes + 2 * chromaBytes);
    uint8_t *y = scratch.data(), *u = y + lumaBytes, *v = u + chromaBytes;
    return toI420(frame->rgba, int(frame->linesize), y, width, u, chromaWidth, v, chromaWidth,
                  width, height) == 0 &&
           libyuv::I420Scale(y, width, u, chromaWidth, v, chromaWidth, width, height,
                             picture->data[0], picture->linesize[0], picture->data[1],
                             picture->linesize[1], picture->data[2], picture->linesize[2],
                             picture->width, picture->height, libyuv::kFilterBilinear) == 0;
}

constexpr size_t kHugePageBytes = size_t(2) << 20;

void freePixels(void *, uint8_t *data)
{
    free(data);
}

/* Pixel buffers in huge pages where the kernel offers them: a new 1080p
 * buffer then costs its first writer four page faults instead of two
 * thousand. */
AVBufferRef *allocatePixels(size_t size)
{
    const size_t rounded = (size + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    void *data = nullptr;
    if (posix_memalign(&data, kHugePageBytes, rounded) != 0)
        return nullptr;
    madvise(data, rounded, MADV_HUGEPAGE);
    AVBufferRef *buffer =
        av_buffer_create(static_cast<uint8_t *>(data), size, freePixels, nullptr, 0);
    if (!buffer)
        free(data);
    return buffer;
}

size_t pendingLimit(size_t jobBytes)
{
    return std::clamp(kMaxPendingBytes / std::max<size_t>(1, jobBytes), kMinPendingJobs,
                      kMaxPendingJobs);
}

bool sameFormat(const AVFrame *frame, int width, int height, int pixelFormat)
{
    return frame && frame->format == pixelFormat && frame->width == width &&
           frame->height == height;
}

} // namespace

/* One encoder format and size with the sources that want it. */
struct PictureConverter::Target {
    Format format{};
    std::vector<FrameSource *> sources;
    AVBufferPool *pool = nullptr;
    SwsContext *scaler = nullptr;

    ~Target()
    {
        av_buffer_pool_uninit(&pool);
        sws_freeContext(scaler);
    }

    bool takesOrigin(const AVFrame *origin) const
    {
        return sameFormat(origin, format.width, format.height, format.pixelFormat);
    }

    /* The job's picture in this format: the decoded frame it came from when
     * that fits already, otherwise one conversion into a pooled frame. */
    AVFrame *produce(const Job &job, std::vector<uint8_t> &scratch)
    {
        if (takesOrigin(job.origin))
            return av_frame_clone(job.origin);
        if (!job.pixels)
            return nullptr;
        AVFrame *picture = convert(job, scratch);
        if (picture)
            reportConversion(picture, job.timestampNs);
        return picture;
    }

    AVFrame *allocate()
    {
        const AVPixelFormat to = AVPixelFormat(format.pixelFormat);
        if (!pool) {
            const int size =
                av_image_get_buffer_size(to, format.width, format.height, kConvertedLineAlign);
            if (size <= 0)
                return nullptr;
            pool = av_buffer_pool_init(size_t(size), nullptr);
        }
        AVFrame *picture = av_frame_alloc();
        if (picture)
            picture->buf[0] = pool ? av_buffer_pool_get(pool) : nullptr;
        if (!picture || !picture->buf[0]) {
            av_frame_free(&picture);
            return nullptr;
        }
        picture->format = to;
        picture->width = format.width;
        picture->height = format.height;
        av_image_fill_arrays(picture->data, picture->linesize, picture->buf[0]->data, to,
                             format.width, format.height, kConvertedLineAlign);
        return picture;
    }

    AVFrame *convert(const Job &job, std::vector<uint8_t> &scratch)
    {
        AVFrame *picture = allocate();
        if (!picture)
            return nullptr;
        const media_video_frame frame{job.pixels->data, job.width, job.height, job.linesize,
                                      job.timestampNs,  job.order, nullptr, nullptr};
        if (convertToI420(&frame, picture, scratch))
            return picture;
        const AVPixelFormat from =
            job.order == MEDIA_PIXEL_BGRA ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA;
        scaler = sws_getCachedContext(scaler, int(job.width), int(job.height), from,
                                      format.width, format.height,
                                      AVPixelFormat(format.pixelFormat), SWS_BILINEAR, nullptr,
                                      nullptr, nullptr);
        if (!scaler) {
            av_frame_free(&picture);
            return nullptr;
        }
        const uint8_t *src[1] = {frame.rgba};
        const int srcStride[1] = {int(frame.linesize)};
        sws_scale(scaler, src, srcStride, 0, int(frame.height), picture->data, picture->linesize);
        return picture;
    }
};

void PictureConverter::Job::release()
{
    av_frame_free(&origin);
    av_buffer_unref(&pixels);
}

PictureConverter &PictureConverter::shared()
{
    // Never destroyed: outputs may still detach while the process exits.
    static PictureConverter *converter = new PictureConverter;
    return *converter;
}

PictureConverter::PictureConverter() = default;
PictureConverter::~PictureConverter() = default;

void PictureConverter::attach(FrameSource *source, int width, int height, int pixelFormat)
{
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex);
    {
        std::lock_guard<std::mutex> lock(targetsMutex);
        removeSource(source);
        const Format format{width, height, pixelFormat};
        auto target = std::find_if(targets.begin(), targets.end(),
                                   [&](const auto &t) { return t->format == format; });
        if (target == targets.end()) {
            targets.push_back(std::make_unique<Target>());
            targets.back()->format = format;
            target = targets.end() - 1;
        }
        (*target)->sources.push_back(source);
        updateWanted();
    }
    if (!running)
        startWorker();
}

void PictureConverter::detach(FrameSource *source)
{
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex);
    bool idle = false;
    {
        std::lock_guard<std::mutex> lock(targetsMutex);
        removeSource(source);
        updateWanted();
        idle = targets.empty();
    }
    if (idle && running)
        stopWorker();
}

void PictureConverter::flush(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(jobsMutex);
    const uint64_t due = jobsHandedOver;
    jobSettled.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return jobsSettled >= due; });
}

void PictureConverter::removeSource(FrameSource *source)
{
    for (auto &target : targets)
        target->sources.erase(std::remove(target->sources.begin(), target->sources.end(), source),
                              target->sources.end());
    targets.erase(std::remove_if(targets.begin(), targets.end(),
                                 [](const auto &t) { return t->sources.empty(); }),
                  targets.end());
}

void PictureConverter::updateWanted()
{
    std::lock_guard<std::mutex> lock(jobsMutex);
    wanted.clear();
    for (const auto &target : targets)
        wanted.push_back(target->format);
}

void PictureConverter::startWorker()
{
    {
        std::lock_guard<std::mutex> lock(jobsMutex);
        stopping = false;
    }
    worker = std::thread([this] { run(); });
    media_bus_subscribe_video(onVideo, this);
    running = true;
}

void PictureConverter::stopWorker()
{
    media_bus_unsubscribe_video(onVideo, this);
    {
        std::lock_guard<std::mutex> lock(jobsMutex);
        stopping = true;
    }
    jobArrived.notify_all();
    worker.join();
    std::lock_guard<std::mutex> lock(jobsMutex);
    for (Job &job : jobs)
        job.release();
    jobs.clear();
    jobsSettled = jobsHandedOver;
    jobSettled.notify_all();
    av_buffer_pool_uninit(&pixelPool);
    pixelPoolSize = 0;
    lostFrames = 0;
    running = false;
}

void PictureConverter::onVideo(void *param, const media_video_frame *frame)
{
    static_cast<PictureConverter *>(param)->handOver(frame);
}

/* On the pushing thread: a reference to the decoded frame and, when some
 * output needs a conversion, one copy of the pixels, valid only during the
 * call. A picture the converter has no room for counts as lost. */
void PictureConverter::handOver(const media_video_frame *frame)
{
    if (!frame || !frame->rgba || frame->width == 0 || frame->height == 0 ||
        frame->linesize < frame->width * 4)
        return;
    bool needsPixels = false, idle = false;
    {
        std::lock_guard<std::mutex> lock(jobsMutex);
        if (wanted.empty() || stopping)
            return;
        for (const Format &format : wanted)
            needsPixels |= !sameFormat(frame->origin, format.width, format.height,
                                       format.pixelFormat);
        idle = jobs.empty() && jobsSettled == jobsHandedOver;
    }
    Job job;
    job.timestampNs = frame->timestamp_ns;
    job.origin = frame->origin ? av_frame_clone(frame->origin) : nullptr;
    if (!needsPixels && idle && job.origin) {
        /* Nothing to convert and nothing before it in the queue: the
         * outputs get their reference from here, without waking the
         * converter for it. */
        deliver(job);
        job.release();
        return;
    }
    if ((needsPixels && !copyPixels(frame, job)) || (!needsPixels && !job.origin)) {
        job.release();
        ++lostFrames;
        return;
    }
    const size_t limit = pendingLimit(job.pixels ? size_t(job.pixels->size) : 0);
    {
        std::lock_guard<std::mutex> lock(jobsMutex);
        jobs.push_back(job);
        ++jobsHandedOver;
        while (jobs.size() > limit) {
            jobs.front().release();
            jobs.pop_front();
            ++jobsSettled;
            ++lostFrames;
        }
    }
    /* Woken after the unlock: woken under it, the converter would only block
     * on the lock again, and the pushing thread be switched out twice. */
    jobArrived.notify_one();
}

bool PictureConverter::copyPixels(const media_video_frame *frame, Job &job)
{
    const uint32_t rowBytes = frame->width * 4;
    const uint32_t stride = FFALIGN(rowBytes, uint32_t(kConvertedLineAlign));
    const size_t size = size_t(stride) * frame->height;
    if (!pixelPool || pixelPoolSize != size) {
        av_buffer_pool_uninit(&pixelPool);
        pixelPool = av_buffer_pool_init(size, allocatePixels);
        pixelPoolSize = size;
    }
    job.pixels = pixelPool ? av_buffer_pool_get(pixelPool) : nullptr;
    if (!job.pixels)
        return false;
    av_image_copy_plane(job.pixels->data, int(stride), media_video_frame_pixels(frame),
                        int(frame->linesize), int(rowBytes), int(frame->height));
    job.width = frame->width;
    job.height = frame->height;
    job.linesize = stride;
    job.order = frame->pixel_order;
    return true;
}

void PictureConverter::run()
{
    engine::name_current_thread("kiv-convert");
    while (true) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(jobsMutex);
            jobArrived.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (stopping)
                return;
            job = jobs.front();
            jobs.pop_front();
        }
        deliver(job);
        job.release();
        std::lock_guard<std::mutex> lock(jobsMutex);
        ++jobsSettled;
        jobSettled.notify_all();
    }
}

/* Converts the job once per target and hands every source of the target a
 * reference; pictures lost since the last job are counted for every source. */
void PictureConverter::deliver(Job &job)
{
    std::lock_guard<std::mutex> lock(targetsMutex);
    const uint32_t lost = lostFrames.exchange(0);
    for (auto &target : targets) {
        AVFrame *picture = target->produce(job, scaledPixels);
        for (FrameSource *source : target->sources) {
            AVFrame *reference = picture ? av_frame_clone(picture) : nullptr;
            if (reference)
                source->queuePicture(reference, job.timestampNs);
            const uint32_t lostHere = lost + (reference ? 0 : 1);
            if (lostHere)
                source->countLost(lostHere);
        }
        av_frame_free(&picture);
    }
}

extern "C" __attribute__((visibility("default"))) void
media_bus_watch_conversions(media_conversion_cb cb, void *param)
{
    std::lock_guard<std::mutex> lock(g_watchMutex);
    g_watch = cb;
    g_watchParam = param;
}
