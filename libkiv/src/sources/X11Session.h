/* One connection to the running X11 session for the capture sources: its
 * monitors, its top-level windows and pictures of either. Pictures come
 * through a shared-memory segment (MIT-SHM) when the server offers it, and
 * through plain image requests otherwise. Without a display (no DISPLAY, or
 * the server refuses) every query answers empty. */
#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace sources {

struct X11Monitor {
    QRect geometry; /* in root-window pixels */
};

struct X11Window {
    uint32_t id = 0;
    std::string owner; /* the window's class, e.g. "XTerm" */
    std::string title;
};

class X11Session {
public:
    X11Session();
    ~X11Session();
    X11Session(const X11Session &) = delete;
    X11Session &operator=(const X11Session &) = delete;

    bool connected() const { return connection != nullptr; }
    /* Pictures travel through shared memory rather than the socket. */
    bool sharedMemory() const { return shmAvailable; }

    /* Monitors in the server's order; one covering the root window when the
     * server reports none. */
    std::vector<X11Monitor> monitors();
    /* Viewable, titled top-level windows, bottom of the stack first. */
    std::vector<X11Window> windows();
    /* Pictures (RGB32) are written into the image given, whose buffer is
     * reused when it has the size and is not shared; false on failure. */
    /* A rectangle of the root window. */
    bool grabRoot(const QRect &area, QImage &picture);
    /* A whole window; false when it is gone or not viewable. */
    bool grabWindow(uint32_t window, QImage &picture);
    /* Size of a window, empty when it is gone. */
    QSize windowSize(uint32_t window);

private:
    bool grab(uint32_t drawable, const QRect &area, QImage &picture);
    bool grabPlain(uint32_t drawable, const QRect &area, QImage &picture);
    bool grabShared(uint32_t drawable, const QRect &area, QImage &picture);
    bool reserveSegment(size_t bytes);
    void releaseSegment();
    std::string textProperty(uint32_t window, uint32_t property, uint32_t type);
    std::string windowClass(uint32_t window);
    bool viewable(uint32_t window);
    uint32_t atom(const char *name);

    std::mutex mutex; /* one request at a time from any thread */
    xcb_connection_t *connection = nullptr;
    uint32_t root = 0;
    QSize rootSize;

    bool shmAvailable = false;
    uint32_t shmSegment = 0; /* the server's id of the attached segment */
    uint8_t *shmData = nullptr;
    size_t shmSize = 0;
};

} // namespace sources
