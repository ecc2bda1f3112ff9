/* Vector and matrix helpers of the graphics maths (row vectors: p * M). */
#include "graphics/graphics.h"

#include <cmath>
#include <cstdlib>
#include <random>

namespace {

// Rows 0 to 3 are x, y, z, t and columns 0 to 3 are x, y, z, w, so at(m, 3, 0) is m.t.x, the x
// translation. Neither index is checked.
float &at(matrix4 &m, int row, int col)
{
    vec4 *rows[4] = {&m.x, &m.y, &m.z, &m.t};
    float *cells[4] = {&rows[row]->x, &rows[row]->y, &rows[row]->z, &rows[row]->w};
    return *cells[col];
}

// The const_cast only lets this share at(); the cell is read and returned by value.
float get(const matrix4 &m, int row, int col)
{
    return at(const_cast<matrix4 &>(m), row, col);
}

} // namespace

void vec2_abs(struct vec2 *dst, const struct vec2 *v)
{
    dst->x = std::fabs(v->x);
    dst->y = std::fabs(v->y);
}

void vec3_from_vec4(struct vec3 *dst, const struct vec4 *v)
{
    vec3_set(dst, v->x, v->y, v->z);
}

// Each output column sums the inputs weighted by that column's cells: (2, 3, 0, 1) under a
// translation by (10, 20, 0) gives x = 2 + 10 = 12 and y = 23. The input is copied first, so dst
// may be v.
void vec4_transform(struct vec4 *dst, const struct vec4 *v, const struct matrix4 *m)
{
    const float in[4] = {v->x, v->y, v->z, v->w};
    float out[4];
    for (int col = 0; col < 4; ++col) {
        out[col] = 0.0f;
        for (int row = 0; row < 4; ++row)
            out[col] += in[row] * get(*m, row, col);
    }
    vec4_set(dst, out[0], out[1], out[2], out[3]);
}

void vec3_transform(struct vec3 *dst, const struct vec3 *v, const struct matrix4 *m)
{
    // w = 1 lets the translation row take effect. The resulting w is dropped without dividing by
    // it, so a perspective matrix is not resolved here.
    vec4 point{v->x, v->y, v->z, 1.0f};
    vec4 out;
    vec4_transform(&out, &point, m);
    vec3_set(dst, out.x, out.y, out.z);
}

// Red is the lowest byte and alpha the highest: 0x80FF0000 gives blue 1.0, alpha 128 / 255 (about
// 0.5), red and green 0.
void vec4_from_rgba(struct vec4 *dst, uint32_t rgba)
{
    vec4_set(dst, float(rgba & 0xff) / 255.0f, float((rgba >> 8) & 0xff) / 255.0f,
             float((rgba >> 16) & 0xff) / 255.0f, float((rgba >> 24) & 0xff) / 255.0f);
}

void matrix4_identity(struct matrix4 *dst)
{
    vec4_set(&dst->x, 1.0f, 0.0f, 0.0f, 0.0f);
    vec4_set(&dst->y, 0.0f, 1.0f, 0.0f, 0.0f);
    vec4_set(&dst->z, 0.0f, 0.0f, 1.0f, 0.0f);
    vec4_set(&dst->t, 0.0f, 0.0f, 0.0f, 1.0f);
}

void matrix4_copy(struct matrix4 *dst, const struct matrix4 *m)
{
    *dst = *m;
}

// With row vectors m1 acts on a point first, then m2. The product is built in a local, so dst may
// be m1 or m2; callers here rely on that.
void matrix4_mul(struct matrix4 *dst, const struct matrix4 *m1, const struct matrix4 *m2)
{
    matrix4 out;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += get(*m1, row, k) * get(*m2, k, col);
            at(out, row, col) = sum;
        }
    *dst = out;
}

void matrix4_translate3v(struct matrix4 *dst, const struct matrix4 *m, const struct vec3 *v)
{
    matrix4_translate3f(dst, m, v->x, v->y, v->z);
}

// The move comes after m: if m scales by 2, a step of 10 takes x to 2x + 10.
void matrix4_translate3f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z)
{
    matrix4 step;
    matrix4_identity(&step);
    vec4_set(&step.t, x, y, z, 1.0f);
    matrix4_mul(dst, m, &step);
}

void matrix4_rotate_aa(struct matrix4 *dst, const struct matrix4 *m, const struct axisang *aa)
{
    matrix4_rotate_aa4f(dst, m, aa->x, aa->y, aa->z, aa->w);
}

// Appends a rotation by rad radians about the axis, which may have any length. About (0, 0, 1) by
// a quarter turn, c = 0 and s = 1, so (1, 0, 0) goes to (0, 1, 0).
void matrix4_rotate_aa4f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z,
                         float rad)
{
    const float len = std::sqrt(x * x + y * y + z * z);
    // An axis without length has no direction and would divide by zero; m is passed on unrotated.
    if (len <= 0.0f) {
        matrix4_copy(dst, m);
        return;
    }
    x /= len;
    y /= len;
    z /= len;
    const float c = std::cos(rad), s = std::sin(rad), t = 1.0f - c;
    /* Rotation of row vectors: the transpose of the column-vector form. */
    matrix4 step;
    vec4_set(&step.x, t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0.0f);
    vec4_set(&step.y, t * x * y - s * z, t * y * y + c, t * y * z + s * x, 0.0f);
    vec4_set(&step.z, t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0.0f);
    vec4_set(&step.t, 0.0f, 0.0f, 0.0f, 1.0f);
    matrix4_mul(dst, m, &step);
}

void matrix4_scale3v(struct matrix4 *dst, const struct matrix4 *m, const struct vec3 *v)
{
    matrix4_scale3f(dst, m, v->x, v->y, v->z);
}

// Scaling after m also scales its translation: if m moves by 10, a factor of 2 takes x to 2x + 20.
void matrix4_scale3f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z)
{
    matrix4 step;
    matrix4_identity(&step);
    step.x.x = x;
    step.y.y = y;
    step.z.z = z;
    matrix4_mul(dst, m, &step);
}

// On failure dst becomes the identity and the result is false, so a caller that ignores the result
// still gets a usable matrix. m is read in full before dst is written, so the two may be the same.
bool matrix4_inv(struct matrix4 *dst, const struct matrix4 *m)
{
    /* Gauss-Jordan elimination with partial pivoting, in double. */
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = get(*m, r, c);
            // The right half starts as the identity; the row steps that turn the left half into
            // the identity turn this half into the inverse.
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        // The limit is absolute, not relative to the matrix: a uniform scale of 1e-13 counts as
        // singular too.
        if (std::fabs(a[pivot][col]) < 1e-12) {
            matrix4_identity(dst);
            return false;
        }
        if (pivot != col)
            for (int c = 0; c < 8; ++c)
                std::swap(a[pivot][c], a[col][c]);
        // Copied because the loop overwrites this cell with 1 on its way; factor below is copied
        // for the same reason.
        const double div = a[col][col];
        for (int c = 0; c < 8; ++c)
            a[col][c] /= div;
        for (int r = 0; r < 4; ++r) {
            if (r == col)
                continue;
            const double factor = a[r][col];
            for (int c = 0; c < 8; ++c)
                a[r][c] -= factor * a[col][c];
        }
    }
    matrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            at(out, r, c) = float(a[r][c + 4]);
    *dst = out;
    return true;
}

void matrix4_transpose(struct matrix4 *dst, const struct matrix4 *m)
{
    matrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            at(out, r, c) = get(*m, c, r);
    *dst = out;
}

// Draws from 0 to 1 when positive_only is non-zero, otherwise from -1 to 1. Each thread seeds its
// own generator once, so calls need no lock.
float rand_float(int positive_only)
{
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_real_distribution<float> dist(positive_only ? 0.0f : -1.0f, 1.0f);
    return dist(generator);
}
