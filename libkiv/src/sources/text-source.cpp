/* "text_ft2_source"/"text_ft2_source_v2": a text as it looks. Settings:
 * "text" (or, with "from_file", the content of "text_file"), "font" {"face", "size", "style", "flags" (1 bold, 2 italic,
 * 4 underline, 8 strikeout)}, "color1" (red in bits 0-7 ... alpha 24-31).
 * The picture is laid out on a worker thread when first needed after a
 * change, so that a long text never holds up the frames: until the new
 * picture is ready the previous one is shown. Without a GUI application (no
 * font access) the source has no picture. */
#include "builtin-sources.h"

#include "engine-internal.h"
#include "kiv-data.h"
#include "util/base.h"

#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace {

enum FontFlags { FONT_BOLD = 1, FONT_ITALIC = 2, FONT_UNDERLINE = 4, FONT_STRIKEOUT = 8 };

/* What the picture is made from. */
struct TextLook {
    QString text;
    QString face;
    int size = 32;
    QString style;
    long long flags = 0;
    uint32_t color = 0xffffffff;
};

/* Shared with a running layout, which may outlive the source. */
struct TextState {
    std::mutex mutex;
    std::condition_variable laid_out;
    TextLook look;
    uint64_t change = 1;    /* counts setting changes */
    uint64_t shown = 0;     /* the change the picture shows */
    bool laying_out = false;
    QImage picture;
};

struct TextSource {
    std::shared_ptr<TextState> state = std::make_shared<TextState>();
};

/* On the graphics thread a short text is ready within this wait and shows
 * at once; a longer one shows the previous picture meanwhile. Other callers
 * ask for the size and wait for it. */
constexpr std::chrono::milliseconds frame_layout_wait{20};

std::atomic<bool> g_warned_no_fonts{false};

void text_defaults(kiv_data_t *settings)
{
    kiv_data_t *font = kiv_data_create();
    kiv_data_set_string(font, "face", "Sans Serif");
    kiv_data_set_int(font, "size", 32);
    kiv_data_set_string(font, "style", "Regular");
    kiv_data_set_int(font, "flags", 0);
    kiv_data_set_default_obj(settings, "font", font);
    kiv_data_release(font);
    kiv_data_set_default_string(settings, "text", "");
    kiv_data_set_default_int(settings, "color1", 0xffffffff);
}

/* "from_file": the text is the file's content (UTF-8), read on update. */
QString read_text_file(const char *path)
{
    QFile file(QString::fromUtf8(path ? path : ""));
    if (!file.open(QIODevice::ReadOnly)) {
        blog(LOG_WARNING, "Text source: could not read '%s'", path ? path : "");
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

void text_update(void *data, kiv_data_t *settings)
{
    kiv_data_t *font = kiv_data_get_obj(settings, "font");
    TextLook look;
    look.text = kiv_data_get_bool(settings, "from_file")
                    ? read_text_file(kiv_data_get_string(settings, "text_file"))
                    : QString::fromUtf8(kiv_data_get_string(settings, "text"));
    look.face = QString::fromUtf8(font ? kiv_data_get_string(font, "face") : "");
    const long long size = font ? kiv_data_get_int(font, "size") : 0;
    look.size = size > 0 && size < 2048 ? int(size) : 32;
    look.style = QString::fromUtf8(font ? kiv_data_get_string(font, "style") : "");
    look.flags = font ? kiv_data_get_int(font, "flags") : 0;
    look.color = uint32_t(kiv_data_get_int(settings, "color1"));
    kiv_data_release(font);
    TextState &state = *static_cast<TextSource *>(data)->state;
    std::lock_guard<std::mutex> lock(state.mutex);
    state.look = std::move(look);
    ++state.change;
}

/* Text beyond the largest picture is cut off, not shrunk into it: the
 * lines keep their width and the picture ends at the right and bottom. */
QSize cut_picture_size(const QSize &text)
{
    const int width = std::min(text.width(), sources::max_picture_side);
    const long long rows = sources::max_picture_area / width;
    return QSize(width, int(std::min<long long>({text.height(), sources::max_picture_side, rows})));
}

QImage lay_out(const TextLook &source)
{
    if (source.text.isEmpty())
        return QImage();
    if (!sources::can_draw_text()) {
        if (!g_warned_no_fonts.exchange(true))
            blog(LOG_WARNING, "Text sources: no fonts without a GUI application");
        return QImage();
    }
    QFont font(source.face.isEmpty() ? QStringLiteral("Sans Serif") : source.face);
    font.setPixelSize(source.size);
    font.setBold(source.flags & FONT_BOLD);
    font.setItalic(source.flags & FONT_ITALIC);
    font.setUnderline(source.flags & FONT_UNDERLINE);
    font.setStrikeOut(source.flags & FONT_STRIKEOUT);

    const QFontMetrics metrics(font);
    const int side = sources::max_picture_side;
    const QRect bounds =
        metrics.boundingRect(QRect(0, 0, side, side), Qt::AlignLeft | Qt::AlignTop, source.text);
    if (bounds.width() <= 0 || bounds.height() <= 0)
        return QImage();
    QImage picture(cut_picture_size(bounds.size()), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    const uint32_t c = source.color;
    painter.setPen(QColor(int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff),
                          int((c >> 24) & 0xff)));
    painter.drawText(QRect(QPoint(0, 0), bounds.size()), Qt::AlignLeft | Qt::AlignTop, source.text);
    return picture;
}

/* Lays out the look of the given change on a worker thread. */
void start_layout(const std::shared_ptr<TextState> &state, uint64_t change)
{
    state->laying_out = true;
    TextLook look = state->look;
    QThreadPool::globalInstance()->start([state, change, look] {
        QImage picture = lay_out(look);
        std::lock_guard<std::mutex> lock(state->mutex);
        state->picture = picture;
        state->shown = change;
        state->laying_out = false;
        state->laid_out.notify_all();
    });
}

QImage current_picture(TextSource *source)
{
    const std::shared_ptr<TextState> &state = source->state;
    std::unique_lock<std::mutex> lock(state->mutex);
    const auto idle = [&] { return !state->laying_out; };
    if (engine::on_graphics_thread()) {
        if (state->shown != state->change && idle()) {
            start_layout(state, state->change);
            state->laid_out.wait_for(lock, frame_layout_wait, idle);
        }
        return state->picture;
    }
    while (state->shown != state->change) {
        if (idle())
            start_layout(state, state->change);
        state->laid_out.wait(lock, idle);
    }
    return state->picture;
}

void *text_create(kiv_data_t *settings, kiv_source_t *)
{
    auto *source = new TextSource;
    text_update(source, settings);
    return source;
}

void text_destroy(void *data)
{
    delete static_cast<TextSource *>(data);
}

uint32_t text_width(void *data)
{
    return uint32_t(current_picture(static_cast<TextSource *>(data)).width());
}

uint32_t text_height(void *data)
{
    return uint32_t(current_picture(static_cast<TextSource *>(data)).height());
}

QImage text_picture(void *data)
{
    return current_picture(static_cast<TextSource *>(data));
}

void text_render(void *data, kiv_frame_canvas *canvas)
{
    sources::copy_to_canvas(current_picture(static_cast<TextSource *>(data)), canvas);
}

} // namespace

namespace sources {

void text_source_info(kiv_source_info &info)
{
    info.create = text_create;
    info.destroy = text_destroy;
    info.get_defaults = text_defaults;
    info.update = text_update;
    info.get_width = text_width;
    info.get_height = text_height;
    info.video_render = text_render;
    set_picture_fn(text_render, text_picture);
}

} // namespace sources
