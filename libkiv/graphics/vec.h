/* Small vectors of the graphics maths. Positions and sizes are vec2; the
 * matrix helpers work on vec3/vec4 rows (see matrix4.h). */
#pragma once

#include "../kiv-defs.h"

KIV_BEGIN_DECLS

#ifndef KIV_VEC2_DEFINED
#define KIV_VEC2_DEFINED
struct vec2 {
    float x, y;
};
#endif

#ifndef KIV_VEC3_DEFINED
#define KIV_VEC3_DEFINED
/* w is padding so that a vec3 has the layout of a vec4. */
struct vec3 {
    float x, y, z, w;
};
#endif

#ifndef KIV_VEC4_DEFINED
#define KIV_VEC4_DEFINED
struct vec4 {
    float x, y, z, w;
};
#endif

struct matrix4;

static inline void vec2_set(struct vec2 *dst, float x, float y)
{
    dst->x = x;
    dst->y = y;
}

static inline void vec2_zero(struct vec2 *dst)
{
    dst->x = dst->y = 0.0f;
}

static inline void vec3_set(struct vec3 *dst, float x, float y, float z)
{
    dst->x = x;
    dst->y = y;
    dst->z = z;
    dst->w = 0.0f;
}

static inline void vec3_zero(struct vec3 *dst)
{
    vec3_set(dst, 0.0f, 0.0f, 0.0f);
}

static inline void vec4_set(struct vec4 *dst, float x, float y, float z, float w)
{
    dst->x = x;
    dst->y = y;
    dst->z = z;
    dst->w = w;
}

/* dst = |v| per component. */
EXPORT void vec2_abs(struct vec2 *dst, const struct vec2 *v);
/* dst = (v.x, v.y, v.z). */
EXPORT void vec3_from_vec4(struct vec3 *dst, const struct vec4 *v);
/* dst = v (as a point, w = 1) transformed by m. */
EXPORT void vec3_transform(struct vec3 *dst, const struct vec3 *v, const struct matrix4 *m);
/* dst = v transformed by m. */
EXPORT void vec4_transform(struct vec4 *dst, const struct vec4 *v, const struct matrix4 *m);

/* A colour packed as the engine stores colours (red in bits 0-7, green
 * 8-15, blue 16-23, alpha 24-31) as a vec4 of 0..1 components. */
EXPORT void vec4_from_rgba(struct vec4 *dst, uint32_t rgba);

KIV_END_DECLS
