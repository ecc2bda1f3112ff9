/* 4x4 matrices of the graphics maths. Points are row vectors: a point p is
 * transformed as p * M, so matrix4_mul(dst, a, b) applies a first, then b,
 * and the *_3v/_aa helpers append their step after m. */
#pragma once

#include "vec.h"

KIV_BEGIN_DECLS

struct matrix4 {
    struct vec4 x, y, z, t;
};

/* Rotation about an axis (x, y, z) by w radians. */
struct axisang {
    float x, y, z, w;
};

static inline void axisang_set(struct axisang *dst, float x, float y, float z, float w)
{
    dst->x = x;
    dst->y = y;
    dst->z = z;
    dst->w = w;
}

EXPORT void matrix4_identity(struct matrix4 *dst);
EXPORT void matrix4_copy(struct matrix4 *dst, const struct matrix4 *m);
/* dst = m1 then m2 (dst may be either argument). */
EXPORT void matrix4_mul(struct matrix4 *dst, const struct matrix4 *m1, const struct matrix4 *m2);
/* dst = m then a translation by v. */
EXPORT void matrix4_translate3v(struct matrix4 *dst, const struct matrix4 *m,
                                const struct vec3 *v);
EXPORT void matrix4_translate3f(struct matrix4 *dst, const struct matrix4 *m, float x, float y,
                                float z);
/* dst = m then a rotation about the axis. */
EXPORT void matrix4_rotate_aa(struct matrix4 *dst, const struct matrix4 *m,
                              const struct axisang *aa);
EXPORT void matrix4_rotate_aa4f(struct matrix4 *dst, const struct matrix4 *m, float x, float y,
                                float z, float rad);
/* dst = m then a scale by v. */
EXPORT void matrix4_scale3v(struct matrix4 *dst, const struct matrix4 *m, const struct vec3 *v);
EXPORT void matrix4_scale3f(struct matrix4 *dst, const struct matrix4 *m, float x, float y,
                            float z);
/* False (dst = identity) for a singular matrix. */
EXPORT bool matrix4_inv(struct matrix4 *dst, const struct matrix4 *m);
EXPORT void matrix4_transpose(struct matrix4 *dst, const struct matrix4 *m);

KIV_END_DECLS
