#include "FrameGrabber.h"

namespace sources {

FrameGrabber::FrameGrabber(std::function<QImage()> grabFunction)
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
        QImage first = grab();
        lock.lock();
        if (!grabbed) {
            frame = first;
            grabbed = true;
        }
    }
    wanted = true;
    lock.unlock();
    wake.notify_one();
    lock.lock();
    return frame;
}

void FrameGrabber::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return wanted || stopping; });
        if (stopping)
            return;
        wanted = false;
        lock.unlock();
        QImage next = grab();
        lock.lock();
        frame = next;
        grabbed = true;
    }
}

} // namespace sources
