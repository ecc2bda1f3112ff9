/* Vertices, vertex buffers, textures and the drawing calls of the software
 * renderer: QPainter on the current render target. */
#include "gs-internal.h"

#include "BilinearScaler.h"
#include "FrameScaler.h"
#include "PictureOrigins.h"
#include "kiv-display.h"
#include "render-frame.h"
#include "vector-state.h"
#include "util/base.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <pixman.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Vertices gathered since gs_render_start. gs_render_save and gs_render_stop take them by
// swapping, which leaves this list empty for the next shape. No lock guards it or g_loaded, so
// recording and drawing have to happen on one thread.
std::vector<vec3> g_recording;
// Borrowed, never owned: the points that gs_draw reads. It must not outlive its buffer, so
// gs_vertexbuffer_destroy clears it.
gs_vertbuffer_t *g_loaded = nullptr;

/* Painter on the current target, clipped to the viewport, with the model
 * to pixel transform. */
bool begin_painter(QPainter &painter)
{
    // Each check comes before painter.begin, so on false the painter is inactive and the caller
    // must return without drawing.
    QImage *target = render::current_target();
    if (!target || target->isNull())
        return false;
    const render::Viewport viewport = render::current_viewport();
    if (viewport.cx <= 0 || viewport.cy <= 0)
        return false;
    painter.begin(target);
    // The clip is set while the painter still has its identity transform, because the viewport is
    // in target pixels. After setTransform the same rectangle would be scaled and moved with the
    // model.
    painter.setClipRect(QRect(viewport.x, viewport.y, viewport.cx, viewport.cy));
    painter.setTransform(render::current_transform());
    return true;
}

gs_effect_t *drawing_effect()
{
    // With no technique active there is no current effect, and the colour then comes from the
    // shared solid effect.
    gs_effect_t *effect = gs_get_effect();
    return effect ? effect : kiv_get_base_effect(KIV_EFFECT_SOLID);
}

QColor effect_color(gs_effect_t *effect)
{
    gs_eparam_t *param = gs_effect_get_param_by_name(effect, "color");
    if (!param)
        return QColor(255, 255, 255);
    // Parameters hold any float, so 1.5 becomes 1.0 and -0.2 becomes 0.0. With 0.0f as the first
    // argument of max, a NaN also ends up as 0.
    auto clamp = [](float v) { return std::min(1.0f, std::max(0.0f, v)); };
    return QColor::fromRgbF(clamp(param->v4.x), clamp(param->v4.y), clamp(param->v4.z),
                            clamp(param->v4.w));
}

bool technique_is(const char *name)
{
    gs_technique_t *technique = render::active_technique();
    return technique && technique->name == name;
}

/* The "Random" technique: noise, as a small tile stretched over the area. */
QBrush noise_brush()
{
    QImage noise(64, 64, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            const int v = int(rand_float(1) * 255.0f);
            // qRgb sets alpha to 255, so the grey value is already valid as a premultiplied pixel.
            line[x] = qRgb(v, v, v);
        }
    }
    return QBrush(noise);
}

QBrush fill_brush()
{
    if (technique_is("Random"))
        return noise_brush();
    return QBrush(effect_color(drawing_effect()));
}

bool whole(double value)
{
    // The tolerance absorbs rounding left by multiplied transforms: 99.998 counts as whole, 99.99
    // does not.
    return std::fabs(value - std::round(value)) < 1.0 / 256.0;
}

/* Where transform puts the rectangle (0, 0)-(cx, cy): a null rectangle unless
 * it lands on whole pixels, unrotated and unflipped. */
QRect whole_pixel_rect(const QTransform &transform, double cx, double cy)
{
    // Transform types are ordered by complexity, so anything above TxScale rotates, shears or
    // projects. A zero or negative factor on the diagonal would collapse or mirror the picture,
    // which the scalers cannot do.
    if (transform.type() > QTransform::TxScale || transform.m11() <= 0.0 ||
        transform.m22() <= 0.0)
        return QRect();
    const QRectF mapped = transform.mapRect(QRectF(0.0, 0.0, cx, cy));
    if (!whole(mapped.left()) || !whole(mapped.top()) || !whole(mapped.right()) ||
        !whole(mapped.bottom()))
        return QRect();
    // This QRect constructor takes inclusive corners, hence the minus one: edges at 0 and 1280
    // give a right column of 1279 and a width of 1280. A rectangle of no width or height comes out
    // empty, which callers test for.
    return QRect(QPoint(int(std::lround(mapped.left())), int(std::lround(mapped.top()))),
                 QPoint(int(std::lround(mapped.right())) - 1,
                        int(std::lround(mapped.bottom())) - 1));
}

QImage premultiplied(QImage image)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

pixman_format_code_t pixman_format_of(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_ARGB32_Premultiplied:
        return PIXMAN_a8r8g8b8;
    case QImage::Format_RGB32:
        return PIXMAN_x8r8g8b8;
    default:
        // Zero means unsupported, and the caller tests for it. Format_ARGB32 lands here too, as
        // its colours are not multiplied by their alpha.
        return pixman_format_code_t(0);
    }
}

pixman_image_t *pixman_view(const QImage &image, uchar *bits, pixman_format_code_t format)
{
    // The pixman image only borrows the bits: the QImage must stay alive and unchanged in size
    // until the unref, which does not free them. The stride is passed in bytes.
    return pixman_image_create_bits(format, image.width(), image.height(),
                                    reinterpret_cast<uint32_t *>(bits),
                                    int(image.bytesPerLine()));
}

/* The first byte of the place on a 32-bit target. */
uint8_t *placed_bits(QImage &target, const QRect &placed)
{
    // For a place at (10, 2) on rows of 7680 bytes the offset is 2 * 7680 + 10 * 4 = 15400. The
    // non-const bits() first detaches the target if another QImage shares its pixels, so only this
    // target is written.
    return target.bits() + placed.y() * target.bytesPerLine() + placed.x() * 4;
}

/* A picture shown as it was decoded is drawn from its decoded frame, which
 * is a fraction of its bytes to read. */
bool scale_origin_into_place(const QImage &picture, QImage &target, const QRect &placed)
{
    AVFrame *origin = PictureOrigins::find(picture);
    if (!origin)
        return false;
    // Kept per thread so that the band buffers are reused from frame to frame, while no two
    // threads share a scaler's working state.
    thread_local render::FrameScaler scaler;
    // A frame of another size than its picture is not used. When this or the scaler says no, the
    // caller goes on to the picture's own pixels and overwrites the whole place.
    const bool drawn = origin->width == picture.width() && origin->height == picture.height() &&
                       scaler.scale(*origin, placed_bits(target, placed), target.bytesPerLine(),
                                    placed.size());
    // find returned a new reference, so it is released whether or not the frame was drawn.
    av_frame_free(&origin);
    return drawn;
}

/* The opaque picture scaled into place on the target, bilinear as QPainter's
 * smooth drawing but through a SIMD scaler, which the display's picture of
 * every frame goes through: our own where the machine and sizes allow, else
 * pixman's. False (nothing drawn) for formats they do not take. */
bool scale_into_place(const QImage &picture, QImage &target, const QRect &placed)
{
    const pixman_format_code_t from = pixman_format_of(picture);
    if (!from || target.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    // Tried before fill on purpose: a deferred picture drawn from its frame never needs its pixels
    // converted.
    if (scale_origin_into_place(picture, target, placed))
        return true;
    // From here on the picture's own pixels are read, so a deferred conversion has to happen now,
    // before constBits is used.
    PictureOrigins::fill(picture);
    thread_local render::BilinearScaler scaler;
    if (scaler.prepare(picture.size(), placed.size())) {
        scaler.scale(picture.constBits(), picture.bytesPerLine(), placed_bits(target, placed),
                     target.bytesPerLine());
        return true;
    }
    /* pixman only reads the source: the cast lends it the pixels without a copy. */
    pixman_image_t *source = pixman_view(picture, const_cast<uchar *>(picture.constBits()), from);
    pixman_image_t *destination = pixman_view(target, target.bits(), PIXMAN_a8r8g8b8);
    bool drawn = false;
    if (source && destination) {
        // pixman's transform maps destination pixels back to source pixels, so the factors are
        // source over destination: a 1920 wide picture placed 640 wide gets 3.0, not a third.
        pixman_transform_t scale;
        pixman_transform_init_scale(
            &scale, pixman_double_to_fixed(double(picture.width()) / placed.width()),
            pixman_double_to_fixed(double(picture.height()) / placed.height()));
        pixman_image_set_transform(source, &scale);
        pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        // Bilinear samples at the border reach past the picture. Repeating the edge pixels keeps
        // transparency from being blended into the outermost rows and columns.
        pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
        render::clear_upper_vector_state();
        pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, destination, 0, 0, 0, 0,
                                 placed.x(), placed.y(), placed.width(), placed.height());
        drawn = true;
    }
    // Either creation may have failed alone, so each image is released on its own.
    if (source)
        pixman_image_unref(source);
    if (destination)
        pixman_image_unref(destination);
    return drawn;
}

/* The whole-pixel rectangle, inside the viewport, that a picture drawn at
 * (0, 0)-(cx, cy) covers; a null rectangle otherwise. */
QRect opaque_placement(double cx, double cy)
{
    const QImage *target = render::current_target();
    const render::Viewport viewport = render::current_viewport();
    if (!target || target->isNull() || viewport.cx <= 0 || viewport.cy <= 0)
        return QRect();
    const QRect placed = whole_pixel_rect(render::current_transform(), cx, cy);
    // The scalers write the whole rectangle without clipping. A place that sticks out of the
    // viewport or the target is therefore refused here and left to QPainter, which clips.
    const QRect clip = QRect(viewport.x, viewport.y, viewport.cx, viewport.cy) & target->rect();
    return !placed.isEmpty() && clip.contains(placed) ? placed : QRect();
}

} // namespace

namespace render {

// Draws in one of three ways: scaled straight into the target when opaque and on whole pixels, by
// QPainter replacing the same pixels when the scalers refuse the formats, or by ordinary blending,
// over black if opaque.
void draw_picture(const QImage &picture, double cx, double cy, bool opaque)
{
    if (picture.isNull())
        return;
    /* Where every pixel becomes the picture's, scaled once: nothing beneath
     * to clear or blend with, for the display either. */
    const QRect placed = opaque ? opaque_placement(cx, cy) : QRect();
    // A non-empty place implies that there is a current target, which is why it is dereferenced
    // without another check.
    if (!placed.isEmpty() && scale_into_place(picture, *current_target(), placed)) {
        display_covered(current_target(), placed);
        return;
    }
    // scale_into_place may have been skipped or may have returned before its own fill, and
    // QPainter is about to read the pixels.
    PictureOrigins::fill(picture);
    QPainter painter;
    if (!begin_painter(painter))
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF dest(0, 0, cx, cy);
    if (!placed.isEmpty()) {
        // Source mode replaces what lies beneath instead of blending with it, matching what the
        // direct scalers do.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(dest, picture);
        display_covered(current_target(), placed);
        return;
    }
    if (opaque)
        painter.fillRect(dest, Qt::black); /* colour only: the picture over black */
    painter.drawImage(dest, picture);
}

} // namespace render

/* --- vertices ------------------------------------------------------------ */

void gs_render_start(bool b_new)
{
    (void)b_new;
    g_recording.clear();
}

void gs_vertex2f(float x, float y)
{
    gs_vertex3f(x, y, 0.0f);
}

void gs_vertex3f(float x, float y, float z)
{
    vec3 v;
    vec3_set(&v, x, y, z);
    // z is kept with the point, but gs_draw uses x and y alone.
    g_recording.push_back(v);
}

gs_vertbuffer_t *gs_render_save(void)
{
    // An empty recording gives no buffer. Loading that nullptr is allowed, and gs_draw then does
    // nothing.
    if (g_recording.empty())
        return nullptr;
    auto *vb = new gs_vertex_buffer;
    // The swap hands over the points without copying. The caller owns the buffer until
    // gs_vertexbuffer_destroy.
    vb->points.swap(g_recording);
    return vb;
}

void gs_render_stop(enum gs_draw_mode mode)
{
    // The recorded points are drawn once from a buffer on the stack. The previously loaded buffer
    // has to be put back before returning, or g_loaded would point at a dead object.
    gs_vertex_buffer temporary;
    temporary.points.swap(g_recording);
    gs_vertbuffer_t *previous = g_loaded;
    g_loaded = &temporary;
    gs_draw(mode, 0, 0);
    g_loaded = previous;
}

void gs_vertexbuffer_destroy(gs_vertbuffer_t *vb)
{
    if (!vb)
        return;
    // A buffer may be destroyed while still loaded; later draws then find nothing instead of freed
    // memory.
    if (g_loaded == vb)
        g_loaded = nullptr;
    delete vb;
}

void gs_load_vertexbuffer(gs_vertbuffer_t *vb)
{
    g_loaded = vb;
}

void gs_draw(enum gs_draw_mode mode, uint32_t start, uint32_t count)
{
    if (!g_loaded)
        return;
    const std::vector<vec3> &points = g_loaded->points;
    if (start >= points.size())
        return;
    // A count of 0 means up to the last point, and a count past the end is cut short: with 10
    // points and start 4, counts of 0 and 50 both draw points 4 to 9. The sum is made in size_t so
    // that a large count does not wrap at 32 bits.
    const size_t end = count ? std::min(points.size(), size_t(start) + count) : points.size();
    QPolygonF polygon;
    for (size_t i = start; i < end; ++i)
        polygon << QPointF(points[i].x, points[i].y);

    QPainter painter;
    if (!begin_painter(painter))
        return;
    const QBrush brush = fill_brush();
    switch (mode) {
    case GS_LINESTRIP:
    case GS_LINES: {
        QPen pen(brush, 0); /* cosmetic: one pixel wide whatever the scale */
        painter.setPen(pen);
        if (mode == GS_LINESTRIP) {
            painter.drawPolyline(polygon);
        } else {
            // Vertices are taken in pairs; an odd one at the end is ignored.
            for (int i = 0; i + 1 < polygon.size(); i += 2)
                painter.drawLine(polygon[i], polygon[i + 1]);
        }
        break;
    }
    case GS_TRISTRIP:
    case GS_TRIS: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(brush);
        // A strip starts a triangle at every vertex, a list at every third: 6 points give 4
        // triangles as a strip but 2 as a list. Leftover points that make no full triangle are
        // dropped.
        const int step = mode == GS_TRISTRIP ? 1 : 3;
        for (int i = 0; i + 2 < polygon.size(); i += step)
            painter.drawPolygon(QPolygonF({polygon[i], polygon[i + 1], polygon[i + 2]}));
        break;
    }
    case GS_POINTS:
        painter.setPen(QPen(brush, 0));
        painter.drawPoints(polygon);
        break;
    }
}

void gs_draw_sprite(gs_texture_t *tex, uint32_t flags, uint32_t cx, uint32_t cy)
{
    gs_effect_t *effect = gs_get_effect();
    if (!tex) {
        // Without a texture argument the active effect's "image" parameter supplies one. The
        // lookup accepts a null effect.
        gs_eparam_t *image = gs_effect_get_param_by_name(effect, "image");
        tex = image ? image->texture : nullptr;
    }
    // Width and height fall back to the texture's separately, so a caller may give just one; the
    // proportions are then not kept.
    const double width = cx ? double(cx) : tex ? tex->image.width() : 0.0;
    const double height = cy ? double(cy) : tex ? tex->image.height() : 0.0;
    if (width <= 0.0 || height <= 0.0)
        return;

    // Once this is false tex is known to be set, which the code below relies on. A solid effect
    // fills with its colour even when a texture is given.
    const bool solid = !tex || (effect && effect->kind == KIV_EFFECT_SOLID);
    QPainter painter;
    if (!begin_painter(painter))
        return;
    QTransform flip;
    // Mirrors within the rectangle, x becoming width - x: at width 100, 0 goes to 100 and 30 to
    // 70, so the sprite stays in its place.
    if (flags & GS_FLIP_U)
        flip = QTransform(-1, 0, 0, 1, width, 0);
    if (flags & GS_FLIP_V)
        flip = flip * QTransform(1, 0, 0, -1, 0, height);
    // Qt applies the left factor first, so the flip happens in the sprite's own coordinates before
    // the model transform. The other order would mirror around the target's origin.
    painter.setTransform(flip * painter.transform());
    const QRectF dest(0, 0, width, height);
    if (solid) {
        painter.fillRect(dest, fill_brush());
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (effect && effect->kind == KIV_EFFECT_REPEAT) {
        /* The picture repeated scale.x by scale.y times over the rectangle. */
        gs_eparam_t *scale = gs_effect_get_param_by_name(effect, "scale");
        // A missing, zero or negative repeat count becomes 1, which also keeps the division below
        // from dividing by zero.
        const double sx = scale && scale->v2.x > 0 ? scale->v2.x : 1.0;
        const double sy = scale && scale->v2.y > 0 ? scale->v2.y : 1.0;
        QBrush brush(tex->image);
        // One tile is to be width / sx wide: a 64 pixel picture repeated 5 times over 640 gets a
        // factor of 640 / (5 * 64) = 2, hence tiles of 128.
        brush.setTransform(QTransform::fromScale(width / (sx * tex->image.width()),
                                                 height / (sy * tex->image.height())));
        painter.fillRect(dest, brush);
        return;
    }
    painter.drawImage(dest, tex->image);
}

/* --- textures ------------------------------------------------------------ */

gs_texture_t *gs_texture_create_from_file(const char *file)
{
    if (!file || !*file)
        return nullptr;
    QImage image;
    if (!image.load(QString::fromUtf8(file))) {
        blog(LOG_WARNING, "Could not load texture '%s'", file);
        return nullptr;
    }
    auto *tex = new gs_texture;
    tex->image = premultiplied(image);
    return tex;
}

gs_texture_t *gs_texture_create(uint32_t cx, uint32_t cy, enum gs_color_format format,
                                uint32_t levels, const uint8_t **data, uint32_t flags)
{
    (void)levels;
    (void)flags;
    if (!cx || !cy)
        return nullptr;
    // Every format but GS_RGBA is read as 32-bit ARGB with unmultiplied alpha; premultiplied
    // converts either one below.
    QImage::Format qformat = format == GS_RGBA ? QImage::Format_RGBA8888 : QImage::Format_ARGB32;
    QImage image(int(cx), int(cy), qformat);
    if (data && *data) {
        // The caller's rows are packed at cx * 4 bytes, and only the first level, data[0], is
        // read. Copying by row lets the image keep its own stride.
        for (uint32_t y = 0; y < cy; ++y)
            std::memcpy(image.scanLine(int(y)), *data + size_t(y) * cx * 4, size_t(cx) * 4);
    } else {
        // A new QImage holds uninitialised pixels, so without data it must be cleared.
        image.fill(Qt::transparent);
    }
    auto *tex = new gs_texture;
    tex->image = premultiplied(image);
    return tex;
}

void gs_texture_destroy(gs_texture_t *tex)
{
    delete tex;
}

uint32_t gs_texture_get_width(const gs_texture_t *tex)
{
    return tex ? uint32_t(tex->image.width()) : 0;
}

uint32_t gs_texture_get_height(const gs_texture_t *tex)
{
    return tex ? uint32_t(tex->image.height()) : 0;
}
