/* Projection, viewport and matrix stacks of the software renderer. The
 * projection maps a model-space rectangle onto the unit square, the viewport
 * maps the unit square onto target pixels. */
#include "gs-internal.h"

#include "util/base.h"

namespace {

// A point goes through the top matrix, then the projection, then the viewport. The matrix stack
// holds at least one entry at all times, since top() reads back() unchecked; projection and
// viewport keep their current value outside their stacks, which may be empty. The target is
// borrowed and must outlive its binding.
struct State {
    QImage *target = nullptr;
    render::Viewport viewport;
    std::vector<render::Viewport> viewport_stack;
    matrix4 projection;
    std::vector<matrix4> projection_stack;
    std::vector<matrix4> matrices; /* back() is the top */

    State()
    {
        matrix4_identity(&projection);
        matrices.resize(1);
        matrix4_identity(&matrices.back());
    }
};

State &state()
{
    static State s;
    return s;
}

// The reference does not survive a push, which may move the stack's storage.
matrix4 &top()
{
    return state().matrices.back();
}

void set_full_projection(const QImage *target)
{
    // Without a target a 1 x 1 area stands in, so that gs_ortho does not meet an empty range.
    const float cx = target ? float(target->width()) : 1.0f;
    const float cy = target ? float(target->height()) : 1.0f;
    gs_ortho(0.0f, cx, 0.0f, cy, -100.0f, 100.0f);
}

/* Restores the value pushed last; an empty stack leaves it as it is. */
template <typename T> void pop_into(std::vector<T> &stack, T &value)
{
    if (stack.empty())
        return;
    value = stack.back();
    stack.pop_back();
}

} // namespace

namespace render {

// A copy of the whole state, stacks included, so nothing done inside a scope can reach the outer
// values.
struct TargetScope::Saved {
    State state;
};

TargetScope::TargetScope(QImage *target) : saved(new Saved)
{
    saved->state = state();
    State &s = state();
    s.target = target;
    s.viewport_stack.clear();
    s.projection_stack.clear();
    s.matrices.assign(1, matrix4{});
    matrix4_identity(&s.matrices.back());
    // Reads the target's size, so the target has to be set before this.
    gs_reset_viewport();
    set_full_projection(target);
}

// Pushes left unpopped inside the scope vanish here. Nested scopes must end in reverse order, or
// an older state would overwrite a newer one.
TargetScope::~TargetScope()
{
    state() = saved->state;
}

QImage *current_target()
{
    return state().target;
}

Viewport current_viewport()
{
    return state().viewport;
}

// For a 200 x 100 target with a full viewport and a projection of 0..400 by 0..200, the model
// point (10, 20) becomes (0.025, 0.1) on the unit square and pixel (5, 10).
QTransform current_transform()
{
    const State &s = state();
    matrix4 full;
    matrix4_mul(&full, &top(), &s.projection);
    matrix4 to_pixels;
    matrix4_identity(&to_pixels);
    to_pixels.x.x = float(s.viewport.cx);
    to_pixels.y.y = float(s.viewport.cy);
    to_pixels.t.x = float(s.viewport.x);
    to_pixels.t.y = float(s.viewport.y);
    matrix4_mul(&full, &full, &to_pixels);
    // QTransform uses row vectors as well, so the cells carry over untransposed; depth and w are
    // left out.
    return QTransform(full.x.x, full.x.y, full.y.x, full.y.y, full.t.x, full.t.y);
}

} // namespace render

// Replaces the current projection without saving it. With left 100 and right 300, x = 200 maps to
// 200 / 200 - 100 / 200 = 0.5. Swapped edges give a negative size and so mirror the picture; depth
// plays no part.
void gs_ortho(float left, float right, float top_, float bottom, float znear, float zfar)
{
    (void)znear;
    (void)zfar;
    matrix4 &p = state().projection;
    // Set before the size check, so an empty range leaves the identity, not the previous
    // projection.
    matrix4_identity(&p);
    const float width = right - left, height = bottom - top_;
    if (width == 0.0f || height == 0.0f) {
        blog(LOG_WARNING, "gs_ortho: empty projection");
        return;
    }
    p.x.x = 1.0f / width;
    p.y.y = 1.0f / height;
    p.t.x = -left / width;
    p.t.y = -top_ / height;
}

void gs_projection_push(void)
{
    state().projection_stack.push_back(state().projection);
}

void gs_projection_pop(void)
{
    pop_into(state().projection_stack, state().projection);
}

void gs_viewport_push(void)
{
    state().viewport_stack.push_back(state().viewport);
}

void gs_viewport_pop(void)
{
    pop_into(state().viewport_stack, state().viewport);
}

void gs_set_viewport(int x, int y, int cx, int cy)
{
    state().viewport = render::Viewport{x, y, cx, cy};
}

// Without a target the size is 0 x 0, and current_transform then collapses every point onto the
// origin.
void gs_reset_viewport(void)
{
    const QImage *target = state().target;
    state().viewport = render::Viewport{0, 0, target ? target->width() : 0,
                                        target ? target->height() : 0};
}

void gs_get_viewport(int rect[4])
{
    const render::Viewport &v = state().viewport;
    rect[0] = v.x;
    rect[1] = v.y;
    rect[2] = v.cx;
    rect[3] = v.cy;
}

void gs_matrix_push(void)
{
    State &s = state();
    s.matrices.push_back(s.matrices.back());
}

void gs_matrix_pop(void)
{
    State &s = state();
    // The last matrix stays even on an unbalanced pop, because top() needs it.
    if (s.matrices.size() > 1)
        s.matrices.pop_back();
    else
        blog(LOG_WARNING, "gs_matrix_pop: the matrix stack is empty");
}

void gs_matrix_identity(void)
{
    matrix4_identity(&top());
}

void gs_matrix_get(struct matrix4 *dst)
{
    *dst = top();
}

void gs_matrix_set(const struct matrix4 *matrix)
{
    top() = *matrix;
}

// The new matrix goes in front of the top one and so acts on points first: translating by 10 and
// then scaling by 2 takes x to 2x + 10. The matrix4_* helpers append instead, which is why the
// calls below build their step apart and join it here.
void gs_matrix_mul(const struct matrix4 *matrix)
{
    matrix4_mul(&top(), matrix, &top());
}

void gs_matrix_translate3f(float x, float y, float z)
{
    matrix4 step;
    matrix4_identity(&step);
    matrix4_translate3f(&step, &step, x, y, z);
    gs_matrix_mul(&step);
}

void gs_matrix_scale3f(float x, float y, float z)
{
    matrix4 step;
    matrix4_identity(&step);
    matrix4_scale3f(&step, &step, x, y, z);
    gs_matrix_mul(&step);
}

void gs_matrix_rotaa4f(float x, float y, float z, float angle_rad)
{
    matrix4 step;
    matrix4_identity(&step);
    matrix4_rotate_aa4f(&step, &step, x, y, z, angle_rad);
    gs_matrix_mul(&step);
}
