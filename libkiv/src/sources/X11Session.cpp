/*
 * Talks to the X server over one XCB connection that is opened in the constructor and stays null
 * when that fails, in which case lists come back empty and grabs return false. The public queries
 * and grabs take the mutex themselves, while the private helpers expect their caller to hold it.
 * Both kinds of grab meet in grab(), which tries the shared segment first and falls back to an
 * image sent over the connection; either way the pixels end in copy_opaque(). The segment outlives
 * a grab and is replaced only when a larger picture needs more room.
 */
#include "X11Session.h"

#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <QString>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace sources {

namespace {

// XCB hands out replies allocated with malloc, so they are released with free rather than delete.
// A null reply, meaning the request failed, is held just as well and must be tested before use.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> wrap(T *reply)
{
    return Reply<T>(reply, &std::free);
}

/* Four pixels at a time; the compiler's vector type keeps it portable. */
typedef uint32_t Pixels4 __attribute__((vector_size(16)));

// Blocks of four are followed by a tail of single pixels: a width of 10 takes two blocks for
// pixels 0 to 7, then the tail does 8 and 9. memcpy is used for loading and storing because
// neither pointer is guaranteed to have the 16-byte alignment of the vector type.
void copy_opaque_line(const uint8_t *from, uint32_t *to, size_t width)
{
    const Pixels4 alpha = {0xff000000u, 0xff000000u, 0xff000000u, 0xff000000u};
    size_t x = 0;
    for (; x + 4 <= width; x += 4) {
        Pixels4 block;
        std::memcpy(&block, from + x * 4, sizeof(block));
        block |= alpha;
        std::memcpy(to + x, &block, sizeof(block));
    }
    for (; x < width; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, from + x * 4, sizeof(pixel));
        to[x] = pixel | 0xff000000u;
    }
}

/* 24- and 32-bit visuals arrive as 32-bit BGRX words, which is the toolkit's
 * RGB32 once the padding byte (left at zero by the server) is made opaque:
 * the one conversion a captured picture goes through, done while it is
 * copied out of the server's buffer into the (reused) picture. */
void copy_opaque(const uint8_t *data, const QSize &size, QImage &picture)
{
    // A picture still shared with another QImage gets a new buffer here; otherwise scanLine()
    // would detach it, first copying old pixels that are about to be overwritten.
    if (picture.size() != size || picture.format() != QImage::Format_RGB32 ||
        !picture.isDetached())
        picture = QImage(size, QImage::Format_RGB32);
    const size_t width = size_t(size.width());
    for (int y = 0; y < size.height(); ++y)
        copy_opaque_line(data + size_t(y) * width * 4,
                         reinterpret_cast<uint32_t *>(picture.scanLine(y)), width);
}

bool server_has_shm(xcb_connection_t *connection)
{
    // The extension data belongs to the connection's cache and must not be freed, unlike the
    // version reply below.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!extension || !extension->present)
        return false;
    auto version = wrap(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    return version != nullptr;
}

} // namespace

X11Session::X11Session()
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return;
    int screenNumber = 0;
    xcb_connection_t *opened = xcb_connect(display, &screenNumber);
    // xcb_connect() returns an object even on failure, and that object still has to be released
    // with xcb_disconnect().
    if (xcb_connection_has_error(opened)) {
        xcb_disconnect(opened);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(opened));
    // Steps to the screen the display name asks for: ":0.1" gives screenNumber 1 and so one step.
    // rem reaches 0 when the server has fewer screens than that.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(opened);
        return;
    }
    connection = opened;
    root = it.data->root;
    rootSize = QSize(it.data->width_in_pixels, it.data->height_in_pixels);
    shmAvailable = server_has_shm(connection);
}

X11Session::~X11Session()
{
    if (!connection)
        return;
    // Must come before the disconnect, since detaching the segment sends a request on this
    // connection.
    releaseSegment();
    xcb_disconnect(connection);
}

bool X11Session::reserveSegment(size_t bytes)
{
    // A larger segment serves smaller pictures too: after a 1920x1080 grab (8294400 bytes), an
    // 800x600 one (1920000 bytes) reuses it.
    if (shmData && shmSize >= bytes)
        return true;
    releaseSegment();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void *address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void *>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    // The checked request waits for the server's answer, so the server has attached the segment or
    // refused it before the segment is marked for removal.
    xcb_generic_error_t *error = xcb_request_check(
        connection, xcb_shm_attach_checked(connection, segment, uint32_t(id), 0));
    /* Marked for removal now, so the segment goes with the last detach even
     * when the process dies. */
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        shmdt(address);
        return false;
    }
    shmSegment = segment;
    shmData = static_cast<uint8_t *>(address);
    shmSize = bytes;
    return true;
}

void X11Session::releaseSegment()
{
    if (!shmData)
        return;
    xcb_shm_detach(connection, shmSegment);
    // The detach request is only queued until flushed; without this the server could hold on to
    // the old segment until some later request.
    xcb_flush(connection);
    shmdt(shmData);
    shmData = nullptr;
    shmSize = 0;
}

std::vector<X11Monitor> X11Session::monitors()
{
    std::vector<X11Monitor> list;
    std::lock_guard<std::mutex> lock(mutex);
    if (!connection)
        return list;

    auto version = wrap(xcb_randr_query_version_reply(
        connection, xcb_randr_query_version(connection, 1, 5), nullptr));
    // The monitor list arrived with RandR 1.5, so 1.4 is turned down while 1.5 and any 2.x pass.
    const bool hasMonitors =
        version && (version->major_version > 1 || version->minor_version >= 5);
    if (hasMonitors) {
        auto reply = wrap(xcb_randr_get_monitors_reply(
            connection, xcb_randr_get_monitors(connection, root, 1), nullptr));
        if (reply) {
            xcb_randr_monitor_info_iterator_t it =
                xcb_randr_get_monitors_monitors_iterator(reply.get());
            for (; it.rem; xcb_randr_monitor_info_next(&it))
                list.push_back({QRect(it.data->x, it.data->y, it.data->width, it.data->height)});
        }
    }
    if (list.empty())
        list.push_back({QRect(QPoint(0, 0), rootSize)});
    return list;
}

uint32_t X11Session::atom(const char *name)
{
    // The 1 asks only for atoms that already exist, so a name no client has used gives
    // XCB_ATOM_NONE, which textProperty() answers with an empty string.
    auto reply = wrap(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? uint32_t(reply->atom) : uint32_t(XCB_ATOM_NONE);
}

std::string X11Session::textProperty(uint32_t window, uint32_t property, uint32_t type)
{
    if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE)
        return {};
    // The length counts 32-bit units, so at most 16384 bytes are read. A property of another type
    // comes back without a value and yields an empty string.
    auto reply = wrap(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 4096), nullptr));
    if (!reply || reply->format != 8)
        return {};
    const char *value = static_cast<const char *>(xcb_get_property_value(reply.get()));
    return std::string(value, size_t(xcb_get_property_value_length(reply.get())));
}

std::string X11Session::windowClass(uint32_t window)
{
    /* WM_CLASS holds the instance and the class, each ending in a NUL. */
    const std::string value = textProperty(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    // For "xterm\0XTerm\0" the split is at 5, and the rest, cut at its own NUL, gives "XTerm". An
    // empty class falls back to the instance.
    const size_t split = value.find('\0');
    if (split == std::string::npos)
        return value;
    std::string cls = value.substr(split + 1);
    cls = cls.substr(0, cls.find('\0'));
    return cls.empty() ? value.substr(0, split) : cls;
}

// Override-redirect windows, such as menus and tooltips, bypass the window manager and are left
// out. A window that has vanished gives no reply and counts as not viewable.
bool X11Session::viewable(uint32_t window)
{
    auto attributes = wrap(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
           !attributes->override_redirect;
}

std::vector<X11Window> X11Session::windows()
{
    std::vector<X11Window> list;
    std::lock_guard<std::mutex> lock(mutex);
    if (!connection)
        return list;

    /* A window manager keeps its clients in _NET_CLIENT_LIST; without one
     * the root's children are the top-level windows. */
    std::vector<uint32_t> candidates;
    const uint32_t clientList = atom("_NET_CLIENT_LIST");
    if (clientList != XCB_ATOM_NONE) {
        auto reply = wrap(xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, root, clientList, XCB_ATOM_WINDOW, 0, 65536),
            nullptr));
        if (reply && reply->format == 32) {
            // The value length is in bytes, hence the division by 4. The ids point into the reply
            // and are copied before it is freed.
            auto *ids = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
            candidates.assign(ids, ids + xcb_get_property_value_length(reply.get()) / 4);
        }
    }
    if (candidates.empty()) {
        auto tree = wrap(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree.get());
            candidates.assign(children, children + xcb_query_tree_children_length(tree.get()));
        }
    }

    const uint32_t netName = atom("_NET_WM_NAME");
    const uint32_t utf8 = atom("UTF8_STRING");
    for (uint32_t id : candidates) {
        if (!viewable(id))
            continue;
        std::string title = textProperty(id, netName, utf8);
        if (title.empty()) {
            // The older property is Latin-1, so it is converted to give every title in the list as
            // UTF-8.
            const std::string latin = textProperty(id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
            title = QString::fromLatin1(latin.data(), int(latin.size())).toStdString();
        }
        if (title.empty())
            continue;
        list.push_back({id, windowClass(id), title});
    }
    return list;
}

bool X11Session::grab(uint32_t drawable, const QRect &area, QImage &picture)
{
    if (!connection || area.isEmpty())
        return false;
    // A failed shared grab is retried as a plain one within the same call.
    if (shmAvailable && grabShared(drawable, area, picture))
        return true;
    return grabPlain(drawable, area, picture);
}

bool X11Session::grabShared(uint32_t drawable, const QRect &area, QImage &picture)
{
    const size_t bytes = size_t(area.width()) * size_t(area.height()) * 4;
    if (!reserveSegment(bytes)) {
        // Nothing sets this back to true, so later grabs go straight to plain requests.
        shmAvailable = false; /* e.g. a server on another machine */
        return false;
    }
    xcb_generic_error_t *error = nullptr;
    // The reply arrives once the server has written the pixels, so the segment may be read after
    // it. The mutex keeps another grab from overwriting it during the copy.
    auto reply = wrap(xcb_shm_get_image_reply(
        connection,
        xcb_shm_get_image(connection, drawable, int16_t(area.x()), int16_t(area.y()),
                          uint16_t(area.width()), uint16_t(area.height()), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, shmSegment, 0),
        &error));
    std::free(error);
    // The size test admits only four bytes per pixel without row padding, the layout copy_opaque()
    // steps through.
    if (!reply || (reply->depth != 24 && reply->depth != 32) || reply->size != bytes)
        return false;
    copy_opaque(shmData, area.size(), picture);
    return true;
}

bool X11Session::grabPlain(uint32_t drawable, const QRect &area, QImage &picture)
{
    xcb_generic_error_t *error = nullptr;
    auto reply = wrap(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(area.x()),
                      int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height()),
                      ~0u),
        &error));
    std::free(error);
    if (!reply)
        return false;
    const int length = xcb_get_image_data_length(reply.get());
    if ((reply->depth != 24 && reply->depth != 32) ||
        length != area.width() * area.height() * 4)
        return false;
    copy_opaque(xcb_get_image_data(reply.get()), area.size(), picture);
    return true;
}

bool X11Session::grabRoot(const QRect &area, QImage &picture)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The area is clipped to the root window, and the picture takes the clipped size: on a 1920
    // pixel wide root, 400 columns from x = 1800 become 120. An area wholly outside becomes empty
    // and fails in grab().
    return grab(root, area.intersected(QRect(QPoint(0, 0), rootSize)), picture);
}

QSize X11Session::windowSize(uint32_t window)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!connection || !window)
        return {};
    auto geometry = wrap(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    return geometry ? QSize(geometry->width, geometry->height) : QSize();
}

bool X11Session::grabWindow(uint32_t window, QImage &picture)
{
    // windowSize() locks the mutex itself and the mutex is not recursive, so it has to run before
    // the lock below. Its empty answer without a connection also keeps viewable() from being
    // reached with a null one.
    const QSize size = windowSize(window);
    std::lock_guard<std::mutex> lock(mutex);
    if (size.isEmpty() || !viewable(window))
        return false;
    return grab(window, QRect(QPoint(0, 0), size), picture);
}

} // namespace sources
