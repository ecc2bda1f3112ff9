#include "FrameGrabber.h"
#include "thread-name.h"

#include <atomic>
#include <chrono>

namespace sources {

namespace {
/* The newest frame may be in the renderer's hands while an older one is
 * still on a kept canvas: two spares cover both. */
constexpr size_t MAX_SPARES = 2;
/* About a frame: the picture is shown as soon as it is there. */
constexpr std::chrono::milliseconds FIRST_GRAB_WAIT(40);
} // namespace

FrameGrabber::FrameGrabber(Grab grabFunction)
    : grab(std::move(grabFunction)), thread([this] { run(); })
{
}

FrameGrabber::~FrameGrabber()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    thread.join();
}

FrameGrabber::Picture FrameGrabber::latest()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!grabbed)
        firstGrab.wait_for(lock, FIRST_GRAB_WAIT, [this] { return grabbed || stopping; });
    wanted = true;
    lock.unlock();
    wake.notify_one();
    lock.lock();
    return {frame, grabbed};
}

void FrameGrabber::restart()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++generation;
        keepSpare(std::move(frame));
        frame = QImage();
        grabbed = false;
        wanted = true;
    }
    wake.notify_one();
}

/* Mutex held. A spare stays ours once it left `frame`: nobody can take a
 * new reference, so one no longer shared can be written. */
QImage FrameGrabber::takeSpare()
{
    for (auto it = spares.begin(); it != spares.end(); ++it)
        if (it->isDetached()) {
            /* The renderer's reads end before it drops its reference. */
            std::atomic_thread_fence(std::memory_order_acquire);
            QImage spare = std::move(*it);
            spares.erase(it);
            return spare;
        }
    return QImage();
}

/* Mutex held. */
void FrameGrabber::keepSpare(QImage picture)
{
    if (picture.isNull())
        return;
    spares.push_back(std::move(picture));
    if (spares.size() > MAX_SPARES)
        spares.erase(spares.begin());
}

/* Mutex held. */
void FrameGrabber::publish(QImage picture)
{
    keepSpare(std::move(frame));
    frame = std::move(picture);
    if (!grabbed) {
        grabbed = true;
        firstGrab.notify_all();
    }
}

void FrameGrabber::run()
{
    engine::name_current_thread("kiv-capture");
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return wanted || stopping; });
        if (stopping)
            return;
        wanted = false;
        const unsigned started = generation;
        QImage next = takeSpare();
        lock.unlock();
        const bool ok = grab(next);
        lock.lock();
        if (started == generation) {
            publish(ok ? std::move(next) : QImage());
        } else {
            keepSpare(std::move(next)); /* grabbed for the old settings */
            wanted = true;
        }
    }
}

} // namespace sources
