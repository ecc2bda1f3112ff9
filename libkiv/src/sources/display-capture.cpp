/* "display_capture": a picture of one monitor of the running X11 session,
 * chosen by the integer setting "display" (the position in the "display"
 * list). Without an X11 display it shows a labelled placeholder. */
#include "builtin-sources.h"
#include "capture-sources.h"

#include "X11Session.h"
#include "kiv-data.h"
#include "util/base.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace {

struct DisplayCapture {
    sources::X11Session session;
    std::atomic<long long> display{0};
    sources::CaptureChoices choices;
    std::mutex mutex;
    QImage placeholder;
    std::vector<sources::X11Monitor> monitors;
    std::chrono::steady_clock::time_point monitorsRead;
};

/* The monitor layout, asked of the server at most once a second. */
std::vector<sources::X11Monitor> current_monitors(DisplayCapture *capture)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(capture->mutex);
    if (capture->monitors.empty() || now - capture->monitorsRead > std::chrono::seconds(1)) {
        capture->monitors = capture->session.monitors();
        capture->monitorsRead = now;
    }
    return capture->monitors;
}

QRect chosen_monitor(DisplayCapture *capture)
{
    if (!capture->session.connected())
        return {};
    const std::vector<sources::X11Monitor> monitors = current_monitors(capture);
    const long long index = capture->display;
    if (index < 0 || index >= (long long)monitors.size())
        return {};
    return monitors[size_t(index)].geometry;
}

std::vector<sources::CaptureChoice> display_choices(DisplayCapture *capture,
                                                    const std::string &property)
{
    std::vector<sources::CaptureChoice> list;
    if (property != "display" || !capture->session.connected())
        return list;
    const std::vector<sources::X11Monitor> monitors = capture->session.monitors();
    for (size_t i = 0; i < monitors.size(); ++i) {
        const QRect &r = monitors[i].geometry;
        const QString name = QStringLiteral("Display %1: %2x%3 @ %4,%5")
                                 .arg(i + 1)
                                 .arg(r.width())
                                 .arg(r.height())
                                 .arg(r.x())
                                 .arg(r.y());
        list.push_back({name.toStdString(), (long long)i});
    }
    return list;
}

void display_update(void *data, kiv_data_t *settings)
{
    static_cast<DisplayCapture *>(data)->display = kiv_data_get_int(settings, "display");
}

void *display_create(kiv_data_t *settings, kiv_source_t *source)
{
    auto *capture = new DisplayCapture;
    capture->choices = [capture](const std::string &property) {
        return display_choices(capture, property);
    };
    sources::add_list_items_proc(source, &capture->choices);
    if (!capture->session.connected())
        blog(LOG_WARNING, "display_capture: no X11 display, showing a placeholder");
    display_update(capture, settings);
    return capture;
}

void display_destroy(void *data)
{
    delete static_cast<DisplayCapture *>(data);
}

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
    const QRect monitor = chosen_monitor(capture);
    QImage picture = capture->session.grabRoot(monitor);
    if (!picture.isNull())
        return picture;

    const QSize size = display_size(capture);
    std::lock_guard<std::mutex> lock(capture->mutex);
    if (capture->placeholder.size() != size)
        capture->placeholder = sources::capture_placeholder(
            size.width(), size.height(), QStringLiteral("Display Capture\nno screen available"));
    return capture->placeholder;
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
    info.get_width = display_width;
    info.get_height = display_height;
    info.video_render = display_render;
    set_picture_fn(display_render, display_picture);
}

} // namespace sources
