// Moving the selection in the preview, snapped to the canvas and to the
// other items.
#include "KIVBasicPreview.h"

#include <QGuiApplication>
#include <algorithm>
#include <cmath>

#include "KIVApp.h"
#include "KIVBasic.h"
#include "preview-geometry.h"

namespace {

// An axis with a smaller offset than this counts as not snapped.
constexpr float SNAPPED = 0.0001f;

struct SnapSettings {
    bool enabled = false;
    bool screen = false;
    bool source = false;
    bool centre = false;
    double distance = 0.0;
};

// Without an application or a configuration the defaults are returned, which leave snapping off.
SnapSettings ReadSnapSettings()
{
    SnapSettings settings;
    KIVApp *app = App();
    config_t *global = app ? app->GlobalConfig() : nullptr;
    if (!global)
        return settings;
    settings.enabled = config_get_bool(global, "BasicWindow", "SnappingEnabled");
    settings.screen = config_get_bool(global, "BasicWindow", "ScreenSnapping");
    settings.source = config_get_bool(global, "BasicWindow", "SourceSnapping");
    settings.centre = config_get_bool(global, "BasicWindow", "CenterSnapping");
    settings.distance = config_get_double(global, "BasicWindow", "SnapDistance");
    return settings;
}

struct Bounds {
    bool empty = true;
    vec3 tl{}, br{};

    void Add(const vec3 &point)
    {
        // The first point becomes both corners; starting from zero instead would stretch the
        // bounds to the canvas origin.
        if (empty) {
            tl = br = point;
            empty = false;
            return;
        }
        tl.x = std::min(tl.x, point.x);
        tl.y = std::min(tl.y, point.y);
        br.x = std::max(br.x, point.x);
        br.y = std::max(br.y, point.y);
    }

    void AddCorners(const vec3 &a, const vec3 &b, const matrix4 &transform)
    {
        // All four corners are transformed because rotation can make any of them the outermost: at
        // 45 degrees each one supplies a different limit.
        const float corners[4][2] = {{a.x, a.y}, {b.x, a.y}, {a.x, b.y}, {b.x, b.y}};
        for (const auto &corner : corners) {
            vec3 in, out;
            vec3_set(&in, corner[0], corner[1], 0.0f);
            vec3_transform(&out, &in, &transform);
            Add(out);
        }
    }
};

bool AddSelectionBounds(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    auto *bounds = static_cast<Bounds *>(param);
    if (kiv_sceneitem_is_group(item)) {
        // Members report bounds in the group's space, so they are gathered separately and then
        // carried through the group's transform. An empty result is left out, as its zero corners
        // would otherwise count as a real box.
        Bounds members;
        kiv_sceneitem_group_enum_items(item, AddSelectionBounds, &members);
        if (!members.empty) {
            matrix4 transform;
            kiv_sceneitem_get_draw_transform(item, &transform);
            bounds->AddCorners(members.tl, members.br, transform);
        }
    }
    if (kiv_sceneitem_selected(item)) {
        matrix4 box;
        kiv_sceneitem_get_box_transform(item, &box);
        vec3 unitTL, unitBR;
        vec3_set(&unitTL, 0.0f, 0.0f, 0.0f);
        vec3_set(&unitBR, 1.0f, 1.0f, 0.0f);
        bounds->AddCorners(unitTL, unitBR, box);
    }
    return true;
}

// Snaps one axis of a box (low and high edge) to the canvas edges and centre.
float SnapAxis(float low, float high, float size, const SnapSettings &settings, float distance)
{
    float snap = 0.0f;
    if (settings.screen && std::fabs(low) < distance)
        snap = -low;
    // The far edge is tried when the near edge has not snapped. On a canvas of 1920 with distance
    // 10, a box from 5 to 405 moves by -5, and one from 1513 to 1913 by 7.
    if (settings.screen && std::fabs(snap) < SNAPPED && std::fabs(size - high) < distance)
        snap = size - high;
    const float centre = high - (high - low) * 0.5f;
    // The centre comes last and replaces an edge snap: a box from 5 to 1905 on a canvas of 1920
    // moves by 5, not by -5. A box nearly as large as the canvas is left to the edges.
    if (settings.centre && std::fabs(size - (high - low)) > distance &&
        std::fabs(size * 0.5f - centre) < distance)
        snap = size * 0.5f - centre;
    return snap;
}

struct SourceSnap {
    vec3 tl, br;
    float distance;
    vec2 snap;
};

// The first edge within reach takes the axis; once it holds a snap, later edges and items leave it
// alone. The overlap test keeps items from attracting the box when they lie beside its path on the
// other axis.
void TrySourceSnap(float &axis, float edge, bool overlaps, float distance)
{
    if (std::fabs(edge) < distance && std::fabs(axis) < SNAPPED && overlaps &&
        (axis < SNAPPED || std::fabs(edge) < std::fabs(axis)))
        axis = edge;
}

bool SnapToItem(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    auto *s = static_cast<SourceSnap *>(param);
    // Selected items move along with the box, so they are no targets.
    if (kiv_sceneitem_selected(item))
        return true;
    matrix4 box;
    kiv_sceneitem_get_box_transform(item, &box);
    vec3 tl2, br2;
    UnitBoxBounds(box, tl2, br2);
    const bool rowsOverlap = s->tl.y < br2.y && s->br.y > tl2.y;
    const bool columnsOverlap = s->tl.x < br2.x && s->br.x > tl2.x;
    // Outer edges are brought together: the box's right edge at 495 and an item's left edge at 500
    // give 5. The later calls do the same for the box's left and bottom-to-top counterparts.
    TrySourceSnap(s->snap.x, tl2.x - s->br.x, rowsOverlap, s->distance);
    TrySourceSnap(s->snap.y, tl2.y - s->br.y, columnsOverlap, s->distance);
    TrySourceSnap(s->snap.x, br2.x - s->tl.x, rowsOverlap, s->distance);
    TrySourceSnap(s->snap.y, br2.y - s->tl.y, columnsOverlap, s->distance);
    return true;
}

} // namespace

void KIVBasicPreview::MoveItems(const vec2 &pos)
{
    KIVScene scene = CurrentScene();
    if (!scene)
        return;
    vec2 offset;
    // The offset is what remains between the pointer's total travel and the movement already
    // applied. If a travel of 30 was snapped to 35, a travel of 31 gives -4 next, which returns
    // the box to the pointer before snapping is tried again, so snaps do not add up.
    vec2_set(&offset, pos.x - pressPos.x - moveTotal.x, pos.y - pressPos.y - moveTotal.y);
    if (!(QGuiApplication::keyboardModifiers() & Qt::ControlModifier))
        SnapItemMovement(offset);
    // Checked before moveTotal changes, since a NaN added to it would spoil the rest of the drag.
    if (!IsFinite(offset))
        return;
    moveTotal.x += offset.x;
    moveTotal.y += offset.y;
    MoveSelectedItems(scene, offset);
}

vec3 KIVBasicPreview::GetSnapOffset(const vec3 &tl, const vec3 &br)
{
    vec3 snap;
    vec3_zero(&snap);
    PreviewPlacement where;
    if (!Placement(where))
        return snap;
    kiv_video_info ovi;
    const bool video = kiv_get_video_info(&ovi);
    const float width = video ? float(ovi.base_width) : 0.0f;
    const float height = video ? float(ovi.base_height) : 0.0f;

    const SnapSettings settings = ReadSnapSettings();
    if (!settings.enabled)
        return snap;
    // The snap distance is set in preview pixels and converted to canvas units: 10 at scale 0.5
    // becomes 20, so the reach feels the same at each zoom.
    const float distance = float(settings.distance / double(where.scale));
    snap.x = SnapAxis(tl.x, br.x, width, settings, distance);
    snap.y = SnapAxis(tl.y, br.y, height, settings, distance);
    return snap;
}

void KIVBasicPreview::SnapItemMovement(vec2 &offset)
{
    KIVScene scene = CurrentScene();
    PreviewPlacement where;
    if (!scene || !Placement(where))
        return;
    Bounds bounds;
    kiv_scene_enum_items(scene, AddSelectionBounds, &bounds);
    if (bounds.empty)
        return;
    vec3 tl = bounds.tl, br = bounds.br;
    // Snapping is judged at the place the selection is about to reach, not where it still lies.
    tl.x += offset.x;
    tl.y += offset.y;
    br.x += offset.x;
    br.y += offset.y;

    const vec3 screenSnap = GetSnapOffset(tl, br);
    const SnapSettings settings = ReadSnapSettings();
    if (!settings.enabled)
        return;
    if (!settings.source) {
        offset.x += screenSnap.x;
        offset.y += screenSnap.y;
        return;
    }

    // The search starts from the canvas snap, so an axis already snapped to the canvas is kept and
    // items can claim just the free one.
    SourceSnap search{tl, br, float(settings.distance / double(where.scale)),
                      {screenSnap.x, screenSnap.y}};
    kiv_scene_enum_items(scene, SnapToItem, &search);
    if (std::fabs(search.snap.x) > SNAPPED || std::fabs(search.snap.y) > SNAPPED) {
        offset.x += search.snap.x;
        offset.y += search.snap.y;
    } else {
        offset.x += screenSnap.x;
        offset.y += screenSnap.y;
    }
}
