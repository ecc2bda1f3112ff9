/*
 * Draws flat-coloured shapes by running each draw call inside one pass of the solid effect.
 * WithSolidColor sets the colour and brackets the pass, while the public functions supply the
 * matrix and vertex work as a lambda. Buffers from SaveLineStrip are drawn but not destroyed here,
 * so they stay with the caller.
 */
#include "solid-drawing.h"

namespace {

constexpr uint32_t kOpaqueBlack = 0xff000000;

// Runs draw inside the solid effect's technique with the colour set.
template <typename Draw> void WithSolidColor(uint32_t argb, Draw draw)
{
    gs_effect_t *solid = kiv_get_base_effect(KIV_EFFECT_SOLID);
    gs_eparam_t *color = gs_effect_get_param_by_name(solid, "color");
    gs_technique_t *tech = gs_effect_get_technique(solid, "Solid");
    struct vec4 value;
    // The effect takes red, green, blue, alpha from 0 to 1: 0x80ff0000 becomes (1, 0, 0, 0.502).
    vec4_set(&value, float((argb >> 16) & 0xff) / 255.0f, float((argb >> 8) & 0xff) / 255.0f,
             float(argb & 0xff) / 255.0f, float((argb >> 24) & 0xff) / 255.0f);
    gs_effect_set_vec4(color, &value);

    gs_technique_begin(tech);
    gs_technique_begin_pass(tech, 0);
    draw();
    gs_technique_end_pass(tech);
    gs_technique_end(tech);
}

} // namespace

gs_vertbuffer_t *SaveLineStrip(const float *xy, size_t count)
{
    gs_render_start(true);
    for (size_t i = 0; i < count; i++)
        gs_vertex2f(xy[i * 2], xy[i * 2 + 1]);
    return gs_render_save();
}

void DrawSolidBox(gs_vertbuffer_t *box, float width, float height)
{
    WithSolidColor(kOpaqueBlack, [&]() {
        gs_matrix_push();
        // Identity drops the caller's matrix, so the box starts at the origin; DrawSolidRect
        // instead translates on top of the current one.
        gs_matrix_identity();
        gs_matrix_scale3f(width, height, 1.0f);
        gs_load_vertexbuffer(box);
        gs_draw(GS_TRISTRIP, 0, 0);
        gs_matrix_pop();
    });
    gs_load_vertexbuffer(nullptr);
}

void DrawSolidRect(uint32_t argb, float x, float y, float cx, float cy)
{
    WithSolidColor(argb, [&]() {
        gs_matrix_push();
        gs_matrix_translate3f(x, y, 0.0f);
        // Fractions of the size are cut off: a width of 10.9 draws 10.
        gs_draw_sprite(nullptr, 0, uint32_t(cx), uint32_t(cy));
        gs_matrix_pop();
    });
}

void DrawSolidLineStrip(gs_vertbuffer_t *strip, uint32_t argb)
{
    if (!strip)
        return;
    WithSolidColor(argb, [&]() {
        gs_load_vertexbuffer(strip);
        gs_draw(GS_LINESTRIP, 0, 0);
        gs_load_vertexbuffer(nullptr);
    });
}
