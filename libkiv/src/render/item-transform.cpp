/* The geometry of scene items as the renderer draws them, for hit tests,
 * snapping and the editing overlay. */
#include "source-render.h"

#include "kiv-scene.h"

#include <algorithm>

namespace {

// One reading of an item's settings; width and height are the source's size before cropping.
struct ItemState {
    kiv_transform_info info{};
    kiv_sceneitem_crop crop{};
    uint32_t width = 0, height = 0;
};

ItemState read_state(const kiv_sceneitem_t *item)
{
    ItemState state;
    kiv_sceneitem_get_info(item, &state.info);
    kiv_sceneitem_get_crop(item, &state.crop);
    kiv_source_t *source = kiv_sceneitem_get_source(item);
    state.width = kiv_source_get_width(source);
    state.height = kiv_source_get_height(source);
    return state;
}

// The cells match one to one, both sides using row vectors. Qt's perspective cells are dropped,
// which loses nothing for the scales, rotations and moves built here; z passes through unchanged.
void to_matrix(const QTransform &t, matrix4 *out)
{
    vec4_set(&out->x, float(t.m11()), float(t.m12()), 0.0f, 0.0f);
    vec4_set(&out->y, float(t.m21()), float(t.m22()), 0.0f, 0.0f);
    vec4_set(&out->z, 0.0f, 0.0f, 1.0f, 0.0f);
    vec4_set(&out->t, float(t.dx()), float(t.dy()), 0.0f, 1.0f);
}

/* The identity without an item. */
template <typename Compute>
void write_transform(const kiv_sceneitem_t *item, matrix4 *out, Compute compute)
{
    if (!out)
        return;
    if (!item) {
        matrix4_identity(out);
        return;
    }
    to_matrix(compute(read_state(item)), out);
}

} // namespace

// Maps the unit square onto the item's box. A 100 x 50 source at scale 2, aligned top left at (10,
// 20) without bounds, crop or rotation, takes (1, 1) to (210, 120).
void kiv_sceneitem_get_box_transform(const kiv_sceneitem_t *item, struct matrix4 *transform)
{
    write_transform(item, transform, [](const ItemState &s) {
        return render::item_box_transform(s.info, s.crop, s.width, s.height, nullptr, nullptr);
    });
}

void kiv_sceneitem_get_draw_transform(const kiv_sceneitem_t *item, struct matrix4 *transform)
{
    write_transform(item, transform, [](const ItemState &s) {
        /* The renderer maps the cropped picture; source pixels sit left and
         * above it by the crop. */
        return QTransform::fromTranslate(-std::max(0, s.crop.left), -std::max(0, s.crop.top)) *
               render::item_draw_transform(s.info, s.crop, s.width, s.height);
    });
}

// Gives the box's width and height before rotation, not a scale factor; with bounds set it is the
// size of the bounds.
void kiv_sceneitem_get_box_scale(const kiv_sceneitem_t *item, struct vec2 *scale)
{
    if (!scale)
        return;
    // Written before the item check, so a missing item yields 0 x 0.
    scale->x = scale->y = 0.0f;
    if (!item)
        return;
    const ItemState s = read_state(item);
    double box_w = 0.0, box_h = 0.0;
    render::item_box_transform(s.info, s.crop, s.width, s.height, &box_w, &box_h);
    scale->x = float(box_w);
    scale->y = float(box_h);
}

// Has nothing to refresh: the functions above work out the geometry from the item on each call.
void kiv_sceneitem_force_update_transform(kiv_sceneitem_t *item)
{
    (void)item;
}
