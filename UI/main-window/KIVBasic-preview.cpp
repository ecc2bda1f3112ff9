// The main preview: its line primitives, placement and draw callback.
#include "KIVBasic.h"

#include <cmath>

#include "KIVBasicPreview.h"
#include "solid-drawing.h"
#include "ui_KIVBasic.h"

namespace {

// Device pixels rounded to the nearest integer, halves up.
int DevicePixels(int logical, qreal ratio)
{
    // For example, 101 logical pixels at a ratio of 1.5 make 151.5, which becomes 152.
    return int(std::floor(logical * ratio + 0.5));
}

// Margin in device pixels. ResizePreview takes it off twice per axis to get the usable area and
// adds it once to the position.
constexpr int PREVIEW_EDGE = 10;

} // namespace

// Builds unit-sized line strips, to be scaled when drawn. The buffers are created between entering
// and leaving the graphics context, so new ones belong inside that pair too.
void KIVBasic::InitPrimitives()
{
    profile_start("KIVBasic::InitPrimitives");
    kiv_enter_graphics();

    // Points are x, y pairs; the fifth repeats the first to close the outline.
    static const float boxPoints[] = {0, 0, 0, 1, 1, 1, 1, 0, 0, 0};
    static const float leftPoints[] = {0, 0, 0, 1};
    static const float topPoints[] = {0, 0, 1, 0};
    static const float rightPoints[] = {1, 0, 1, 1};
    static const float bottomPoints[] = {0, 1, 1, 1};
    box = SaveLineStrip(boxPoints, 5);
    boxLeft = SaveLineStrip(leftPoints, 2);
    boxTop = SaveLineStrip(topPoints, 2);
    boxRight = SaveLineStrip(rightPoints, 2);
    boxBottom = SaveLineStrip(bottomPoints, 2);

    // Twenty segments need 21 points: the last, at 20 * 18 = 360 degrees, meets the first and
    // closes the circle.
    float circlePoints[21 * 2];
    for (int i = 0; i <= 20; i++) {
        const float angle = float(i * 18) * 0.017453292f;
        circlePoints[i * 2] = std::cos(angle);
        circlePoints[i * 2 + 1] = std::sin(angle);
    }
    circle = SaveLineStrip(circlePoints, 21);

    kiv_leave_graphics();
    profile_end("KIVBasic::InitPrimitives");
}

// Works out where the canvas sits in the preview, either at a fixed zoom plus pan or scaled to
// fit. Fitting a 1000x500 canvas into an 820x620 widget at ratio 1 leaves 800x600, so the scale is
// 0.8, the drawn size 800x400 and the published position 10, 110.
void KIVBasic::ResizePreview(uint32_t baseWidth, uint32_t baseHeight)
{
    KIVBasicPreview *preview = ui->preview;
    const qreal ratio = preview->devicePixelRatioF();
    const int targetCX = DevicePixels(preview->width(), ratio) - PREVIEW_EDGE * 2;
    const int targetCY = DevicePixels(preview->height(), ratio) - PREVIEW_EDGE * 2;

    float scale;
    int x, y;
    if (preview->fixedZoom) {
        scale = preview->zoomFactor;
        // Negative when the zoomed canvas is larger than the area: 800 available and 1000 drawn
        // give -100, before pan and margin are added.
        x = int((float(targetCX) - float(baseWidth) * scale) * 0.5f);
        y = int((float(targetCY) - float(baseHeight) * scale) * 0.5f);
        x = int(float(x) + float(preview->panOffset.x()));
        y = int(float(y) + float(preview->panOffset.y()));
    } else if (baseWidth == 0 || baseHeight == 0 || targetCX <= 0 || targetCY <= 0) {
        // An empty canvas or area would lead to a division by zero below, so nothing is shown
        // instead.
        scale = 0.0f;
        x = 0;
        y = 0;
    } else {
        const double windowAspect = double(targetCX) / double(targetCY);
        const double baseAspect = double(baseWidth) / double(baseHeight);
        int drawnCX, drawnCY;
        if (windowAspect > baseAspect) {
            // The area is wider than the canvas, so height is the limiting side and the spare
            // width is split left and right.
            scale = float(targetCY) / float(baseHeight);
            drawnCX = int(double(targetCY) * baseAspect);
            drawnCY = targetCY;
        } else {
            scale = float(targetCX) / float(baseWidth);
            drawnCX = targetCX;
            drawnCY = int(double(targetCX) / baseAspect);
        }
        x = targetCX / 2 - drawnCX / 2;
        y = targetCY / 2 - drawnCY / 2;
    }

    // The lock is taken just for publishing; position and scale change together, so RenderMain
    // cannot pick up a mix of old and new values.
    std::lock_guard<std::mutex> lock(renderLock);
    placement.x = int(float(x) + float(PREVIEW_EDGE));
    placement.y = int(float(y) + float(PREVIEW_EDGE));
    placement.scale = scale;
}

// Returns a copy made under the lock, so the caller can use it without holding renderLock.
PreviewPlacement KIVBasic::GetPreviewPlacement()
{
    std::lock_guard<std::mutex> lock(renderLock);
    return placement;
}

void KIVBasic::OnPreviewDisplayCreated(KIVQTDisplay *display)
{
    // The last argument returns as RenderMain's data pointer and is cast back to KIVBasic there,
    // so it must be this window.
    kiv_display_add_draw_callback(display->GetDisplay(), KIVBasic::RenderMain, this);
    struct kiv_video_info ovi;
    if (kiv_get_video_info(&ovi))
        ResizePreview(ovi.base_width, ovi.base_height);
}

// Does nothing until InitPrimitives has created the box.
void KIVBasic::DrawBackdrop(float width, float height)
{
    if (box)
        DrawSolidBox(box, width, height);
}

void KIVBasic::RenderMain(void *data, uint32_t, uint32_t)
{
    auto *window = static_cast<KIVBasic *>(data);

    struct kiv_video_info ovi;
    if (!kiv_get_video_info(&ovi))
        return;

    // Only what the main thread published is read here, never widget state.
    PreviewPlacement where;
    KIVSource scene;
    bool studio;
    {
        // Shared state is copied in one short locked block, so drawing does not hold up
        // ResizePreview.
        std::lock_guard<std::mutex> lock(window->renderLock);
        where = window->placement;
        scene = window->renderScene;
        studio = window->studioMode;
        window->previewCX = int(where.scale * float(ovi.base_width));
        window->previewCY = int(where.scale * float(ovi.base_height));
    }
    const int drawnCX = int(where.scale * float(ovi.base_width));
    const int drawnCY = int(where.scale * float(ovi.base_height));

    gs_viewport_push();
    gs_projection_push();

    uint32_t displayCX = 0, displayCY = 0;
    KIVBasicPreview *preview = window->ui->preview;
    kiv_display_size(preview->GetDisplay(), &displayCX, &displayCY);
    // Together with the negative left and top edges this gives one unit per device pixel, with the
    // origin at the canvas corner: a display 820 wide with x = 10 spans -10 to 810.
    const float right = float(displayCX) - float(where.x);
    const float bottom = float(displayCY) - float(where.y);

    gs_ortho(-float(where.x), right, -float(where.y), bottom, -100.0f, 100.0f);
    preview->DrawOverflow();

    // Switches to canvas units inside a viewport of the drawn size, so the scene is rendered in
    // its own coordinates and the viewport does the scaling.
    gs_ortho(0.0f, float(ovi.base_width), 0.0f, float(ovi.base_height), -100.0f, 100.0f);
    gs_set_viewport(where.x, where.y, drawnCX, drawnCY);

    if (studio) {
        window->DrawBackdrop(float(ovi.base_width), float(ovi.base_height));
        if (scene)
            kiv_source_video_render(scene);
    } else {
        kiv_render_main_texture_src_color_only();
    }
    gs_load_vertexbuffer(nullptr);

    // Back to pixel units over the full display, so editing marks land on top of the scene and can
    // extend past its edges.
    gs_ortho(-float(where.x), right, -float(where.y), bottom, -100.0f, 100.0f);
    gs_reset_viewport();
    preview->DrawSceneEditing();

    // Undoes the two pushes in reverse order; a new early return between them and here would leave
    // the stacks unbalanced.
    gs_projection_pop();
    gs_viewport_pop();
}

void KIVBasic::EnablePreviewDisplay(bool enable)
{
    kiv_display_set_enabled(ui->preview->GetDisplay(), enable);
    ui->preview->setVisible(enable);
}
