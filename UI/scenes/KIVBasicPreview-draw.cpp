// The preview's editing overlay, drawn on the engine's graphics thread:
// outlines and handles of selected items, hover outlines, crop edges, the
// rubber band and the hatch over items reaching beyond the canvas.
#include "KIVBasicPreview.h"
#include "global-config.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "KIVApp.h"
#include "KIVBasic.h"
#include "platform.h"
#include "preview-geometry.h"

namespace {

constexpr float HANDLE_SIZE = 8.0f;
constexpr float LINE_WIDTH = 2.0f;
// Box units over which the overflow pattern repeats once.
constexpr float OVERFLOW_REPEAT = 96.0f;

const vec4 SELECTION_COLOR = {0.0627451f, 0.556863f, 0.913725f, 1.0f};
const vec4 RED = {1.0f, 0.0f, 0.0f, 1.0f};
const vec4 CROP_COLOR = {0.0f, 1.0f, 0.0f, 1.0f};
const vec4 HOVER_COLOR = {0.0f, 0.5f, 1.0f, 1.0f};
const vec4 BOX_FILL_COLOR = {0.7f, 0.7f, 0.7f, 0.5f};
const vec4 BOX_BORDER_COLOR = {1.0f, 1.0f, 1.0f, 1.0f};

const float HANDLE_UNITS[8][2] = {{0, 0},     {0, 1},   {1, 0},     {1, 1},
                                  {0.5f, 0}, {0, 0.5f}, {0.5f, 1}, {1, 0.5f}};

void SetColor(gs_eparam_t *color, const vec4 &value)
{
    gs_effect_set_vec4(color, &value);
}

// Builds a temporary vertex buffer from the points and draws it as a triangle strip. The buffer
// belongs to this call, so it is unloaded before it is destroyed. No vertex buffer is loaded
// afterwards: a caller that goes on to draw another shape must load its own again.
void DrawStrip(std::initializer_list<std::pair<float, float>> points)
{
    gs_render_start(true);
    for (const auto &point : points)
        gs_vertex2f(point.first, point.second);
    gs_vertbuffer_t *strip = gs_render_save();
    gs_load_vertexbuffer(strip);
    gs_draw(GS_TRISTRIP, 0, 0);
    gs_load_vertexbuffer(nullptr);
    gs_vertexbuffer_destroy(strip);
}

// One side of the unit box, as a strip two device pixels wide inside it.
void DrawEdgeStrip(float x1, float y1, float x2, float y2, const vec2 &boxScale)
{
    // A side whose x values are equal runs vertically and gets its thickness in x, towards the
    // middle of the box. Dividing by the box scale turns pixels into fractions of the box: at 400
    // pixels wide, the left side spans 0 to 0.005 and the right side 0.995 to 1.
    const float dx = x1 == x2 ? LINE_WIDTH / boxScale.x * (x1 < 0.5f ? 1.0f : -1.0f) : 0.0f;
    const float dy = y1 == y2 ? LINE_WIDTH / boxScale.y * (y1 < 0.5f ? 1.0f : -1.0f) : 0.0f;
    DrawStrip({{x1, y1}, {x1 + dx, y1 + dy}, {x2 + dx, y2 + dy}, {x2, y2}, {x1, y1}});
}

// All four sides of the unit box.
void DrawRectOutline(const vec2 &boxScale)
{
    const float a = LINE_WIDTH / boxScale.x;
    const float b = LINE_WIDTH / boxScale.y;
    // A single strip covers the four sides. The repeated corner points lead from one side to the
    // next through triangles without area, so the joins stay invisible.
    DrawStrip({{0, 0},         {a, 0},         {a, 1},     {0, 1},     {0, 0},
               {0, 1},         {0, 1 - b},     {1, 1 - b}, {1, 1},     {0, 1},
               {1, 1},         {1 - a, 1},     {1 - a, 0}, {1, 0},     {1, 1},
               {1, 0},         {1, b},         {0, b},     {0, 0},     {1, 0}});
}

// The box transform maps the unit square onto the item's outline; the draw transform maps the
// item's own coordinates, such as those of a group's members, into the space of its parent.
matrix4 ItemTransform(kiv_sceneitem_t *item, bool box)
{
    matrix4 transform;
    if (box)
        kiv_sceneitem_get_box_transform(item, &transform);
    else
        kiv_sceneitem_get_draw_transform(item, &transform);
    return transform;
}

// Runs the drawing callback over a group's members in the group's space.
void DrawGroupMembers(kiv_sceneitem_t *group, kiv_scene_enum_items_cb draw, void *param)
{
    const matrix4 transform = ItemTransform(group, false);
    gs_matrix_push();
    gs_matrix_mul(&transform);
    kiv_sceneitem_group_enum_items(group, draw, param);
    gs_matrix_pop();
}

struct OverflowPass {
    KIVBasicPreview *preview;
    gs_texture_t *texture;
    bool alwaysVisible;
    bool hiddenToo;
};

} // namespace

bool KIVBasicPreview::Hovered(kiv_sceneitem_t *item)
{
    std::lock_guard<std::mutex> lock(listLock);
    return std::find(hoverList.begin(), hoverList.end(), item) != hoverList.end();
}

void KIVBasicPreview::DrawSceneEditing()
{
    // The pointer is read once, so the value tested is also the one used below, even if owner
    // changes meanwhile.
    KIVBasic *main = owner.load();
    if (editLocked || !main)
        return;
    const PreviewPlacement where = main->GetPreviewPlacement();
    // The negated comparison rejects a NaN scale along with zero and negative ones.
    if (!(where.scale > 0.0f) || !std::isfinite(where.scale))
        return;
    // The scene pointer is taken from sceneSource, which therefore stays in scope until the
    // drawing is done.
    KIVSource sceneSource = main->ProjectorPreviewScene(nullptr);
    kiv_scene_t *scene = kiv_scene_from_source(sceneSource);
    DrawState state;
    {
        std::lock_guard<std::mutex> lock(drawLock);
        // Copying under the lock gives a press and a last position from the same moment, without
        // holding the lock while drawing.
        state = drawState;
    }

    if (!boxFill) {
        gs_render_start(true);
        // As a strip, these points give the triangles (0,0) (1,0) (1,1) and (1,1) (0,0) (0,1),
        // which fill the unit square; the two in between repeat a point and have no area. The
        // buffer is built on the first draw and kept.
        const float square[6][2] = {{0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 0}, {0, 1}};
        for (const auto &point : square)
            gs_vertex2f(point[0], point[1]);
        boxFill = gs_render_save();
    }

    gs_effect_t *solid = kiv_get_base_effect(KIV_EFFECT_SOLID);
    gs_technique_t *technique = gs_effect_get_technique(solid, "Solid");
    SetColor(gs_effect_get_param_by_name(solid, "color"), SELECTION_COLOR);
    gs_technique_begin(technique);
    gs_technique_begin_pass(technique, 0);

    if (scene) {
        gs_matrix_push();
        gs_matrix_scale3f(where.scale, where.scale, 1.0f);
        kiv_scene_enum_items(scene, DrawSelectedItem, this);
        gs_matrix_pop();
    }
    // The rubber band is scaled by hand because DrawSelectionBox replaces the current matrix. It
    // also needs the solid effect still active, so it comes before the pass ends.
    if (state.boxSelecting)
        DrawSelectionBox(state.pressPos.x * where.scale, state.pressPos.y * where.scale,
                         state.lastPos.x * where.scale, state.lastPos.y * where.scale, boxFill);

    gs_load_vertexbuffer(nullptr);
    gs_technique_end_pass(technique);
    gs_technique_end(technique);
}

bool KIVBasicPreview::DrawSelectedItem(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    auto *preview = static_cast<KIVBasicPreview *>(param);
    if (kiv_sceneitem_locked(item) || !ItemHasVideo(item))
        return true;
    // Members come first and do not depend on the group's own state: a selected member is outlined
    // even if its group is neither selected nor hovered. A locked group has already returned,
    // which leaves out its members too.
    if (kiv_sceneitem_is_group(item))
        DrawGroupMembers(item, DrawSelectedItem, param);

    const bool hovered = preview->Hovered(item);
    const bool selected = kiv_sceneitem_selected(item);
    if (!hovered && !selected)
        return true;
    const matrix4 box = ItemTransform(item, true);
    if (!CornersRoundTrip(box))
        return true;

    matrix4 current;
    gs_matrix_get(&current);
    vec2 boxScale;
    kiv_sceneitem_get_box_scale(item, &boxScale);
    // The current matrix holds the preview scale, so the product is the box size in preview
    // pixels, as the line widths need. A box scale of 400 at preview scale 0.5 gives 200, and a
    // two-pixel line then takes 0.01 of the box.
    boxScale.x *= current.x.x;
    boxScale.y *= current.y.y;

    gs_matrix_push();
    gs_matrix_mul(&box);
    kiv_transform_info info;
    kiv_sceneitem_get_info(item, &info);
    kiv_sceneitem_crop crop;
    kiv_sceneitem_get_crop(item, &crop);
    gs_eparam_t *color = gs_effect_get_param_by_name(gs_get_effect(), "color");

    const bool cropped = crop.left > 0 || crop.top > 0 || crop.right > 0 || crop.bottom > 0;
    if (info.bounds_type != KIV_BOUNDS_NONE || !cropped) {
        // An item that is neither selected nor hovered has returned above, so this one is hovered.
        // A selected item sets no colour here and relies on SELECTION_COLOR being set on entry.
        if (!selected)
            SetColor(color, HOVER_COLOR);
        DrawRectOutline(boxScale);
    } else {
        const struct {
            float x1, y1, x2, y2;
            int crop;
        } sides[] = {{0, 0, 0, 1, crop.left},
                     {0, 0, 1, 0, crop.top},
                     {1, 0, 1, 1, crop.right},
                     {0, 1, 1, 1, crop.bottom}};
        for (const auto &side : sides) {
            if (hovered && !selected)
                SetColor(color, HOVER_COLOR);
            else if (side.crop > 0)
                SetColor(color, CROP_COLOR);
            DrawEdgeStrip(side.x1, side.y1, side.x2, side.y2, boxScale);
            SetColor(color, RED);
        }
    }

    // Drawing the outline left no buffer loaded, so the square for the handles is loaded now.
    // Resetting the colour also prepares it for the next item.
    gs_load_vertexbuffer(preview->boxFill);
    SetColor(color, SELECTION_COLOR);
    if (selected) {
        // The matrix now includes the box, so it turns each unit point into its place in the
        // preview. The square is then drawn from the identity matrix, which keeps every handle 8
        // by 8 pixels and upright however the item is scaled or rotated; the shift by -4 centres
        // it on the point.
        gs_matrix_get(&current);
        for (const auto &unit : HANDLE_UNITS) {
            vec3 point, at;
            vec3_set(&point, unit[0], unit[1], 0.0f);
            vec3_transform(&at, &point, &current);
            gs_matrix_push();
            gs_matrix_identity();
            gs_matrix_translate3f(at.x, at.y, 0.0f);
            gs_matrix_translate3f(-HANDLE_SIZE / 2, -HANDLE_SIZE / 2, 0.0f);
            gs_matrix_scale3f(HANDLE_SIZE, HANDLE_SIZE, 1.0f);
            gs_draw(GS_TRISTRIP, 0, 0);
            gs_matrix_pop();
        }
    }
    gs_matrix_pop();
    return true;
}

// Takes corners in preview pixels and needs an effect with a "color" parameter to be active.
// Dragging left or up gives a negative width or height, which mirrors the unit square so that it
// still fills the area: from (300,200) to (100,120) the scale is -200 by -80.
void KIVBasicPreview::DrawSelectionBox(float x1, float y1, float x2, float y2,
                                       gs_vertbuffer_t *box)
{
    x1 = std::round(x1);
    y1 = std::round(y1);
    x2 = std::round(x2);
    y2 = std::round(y2);
    const float w = x2 - x1, h = y2 - y1;
    gs_eparam_t *color = gs_effect_get_param_by_name(gs_get_effect(), "color");

    gs_matrix_push();
    gs_matrix_identity();
    gs_matrix_translate3f(x1, y1, 0.0f);
    gs_matrix_scale3f(w, h, 1.0f);
    SetColor(color, BOX_FILL_COLOR);
    gs_load_vertexbuffer(box);
    gs_draw(GS_TRISTRIP, 0, 0);
    SetColor(color, BOX_BORDER_COLOR);
    // The outline divides by both lengths, so a flat box gets none. Absolute values keep the lines
    // inside the box when its scale is negative.
    if (w != 0.0f && h != 0.0f) {
        vec2 outline;
        vec2_set(&outline, std::fabs(w), std::fabs(h));
        DrawRectOutline(outline);
    }
    gs_matrix_pop();
}

void KIVBasicPreview::DrawOverflow()
{
    KIVBasic *main = owner.load();
    if (editLocked || !main || BasicWindowFlag("OverflowHidden"))
        return;
    const PreviewPlacement where = main->GetPreviewPlacement();
    if (!(where.scale > 0.0f) || !std::isfinite(where.scale))
        return;

    // Loaded on the first draw that needs it. After a failed load the pointer stays empty, and the
    // next draw tries again.
    if (!overflowTexture) {
        std::string path;
        if (GetDataFilePath("images/overflow.png", path))
            overflowTexture = gs_texture_create_from_file(path.c_str());
    }
    KIVSource sceneSource = main->ProjectorPreviewScene(nullptr);
    kiv_scene_t *scene = kiv_scene_from_source(sceneSource);
    if (scene && overflowTexture) {
        OverflowPass pass{this, overflowTexture, BasicWindowFlag("OverflowAlwaysVisible"),
                          BasicWindowFlag("OverflowSelectionHidden")};
        gs_matrix_push();
        gs_matrix_scale3f(where.scale, where.scale, 1.0f);
        kiv_scene_enum_items(scene, DrawSelectedOverflow, &pass);
        gs_matrix_pop();
    }
    gs_load_vertexbuffer(nullptr);
}

bool KIVBasicPreview::DrawSelectedOverflow(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    const auto *pass = static_cast<OverflowPass *>(param);
    if (kiv_sceneitem_locked(item) || !ItemHasVideo(item))
        return true;
    if (!kiv_sceneitem_visible(item) && !pass->hiddenToo)
        return true;
    // Members are visited before the group's own selection is tested, so a selected member gets
    // its hatch inside an unselected group. A hidden group has returned by now unless hidden items
    // are included.
    if (kiv_sceneitem_is_group(item))
        DrawGroupMembers(item, DrawSelectedOverflow, param);
    if (!kiv_sceneitem_selected(item) && !pass->alwaysVisible)
        return true;
    const matrix4 box = ItemTransform(item, true);
    if (!CornersRoundTrip(box))
        return true;

    gs_effect_t *repeat = kiv_get_base_effect(KIV_EFFECT_REPEAT);
    gs_effect_set_texture(gs_effect_get_param_by_name(repeat, "image"), pass->texture);
    vec2 scale;
    // Repeats follow the box size, so the pattern keeps its density when an item is resized: an
    // unrotated box 1920 wide and 960 high gets 20 by 10 repeats.
    vec2_set(&scale, box.x.x / OVERFLOW_REPEAT, box.y.y / OVERFLOW_REPEAT);
    gs_effect_set_vec2(gs_effect_get_param_by_name(repeat, "scale"), &scale);

    gs_matrix_push();
    gs_matrix_mul(&box);
    while (gs_effect_loop(repeat, "Draw"))
        gs_draw_sprite(pass->texture, 0, 1, 1);
    gs_matrix_pop();
    return true;
}
