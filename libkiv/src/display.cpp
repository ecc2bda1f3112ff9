/* Displays: each frame the graphics thread clears a display's picture to
 * its background, runs its draw callbacks with the picture as the render
 * target and hands the result to the window's present callback. Every
 * change of the display list or of a display is made under the graphics
 * mutex, so nothing changes during a frame and nothing runs after removal.
 * The part an opaque picture covered last frame is not cleared, as the same
 * picture covers it again; when it does not, the frame is drawn anew. The
 * picture is drawn in a buffer the window lends when it has one, so that
 * presenting it needs no copy. */
#include "kiv-display.h"

#include "kiv-core.h"
#include "render/gs-internal.h"
#include "render/render-frame.h"
#include "render/vector-state.h"
#include "util/base.h"

#include <QColor>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

struct kiv_display {
    gs_window window{};
    uint32_t cx = 0, cy = 0;
    uint32_t background = 0;
    bool enabled = true;
    std::vector<std::pair<kiv_display_draw_cb, void *>> callbacks;
    kiv_display_buffer_cb lend = nullptr;
    void *lend_param = nullptr;
    QImage picture;   /* the display's own */
    QImage lent_view; /* the buffer lent for this frame */
    QImage *target = nullptr; /* either, while a frame is drawn */
    QSize drawn_size;
    QRect cover;   /* replaced by an opaque picture in the last frame */
    QRect covered; /* the same, in the frame being drawn */
    bool cover_drawn = false; /* this frame's pictures covered cover again */
};

namespace {

std::vector<kiv_display *> g_displays; /* graphics mutex */
/* The display being drawn; destroying it from its own draw callback
 * leaves the deletion to the end of its frame. */
kiv_display *g_drawing = nullptr;
bool g_drawing_destroyed = false;

class GraphicsLock {
public:
    GraphicsLock() { kiv_enter_graphics(); }
    ~GraphicsLock() { kiv_leave_graphics(); }
    GraphicsLock(const GraphicsLock &) = delete;
    GraphicsLock &operator=(const GraphicsLock &) = delete;
};

QColor unpack(uint32_t color)
{
    return QColor(int(color & 0xff), int((color >> 8) & 0xff), int((color >> 16) & 0xff),
                  int((color >> 24) & 0xff));
}

bool listed(kiv_display *display)
{
    return std::find(g_displays.begin(), g_displays.end(), display) != g_displays.end();
}

bool has_callback(kiv_display *display, kiv_display_draw_cb draw, void *param)
{
    const auto entry = std::make_pair(draw, param);
    return std::find(display->callbacks.begin(), display->callbacks.end(), entry) !=
           display->callbacks.end();
}

/* The picture to draw this frame in: the lent buffer, or the display's own.
 * A new size forgets what was covered. */
void prepare_picture(kiv_display *display)
{
    const QSize size(int(display->cx), int(display->cy));
    if (display->drawn_size != size)
        display->cover = QRect();
    display->drawn_size = size;
    uint32_t linesize = 0;
    uint8_t *lent = display->lend ? display->lend(display->lend_param, display->cx, display->cy,
                                                   &linesize)
                                  : nullptr;
    if (lent && linesize >= display->cx * 4) {
        display->picture = QImage();
        display->lent_view = QImage(lent, size.width(), size.height(), int(linesize),
                                    QImage::Format_ARGB32_Premultiplied);
        display->target = &display->lent_view;
        return;
    }
    if (display->picture.size() != size)
        display->picture = QImage(size, QImage::Format_ARGB32_Premultiplied);
    display->target = &display->picture;
}

/* The bands of area not in kept (clipped to it): above, below, left, right. */
std::array<QRect, 4> margins(const QRect &area, QRect kept)
{
    kept &= area;
    return {QRect(area.left(), area.top(), area.width(), kept.top() - area.top()),
            QRect(area.left(), kept.bottom() + 1, area.width(), area.bottom() - kept.bottom()),
            QRect(area.left(), kept.top(), kept.left() - area.left(), kept.height()),
            QRect(kept.right() + 1, kept.top(), area.right() - kept.right(), kept.height())};
}

/* Row fills of the thin margins: setting up a painter every frame cost more
 * than the filling itself. */
void clear_around(QImage &picture, const QRect &kept, uint32_t background)
{
    const uint32_t pixel = qPremultiply(unpack(background).rgba());
    if (kept.isEmpty() || !kept.intersects(picture.rect())) {
        picture.fill(pixel);
        render::clear_upper_vector_state(); /* Qt's fills leave them in use */
        return;
    }
    uint8_t *bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    for (const QRect &band : margins(picture.rect(), kept)) {
        if (band.isEmpty())
            continue;
        for (int y = band.top(); y <= band.bottom(); ++y)
            std::fill_n(reinterpret_cast<uint32_t *>(bits + y * stride) + band.left(),
                        band.width(), pixel);
    }
}

void run_callbacks(kiv_display *display)
{
    display->covered = QRect();
    display->cover_drawn = display->cover.isEmpty();
    render::TargetScope scope(display->target);
    /* A callback may remove itself or others: call only those still
     * registered when their turn comes. */
    const auto callbacks = display->callbacks;
    for (const auto &callback : callbacks) {
        if (!listed(display) || !has_callback(display, callback.first, callback.second))
            continue;
        callback.first(callback.second, display->cx, display->cy);
    }
}

void draw_display(kiv_display *display)
{
    if (!display->enabled || !display->cx || !display->cy)
        return;
    prepare_picture(display);
    QImage &picture = *display->target;
    clear_around(picture, display->cover, display->background);
    run_callbacks(display);
    if (!display->cover_drawn && listed(display)) {
        /* What was covered last frame is not this time: draw it whole. */
        display->cover = QRect();
        clear_around(picture, display->cover, display->background);
        run_callbacks(display);
    }
    display->cover = display->covered;
    if (listed(display) && display->window.present)
        display->window.present(display->window.param, picture.constBits(), display->cx,
                                display->cy, uint32_t(picture.bytesPerLine()));
    /* The lent buffer is the window's again. */
    display->lent_view = QImage();
    display->target = nullptr;
}

} // namespace

namespace render {

bool displays_exist()
{
    return !g_displays.empty();
}

void draw_displays()
{
    const std::vector<kiv_display *> displays = g_displays;
    for (kiv_display *display : displays) {
        if (!listed(display))
            continue;
        g_drawing = display;
        g_drawing_destroyed = false;
        draw_display(display);
        g_drawing = nullptr;
        if (g_drawing_destroyed)
            delete display;
    }
}

void display_covered(const QImage *target, const QRect &rect)
{
    kiv_display *display = g_drawing;
    if (!display || target != display->target)
        return;
    if (rect.contains(display->cover))
        display->cover_drawn = true;
    const auto area = [](const QRect &r) { return qint64(r.width()) * r.height(); };
    if (area(rect) > area(display->covered))
        display->covered = rect;
}

} // namespace render

kiv_display_t *kiv_display_create(const struct gs_init_data *graphics_data,
                                  uint32_t background_color)
{
    if (!graphics_data || !graphics_data->window.present) {
        blog(LOG_ERROR, "kiv_display_create: no window to present to");
        return nullptr;
    }
    auto *display = new kiv_display;
    display->window = graphics_data->window;
    display->cx = graphics_data->cx;
    display->cy = graphics_data->cy;
    display->background = background_color;
    render::ensure_frame_hook();
    GraphicsLock lock;
    g_displays.push_back(display);
    return display;
}

void kiv_display_destroy(kiv_display_t *display)
{
    if (!display)
        return;
    {
        GraphicsLock lock;
        g_displays.erase(std::remove(g_displays.begin(), g_displays.end(), display),
                         g_displays.end());
        if (display == g_drawing) {
            g_drawing_destroyed = true;
            return;
        }
    }
    delete display;
}

void kiv_display_resize(kiv_display_t *display, uint32_t cx, uint32_t cy)
{
    if (!display)
        return;
    GraphicsLock lock;
    display->cx = cx;
    display->cy = cy;
}

void kiv_display_size(kiv_display_t *display, uint32_t *cx, uint32_t *cy)
{
    GraphicsLock lock;
    if (cx)
        *cx = display ? display->cx : 0;
    if (cy)
        *cy = display ? display->cy : 0;
}

void kiv_display_set_background_color(kiv_display_t *display, uint32_t color)
{
    if (!display)
        return;
    GraphicsLock lock;
    display->background = color;
}

void kiv_display_set_enabled(kiv_display_t *display, bool enable)
{
    if (!display)
        return;
    GraphicsLock lock;
    display->enabled = enable;
}

bool kiv_display_enabled(kiv_display_t *display)
{
    if (!display)
        return false;
    GraphicsLock lock;
    return display->enabled;
}

void kiv_display_add_draw_callback(kiv_display_t *display, kiv_display_draw_cb draw, void *param)
{
    if (!display || !draw)
        return;
    GraphicsLock lock;
    if (!has_callback(display, draw, param))
        display->callbacks.emplace_back(draw, param);
}

void kiv_display_remove_draw_callback(kiv_display_t *display, kiv_display_draw_cb draw,
                                      void *param)
{
    if (!display)
        return;
    GraphicsLock lock;
    auto &callbacks = display->callbacks;
    callbacks.erase(std::remove(callbacks.begin(), callbacks.end(), std::make_pair(draw, param)),
                    callbacks.end());
}

void kiv_display_set_buffer_callback(kiv_display_t *display, kiv_display_buffer_cb lend,
                                     void *param)
{
    if (!display)
        return;
    GraphicsLock lock;
    display->lend = lend;
    display->lend_param = param;
}
