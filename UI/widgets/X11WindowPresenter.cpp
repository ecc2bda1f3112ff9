/*
 * Draws BGRA pictures into an X11 window over its own xcb connection, using memory segments that
 * the server creates and this process maps. A picture usually goes through Lend, is drawn by the
 * caller, and reaches Present, which recognises the lent buffer by address and puts it without
 * copying; other memory is copied into the spare buffer first. The two buffers swap roles through
 * shown, so the picture put last stays whole while the other is filled. Before a buffer is handed
 * out or written, its unread count is brought to zero, from completion events or by one round
 * trip. Lend, Present, ShowAgain and LastPicture take the mutex; the private helpers they call
 * rely on it being held.
 */
#include "X11WindowPresenter.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// xcb allocates replies with malloc, so they must go back through free rather than delete.
template <typename T> struct FreeReply {
    void operator()(T *reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply<T>>;
template <typename T> Reply<T> wrap(T *reply)
{
    return Reply<T>(reply);
}

// Segments made by the server and passed as a file descriptor (version 1.2)
// leave nothing behind when the process dies.
bool server_makes_segments(xcb_connection_t *connection)
{
    // The extension data belongs to the connection and is not freed here. Presence is tested
    // before the version request, because a request for an absent extension shuts the xcb
    // connection down.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!extension || !extension->present)
        return false;
    auto version = wrap(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    // Version 1.1 fails, 1.2 and 2.0 pass.
    return version && (version->major_version > 1 ||
                       (version->major_version == 1 && version->minor_version >= 2));
}

const xcb_visualtype_t *find_visual(const xcb_setup_t *setup, xcb_visualid_t id)
{
    // The result points into the setup data owned by the connection, so it is valid only until the
    // disconnect.
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen))
        for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem;
             xcb_depth_next(&depth))
            for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
                 xcb_visualtype_next(&visual))
                if (visual.data->visual_id == id)
                    return visual.data;
    return nullptr;
}

bool has_32_bit_pixels(const xcb_setup_t *setup, uint8_t depth)
{
    // Depth counts the significant bits, not the storage: a depth of 24 may be stored in 24 or 32
    // bits per pixel, and the buffers here use four bytes per pixel.
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem;
         xcb_format_next(&format))
        if (format.data->depth == depth)
            return format.data->bits_per_pixel == 32;
    return false;
}

// The pictures are 32-bit BGRA in memory: the window must read them as such.
bool takes_bgrx(xcb_connection_t *connection, uint32_t window, uint8_t *depth)
{
    auto geometry = wrap(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window),
                                                nullptr));
    auto attributes = wrap(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    // Either reply is null when the request failed, for instance because the window no longer
    // exists.
    if (!geometry || !attributes)
        return false;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_visualtype_t *visual = find_visual(setup, attributes->visual);
    *depth = geometry->depth;
    // With the least significant byte first, a blue mask of 0xff is byte 0, green byte 1 and red
    // byte 2, which is the order B, G, R in memory.
    return visual && visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
           visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
           visual->blue_mask == 0xff && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST &&
           has_32_bit_pixels(setup, *depth);
}

// The bound of 32767 keeps both sides within the uint16_t values Put sends. It also keeps the byte
// count within uint32_t: 32767 x 32767 x 4 is 4294705156, just below 4294967296.
bool fits_request(const QSize &size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= 0x7fff &&
           size.height() <= 0x7fff;
}

} // namespace

std::unique_ptr<X11WindowPresenter> X11WindowPresenter::Create(uint32_t window)
{
    if (!window)
        return nullptr;
    // xcb_connect returns an object even on failure; it carries the error and still has to be
    // disconnected.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    uint8_t depth = 0;
    if (xcb_connection_has_error(connection) || !server_makes_segments(connection) ||
        !takes_bgrx(connection, window, &depth)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    // The server assigns extension event numbers at run time, so the completion's number is an
    // offset from the first one.
    const uint8_t completion =
        xcb_get_extension_data(connection, &xcb_shm_id)->first_event + XCB_SHM_COMPLETION;
    // From here the presenter owns the connection, and the early return below disconnects through
    // its destructor.
    std::unique_ptr<X11WindowPresenter> presenter(
        new X11WindowPresenter(connection, window, depth, completion));
    const uint32_t noExposures = 0;
    // The checked request waits for the server's verdict, so a window or context it refuses is
    // found here rather than at the first put.
    auto error = wrap(xcb_request_check(
        connection, xcb_create_gc_checked(connection, presenter->context, window,
                                          XCB_GC_GRAPHICS_EXPOSURES, &noExposures)));
    if (error)
        return nullptr;
    return presenter;
}

X11WindowPresenter::X11WindowPresenter(xcb_connection_t *connection, uint32_t window,
                                       uint8_t depth, uint8_t completionEvent)
    : connection(connection), window(window), context(xcb_generate_id(connection)), depth(depth),
      completionEvent(completionEvent)
{
}

X11WindowPresenter::~X11WindowPresenter()
{
    for (Buffer &buffer : buffers)
        Release(buffer);
    xcb_free_gc(connection, context);
    xcb_flush(connection);
    xcb_disconnect(connection);
}

bool X11WindowPresenter::Reserve(Buffer &buffer, const QSize &size)
{
    // A mapping that is large enough is reused: going from 1920x1080 (8294400 bytes) to 1280x720
    // (3686400) keeps the segment. The unread count then survives too, so callers must wait after
    // reserving and before writing.
    const size_t bytes = size_t(size.width()) * size_t(size.height()) * 4;
    if (buffer.data && buffer.bytes >= bytes) {
        buffer.size = size;
        return true;
    }
    Release(buffer);
    const uint32_t segment = xcb_generate_id(connection);
    auto reply = wrap(xcb_shm_create_segment_reply(
        connection, xcb_shm_create_segment(connection, segment, uint32_t(bytes), 0), nullptr));
    if (!reply || reply->nfd != 1)
        return false;
    // The descriptor sits in the reply's memory and is read while the reply is alive.
    const int fd = xcb_shm_create_segment_reply_fds(connection, reply.get())[0];
    void *data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping keeps the memory after its descriptor is closed.
    close(fd);
    if (data == MAP_FAILED) {
        // The server has already attached the segment, so it is detached even though nothing was
        // mapped here.
        xcb_shm_detach(connection, segment);
        return false;
    }
    buffer.segment = segment;
    buffer.data = static_cast<uint8_t *>(data);
    buffer.bytes = bytes;
    buffer.size = size;
    buffer.unread = 0;
    return true;
}

void X11WindowPresenter::Release(Buffer &buffer)
{
    if (!buffer.data)
        return;
    // The server reads a put before it sees the detach that follows it.
    xcb_shm_detach(connection, buffer.segment);
    xcb_flush(connection);
    munmap(buffer.data, buffer.bytes);
    // Without this, shown would point at a buffer with no memory.
    if (shown == &buffer)
        shown = nullptr;
    buffer = Buffer{};
}

void X11WindowPresenter::Put(Buffer &buffer)
{
    const auto width = uint16_t(buffer.size.width());
    const auto height = uint16_t(buffer.size.height());
    // The server says when it has read the put: a buffer put a frame ago is
    // then known free without asking.
    xcb_shm_put_image(connection, window, context, width, height, 0, 0, width, height, 0, 0,
                      depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 1, buffer.segment, 0);
    xcb_flush(connection);
    // Each put asks for a completion event, which TakeEvents later counts back down.
    ++buffer.unread;
}

// Reads what the server has sent without waiting: completions free their
// buffer; errors of puts into a window already gone are dropped.
void X11WindowPresenter::TakeEvents()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
        // The top bit marks events sent by another client and is masked off. Matching on the
        // segment id means that a completion for a released segment changes nothing.
        if ((event->response_type & 0x7f) == completionEvent) {
            const auto *done = reinterpret_cast<xcb_shm_completion_event_t *>(event);
            for (Buffer &buffer : buffers)
                if (buffer.data && buffer.segment == done->shmseg && buffer.unread > 0)
                    --buffer.unread;
        }
        std::free(event);
    }
}

// The server handles requests in order and copies a put as it handles it:
// once it answers a later request, every buffer put before is free again.
void X11WindowPresenter::WaitUntilRead(Buffer &buffer)
{
    if (buffer.unread)
        TakeEvents();
    if (!buffer.unread)
        return;
    // Only the arrival of the answer matters; its content is dropped.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    // Every completion came before the answer: none is left to count.
    while (xcb_generic_event_t *event = xcb_poll_for_queued_event(connection))
        std::free(event);
    for (Buffer &each : buffers)
        each.unread = 0;
}

X11WindowPresenter::Buffer *X11WindowPresenter::Find(const uint8_t *bgra, const QSize &size)
{
    for (Buffer &buffer : buffers)
        if (buffer.data == bgra && buffer.size == size)
            return &buffer;
    return nullptr;
}

X11WindowPresenter::Buffer &X11WindowPresenter::Spare()
{
    // The first picture goes into buffer 0; once that is shown the next goes into buffer 1, and so
    // on in turn.
    return shown == &buffers[0] ? buffers[1] : buffers[0];
}

QImage X11WindowPresenter::View(const Buffer &buffer) const
{
    // The image wraps the shared memory without copying, so it must not outlive the mapping.
    return QImage(buffer.data, buffer.size.width(), buffer.size.height(),
                  buffer.size.width() * 4, QImage::Format_ARGB32_Premultiplied);
}

// A still scene is drawn again every frame; the window shows it already.
bool X11WindowPresenter::SameAsShown(const Buffer &buffer) const
{
    return shown && shown->size == buffer.size && View(*shown) == View(buffer);
}

uint8_t *X11WindowPresenter::Lend(const QSize &size, uint32_t *linesize)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!fits_request(size))
        return nullptr;
    // Reserving comes before waiting: a new segment starts with no unread puts, while a reused one
    // may still be being read by the server.
    Buffer &buffer = Spare();
    if (!Reserve(buffer, size))
        return nullptr;
    WaitUntilRead(buffer);
    *linesize = uint32_t(size.width()) * 4;
    return buffer.data;
}

bool X11WindowPresenter::Present(const uint8_t *bgra, const QSize &size, uint32_t linesize)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!bgra || !fits_request(size))
        return false;
    Buffer *buffer = Find(bgra, size);
    // Put sends rows of exactly width x 4 bytes, so even a lent buffer with another linesize takes
    // the copying path.
    if (!buffer || linesize != uint32_t(size.width()) * 4) {
        // Drawn elsewhere: copied into the spare buffer first.
        buffer = &Spare();
        if (!Reserve(*buffer, size))
            return false;
        WaitUntilRead(*buffer);
        // Rows are packed whatever the source spacing: a width of 1366 gives 5464 bytes a row,
        // even if the source rows lie 5504 apart.
        const size_t rowBytes = size_t(size.width()) * 4;
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(buffer->data + size_t(y) * rowBytes, bgra + size_t(y) * linesize,
                        rowBytes);
    }
    // On this return the filled buffer stays the spare and is drawn over next time.
    if (buffer == shown || SameAsShown(*buffer))
        return false;
    Put(*buffer);
    shown = buffer;
    return true;
}

bool X11WindowPresenter::ShowAgain()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!shown)
        return false;
    // This adds another unread put to the shown buffer, which is waited for once the buffer
    // becomes the spare.
    Put(*shown);
    return true;
}

QImage X11WindowPresenter::LastPicture()
{
    std::lock_guard<std::mutex> lock(mutex);
    // The deep copy lets the caller keep the picture after the lock is released and the buffer
    // reused.
    return shown ? View(*shown).copy() : QImage();
}
