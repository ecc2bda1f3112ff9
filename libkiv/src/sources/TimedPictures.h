/* The pictures of a playing clip, decoded ahead of their time and each shown
 * when its time comes: what is drawn at a rendered frame is the latest
 * picture due by that frame's time. The first frame drawn after a start sets
 * the phase between the clip's pictures and the renderer's frames half a
 * frame apart, so that neither clock's jitter (nor timestamps rounded to the
 * millisecond) makes a picture show twice while the next one is skipped. */
#pragma once

#include "kiv-defs.h"

#include <QImage>

#include <cstdint>
#include <deque>
#include <mutex>

struct AVFrame;

namespace sources {

class TimedPictures {
public:
    /* Called with the time of each rendered frame that showed an older
     * picture than the one due. */
    using MissedFrameCounter = void (*)(uint64_t frameTimeNs);

    /* owner names the pictures' decoded frames for outputs (PictureOrigins);
     * missed frames count in the engine's statistics unless a counter is given. */
    EXPORT explicit TimedPictures(const void *owner, MissedFrameCounter countMissed = nullptr);
    EXPORT ~TimedPictures();
    TimedPictures(const TimedPictures &) = delete;
    TimedPictures &operator=(const TimedPictures &) = delete;

    /* A picture due at dueNs on the steady clock. exact, when given, is the
     * decoded frame the picture shows pixel for pixel; it is only read during
     * the call. A null picture shows nothing from now on. */
    EXPORT void push(const QImage &picture, int64_t dueNs, const AVFrame *exact = nullptr);
    /* Whether the pictures shown lately were replaced unread, so that the
     * next ones may be pushed before their pixels (PictureOrigins::defer). */
    EXPORT bool goUnread() const;
    /* Shows nothing and forgets what was queued; the next start sets the
     * phase anew. */
    EXPORT void clear();
    /* The picture to show now: at the time of the frame being rendered on
     * the graphics thread, at the steady clock's time elsewhere. */
    QImage current();
    /* The same at a given time; onFrameClock when it is a rendered frame's. */
    EXPORT QImage at(int64_t timeNs, bool onFrameClock);

private:
    struct Entry {
        QImage picture;
        int64_t dueNs = 0;
        AVFrame *exact = nullptr;
    };
    void setPhase(int64_t timeNs);
    void countOverdueFrames(int64_t overdueSinceNs, int64_t previousFrameNs);
    void show(Entry &entry);
    void dropQueue();

    const void *owner;
    MissedFrameCounter countMissed;
    std::mutex mutex;
    std::deque<Entry> pending;
    QImage shown;
    bool phased = false;
    int64_t shiftNs = 0; /* added to each due time */
    int64_t lastFrameNs = 0; /* the rendered frame this was last drawn at */
};

} // namespace sources
