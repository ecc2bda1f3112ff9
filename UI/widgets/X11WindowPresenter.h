#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>
#include <mutex>

struct xcb_connection_t;

// Shows pictures in an X11 window straight from the thread that draws them:
// each picture is drawn in memory shared with the X server and put into the
// window from there, without a copy into a backing store or a turn of the
// main thread. Two buffers take turns, so that the one the window shows (and
// may show again after an expose) is never drawn over.
class X11WindowPresenter {
public:
    // Null when the window cannot take pictures this way: no server, no
    // shared memory, or a window whose pixels are not 32-bit BGRX.
    static std::unique_ptr<X11WindowPresenter> Create(uint32_t window);
    ~X11WindowPresenter();
    X11WindowPresenter(const X11WindowPresenter &) = delete;
    X11WindowPresenter &operator=(const X11WindowPresenter &) = delete;

    // A buffer for the next picture, rows of linesize bytes; null on failure.
    uint8_t *Lend(const QSize &size, uint32_t *linesize);
    // Puts the picture into the window: the buffer lent, or any other memory
    // (copied). False when it is the picture shown already.
    bool Present(const uint8_t *bgra, const QSize &size, uint32_t linesize);
    // Puts the picture shown into the window again; false when there is none.
    bool ShowAgain();
    // A copy of the picture shown; null before the first.
    QImage LastPicture();

private:
    struct Buffer {
        uint32_t segment = 0; // the server's id, 0 while none is attached
        uint8_t *data = nullptr;
        size_t bytes = 0;
        QSize size;
        int unread = 0; // puts the server has not yet said it read
    };

    X11WindowPresenter(xcb_connection_t *connection, uint32_t window, uint8_t depth,
                       uint8_t completionEvent);
    bool Reserve(Buffer &buffer, const QSize &size);
    void Release(Buffer &buffer);
    void Put(Buffer &buffer);
    void WaitUntilRead(Buffer &buffer);
    void TakeEvents();
    Buffer *Find(const uint8_t *bgra, const QSize &size);
    Buffer &Spare();
    bool SameAsShown(const Buffer &buffer) const;
    QImage View(const Buffer &buffer) const;

    std::mutex mutex; // the drawing thread and the main thread
    xcb_connection_t *connection;
    uint32_t window;
    uint32_t context = 0; // the graphics context puts go through
    uint8_t depth;
    uint8_t completionEvent; // the event the server sends once it has read a put
    Buffer buffers[2];
    Buffer *shown = nullptr;
};
