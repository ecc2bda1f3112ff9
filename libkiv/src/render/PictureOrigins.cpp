#include "PictureOrigins.h"

#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

struct Origin {
    const void *owner;
    qint64 key;
    AVFrame *frame;
};

std::mutex g_mutex;

/* One a playing file: a short list. Never destroyed: a playback thread left to
 * end by itself may still forget its picture while the process exits. */
std::vector<Origin> &origins()
{
    static auto *list = new std::vector<Origin>;
    return *list;
}

AVFrame *pixelsOnly(const AVFrame *frame)
{
    if (!frame->buf[0] || frame->nb_extended_buf)
        return nullptr;
    AVFrame *pixels = av_frame_alloc();
    if (!pixels)
        return nullptr;
    pixels->format = frame->format;
    pixels->width = frame->width;
    pixels->height = frame->height;
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        pixels->data[i] = frame->data[i];
        pixels->linesize[i] = frame->linesize[i];
        if (frame->buf[i] && !(pixels->buf[i] = av_buffer_ref(frame->buf[i]))) {
            av_frame_free(&pixels);
            return nullptr;
        }
    }
    return pixels;
}

void dropLocked(const void *owner)
{
    std::vector<Origin> &list = origins();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->owner == owner) {
            av_frame_free(&it->frame);
            list.erase(it);
            return;
        }
    }
}

} // namespace

void PictureOrigins::remember(const void *owner, const QImage &picture, const AVFrame *frame)
{
    AVFrame *pixels = pixelsOnly(frame);
    std::lock_guard<std::mutex> lock(g_mutex);
    dropLocked(owner);
    if (pixels)
        origins().push_back({owner, picture.cacheKey(), pixels});
}

void PictureOrigins::forget(const void *owner)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    dropLocked(owner);
}

AVFrame *PictureOrigins::find(const QImage &picture)
{
    if (picture.isNull())
        return nullptr;
    const qint64 key = picture.cacheKey();
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const Origin &origin : origins())
        if (origin.key == key)
            return av_frame_clone(origin.frame);
    return nullptr;
}
