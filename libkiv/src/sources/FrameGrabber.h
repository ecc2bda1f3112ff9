/* Grabs a capture source's pictures on a thread of its own, so the graphics
 * thread never waits on the X server: each picture asked for hands over the
 * newest one and starts grabbing the next. The first picture is grabbed as
 * the grabber starts; after that nothing is grabbed while nobody asks.
 * Pictures the renderer has let go of are grabbed into again, so a grab
 * neither allocates nor touches fresh memory. */
#pragma once

#include "kiv-defs.h"

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sources {

class EXPORT FrameGrabber {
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
     * touches fresh memory and can take long on a loaded machine. The
     * picture may outlive the grabber. */
    Picture latest();
    /* Forgets the pictures grabbed so far (the source's settings changed):
     * the next one asked for waits for a new grab like the first. */
    void restart();

private:
    /* A picture of the grabber's own, never shared through Qt: what it hands
     * out are views of its pixels, each of which gives itself back when its
     * last copy goes. The counter carries the readers' last reads over to
     * the grab that writes the pixels again. */
    struct Slot {
        QImage picture;
        std::atomic<int> views{0};
    };
    using SlotPtr = std::shared_ptr<Slot>;

    static QImage view(const SlotPtr &slot);
    static void viewGone(void *slot);

    void run();
    SlotPtr takeSpare();
    void publish(SlotPtr slot);
    void keepSpare(SlotPtr slot);

    Grab grab;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable firstGrab;
    SlotPtr frame; /* null when the last grab failed or none ended yet */
    std::vector<SlotPtr> spares; /* earlier frames, reused once no view is left */
    bool grabbed = false;
    unsigned generation = 0; /* counts restarts */
    bool wanted = true; /* the first picture */
    bool stopping = false;
    std::thread thread;
};

} // namespace sources
