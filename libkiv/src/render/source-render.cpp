/* Composition of scenes from their items for the software renderer. */
#include "source-render.h"

#include "PictureOrigins.h"
#include "engine-internal.h"
#include "sources/builtin-sources.h"
#include "util/base.h"

#include <QPainter>

#include <QRegion>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

/* Sources nested deeper than this draw nothing: a bound on the stack. Loops
 * are cut earlier, by the pictures in the making (below). */
constexpr int MAX_DEPTH = 64;
thread_local int t_depth = 0;

/* Within a pass each source's picture is made once and shown as it is
 * wherever the source is shown again, so that nested scenes cost what their
 * scenes cost, not what their places cost. Per thread: a pass is one
 * thread's. */
struct PassPicture {
    kiv_source_t *source = nullptr; /* referenced, so that the key stays its own */
    QImage picture;
    bool making = true;
    bool opaque_on_black = false;
};

struct PassPictureKey {
    kiv_source_t *source;
    bool black;
    bool operator<(const PassPictureKey &other) const
    {
        return source != other.source ? source < other.source : black < other.black;
    }
};

thread_local std::map<PassPictureKey, PassPicture> t_pass_pictures;
thread_local int t_pass_scopes = 0;

void forget_pass_pictures()
{
    std::map<PassPictureKey, PassPicture> pictures;
    pictures.swap(t_pass_pictures);
    for (auto &entry : pictures)
        kiv_source_release(entry.second.source);
}

struct ItemSnapshot {
    kiv_source_t *source = nullptr; /* referenced */
    kiv_transform_info info{};
    kiv_sceneitem_crop crop{};
};

bool collect_visible_item(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    if (!kiv_sceneitem_visible(item))
        return true;
    kiv_source_t *source = kiv_source_get_ref(kiv_sceneitem_get_source(item));
    if (!source)
        return true;
    ItemSnapshot snapshot;
    snapshot.source = source;
    kiv_sceneitem_get_info(item, &snapshot.info);
    kiv_sceneitem_get_crop(item, &snapshot.crop);
    static_cast<std::vector<ItemSnapshot> *>(param)->push_back(snapshot);
    return true;
}

/* A scene's canvas, kept between frames so that it is neither allocated
 * nor cleared whole each frame; composed at most once per pass. */
struct SceneCanvas {
    QImage canvas;
    QImage shown; /* this pass's picture: the canvas, or a picture shown as it is */
    uint64_t pass = 0;
    bool composing = false;
};

struct CanvasKey {
    kiv_scene_t *scene;
    bool black;
    bool operator<(const CanvasKey &other) const
    {
        return scene != other.scene ? scene < other.scene : black < other.black;
    }
};

/* Pass counting and canvases; recursive because scenes nest. */
std::recursive_mutex g_canvas_mutex;
std::map<CanvasKey, SceneCanvas> g_canvases;
uint64_t g_pass = 0;
int g_frame_scopes = 0;
constexpr uint64_t KEEP_UNUSED_PASSES = 120;
constexpr size_t MAX_COVER_RECTS = 8;

/* The first scene composed under a program picture lies on opaque black. */
thread_local bool t_black_background = false;
thread_local qint64 t_opaque_key = 0;

/* The next source picture made may be handed out before its pixels
 * (PictureOrigins::fill). */
thread_local bool t_defer_next = false;

QImage make_source_picture(kiv_source_t *source);

/* Whether every pixel of the picture is opaque; cached by the picture's key
 * because a source shows the same picture for many frames. */
bool fully_opaque(const QImage &picture)
{
    if (!picture.hasAlphaChannel())
        return true;
    static std::unordered_map<qint64, bool> known;
    auto it = known.find(picture.cacheKey());
    if (it != known.end())
        return it->second;
    bool opaque = picture.format() == QImage::Format_ARGB32_Premultiplied;
    for (int y = 0; opaque && y < picture.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(line[x]) != 255) {
                opaque = false;
                break;
            }
    }
    if (known.size() > 256)
        known.clear();
    known.emplace(picture.cacheKey(), opaque);
    return opaque;
}

/* The length left of a side after cropping both ends (never negative). */
int cropped_side(int side, int low, int high)
{
    const long long left = (long long)side - std::max(0, low) - std::max(0, high);
    return int(std::max(0LL, left));
}

QRect cropped_rect(const ItemSnapshot &item, const QImage &picture)
{
    const kiv_sceneitem_crop &crop = item.crop;
    return QRect(0, 0, cropped_side(picture.width(), crop.left, crop.right),
                 cropped_side(picture.height(), crop.top, crop.bottom));
}

bool finite_transform(const QTransform &t)
{
    for (double v : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(),
                     t.m33()})
        if (!std::isfinite(v))
            return false;
    return true;
}

/* The area limited to the bounds, so that its edges convert to int; empty
 * when it lies outside or is not a number. */
QRectF clamped_area(const QRectF &area, const QRect &bounds)
{
    const double left = std::max(area.left(), double(bounds.left()));
    const double top = std::max(area.top(), double(bounds.top()));
    const double right = std::min(area.right(), double(bounds.left()) + bounds.width());
    const double bottom = std::min(area.bottom(), double(bounds.top()) + bounds.height());
    if (!(left < right) || !(top < bottom))
        return QRectF();
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

/* The place of the topmost item with a picture, or -1. */
int topmost_picture(const std::vector<QImage> &pictures)
{
    for (int i = int(pictures.size()) - 1; i >= 0; --i)
        if (!pictures[size_t(i)].isNull())
            return i;
    return -1;
}

bool covers_as_is(const ItemSnapshot &item, const QImage &picture, uint32_t width,
                  uint32_t height)
{
    const kiv_sceneitem_crop &crop = item.crop;
    if (picture.width() != int(width) || picture.height() != int(height) || crop.left ||
        crop.top || crop.right || crop.bottom)
        return false;
    const QTransform transform =
        render::item_draw_transform(item.info, crop, width, height);
    return transform.type() == QTransform::TxNone && fully_opaque(picture);
}

/* The part of the cropped source that lands on the canvas, with a pixel
 * to spare for smooth sampling at its edges; empty when none does. */
QRect visible_source_part(const QTransform &transform, const QRect &source, const QRect &canvas)
{
    bool invertible = false;
    const QTransform inverse = transform.inverted(&invertible);
    if (!invertible || !finite_transform(transform) || !finite_transform(inverse))
        return QRect();
    const QRectF part =
        clamped_area(inverse.mapRect(QRectF(canvas)).adjusted(-1, -1, 1, 1), source);
    if (part.isEmpty())
        return QRect();
    const QPoint top_left(int(std::floor(part.left())), int(std::floor(part.top())));
    const QPoint bottom_right(int(std::ceil(part.right())) - 1,
                              int(std::ceil(part.bottom())) - 1);
    return QRect(top_left, bottom_right) & source;
}

/* Upright pictures are drawn at most this far beyond the canvas: far enough
 * for smooth sampling at the canvas edges to see the pixels past them, near
 * enough that a scale far beyond the canvas keeps the painter's numbers in
 * the range it draws at all. */
constexpr int UPRIGHT_REACH = 4096;

/* Where an upright (unrotated) item's picture is drawn, in canvas
 * coordinates, and the part of the cropped source drawn there; an empty
 * target when it is not drawn. */
struct UprightPlacement {
    QRectF target;
    QRectF source;
    bool mirrored_x = false;
    bool mirrored_y = false;
};

UprightPlacement upright_placement(const QTransform &transform, const QRect &source,
                                   const QRect &canvas)
{
    UprightPlacement placed;
    if (transform.type() > QTransform::TxScale)
        return placed;
    const QRect part = visible_source_part(transform, source, canvas);
    if (part.isEmpty())
        return placed;
    const QRect reach =
        canvas.adjusted(-UPRIGHT_REACH, -UPRIGHT_REACH, UPRIGHT_REACH, UPRIGHT_REACH);
    const QRectF whole = transform.mapRect(QRectF(part));
    if (QRectF(reach).contains(whole)) {
        placed.target = whole;
        placed.source = QRectF(part); /* whole pixels: a plain copy where unscaled */
    } else {
        placed.target = clamped_area(whole, reach);
        placed.source = transform.inverted().mapRect(placed.target) & QRectF(part);
        if (placed.source.isEmpty())
            placed.target = QRectF();
    }
    placed.mirrored_x = transform.m11() < 0;
    placed.mirrored_y = transform.m22() < 0;
    return placed;
}

/* The whole pixels an opaque, upright item is drawn over on the canvas. */
QRect covered_rect(const ItemSnapshot &item, const QImage &picture, const QRect &canvas)
{
    if (!fully_opaque(picture))
        return QRect();
    const QTransform transform = render::item_draw_transform(
        item.info, item.crop, uint32_t(picture.width()), uint32_t(picture.height()));
    const QRectF area = clamped_area(
        upright_placement(transform, cropped_rect(item, picture), canvas).target, canvas);
    if (area.isEmpty())
        return QRect();
    const QPoint top_left(int(std::ceil(area.left())), int(std::ceil(area.top())));
    const QPoint bottom_right(int(std::floor(area.right())) - 1,
                              int(std::floor(area.bottom())) - 1);
    return QRect(top_left, bottom_right);
}

/* Draws only what the canvas shows, so that a source far larger than the
 * canvas, or scaled far beyond it, costs what its visible part costs. */
void draw_picture_of(QPainter &painter, const ItemSnapshot &item, const QImage &picture,
                     const QRect &canvas)
{
    const QTransform transform = render::item_draw_transform(
        item.info, item.crop, uint32_t(picture.width()), uint32_t(picture.height()));
    const QRect source = cropped_rect(item, picture);
    /* An opaque picture replaces what lies below: a copy, not a blend. */
    painter.setCompositionMode(fully_opaque(picture) ? QPainter::CompositionMode_Source
                                                     : QPainter::CompositionMode_SourceOver);
    const QPoint crop_origin(std::max(0, item.crop.left), std::max(0, item.crop.top));
    if (transform.type() <= QTransform::TxScale) {
        const UprightPlacement placed = upright_placement(transform, source, canvas);
        if (placed.target.isEmpty())
            return;
        /* The painter only mirrors; the scale lies in the two rectangles. */
        const QTransform mirror =
            QTransform::fromScale(placed.mirrored_x ? -1 : 1, placed.mirrored_y ? -1 : 1);
        painter.setTransform(mirror);
        painter.drawImage(mirror.mapRect(placed.target), picture,
                          placed.source.translated(crop_origin));
        return;
    }
    const QRect part = visible_source_part(transform, source, canvas);
    if (part.isEmpty())
        return;
    painter.setTransform(transform);
    painter.drawImage(QRectF(part), picture, QRectF(part.translated(crop_origin)));
}

/* Paints the items over what is left of last frame; true when opaque items
 * cover the whole canvas. */
bool paint_scene(QImage &canvas, const std::vector<ItemSnapshot> &items,
                 const std::vector<QImage> &pictures, bool black)
{
    std::vector<QRect> covered;
    for (size_t i = 0; i < items.size(); ++i) {
        const QRect rect =
            pictures[i].isNull() ? QRect() : covered_rect(items[i], pictures[i], canvas.rect());
        if (!rect.isEmpty())
            covered.push_back(rect);
    }
    /* Only what no opaque item covers is cleared; past a few such items a
     * whole clear costs less than working out the rest. */
    QRegion uncovered(canvas.rect());
    for (const QRect &rect : covered)
        if (rect.contains(canvas.rect()))
            uncovered = QRegion();
    if (covered.size() <= MAX_COVER_RECTS)
        for (const QRect &rect : covered)
            uncovered -= rect;
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect &rect : uncovered)
        painter.fillRect(rect, black ? Qt::black : Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (size_t i = 0; i < items.size(); ++i)
        if (!pictures[i].isNull())
            draw_picture_of(painter, items[i], pictures[i], canvas.rect());
    return uncovered.isEmpty();
}

void prune_canvases()
{
    for (auto it = g_canvases.begin(); it != g_canvases.end();) {
        if (!it->second.composing && g_pass - it->second.pass > KEEP_UNUSED_PASSES)
            it = g_canvases.erase(it);
        else
            ++it;
    }
}

QImage compose_scene(kiv_scene_t *scene, uint32_t width, uint32_t height)
{
    std::lock_guard<std::recursive_mutex> lock(g_canvas_mutex);
    const bool black = t_black_background;
    t_black_background = false;
    SceneCanvas &entry = g_canvases[CanvasKey{scene, black}];
    if (entry.composing)
        return QImage(); /* a scene inside itself draws nothing */
    if (entry.pass == g_pass && !entry.shown.isNull())
        return entry.shown;
    entry.pass = g_pass;
    entry.composing = true;
    entry.shown = QImage(); /* so that painting the canvas does not copy it */
    std::vector<ItemSnapshot> items;
    kiv_scene_enum_items(scene, collect_visible_item, &items);
    std::vector<QImage> pictures;
    pictures.reserve(items.size());
    for (const ItemSnapshot &item : items)
        pictures.push_back(render::source_picture_deferred(item.source));
    /* The topmost picture, opaque and filling the scene as it is, is all the
     * scene shows (items without a picture, such as microphones, draw
     * nothing): shown without a copy. */
    const int top = topmost_picture(pictures);
    if (top >= 0 && covers_as_is(items[size_t(top)], pictures[size_t(top)], width, height)) {
        for (const ItemSnapshot &item : items)
            kiv_source_release(item.source);
        SceneCanvas &done = g_canvases[CanvasKey{scene, black}];
        done.shown = pictures[size_t(top)];
        done.composing = false;
        if (black)
            t_opaque_key = done.shown.cacheKey();
        return done.shown;
    }
    for (const QImage &picture : pictures)
        PictureOrigins::fill(picture);
    if (entry.canvas.width() != int(width) || entry.canvas.height() != int(height))
        entry.canvas = QImage(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    /* Canvas references are only lent out below: painting must not detach. */
    QImage canvas;
    canvas.swap(entry.canvas);
    canvas.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    /* An opaque canvas says so (same pixels), so that it is copied, not
     * blended, where it is drawn. */
    if (paint_scene(canvas, items, pictures, black) || black)
        canvas.reinterpretAsFormat(QImage::Format_RGB32);
    pictures.clear();
    for (const ItemSnapshot &item : items)
        kiv_source_release(item.source);
    SceneCanvas &done = g_canvases[CanvasKey{scene, black}];
    done.canvas.swap(canvas);
    done.shown = done.canvas;
    done.composing = false;
    if (black)
        t_opaque_key = done.canvas.cacheKey();
    return done.shown;
}

QImage render_own_picture(kiv_source_t *source, uint32_t width, uint32_t height)
{
    if (!source->info.video_render || !source->data)
        return QImage();
    if (sources::picture_fn picture = sources::find_picture_fn(source->info.video_render))
        return picture(source->data);
    QImage canvas(int(width), int(height), QImage::Format_RGBA8888);
    canvas.fill(Qt::transparent);
    kiv_frame_canvas frame{canvas.bits(), width, height, uint32_t(canvas.bytesPerLine())};
    source->info.video_render(source->data, &frame);
    return canvas.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

/* The source's filter chain over its picture, in list order. */
QImage apply_filters(kiv_source_t *source, QImage picture)
{
    std::vector<kiv_source_t *> chain = engine::filter_chain(source);
    if (!chain.empty())
        PictureOrigins::fill(picture);
    for (kiv_source_t *filter : chain) {
        if (kiv_source_enabled(filter))
            picture = sources::filter_picture(filter, picture);
        kiv_source_release(filter);
    }
    return picture;
}

/* Where the alignment puts the origin inside a box of the given size. */
double aligned(uint32_t alignment, uint32_t low, uint32_t high, double size)
{
    if (alignment & low)
        return 0.0;
    if (alignment & high)
        return size;
    return size / 2.0;
}

/* A picture already made this pass; nothing while it is still in the making
 * (a source inside itself). */
QImage shown_again(const PassPicture &known)
{
    if (known.making)
        return QImage();
    if (t_black_background) {
        t_black_background = false;
        if (known.opaque_on_black)
            t_opaque_key = known.picture.cacheKey();
    }
    return known.picture;
}

} // namespace

namespace render {

FramePass::FramePass()
{
    if (t_pass_scopes++ == 0)
        forget_pass_pictures();
    std::lock_guard<std::recursive_mutex> lock(g_canvas_mutex);
    if (g_frame_scopes++ == 0) {
        ++g_pass;
        prune_canvases();
    }
}

FramePass::~FramePass()
{
    /* Letting go of the pictures leaves the scene canvases to be painted in
     * place next pass. */
    if (--t_pass_scopes == 0)
        forget_pass_pictures();
    std::lock_guard<std::recursive_mutex> lock(g_canvas_mutex);
    --g_frame_scopes;
}

void drop_canvases()
{
    std::lock_guard<std::recursive_mutex> lock(g_canvas_mutex);
    g_canvases.clear();
}

QImage program_source_picture(kiv_source_t *source, bool &opaque)
{
    t_black_background = true;
    t_opaque_key = 0;
    QImage picture = source_picture_deferred(source);
    t_black_background = false;
    opaque = !picture.isNull() && picture.cacheKey() == t_opaque_key;
    return picture;
}

QImage source_picture(kiv_source_t *source)
{
    const bool deferring = t_defer_next;
    t_defer_next = false;
    QImage picture = make_source_picture(source);
    if (!deferring)
        PictureOrigins::fill(picture);
    return picture;
}

QImage source_picture_deferred(kiv_source_t *source)
{
    t_defer_next = true;
    return source_picture(source);
}

} // namespace render

namespace {

QImage make_source_picture(kiv_source_t *source)
{
    if (!source || !kiv_source_enabled(source) || t_depth >= MAX_DEPTH)
        return QImage();
    /* Outside a frame each outermost call is a pass of its own. */
    std::unique_ptr<render::FramePass> pass;
    if (t_depth == 0)
        pass = std::make_unique<render::FramePass>();
    const PassPictureKey key{source, t_black_background};
    auto known = t_pass_pictures.find(key);
    if (known != t_pass_pictures.end())
        return shown_again(known->second);
    uint32_t width = 0, height = 0;
    engine::source_base_size(source, width, height);
    if (!width || !height)
        return QImage();
    PassPicture &entry = t_pass_pictures[key];
    entry.source = kiv_source_get_ref(source);
    ++t_depth;
    kiv_scene_t *scene = engine::scene_of(source);
    QImage picture = scene ? compose_scene(scene, width, height)
                           : render_own_picture(source, width, height);
    picture = apply_filters(source, picture);
    --t_depth;
    /* The map may have grown meanwhile, but its entries stay where they are. */
    entry.picture = picture;
    entry.making = false;
    entry.opaque_on_black = key.black && !picture.isNull() && picture.cacheKey() == t_opaque_key;
    return picture;
}

/* The cropped source's size, the box it is drawn in and the content's place
 * and scale inside that box, before rotation and positioning. */
struct ItemGeometry {
    double cw = 0.0, ch = 0.0;
    double sx = 1.0, sy = 1.0;
    double box_w = 0.0, box_h = 0.0;
    double offset_x = 0.0, offset_y = 0.0;
    double origin_x = 0.0, origin_y = 0.0;
};

ItemGeometry item_geometry(const kiv_transform_info &info, const kiv_sceneitem_crop &crop,
                           uint32_t width, uint32_t height)
{
    ItemGeometry g;
    g.cw = cropped_side(int(width), crop.left, crop.right);
    g.ch = cropped_side(int(height), crop.top, crop.bottom);
    g.sx = info.scale.x;
    g.sy = info.scale.y;
    g.box_w = std::fabs(g.cw * g.sx);
    g.box_h = std::fabs(g.ch * g.sy);

    if (info.bounds_type != KIV_BOUNDS_NONE) {
        g.box_w = std::fabs(info.bounds.x);
        g.box_h = std::fabs(info.bounds.y);
    }
    if (info.bounds_type != KIV_BOUNDS_NONE && g.cw > 0 && g.ch > 0) {
        double fx = g.box_w / g.cw, fy = g.box_h / g.ch;
        switch (info.bounds_type) {
        case KIV_BOUNDS_STRETCH:
            break;
        case KIV_BOUNDS_SCALE_INNER:
            fx = fy = std::min(fx, fy);
            break;
        case KIV_BOUNDS_SCALE_OUTER:
            fx = fy = std::max(fx, fy);
            break;
        case KIV_BOUNDS_SCALE_TO_WIDTH:
            fy = fx;
            break;
        case KIV_BOUNDS_SCALE_TO_HEIGHT:
            fx = fy;
            break;
        case KIV_BOUNDS_MAX_ONLY:
            fx = fy = std::min(1.0, std::min(fx, fy));
            break;
        default:
            break;
        }
        /* The item's scale keeps only its sign (mirroring) inside bounds. */
        g.sx = g.sx < 0 ? -fx : fx;
        g.sy = g.sy < 0 ? -fy : fy;
        g.offset_x = aligned(info.bounds_alignment, KIV_ALIGN_LEFT, KIV_ALIGN_RIGHT,
                             g.box_w - g.cw * fx);
        g.offset_y = aligned(info.bounds_alignment, KIV_ALIGN_TOP, KIV_ALIGN_BOTTOM,
                             g.box_h - g.ch * fy);
    }

    g.origin_x = aligned(info.alignment, KIV_ALIGN_LEFT, KIV_ALIGN_RIGHT, g.box_w);
    g.origin_y = aligned(info.alignment, KIV_ALIGN_TOP, KIV_ALIGN_BOTTOM, g.box_h);
    return g;
}

/* Rotation about the item's position, then the position. */
QTransform placement(const kiv_transform_info &info)
{
    QTransform rotation;
    rotation.rotate(info.rot);
    return rotation * QTransform::fromTranslate(info.pos.x, info.pos.y);
}

} // namespace

namespace render {

QTransform item_draw_transform(const kiv_transform_info &info, const kiv_sceneitem_crop &crop,
                               uint32_t width, uint32_t height)
{
    const ItemGeometry g = item_geometry(info, crop, width, height);
    /* Mirrored content stays inside its box: scale, then shift back. */
    QTransform transform = QTransform::fromScale(g.sx, g.sy);
    transform *= QTransform::fromTranslate(g.sx < 0 ? -g.cw * g.sx : 0.0,
                                           g.sy < 0 ? -g.ch * g.sy : 0.0);
    transform *= QTransform::fromTranslate(g.offset_x - g.origin_x, g.offset_y - g.origin_y);
    return transform * placement(info);
}

QTransform item_box_transform(const kiv_transform_info &info, const kiv_sceneitem_crop &crop,
                              uint32_t width, uint32_t height, double *box_w, double *box_h)
{
    const ItemGeometry g = item_geometry(info, crop, width, height);
    if (box_w)
        *box_w = g.box_w;
    if (box_h)
        *box_h = g.box_h;
    QTransform transform = QTransform::fromScale(g.box_w, g.box_h);
    transform *= QTransform::fromTranslate(-g.origin_x, -g.origin_y);
    return transform * placement(info);
}

} // namespace render
