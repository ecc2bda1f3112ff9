// Stretching and cropping items by their handles in the preview.
//
// The engine keeps a mirrored picture inside the same box as the unmirrored
// one, so the box seen here is never flipped: sizes are unsigned, a mirrored
// item's crop sides are exchanged for the box sides they show on, and a box
// dragged past its opposite edge is placed where it now lies.
#include "KIVBasicPreview.h"

#include <QGuiApplication>
#include <algorithm>
#include <cmath>

#include "KIVBasic.h"
#include "preview-geometry.h"

namespace {

// Half the width, in widget pixels, of the area that grabs a handle.
constexpr float HANDLE_REACH = 6.0f;
constexpr float DEGREES_TO_RADIANS = 0.017453292f;

// u and v are fractions of the box, from its top left corner.
struct HandlePoint {
    PreviewHandle handle;
    float u, v;
};

const HandlePoint HANDLE_POINTS[] = {
    {PreviewHandle::TopLeft, 0.0f, 0.0f},      {PreviewHandle::TopCenter, 0.5f, 0.0f},
    {PreviewHandle::TopRight, 1.0f, 0.0f},     {PreviewHandle::CenterLeft, 0.0f, 0.5f},
    {PreviewHandle::CenterRight, 1.0f, 0.5f},  {PreviewHandle::BottomLeft, 0.0f, 1.0f},
    {PreviewHandle::BottomCenter, 0.5f, 1.0f}, {PreviewHandle::BottomRight, 1.0f, 1.0f},
};

bool Has(uint32_t bits, uint32_t edge)
{
    return (bits & edge) != 0;
}

// parent carries coordinates of the enumerated items to the canvas, where pos and radius are
// measured. item and handle receive the result and stay empty when no handle is in reach.
struct HandleSearch {
    vec3 pos;
    float radius;
    matrix4 parent;
    kiv_sceneitem_t *item = nullptr;
    PreviewHandle handle = PreviewHandle::None;
};

bool FindHandle(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    auto *search = static_cast<HandleSearch *>(param);
    const bool selected = kiv_sceneitem_selected(item);
    if (!selected && kiv_sceneitem_is_group(item)) {
        // Members of an unselected group are searched with the group's transform put before that
        // of its parent, so their handles are compared in canvas units too. A selected group skips
        // this and offers its own handles instead.
        HandleSearch members{search->pos, search->radius, {}};
        kiv_sceneitem_get_draw_transform(item, &members.parent);
        matrix4_mul(&members.parent, &members.parent, &search->parent);
        kiv_sceneitem_group_enum_items(item, FindHandle, &members);
        if (members.item) {
            search->item = members.item;
            search->handle = members.handle;
        }
        return true;
    }
    if (!selected)
        return true;

    matrix4 box;
    kiv_sceneitem_get_box_transform(item, &box);
    matrix4_mul(&box, &box, &search->parent);
    // The nearest distance starts afresh for each item. Within one item the closest handle wins;
    // between items the one enumerated later wins, even if an earlier handle was closer.
    float nearest = search->radius;
    for (const HandlePoint &point : HANDLE_POINTS) {
        vec3 unit, canvas;
        vec3_set(&unit, point.u, point.v, 0.0f);
        vec3_transform(&canvas, &unit, &box);
        const float dist = std::hypot(canvas.x - search->pos.x, canvas.y - search->pos.y);
        if (dist < search->radius && dist < nearest) {
            nearest = dist;
            search->item = item;
            search->handle = point.handle;
        }
    }
    return true;
}

// Gives the unsigned size of the box along the item's own axes: the bounds where the item has
// them, otherwise the cropped source times its scale. A source 1920 wide, cropped by 100 and 20,
// at scale -0.5 gives 900.
vec2 HandleSize(kiv_sceneitem_t *item)
{
    vec2 size;
    if (kiv_sceneitem_get_bounds_type(item) != KIV_BOUNDS_NONE) {
        kiv_sceneitem_get_bounds(item, &size);
        return size;
    }
    kiv_source_t *source = kiv_sceneitem_get_source(item);
    kiv_sceneitem_crop crop;
    kiv_sceneitem_get_crop(item, &crop);
    vec2 scale;
    kiv_sceneitem_get_scale(item, &scale);
    const float width = float(kiv_source_get_width(source)) - float(crop.left + crop.right);
    const float height = float(kiv_source_get_height(source)) - float(crop.top + crop.bottom);
    vec2_set(&size, std::fabs(width * scale.x), std::fabs(height * scale.y));
    return size;
}

vec3 Transform(const vec3 &point, const matrix4 &m)
{
    vec3 out;
    vec3_transform(&out, &point, &m);
    return out;
}

// Where the alignment puts the item's position between two edges.
float Aligned(uint32_t alignment, uint32_t low, uint32_t high, float from, float to)
{
    if (Has(alignment, low))
        return from;
    if (Has(alignment, high))
        return to;
    return (to - from) * 0.5f + from;
}

// A mirrored axis shows its source's far side on the box's near side.
kiv_sceneitem_crop BoxSides(kiv_sceneitem_crop crop, const vec2 &scale)
{
    if (scale.x < 0.0f)
        std::swap(crop.left, crop.right);
    if (scale.y < 0.0f)
        std::swap(crop.top, crop.bottom);
    return crop;
}

} // namespace

void KIVBasicPreview::GetStretchHandleData(const vec2 &pos)
{
    // A right-button press found a handle too, but its release ends no
    // drag: close that group resize before a new one begins.
    if (handleGroup)
        kiv_sceneitem_defer_group_resize_end(handleGroup);
    // Cleared before any early return, so a press that finds nothing leaves no item from the
    // previous drag for StretchItem or CropItem to change.
    handleGroup = KIVSceneItem();
    handleItem = KIVSceneItem();
    activeHandle = PreviewHandle::None;

    KIVScene scene = CurrentScene();
    PreviewPlacement where;
    if (!scene || !Placement(where))
        return;
    // The position arrives in widget pixels while the preview scale counts device pixels. With
    // scale 0.5 and a pixel ratio of 2, s is 0.25: a press at 100 lies at 400 on the canvas and
    // the reach of 6 becomes 24.
    const float s = float(double(where.scale) / MainPixelRatio());
    if (!(s > 0.0f))
        return;

    HandleSearch search{Point3(pos.x / s, pos.y / s), HANDLE_REACH / s, {}};
    matrix4_identity(&search.parent);
    kiv_scene_enum_items(scene, FindHandle, &search);

    handleItem = KIVSceneItem::FromBorrowed(search.item);
    activeHandle = search.handle;
    if (!handleItem)
        return;

    // Size, mirroring, axes and crop are recorded as they are at the press. Each later pointer
    // position is applied to this state rather than to the previous step, so rounding does not
    // build up during a drag.
    handleItemSize = HandleSize(handleItem);
    vec2 scale;
    kiv_sceneitem_get_scale(handleItem, &scale);
    // The sign has to be remembered because a drag past the opposite edge flips the live scale;
    // reading it back then would flip the item again on the next move.
    vec2_set(&mirrorAtPress, scale.x < 0.0f ? -1.0f : 1.0f, scale.y < 0.0f ? -1.0f : 1.0f);

    const float rot = kiv_sceneitem_get_rot(handleItem);
    matrix4 box;
    kiv_sceneitem_get_box_transform(handleItem, &box);
    vec3 ul, negativeUl;
    // The translation of the box transform is where its top left corner lies. itemToCanvas rotates
    // about that corner and then moves it into place; canvasToItem undoes the two in the opposite
    // order. Neither one scales, so item coordinates keep the units of the canvas.
    vec3_from_vec4(&ul, &box.t);
    vec3_set(&negativeUl, -ul.x, -ul.y, -ul.z);
    axisang rotation, backRotation;
    axisang_set(&rotation, 0.0f, 0.0f, 1.0f, rot * DEGREES_TO_RADIANS);
    axisang_set(&backRotation, 0.0f, 0.0f, 1.0f, -rot * DEGREES_TO_RADIANS);
    matrix4_identity(&itemToCanvas);
    matrix4_rotate_aa(&itemToCanvas, &itemToCanvas, &rotation);
    matrix4_translate3v(&itemToCanvas, &itemToCanvas, &ul);
    matrix4_identity(&canvasToItem);
    matrix4_translate3v(&canvasToItem, &canvasToItem, &negativeUl);
    matrix4_rotate_aa(&canvasToItem, &canvasToItem, &backRotation);

    kiv_sceneitem_get_crop(handleItem, &cropAtPress);

    handleGroup = KIVSceneItem::FromBorrowed(kiv_sceneitem_get_group(scene, handleItem));
    // A member's box and position are in the space of its group, and groupInverse leads from the
    // canvas into that space. The group's own resize is put off during the drag; handleGroup stays
    // set to show that the begin call still needs its end.
    if (handleGroup) {
        matrix4 groupTransform;
        kiv_sceneitem_get_draw_transform(handleGroup, &groupTransform);
        matrix4_inv(&groupInverse, &groupTransform);
        kiv_sceneitem_defer_group_resize_begin(handleGroup);
    }
}

// The item's position is the point named by its alignment, so a moved edge can move it. For a
// centred item, a box stretched from 0 to 400 out to 500 moves the point from 200 to 250.
vec3 KIVBasicPreview::CalculateStretchPos(const vec3 &tl, const vec3 &br)
{
    const uint32_t alignment = kiv_sceneitem_get_alignment(handleItem);
    return Point3(Aligned(alignment, KIV_ALIGN_LEFT, KIV_ALIGN_RIGHT, tl.x, br.x),
                  Aligned(alignment, KIV_ALIGN_TOP, KIV_ALIGN_BOTTOM, tl.y, br.y));
}

void KIVBasicPreview::ClampAspect(vec3 &tl, vec3 &br, vec2 &size, const vec2 &baseSize)
{
    // A source without width or height has no aspect to keep.
    if (!(baseSize.x != 0.0f && baseSize.y != 0.0f))
        return;
    const float baseAspect = baseSize.x / baseSize.y;
    const float aspect = size.x / size.y;
    const uint32_t handle = uint32_t(activeHandle);
    const bool sameSigns =
        (size.x >= 0.0f && size.y >= 0.0f) || (size.x <= 0.0f && size.y <= 0.0f);
    // Width and height are signed, as an edge may have been dragged past its opposite. When the
    // signs differ, deriving one from the other would flip it; the factor prevents this: height 50
    // at aspect 2 gives width -100.
    const float sign = sameSigns ? 1.0f : -1.0f;

    const bool horizontal = Has(handle, Left | Right);
    const bool vertical = Has(handle, Top | Bottom);
    if (horizontal && vertical) {
        // At a corner the side that is too short for the aspect is extended. For a 16:9 source,
        // 800 by 600 becomes 1067 by 600, and 1600 by 600 becomes 1600 by 900.
        if (aspect < baseAspect)
            size.x = size.y * baseAspect * sign;
        else
            size.y = size.x / baseAspect * sign;
    } else if (vertical) {
        size.x = size.y * baseAspect * sign;
    } else if (horizontal) {
        size.y = size.x / baseAspect * sign;
    }
    size.x = std::round(size.x);
    size.y = std::round(size.y);

    // The dragged edge is placed from the fixed one, using the rounded size. With a side handle
    // the edges of the other axis stay as they were, so the item's position on that axis does not
    // change.
    if (Has(handle, Left))
        tl.x = br.x - size.x;
    else if (Has(handle, Right))
        br.x = tl.x + size.x;
    if (Has(handle, Top))
        tl.y = br.y - size.y;
    else if (Has(handle, Bottom))
        br.y = tl.y + size.y;
}

void KIVBasicPreview::SnapStretchingToScreen(vec3 &tl, vec3 &br)
{
    // Snapping works on upright boxes, so the corners of a possibly rotated item are transformed
    // first and then enclosed in one.
    const vec3 corners[4] = {Transform(Point3(tl.x, tl.y), itemToCanvas),
                             Transform(Point3(br.x, tl.y), itemToCanvas),
                             Transform(Point3(tl.x, br.y), itemToCanvas),
                             Transform(Point3(br.x, br.y), itemToCanvas)};
    vec3 boxTL = corners[0], boxBR = corners[0];
    for (const vec3 &corner : corners) {
        boxTL.x = std::min(boxTL.x, corner.x);
        boxTL.y = std::min(boxTL.y, corner.y);
        boxBR.x = std::max(boxBR.x, corner.x);
        boxBR.y = std::max(boxBR.y, corner.y);
    }
    const vec3 snap = GetSnapOffset(boxTL, boxBR);
    // The snap is a canvas distance, but the edges move along the item's axes. Moving the first
    // corner by the snap, transforming it back and subtracting its old place gives the same
    // distance on those axes.
    vec3 offset = Transform(Point3(snap.x + corners[0].x, snap.y + corners[0].y), canvasToItem);
    offset.x -= tl.x;
    offset.y -= tl.y;

    const uint32_t handle = uint32_t(activeHandle);
    // Just the dragged edges take the offset. An unrotated box starting at canvas x 100 with its
    // right edge at 1815 reaches 1915; on a canvas of 1920 with distance 10 that edge becomes 1820
    // and the left one stays at 0.
    if (Has(handle, Left))
        tl.x += offset.x;
    else if (Has(handle, Right))
        br.x += offset.x;
    if (Has(handle, Top))
        tl.y += offset.y;
    else if (Has(handle, Bottom))
        br.y += offset.y;
}

void KIVBasicPreview::StretchItem(const vec2 &pos)
{
    if (!handleItem)
        return;
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    const bool keepAspectKey = modifiers & Qt::ShiftModifier;
    const bool hasBounds = kiv_sceneitem_get_bounds_type(handleItem) != KIV_BOUNDS_NONE;
    const uint32_t handle = uint32_t(activeHandle);

    // In item coordinates the box at the press runs from 0 to its size; the pointer replaces the
    // edges that belong to the handle.
    vec3 tl = Point3(0.0f, 0.0f);
    vec3 br = Point3(handleItemSize.x, handleItemSize.y);
    const vec3 p = Transform(Point3(pos.x, pos.y), canvasToItem);
    if (Has(handle, Left))
        tl.x = p.x;
    else if (Has(handle, Right))
        br.x = p.x;
    if (Has(handle, Top))
        tl.y = p.y;
    else if (Has(handle, Bottom))
        br.y = p.y;

    if (!(modifiers & Qt::ControlModifier))
        SnapStretchingToScreen(tl, br);

    vec2 size;
    vec2_set(&size, br.x - tl.x, br.y - tl.y);
    kiv_source_t *source = kiv_sceneitem_get_source(handleItem);
    vec2 baseSize;
    vec2_set(&baseSize, float(kiv_source_get_width(source)), float(kiv_source_get_height(source)));

    vec2 scale{};
    if (hasBounds) {
        // Shift has opposite meanings: it keeps the aspect for an item with bounds and releases it
        // for one without. The aspect here is that of the whole source, while the other branch
        // uses the cropped part.
        if (keepAspectKey)
            ClampAspect(tl, br, size, baseSize);
        // Bounds have no sign, so crossed edges are exchanged and the size made positive.
        if (tl.x > br.x)
            std::swap(tl.x, br.x);
        if (tl.y > br.y)
            std::swap(tl.y, br.y);
        vec2_abs(&size, &size);
    } else {
        kiv_sceneitem_crop crop;
        kiv_sceneitem_get_crop(handleItem, &crop);
        baseSize.x -= float(crop.left + crop.right);
        baseSize.y -= float(crop.top + crop.bottom);
        // Nothing to scale against: keep the item as it is.
        if (!(baseSize.x > 0.0f && baseSize.y > 0.0f))
            return;
        if (!keepAspectKey)
            ClampAspect(tl, br, size, baseSize);
        // The size is signed here, so crossing the opposite edge mirrors the item. With 1800
        // source pixels left after cropping, a width of 900 gives 0.5, or -0.5 if the item was
        // mirrored at the press.
        vec2_set(&scale, size.x / baseSize.x * mirrorAtPress.x,
                 size.y / baseSize.y * mirrorAtPress.y);
    }

    // The box as it now lies, whichever way its edges were dragged.
    const vec3 low = Point3(std::min(tl.x, br.x), std::min(tl.y, br.y));
    const vec3 high = Point3(std::max(tl.x, br.x), std::max(tl.y, br.y));
    vec3 position = Transform(CalculateStretchPos(low, high), itemToCanvas);
    vec2 itemPos;
    vec2_set(&itemPos, std::round(position.x), std::round(position.y));
    // The scale is still zero for an item with bounds, so this test does not stop it.
    if (!IsFinite(size) || !IsFinite(scale) || !IsFinite(itemPos))
        return;

    // Size and position are deferred as a pair, so the item is not updated with one changed and
    // the other still old.
    kiv_sceneitem_defer_update_begin(handleItem);
    if (hasBounds)
        kiv_sceneitem_set_bounds(handleItem, &size);
    else
        kiv_sceneitem_set_scale(handleItem, &scale);
    kiv_sceneitem_set_pos(handleItem, &itemPos);
    kiv_sceneitem_defer_update_end(handleItem);
}

void KIVBasicPreview::CropItem(const vec2 &pos)
{
    if (!handleItem)
        return;
    const bool hasBounds = kiv_sceneitem_get_bounds_type(handleItem) != KIV_BOUNDS_NONE;
    const uint32_t align = kiv_sceneitem_get_alignment(handleItem);
    const uint32_t flags = uint32_t(activeHandle);
    vec2 itemScale;
    kiv_sceneitem_get_scale(handleItem, &itemScale);
    // A zero scale turns every crop amount endless: keep the item.
    if (!(itemScale.x != 0.0f && itemScale.y != 0.0f))
        return;
    // Crop is counted in source pixels and the box in scaled ones, so the unsigned scale converts
    // between them throughout.
    const float sx = std::fabs(itemScale.x), sy = std::fabs(itemScale.y);
    const vec2 size = handleItemSize;
    kiv_sceneitem_crop crop = BoxSides(cropAtPress, itemScale);

    vec3 p = Transform(Point3(pos.x, pos.y), canvasToItem);
    // An empty box has no two pixels to keep.
    if (!IsFinite(p) || !(size.x > 0.0f && size.y > 0.0f))
        return;
    // An edge can be pulled outwards as far as cropped pixels remain to be shown. A left crop of
    // 100 at scale 0.5 lets the left edge go to -50, and without a crop it stops at 0.
    const vec2 maxTL = {-float(crop.left) * sx, -float(crop.top) * sy};
    const vec2 maxBR = {size.x + float(crop.right) * sx, size.y + float(crop.bottom) * sy};
    p.x = std::max(std::min(p.x, maxBR.x), maxTL.x);
    p.y = std::max(std::min(p.y, maxBR.y), maxTL.y);

    // At least two source pixels stay visible.
    vec3 tl = Point3(0.0f, 0.0f);
    vec3 br = Point3(size.x, size.y);
    // With a box 400 wide at scale 0.5, the left edge stops at 399 and the right edge at 1. The
    // limited value is written back to p because the anchor below is computed from it.
    if (Has(flags, Left))
        p.x = tl.x = std::min(p.x, size.x - 2.0f * sx);
    else if (Has(flags, Right))
        p.x = br.x = std::max(p.x, 2.0f * sx);
    if (Has(flags, Top))
        p.y = tl.y = std::min(p.y, size.y - 2.0f * sy);
    else if (Has(flags, Bottom))
        p.y = br.y = std::max(p.y, 2.0f * sy);

    // Finds the item's position along one axis of the box. If the dragged edge is the one the item
    // is aligned to, the position follows it; otherwise it keeps its place in the box at the
    // press. Alignment and handle bits are compared directly, so both must use the same values for
    // the same side.
    auto anchor = [](uint32_t alignBits, uint32_t flagBits, uint32_t low, uint32_t high,
                     float moved, float length) {
        if (alignBits == flagBits && alignBits != 0)
            return moved;
        if (alignBits & high)
            return length;
        if (alignBits & low)
            return 0.0f;
        return length * 0.5f;
    };
    const vec3 anchorPoint =
        Point3(anchor(align & 3, flags & 3, Left, Right, p.x, size.x),
               anchor(align & 12, flags & 12, Top, Bottom, p.y, size.y));

    // The edge's movement is added to the crop at the press: moving the left edge in by 50 at
    // scale 0.5 crops 100 more pixels, and moving it out gives a negative amount that uncovers
    // them.
    if (Has(flags, Left))
        crop.left += int(std::round(tl.x / sx));
    else if (Has(flags, Right))
        crop.right += int(std::round((size.x - br.x) / sx));
    if (Has(flags, Top))
        crop.top += int(std::round(tl.y / sy));
    else if (Has(flags, Bottom))
        crop.bottom += int(std::round((size.y - br.y) / sy));
    // Back from box sides to source sides, which is how the item stores its crop.
    crop = BoxSides(crop, itemScale);

    const vec3 moved = Transform(anchorPoint, itemToCanvas);
    vec2 itemPos;
    vec2_set(&itemPos, std::round(moved.x), std::round(moved.y));
    if (!IsFinite(itemPos))
        return;

    kiv_sceneitem_defer_update_begin(handleItem);
    kiv_sceneitem_set_crop(handleItem, &crop);
    // Without bounds the box shrinks or grows with the crop, so the position is set along with it.
    // With bounds the box is fixed by them and the position stays.
    if (!hasBounds)
        kiv_sceneitem_set_pos(handleItem, &itemPos);
    kiv_sceneitem_defer_update_end(handleItem);
}
