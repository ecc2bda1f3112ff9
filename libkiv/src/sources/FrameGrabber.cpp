#include "FrameGrabber.h"
#include "thread-name.h"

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
    return {view(frame), grabbed};
}

void FrameGrabber::restart()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++generation;
        keepSpare(std::move(frame));
        grabbed = false;
        wanted = true;
    }
    wake.notify_one();
}

/* Mutex held, the slot being the current frame. The view reads the slot's
 * pixels in place; the slot lives on while any view of it does. */
QImage FrameGrabber::view(const SlotPtr &slot)
{
    if (!slot || slot->picture.isNull())
        return QImage();
    const QImage &picture = slot->picture;
    slot->views.fetch_add(1, std::memory_order_relaxed);
    return QImage(picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine(),
                  picture.format(), &FrameGrabber::viewGone, new SlotPtr(slot));
}

/* On the thread that drops the view's last copy, after its reads. */
void FrameGrabber::viewGone(void *slot)
{
    auto *held = static_cast<SlotPtr *>(slot);
    (*held)->views.fetch_sub(1, std::memory_order_release);
    delete held;
}

/* Mutex held. A spare gets no new view once it left `frame`: one whose
 * views are all gone can be written. */
FrameGrabber::SlotPtr FrameGrabber::takeSpare()
{
    for (auto it = spares.begin(); it != spares.end(); ++it)
        if ((*it)->views.load(std::memory_order_acquire) == 0) {
            SlotPtr spare = std::move(*it);
            spares.erase(it);
            return spare;
        }
    return std::make_shared<Slot>();
}

/* Mutex held. */
void FrameGrabber::keepSpare(SlotPtr slot)
{
    if (!slot)
        return;
    spares.push_back(std::move(slot));
    if (spares.size() > MAX_SPARES)
        spares.erase(spares.begin());
}

/* Mutex held. */
void FrameGrabber::publish(SlotPtr slot)
{
    keepSpare(std::move(frame));
    frame = std::move(slot);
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
        SlotPtr next = takeSpare();
        lock.unlock();
        const bool ok = grab(next->picture);
        lock.lock();
        if (ok && started == generation) {
            publish(std::move(next));
            continue;
        }
        keepSpare(std::move(next));
        if (started == generation)
            publish(nullptr); /* the grab failed */
        else
            wanted = true; /* grabbed for the old settings */
    }
}

} // namespace sources
