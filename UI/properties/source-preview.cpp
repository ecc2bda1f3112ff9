/*
 * Maps the source's own pixel size onto the viewport that FitProjectorPicture works out, counting
 * a zero side as 1, and afterwards restores the saved projection and viewport in reverse order.
 */
#include "source-preview.h"

#include "KIVProjector.h"

void DrawSourcePreview(kiv_source_t *source, uint32_t cx, uint32_t cy)
{
    if (!source)
        return;
    uint32_t width = kiv_source_get_width(source);
    uint32_t height = kiv_source_get_height(source);
    if (!width)
        width = 1;
    if (!height)
        height = 1;
    const ProjectorFit fit = FitProjectorPicture(width, height, cx, cy);

    gs_viewport_push();
    gs_projection_push();
    gs_ortho(0.0f, float(width), 0.0f, float(height), -100.0f, 100.0f);
    gs_set_viewport(fit.x, fit.y, int(fit.scale * float(width)), int(fit.scale * float(height)));
    kiv_source_video_render(source);
    gs_projection_pop();
    gs_viewport_pop();
}
