/* Grabs a capture source's pictures on a thread of its own, so the graphics
 * thread never waits on the X server: each picture asked for hands over the
 * newest one and starts grabbing the next. The first picture is grabbed as
 * the grabber starts; after that nothing is grabbed while nobody asks.
 * Pictures the renderer has let go of are grabbed into again, so a grab
 * neither allocates nor touches fresh memory. */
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

    struct Picture {
        QImage picture; /* null when the last grab failed or none ended yet */
        bool grabbed;   /* a grab has ended */
    };
    /* The newest picture; waits a little for the first grab to end, which
     * touches fresh memory and can take long on a loaded machine. */
    Picture latest();
    /* Forgets the pictures grabbed so far (the source's settings changed):
     * the next one asked for waits for a new grab like the first. */
    void restart();

private:
    void run();
    QImage takeSpare();
    void publish(QImage picture);
    void keepSpare(QImage picture);

    Grab grab;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable firstGrab;
    QImage frame;
    std::vector<QImage> spares; /* earlier frames, reused once nobody holds them */
    bool grabbed = false;
    unsigned generation = 0; /* counts restarts */
    bool wanted = true; /* the first picture */
    bool stopping = false;
    std::thread thread;
};

} // namespace sources
