/* State of the software renderer behind the gs_* calls. One state for the
 * process, guarded by the graphics mutex (kiv_enter_graphics): the graphics
 * thread holds it around every frame and the other callers take it. */
#pragma once

#include "graphics/graphics.h"

#include <QImage>
#include <QTransform>

#include <memory>
#include <string>
#include <vector>

struct gs_texture {
    QImage image; /* premultiplied ARGB32 */
};

struct gs_vertex_buffer {
    std::vector<vec3> points;
};

struct gs_effect_param {
    std::string name;
    vec4 v4{1.0f, 1.0f, 1.0f, 1.0f};
    vec2 v2{1.0f, 1.0f};
    float f = 0.0f;
    gs_texture_t *texture = nullptr;
};

struct gs_effect_technique {
    std::string name;
    gs_effect_t *effect = nullptr;
};

struct gs_effect {
    int kind = 0;
    std::vector<std::unique_ptr<gs_effect_technique>> techniques;
    std::vector<std::unique_ptr<gs_effect_param>> params;
    int loop_pass = 0; /* gs_effect_loop: 0 idle, 1 inside the body */
};

namespace render {

struct Viewport {
    int x = 0, y = 0, cx = 0, cy = 0;
};

/* Binds a render target for drawing with a fresh projection (the whole
 * target), viewport and identity matrix; the previous binding and stacks
 * come back when the scope ends. */
class TargetScope {
public:
    explicit TargetScope(QImage *target);
    ~TargetScope();
    TargetScope(const TargetScope &) = delete;
    TargetScope &operator=(const TargetScope &) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved;
};

/* Model space to target pixels under the current matrix, projection and
 * viewport. */
QTransform current_transform();
QImage *current_target();
Viewport current_viewport();

/* Draws a picture as a cx x cy rectangle at the model-space origin. */
void draw_picture(const QImage &picture, double cx, double cy, bool opaque = false);

/* The technique of the effect being looped over, or NULL. */
gs_technique_t *active_technique();

} // namespace render
