#include "PictureOrigins.h"

#include "sources/FramePictureConverter.h"

#include <atomic>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

/* About a second of pictures at usual frame rates: a source read now and
 * then keeps its pictures converted as they are decoded, off the thread
 * that composes. */
constexpr int kUnreadBeforeDeferring = 30;

struct Origin {
    const void *owner;
    qint64 key;
    AVFrame *frame;
    bool read;
    int unreadInARow; /* the owner's pictures before this one replaced unread */
};

struct Deferred {
    QImage picture; /* a copy, so that the pixels outlive every other */
    AVFrame *frame;
};

std::mutex g_mutex;
/* Pictures handed out before their pixels: fill, called for every picture
 * read, does nothing while none are. */
std::atomic<int> g_tracked{0};

/* One a playing file: short lists. Never destroyed: a playback thread left to
 * end by itself may still forget its picture while the process exits. */
std::vector<Origin> &origins()
{
    static auto *list = new std::vector<Origin>;
    return *list;
}

std::vector<Deferred> &deferred()
{
    static auto *list = new std::vector<Deferred>;
    return *list;
}

void countTracked()
{
    g_tracked = int(origins().size() + deferred().size());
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

/* Removes the owner's origin; returns how many of its pictures in a row,
 * that one included, were replaced unread. */
int dropLocked(const void *owner)
{
    std::vector<Origin> &list = origins();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->owner == owner) {
            const int unread = it->read ? 0 : it->unreadInARow + 1;
            av_frame_free(&it->frame);
            list.erase(it);
            return unread;
        }
    }
    return 0;
}

/* A deferred picture nobody else holds can no longer be read. */
void pruneDeferredLocked()
{
    std::vector<Deferred> &list = deferred();
    for (auto it = list.begin(); it != list.end();) {
        if (it->picture.isDetached()) {
            av_frame_free(&it->frame);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

void convertDeferredLocked(qint64 key)
{
    std::vector<Deferred> &list = deferred();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->picture.cacheKey() != key)
            continue;
        /* Written in place, not through bits(), which would detach this copy
         * from the ones handed out and give it a new key. */
        uchar *bits = const_cast<uchar *>(it->picture.constBits());
        sources::FramePictureConverter::convertDirectly(*it->frame, bits,
                                                        int(it->picture.bytesPerLine()));
        av_frame_free(&it->frame);
        list.erase(it);
        return;
    }
}

} // namespace

void PictureOrigins::remember(const void *owner, const QImage &picture, const AVFrame *frame)
{
    AVFrame *pixels = pixelsOnly(frame);
    std::lock_guard<std::mutex> lock(g_mutex);
    const int unread = dropLocked(owner);
    if (pixels)
        origins().push_back({owner, picture.cacheKey(), pixels, false, unread});
    countTracked();
}

void PictureOrigins::forget(const void *owner)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    dropLocked(owner);
    pruneDeferredLocked();
    countTracked();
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

bool PictureOrigins::defer(const QImage &picture, const AVFrame *frame)
{
    /* Opaque formats only: whether a picture is opaque is told from its
     * format without reading it. */
    if (picture.isNull() || picture.depth() != 32 || picture.hasAlphaChannel() ||
        !sources::FramePictureConverter::convertsDirectly(*frame, picture.width(),
                                                          picture.height()))
        return false;
    AVFrame *pixels = pixelsOnly(frame);
    if (!pixels)
        return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    pruneDeferredLocked();
    deferred().push_back({picture, pixels});
    countTracked();
    return true;
}

void PictureOrigins::fill(const QImage &picture)
{
    if (g_tracked.load(std::memory_order_relaxed) == 0 || picture.isNull())
        return;
    const qint64 key = picture.cacheKey();
    std::lock_guard<std::mutex> lock(g_mutex);
    for (Origin &origin : origins())
        if (origin.key == key)
            origin.read = true;
    convertDeferredLocked(key);
    pruneDeferredLocked();
    countTracked();
}

bool PictureOrigins::goUnread(const void *owner)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const Origin &origin : origins())
        if (origin.owner == owner)
            return !origin.read && origin.unreadInARow >= kUnreadBeforeDeferring;
    return false;
}
