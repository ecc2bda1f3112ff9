#include "FrameGrabber.h"

namespace sources {

namespace {
/* The newest frame may be in the renderer's hands while an older one is
 * still on a kept canvas: two spares cover both. */
constexpr size_t MAX_SPARES = 2;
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

QImage FrameGrabber::latest()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!grabbed) {
        lock.unlock();
        QImage first;
        const bool ok = grab(first);
        lock.lock();
        if (!grabbed)
            publish(ok ? std::move(first) : QImage());
    }
    wanted = true;
    lock.unlock();
    wake.notify_one();
    lock.lock();
    return frame;
}

/* Mutex held. A spare stays ours once it left `frame`: nobody can take a
 * new reference, so one no longer shared can be written. */
QImage FrameGrabber::takeSpare()
{
    for (auto it = spares.begin(); it != spares.end(); ++it)
        if (it->isDetached()) {
            QImage spare = std::move(*it);
            spares.erase(it);
            return spare;
        }
    return QImage();
}

/* Mutex held. */
void FrameGrabber::publish(QImage picture)
{
    if (!frame.isNull()) {
        spares.push_back(std::move(frame));
        if (spares.size() > MAX_SPARES)
            spares.erase(spares.begin());
    }
    frame = std::move(picture);
    grabbed = true;
}

void FrameGrabber::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return wanted || stopping; });
        if (stopping)
            return;
        wanted = false;
        QImage next = takeSpare();
        lock.unlock();
        const bool ok = grab(next);
        lock.lock();
        publish(ok ? std::move(next) : QImage());
    }
}

} // namespace sources
