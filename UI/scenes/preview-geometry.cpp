/*
 * Maps canvas points into an item's unit box by inverting its box transform, and moves a scene's
 * selected items by an offset. ToUnitBox is the base: PointInBox and RoundTrips go through it, and
 * CornersRoundTrip applies RoundTrips to the corners, so a transform that cannot be inverted fails
 * them all. MoveSelectedItems passes a MoveStep to the MoveSelected callback, which enumerates the
 * members of an unselected group with itself and a converted offset. Nothing is kept between
 * calls.
 */
#include "preview-geometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float ROUND_TRIP_TOLERANCE = 0.01f;

bool CounterClockwise(const vec2 &p, const vec2 &q, const vec2 &r)
{
    // The comparison is strict, so three points on one line count as not counterclockwise.
    return (r.y - p.y) * (q.x - p.x) > (q.y - p.y) * (r.x - p.x);
}

struct MoveStep {
    vec2 offset;
};

bool MoveSelected(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    const vec2 offset = static_cast<MoveStep *>(param)->offset;
    // A locked group stops here as well, so its members stay put even when they are selected.
    if (kiv_sceneitem_locked(item))
        return true;
    // A selected group moves as a whole; going on to its members too would shift them twice.
    if (kiv_sceneitem_selected(item)) {
        vec2 pos;
        kiv_sceneitem_get_pos(item, &pos);
        pos.x += offset.x;
        pos.y += offset.y;
        if (IsFinite(pos))
            kiv_sceneitem_set_pos(item, &pos);
        return true;
    }
    if (!kiv_sceneitem_is_group(item))
        return true;

    // Members move in the group's space: the offset through the inverse of
    // the group's transform without its translation.
    matrix4 transform, inverse;
    kiv_sceneitem_get_draw_transform(item, &transform);
    // The offset is a direction, not a point, so the group's position must not enter it. In a
    // group scaled by 2, an offset of (10, 0) becomes (5, 0).
    vec4_set(&transform.t, 0.0f, 0.0f, 0.0f, 1.0f);
    if (!matrix4_inv(&inverse, &transform))
        return true;
    vec3 in, out;
    vec3_set(&in, offset.x, offset.y, 0.0f);
    vec3_transform(&out, &in, &inverse);
    MoveStep inner{{out.x, out.y}};
    if (IsFinite(inner.offset))
        kiv_sceneitem_group_enum_items(item, MoveSelected, &inner);
    return true;
}

} // namespace

bool ItemHasVideo(kiv_sceneitem_t *item)
{
    kiv_source_t *source = kiv_sceneitem_get_source(item);
    return source && (kiv_source_get_output_flags(source) & KIV_SOURCE_VIDEO) != 0;
}

bool ToUnitBox(const matrix4 &boxTransform, const vec3 &point, vec3 &unit)
{
    matrix4 inverse;
    if (!matrix4_inv(&inverse, &boxTransform))
        return false;
    vec3_transform(&unit, &point, &inverse);
    return IsFinite(unit);
}

bool PointInBox(const matrix4 &boxTransform, const vec3 &point)
{
    vec3 unit;
    return ToUnitBox(boxTransform, point, unit) && unit.x >= 0.0f && unit.x <= 1.0f &&
           unit.y >= 0.0f && unit.y <= 1.0f;
}

bool RoundTrips(const matrix4 &boxTransform, const vec3 &point)
{
    vec3 unit, back;
    if (!ToUnitBox(boxTransform, point, unit))
        return false;
    vec3_transform(&back, &unit, &boxTransform);
    return std::fabs(back.x - point.x) <= ROUND_TRIP_TOLERANCE &&
           std::fabs(back.y - point.y) <= ROUND_TRIP_TOLERANCE;
}

bool CornersRoundTrip(const matrix4 &boxTransform)
{
    const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto &corner : corners) {
        vec3 canvas;
        const vec3 unit = Point3(corner[0], corner[1]);
        vec3_transform(&canvas, &unit, &boxTransform);
        if (!RoundTrips(boxTransform, canvas))
            return false;
    }
    return true;
}

void UnitBoxBounds(const matrix4 &transform, vec3 &tl, vec3 &br)
{
    const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        vec3 canvas;
        const vec3 unit = Point3(corners[i][0], corners[i][1]);
        vec3_transform(&canvas, &unit, &transform);
        // The first corner seeds both results, since a rotated or flipped box may have any corner
        // at the top left.
        if (i == 0) {
            tl = br = canvas;
            continue;
        }
        tl.x = std::min(tl.x, canvas.x);
        tl.y = std::min(tl.y, canvas.y);
        br.x = std::max(br.x, canvas.x);
        br.y = std::max(br.y, canvas.y);
    }
}

bool SegmentsCross(const vec2 &p, const vec2 &q, const vec2 &r, const vec2 &s)
{
    // Each segment must have the other's ends on opposite sides. For (0,0)-(2,2) and (0,2)-(2,0)
    // the first pair gives true and false, the second false and true, so they cross.
    return CounterClockwise(p, q, r) != CounterClockwise(p, q, s) &&
           CounterClockwise(r, s, p) != CounterClockwise(r, s, q);
}

bool IsFinite(const vec2 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

bool IsFinite(const vec3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void MoveSelectedItems(kiv_scene_t *scene, const vec2 &offset)
{
    MoveStep step{offset};
    kiv_scene_enum_items(scene, MoveSelected, &step);
}

vec3 Point3(float x, float y)
{
    vec3 v;
    vec3_set(&v, x, y, 0.0f);
    return v;
}
