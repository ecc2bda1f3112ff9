/* Grabs a capture source's pictures on a thread of its own, so the graphics
 * thread never waits on the X server: each picture asked for hands over the
 * newest one and starts grabbing the next. Nothing is grabbed while nobody
 * asks. */
#pragma once

#include <QImage>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace sources {

class FrameGrabber {
public:
    explicit FrameGrabber(std::function<QImage()> grab);
    ~FrameGrabber();
    FrameGrabber(const FrameGrabber &) = delete;
    FrameGrabber &operator=(const FrameGrabber &) = delete;

    /* The newest picture (grabbed here the first time); null when the last
     * grab failed. */
    QImage latest();

private:
    void run();

    std::function<QImage()> grab;
    std::mutex mutex;
    std::condition_variable wake;
    QImage frame;
    bool grabbed = false;
    bool wanted = false;
    bool stopping = false;
    std::thread thread;
};

} // namespace sources
