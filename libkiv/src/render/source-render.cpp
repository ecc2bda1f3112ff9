/* Composition of scenes from their items for the software renderer. */
#include "source-render.h"

#include "engine-internal.h"
#include "sources/builtin-sources.h"
#include "util/base.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

/* Nested scenes and transitions deeper than this draw nothing (a guard
 * against loops that the object model lets through). */
constexpr int MAX_DEPTH = 16;
thread_local int t_depth = 0;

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

void draw_item(QPainter &painter, const ItemSnapshot &item)
{
    const QImage picture = render::source_picture(item.source);
    if (picture.isNull())
        return;
    const kiv_sceneitem_crop &crop = item.crop;
    const int width = picture.width() - std::max(0, crop.left) - std::max(0, crop.right);
    const int height = picture.height() - std::max(0, crop.top) - std::max(0, crop.bottom);
    if (width <= 0 || height <= 0)
        return;
    painter.setTransform(render::item_draw_transform(item.info, crop, uint32_t(picture.width()),
                                                     uint32_t(picture.height())));
    painter.drawImage(QRectF(0, 0, width, height), picture,
                      QRectF(std::max(0, crop.left), std::max(0, crop.top), width, height));
}

QImage compose_scene(kiv_scene_t *scene, uint32_t width, uint32_t height)
{
    std::vector<ItemSnapshot> items;
    kiv_scene_enum_items(scene, collect_visible_item, &items);

    QImage canvas(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const ItemSnapshot &item : items)
            draw_item(painter, item);
    }
    for (const ItemSnapshot &item : items)
        kiv_source_release(item.source);
    return canvas;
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

} // namespace

namespace render {

QImage source_picture(kiv_source_t *source)
{
    if (!source || !kiv_source_enabled(source) || t_depth >= MAX_DEPTH)
        return QImage();
    uint32_t width = 0, height = 0;
    engine::source_base_size(source, width, height);
    if (!width || !height)
        return QImage();
    ++t_depth;
    kiv_scene_t *scene = engine::scene_of(source);
    QImage picture = scene ? compose_scene(scene, width, height)
                           : render_own_picture(source, width, height);
    picture = apply_filters(source, picture);
    --t_depth;
    return picture;
}

namespace {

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
    g.cw = std::max(0, int(width) - std::max(0, crop.left) - std::max(0, crop.right));
    g.ch = std::max(0, int(height) - std::max(0, crop.top) - std::max(0, crop.bottom));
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
