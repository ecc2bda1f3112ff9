#include "TimedPictures.h"

#include "engine-internal.h"
#include "kiv-core.h"
#include "render/PictureOrigins.h"
#include "render/render-frame.h"

#include <algorithm>
#include <chrono>

extern "C" {
#include <libavutil/frame.h>
}

namespace sources {

namespace {

/* Enough for the pictures decoded ahead at any usual frame rate. */
constexpr size_t kMaxPending = 8;

int64_t steady_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t frame_interval_ns()
{
    kiv_video_info ovi{};
    if (!kiv_get_video_info(&ovi) || !ovi.fps_num || !ovi.fps_den)
        return 0;
    return int64_t(1000000000LL * ovi.fps_den / ovi.fps_num);
}

} // namespace

TimedPictures::TimedPictures(const void *owner, MissedFrameCounter countMissed)
    : owner(owner), countMissed(countMissed ? countMissed : engine::video_count_missed_frame)
{
}

TimedPictures::~TimedPictures()
{
    clear();
}

void TimedPictures::push(const QImage &picture, int64_t dueNs, const AVFrame *exact)
{
    if (picture.isNull()) {
        clear();
        return;
    }
    Entry entry{picture, dueNs, exact ? av_frame_clone(exact) : nullptr};
    const int64_t stale = steady_now_ns() - frame_interval_ns();
    std::lock_guard<std::mutex> lock(mutex);
    /* While nothing draws the source, pictures a later one has replaced for
     * a frame ago are let go instead of piling up. */
    while (pending.size() >= kMaxPending ||
           (pending.size() >= 2 && pending[1].dueNs + shiftNs <= stale)) {
        av_frame_free(&pending.front().exact);
        pending.pop_front();
    }
    pending.push_back(entry);
}

bool TimedPictures::goUnread() const
{
    return PictureOrigins::goUnread(owner);
}

void TimedPictures::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    dropQueue();
    shown = QImage();
    phased = false;
    lastFrameNs = 0;
    shiftNs = 0;
    PictureOrigins::forget(owner);
}

QImage TimedPictures::current()
{
    const uint64_t frameTime = render::frame_time_ns();
    return frameTime ? at(int64_t(frameTime), true) : at(steady_now_ns(), false);
}

QImage TimedPictures::at(int64_t timeNs, bool onFrameClock)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!phased && onFrameClock && !pending.empty())
        setPhase(timeNs);
    auto due = pending.end();
    for (auto it = pending.begin(); it != pending.end() && it->dueNs + shiftNs <= timeNs; ++it)
        due = it;
    const int64_t previousFrameNs = lastFrameNs;
    if (onFrameClock)
        lastFrameNs = timeNs;
    if (due == pending.end())
        return shown;
    if (onFrameClock)
        countOverdueFrames(pending.front().dueNs + shiftNs, previousFrameNs);
    show(*due);
    for (auto it = pending.begin(); it != std::next(due); ++it)
        av_frame_free(&it->exact);
    pending.erase(pending.begin(), std::next(due));
    return shown;
}

/* Moves the clip's times by at most half a frame so that the first picture,
 * and so every later one of a clip at the frame rate, falls halfway between
 * two frames of the renderer. */
void TimedPictures::setPhase(int64_t timeNs)
{
    phased = true;
    const int64_t interval = frame_interval_ns();
    if (interval <= 0)
        return;
    int64_t offset = (pending.front().dueNs - timeNs) % interval;
    if (offset < 0)
        offset += interval;
    shiftNs = interval / 2 - offset;
}

/* The frames rendered since a picture was due showed an older one: the
 * clip fell behind (its decoding starved of time), and the program repeated
 * or, by showing a later picture now, left out what it should have shown.
 * They are counted as missed like frames the renderer itself missed. */
void TimedPictures::countOverdueFrames(int64_t overdueSinceNs, int64_t previousFrameNs)
{
    const int64_t interval = frame_interval_ns();
    if (interval <= 0 || previousFrameNs < overdueSinceNs)
        return;
    /* Up to a second: a longer stall is a pause or a seek, not lag. */
    const int64_t oldestNs = std::max(overdueSinceNs, previousFrameNs - int64_t(1000000000));
    for (int64_t frameNs = previousFrameNs; frameNs >= oldestNs; frameNs -= interval)
        countMissed(uint64_t(frameNs));
}

void TimedPictures::show(Entry &entry)
{
    shown = entry.picture;
    if (entry.exact)
        PictureOrigins::remember(owner, shown, entry.exact);
    else
        PictureOrigins::forget(owner);
}

void TimedPictures::dropQueue()
{
    for (Entry &entry : pending)
        av_frame_free(&entry.exact);
    pending.clear();
}

} // namespace sources
