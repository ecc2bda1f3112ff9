/* "window_capture": a picture of one top-level window of the running X11
 * session. The integer setting "window" is the window id (kept at its full
 * width); when it names no window, "owner_name" and "window_name" find it.
 * The "window" list of its properties names each window "[owner] title"
 * with the window id as the item's value. */
#include "builtin-sources.h"
#include "capture-sources.h"

#include "FrameGrabber.h"
#include "X11Session.h"
#include "kiv-data.h"
#include "kiv-properties.h"
#include "util/base.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct WindowCapture {
    sources::X11Session session;
    std::mutex mutex;
    long long window = 0;
    std::string owner;
    std::string title;
    uint32_t resolved = 0; /* the window found for the settings, 0 to look again */
    unsigned settingsVersion = 0;
    QSize grabbedSize; /* of the last grab for the current settings; empty when it failed */
    bool grabbedForSettings = false;
    QImage placeholder;
    std::unique_ptr<sources::FrameGrabber> grabber; /* last: stops before the rest goes */
};

std::string entry_name(const sources::X11Window &window)
{
    return "[" + window.owner + "] " + window.title;
}

void add_windows(kiv_property_t *list, sources::X11Session &session)
{
    if (!session.connected())
        return;
    for (const sources::X11Window &window : session.windows())
        kiv_property_list_add_int(list, entry_name(window).c_str(), (long long)window.id);
}

/* The windows of the source's session, or of a session opened for the type
 * list. */
kiv_properties_t *window_properties(void *data)
{
    kiv_properties_t *props = kiv_properties_create();
    kiv_property_t *list = kiv_properties_add_list(props, "window", "Window",
                                                   KIV_COMBO_TYPE_LIST, KIV_COMBO_FORMAT_INT);
    if (data) {
        add_windows(list, static_cast<WindowCapture *>(data)->session);
    } else {
        sources::X11Session session;
        add_windows(list, session);
    }
    kiv_properties_add_bool(props, "capture_cursor", "Capture Cursor");
    return props;
}

/* The window the settings name, 0 when none is listed. Looked up again only
 * when the settings change or the window is gone. */
uint32_t captured_window(WindowCapture *capture)
{
    long long id;
    std::string owner, title;
    {
        std::lock_guard<std::mutex> lock(capture->mutex);
        if (capture->resolved && !capture->session.windowSize(capture->resolved).isEmpty())
            return capture->resolved;
        id = capture->window;
        owner = capture->owner;
        title = capture->title;
    }
    uint32_t found = 0;
    const std::vector<sources::X11Window> windows = capture->session.windows();
    for (const sources::X11Window &window : windows)
        if ((long long)window.id == id)
            found = window.id;
    for (const sources::X11Window &window : windows)
        if (!found && !title.empty() && window.title == title && window.owner == owner)
            found = window.id;
    std::lock_guard<std::mutex> lock(capture->mutex);
    capture->resolved = found;
    return found;
}

void window_update(void *data, kiv_data_t *settings)
{
    auto *capture = static_cast<WindowCapture *>(data);
    const long long window = kiv_data_get_int(settings, "window");
    const char *ownerSetting = kiv_data_get_string(settings, "owner_name");
    const char *titleSetting = kiv_data_get_string(settings, "window_name");
    const std::string owner = ownerSetting ? ownerSetting : "";
    const std::string title = titleSetting ? titleSetting : "";
    {
        std::lock_guard<std::mutex> lock(capture->mutex);
        if (window == capture->window && owner == capture->owner && title == capture->title &&
            capture->settingsVersion)
            return;
        capture->window = window;
        capture->owner = owner;
        capture->title = title;
        capture->resolved = 0;
        ++capture->settingsVersion;
        capture->grabbedForSettings = false;
    }
    /* Another window: its pictures start over. */
    if (capture->grabber)
        capture->grabber->restart();
}

/* On the grab thread; keeps the window's size so that asking for it does
 * not wait for the server. */
bool grab_window(WindowCapture *capture, QImage &picture)
{
    unsigned version;
    {
        std::lock_guard<std::mutex> lock(capture->mutex);
        version = capture->settingsVersion;
    }
    const bool grabbed = capture->session.grabWindow(captured_window(capture), picture);
    std::lock_guard<std::mutex> lock(capture->mutex);
    if (version == capture->settingsVersion) {
        capture->grabbedSize = grabbed ? picture.size() : QSize();
        capture->grabbedForSettings = true;
    }
    return grabbed;
}

void *window_create(kiv_data_t *settings, kiv_source_t *)
{
    auto *capture = new WindowCapture;
    if (!capture->session.connected())
        blog(LOG_WARNING, "window_capture: no X11 display, no windows to capture");
    window_update(capture, settings);
    capture->grabber = std::make_unique<sources::FrameGrabber>(
        [capture](QImage &picture) { return grab_window(capture, picture); });
    return capture;
}

void window_destroy(void *data)
{
    delete static_cast<WindowCapture *>(data);
}

QSize window_size(WindowCapture *capture)
{
    QSize size;
    bool grabbed;
    {
        std::lock_guard<std::mutex> lock(capture->mutex);
        grabbed = capture->grabbedForSettings;
        size = capture->grabbedSize;
    }
    if (!grabbed)
        size = capture->session.windowSize(captured_window(capture));
    return size.isEmpty() ? QSize(1280, 720) : size;
}

uint32_t window_width(void *data)
{
    return uint32_t(window_size(static_cast<WindowCapture *>(data)).width());
}

uint32_t window_height(void *data)
{
    return uint32_t(window_size(static_cast<WindowCapture *>(data)).height());
}

QImage window_picture(void *data)
{
    auto *capture = static_cast<WindowCapture *>(data);
    return sources::captured_or_placeholder(*capture->grabber, capture->mutex,
                                            capture->placeholder, QSize(1280, 720),
                                            QStringLiteral("Window Capture\nwindow not available"));
}

void window_render(void *data, kiv_frame_canvas *canvas)
{
    sources::copy_to_canvas(window_picture(data), canvas);
}

} // namespace

namespace sources {

void window_capture_info(kiv_source_info &info)
{
    info.create = window_create;
    info.destroy = window_destroy;
    info.update = window_update;
    info.get_properties = window_properties;
    info.get_width = window_width;
    info.get_height = window_height;
    info.video_render = window_render;
    set_picture_fn(window_render, window_picture);
}

} // namespace sources
