/* Grabs a capture source's pictures on a thread of its own, so the graphics
 * thread never waits on the X server: each picture asked for hands over the
 * newest one and starts grabbing the next. Nothing is grabbed while nobody
 * asks. Pictures the renderer has let go of are grabbed into again, so a
 * grab neither allocates nor touches fresh memory. */
#pragma once

#include <QImage>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sources {

class FrameGrabber {
public:
    /* Fills the picture it is given (a reused one nobody else holds, or a
     * null image) and answers whether it could. */
    using Grab = std::function<bool(QImage &picture)>;

    explicit FrameGrabber(Grab grab);
    ~FrameGrabber();
    FrameGrabber(const FrameGrabber &) = delete;
    FrameGrabber &operator=(const FrameGrabber &) = delete;

    /* The newest picture (grabbed here the first time); null when the last
     * grab failed. */
    QImage latest();

private:
    void run();
    QImage takeSpare();
    void publish(QImage picture);

    Grab grab;
    std::mutex mutex;
    std::condition_variable wake;
    QImage frame;
    std::vector<QImage> spares; /* earlier frames, reused once nobody holds them */
    bool grabbed = false;
    bool wanted = false;
    bool stopping = false;
    std::thread thread;
};

} // namespace sources
