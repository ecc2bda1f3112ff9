/* "display_capture": a picture of one monitor of the running X11 session,
 * chosen by the integer setting "display" (the position in the "display"
 * list of its properties). Without an X11 display it shows a labelled
 * placeholder and lists no display. */
#include "builtin-sources.h"
#include "capture-sources.h"

#include "FrameGrabber.h"
#include "X11Session.h"
#include "kiv-data.h"
#include "kiv-properties.h"
#include "util/base.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Grabs one monitor's rectangle from the X11 root window through a FrameGrabber and hands out the
// newest picture or a placeholder. The grabber's job reads the monitor list again when it is due,
// then grabs the chosen rectangle; the size and picture callbacks work from the same cached list.
// The mutex guards that list, its time stamp and the placeholder, while the chosen index is an
// atomic. Creation applies the settings before it starts the grabber, so the first grab already
// aims at the chosen monitor.
struct DisplayCapture {
    sources::X11Session session;
    std::atomic<long long> display{0};
    std::mutex mutex;
    QImage placeholder;
    std::vector<sources::X11Monitor> monitors;
    std::chrono::steady_clock::time_point monitorsRead;
    std::unique_ptr<sources::FrameGrabber> grabber; /* last: stops before the rest goes */
};

// The server is asked before the mutex is taken, so callbacks reading the cached list do not wait
// for its answer. List and time stamp change together under one lock.
void read_monitors(DisplayCapture *capture)
{
    std::vector<sources::X11Monitor> monitors = capture->session.monitors();
    std::lock_guard<std::mutex> lock(capture->mutex);
    capture->monitors = std::move(monitors);
    capture->monitorsRead = std::chrono::steady_clock::now();
}

// An empty list counts as due at once, so as long as no monitor is found the list is read again on
// every grab instead of once a second.
bool monitors_due(DisplayCapture *capture)
{
    std::lock_guard<std::mutex> lock(capture->mutex);
    return capture->monitors.empty() ||
           std::chrono::steady_clock::now() - capture->monitorsRead > std::chrono::seconds(1);
}

/* The monitor layout as last read (read here only the first time): the grab
 * thread reads it again once a second, so that the graphics thread never
 * waits for the server. */
std::vector<sources::X11Monitor> current_monitors(DisplayCapture *capture)
{
    {
        // This scope must end before read_monitors, which locks the same non-recursive mutex and
        // would otherwise deadlock. The list is returned as a copy, because the grab thread may
        // replace it at any moment.
        std::lock_guard<std::mutex> lock(capture->mutex);
        if (!capture->monitors.empty())
            return capture->monitors;
    }
    read_monitors(capture);
    std::lock_guard<std::mutex> lock(capture->mutex);
    return capture->monitors;
}

// Gives an empty rectangle when there is no connection or the index is outside the list: with two
// monitors 0 and 1 are valid, -1 and 2 are not. display_size relies on this to detect that no
// monitor is chosen.
QRect chosen_monitor(DisplayCapture *capture)
{
    if (!capture->session.connected())
        return {};
    const std::vector<sources::X11Monitor> monitors = current_monitors(capture);
    // Read once into a local, so the range check and the lookup use the same index even if an
    // update changes the setting in between.
    const long long index = capture->display;
    if (index < 0 || index >= (long long)monitors.size())
        return {};
    return monitors[size_t(index)].geometry;
}

void add_displays(kiv_property_t *list, sources::X11Session &session)
{
    if (!session.connected())
        return;
    const std::vector<sources::X11Monitor> monitors = session.monitors();
    for (size_t i = 0; i < monitors.size(); ++i) {
        const QRect &r = monitors[i].geometry;
        // The label counts from 1 but the stored value from 0, which is what chosen_monitor
        // indexes with. A second monitor right of a 1920 pixel wide one reads "Display 2:
        // 1920x1080 @ 1920,0" and has the value 1.
        const QString name = QStringLiteral("Display %1: %2x%3 @ %4,%5")
                                 .arg(i + 1)
                                 .arg(r.width())
                                 .arg(r.height())
                                 .arg(r.x())
                                 .arg(r.y());
        kiv_property_list_add_int(list, name.toUtf8().constData(), (long long)i);
    }
}

/* The monitors of the source's session, or of a session opened for the type
 * list. */
kiv_properties_t *display_properties(void *data)
{
    kiv_properties_t *props = kiv_properties_create();
    kiv_property_t *list = kiv_properties_add_list(props, "display", "Display",
                                                   KIV_COMBO_TYPE_LIST, KIV_COMBO_FORMAT_INT);
    if (data) {
        add_displays(list, static_cast<DisplayCapture *>(data)->session);
    } else {
        // With no source there is no session to borrow, so this one lives just long enough to fill
        // the list.
        sources::X11Session session;
        add_displays(list, session);
    }
    kiv_properties_add_bool(props, "capture_cursor", "Capture Cursor");
    return props;
}

void display_update(void *data, kiv_data_t *settings)
{
    auto *capture = static_cast<DisplayCapture *>(data);
    const long long display = kiv_data_get_int(settings, "display");
    // The exchange stores the new index and returns the old one in a single step, so the grabber
    // restarts only on a real change. During creation the grabber does not exist yet, hence the
    // null check.
    if (capture->display.exchange(display) != display && capture->grabber)
        capture->grabber->restart();
}

void *display_create(kiv_data_t *settings, kiv_source_t *)
{
    auto *capture = new DisplayCapture;
    if (!capture->session.connected())
        blog(LOG_WARNING, "display_capture: no X11 display, showing a placeholder");
    else if (capture->session.sharedMemory())
        blog(LOG_INFO, "display_capture: grabbing through X11 shared memory");
    else
        blog(LOG_INFO, "display_capture: no X11 shared memory, grabbing by image requests");
    display_update(capture, settings);
    // The job holds the bare capture pointer, so the capture must outlive the grabber; the member
    // order of DisplayCapture ensures that on deletion.
    capture->grabber = std::make_unique<sources::FrameGrabber>([capture](QImage &picture) {
        if (monitors_due(capture))
            read_monitors(capture);
        return capture->session.grabRoot(chosen_monitor(capture), picture);
    });
    return capture;
}

void display_destroy(void *data)
{
    delete static_cast<DisplayCapture *>(data);
}

// Falls back to the base size when no monitor is chosen, so the source keeps a usable size and the
// placeholder has something to fill.
QSize display_size(DisplayCapture *capture)
{
    const QRect monitor = chosen_monitor(capture);
    if (!monitor.isEmpty())
        return monitor.size();
    uint32_t width, height;
    sources::base_size(width, height);
    return QSize(int(width), int(height));
}

uint32_t display_width(void *data)
{
    return uint32_t(display_size(static_cast<DisplayCapture *>(data)).width());
}

uint32_t display_height(void *data)
{
    return uint32_t(display_size(static_cast<DisplayCapture *>(data)).height());
}

QImage display_picture(void *data)
{
    auto *capture = static_cast<DisplayCapture *>(data);
    // display_size locks and releases the mutex while the arguments are evaluated, before
    // captured_or_placeholder locks it for the placeholder. Calling it with the mutex already held
    // would deadlock.
    return sources::captured_or_placeholder(*capture->grabber, capture->mutex,
                                            capture->placeholder, display_size(capture),
                                            QStringLiteral("Display Capture\nno screen available"));
}

void display_render(void *data, kiv_frame_canvas *canvas)
{
    sources::copy_to_canvas(display_picture(data), canvas);
}

} // namespace

namespace sources {

void display_capture_info(kiv_source_info &info)
{
    info.create = display_create;
    info.destroy = display_destroy;
    info.update = display_update;
    info.get_properties = display_properties;
    info.get_width = display_width;
    info.get_height = display_height;
    info.video_render = display_render;
    set_picture_fn(display_render, display_picture);
}

} // namespace sources
