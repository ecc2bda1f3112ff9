/* The camera type of another platform ("dshow_input"): no capture here, so
 * it shows a test pattern labelled with the type's name and the source's
 * name, 1280x720. */
#include "builtin-sources.h"

#include "engine-internal.h"

#include <QFont>
#include <QPainter>

#include <cstring>
#include <mutex>
#include <string>

namespace {

// Paints a test pattern with a two-line label and hands it out as a QImage or copied into a
// canvas. Creation decides once whether the size follows the base size or stays fixed, and the
// width, height and picture callbacks work that size out anew on each call. The picture callback
// copies the source's name under the graph lock, lets that lock go, and then takes the capture's
// own mutex to compare and redraw the cached pattern. Rendering goes through the picture callback,
// so both outputs show the same pattern.
struct CaptureSource {
    kiv_source_t *source = nullptr; /* owner, not referenced */
    bool full_canvas = false;
    std::mutex mutex;
    QImage pattern;
    QString label;
};

const QColor kBars[] = {QColor(192, 192, 192), QColor(192, 192, 0), QColor(0, 192, 192),
                        QColor(0, 192, 0),     QColor(192, 0, 192), QColor(192, 0, 0),
                        QColor(0, 0, 192)};

// Width and height must be positive, because a painter cannot open on an empty image.
QImage draw_pattern(int width, int height, const QString &label)
{
    QImage pattern(width, height, QImage::Format_ARGB32_Premultiplied);
    pattern.fill(Qt::black);
    QPainter painter(&pattern);
    const int bars = int(sizeof(kBars) / sizeof(kBars[0]));
    for (int i = 0; i < bars; ++i) {
        // Each bar ends exactly where the next begins: at 1280 pixels the first spans 0 to 182 and
        // the second 182 to 365, so the division's remainder is spread over the bars.
        const int left = width * i / bars, right = width * (i + 1) / bars;
        painter.fillRect(QRect(left, 0, right - left, height * 2 / 3), kBars[i]);
    }
    painter.fillRect(QRect(0, height * 2 / 3, width, height - height * 2 / 3), QColor(16, 16, 16));
    if (sources::can_draw_text() && !label.isEmpty()) {
        QFont font(QStringLiteral("Sans Serif"));
        // A height of 720 gives 51 pixel text; below 112 the minimum of 8 takes over.
        font.setPixelSize(std::max(8, height / 14));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, height * 2 / 3, width, height - height * 2 / 3),
                         Qt::AlignCenter | Qt::TextWordWrap, label);
    }
    return pattern;
}

void capture_size(const CaptureSource *capture, uint32_t &width, uint32_t &height)
{
    if (capture->full_canvas) {
        sources::base_size(width, height);
    } else {
        width = 1280;
        height = 720;
    }
}

void *capture_create(kiv_data_t *, kiv_source_t *source)
{
    auto *capture = new CaptureSource;
    capture->source = source;
    capture->full_canvas = std::strcmp(kiv_source_get_id(source), "display_capture") == 0;
    return capture;
}

void capture_destroy(void *data)
{
    delete static_cast<CaptureSource *>(data);
}

uint32_t capture_width(void *data)
{
    uint32_t width, height;
    capture_size(static_cast<CaptureSource *>(data), width, height);
    return width;
}

uint32_t capture_height(void *data)
{
    uint32_t width, height;
    capture_size(static_cast<CaptureSource *>(data), width, height);
    return height;
}

QImage capture_picture(void *data)
{
    auto *capture = static_cast<CaptureSource *>(data);
    uint32_t width, height;
    capture_size(capture, width, height);
    const char *type = kiv_source_get_display_name(kiv_source_get_id(capture->source));
    // The name is copied in its own scope, so the graph lock is already released when the
    // capture's mutex is taken and the pattern drawn. The two locks are never held together here.
    std::string name;
    {
        engine::GraphLock lock; /* names change under this lock */
        name = capture->source->name;
    }
    // Both strings go into one arg call, so a "%2" inside the type's name is left as text. A null
    // type name gives an empty first line.
    const QString label = QStringLiteral("%1\n%2").arg(QString::fromUtf8(type ? type : ""),
                                                       QString::fromStdString(name));
    std::lock_guard<std::mutex> lock(capture->mutex);
    // A new capture holds a null pattern of width 0, which differs from a real size, so the first
    // call draws.
    if (capture->pattern.width() != int(width) || capture->pattern.height() != int(height) ||
        capture->label != label) {
        // A new image is assigned rather than the old one painted over, so copies returned earlier
        // keep their pixels.
        capture->pattern = draw_pattern(int(width), int(height), label);
        capture->label = label;
    }
    return capture->pattern;
}

void capture_render(void *data, kiv_frame_canvas *canvas)
{
    sources::copy_to_canvas(capture_picture(data), canvas);
}

} // namespace

namespace sources {

void capture_pattern_info(kiv_source_info &info)
{
    info.create = capture_create;
    info.destroy = capture_destroy;
    info.get_width = capture_width;
    info.get_height = capture_height;
    info.video_render = capture_render;
    set_picture_fn(capture_render, capture_picture);
}

} // namespace sources
