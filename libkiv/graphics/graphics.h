/* The engine's 2D graphics: a software renderer behind a small immediate
 * API. Calls are made on the graphics thread (inside draw callbacks) or
 * between kiv_enter_graphics/kiv_leave_graphics. Coordinates: the
 * projection (gs_ortho) maps a rectangle of model space onto the viewport of
 * the current render target; the matrix stack transforms vertices first. */
#pragma once

#include "../kiv-defs.h"
#include "vec.h"
#include "matrix4.h"

KIV_BEGIN_DECLS

typedef struct gs_texture gs_texture_t;
typedef struct gs_vertex_buffer gs_vertbuffer_t;
typedef struct gs_effect gs_effect_t;
typedef struct gs_effect_technique gs_technique_t;
typedef struct gs_effect_param gs_eparam_t;

enum gs_color_format {
    GS_UNKNOWN = 0,
    GS_A8 = 1,
    GS_R8 = 2,
    GS_RGBA = 3,
    GS_BGRX = 4,
    GS_BGRA = 5,
};

enum gs_zstencil_format {
    GS_ZS_NONE = 0,
};

enum gs_draw_mode {
    GS_POINTS = 0,
    GS_LINES = 1,
    GS_LINESTRIP = 2,
    GS_TRIS = 3,
    GS_TRISTRIP = 4,
};

/* gs_draw_sprite flags. */
#define GS_FLIP_U (1 << 0)
#define GS_FLIP_V (1 << 1)

/* There is no GPU surface here: a display hands every finished frame to
 * the window's present callback, which shows it. The picture is BGRA
 * (premultiplied alpha), rows of linesize bytes, valid only during the call;
 * the callback runs on the graphics thread. */
typedef void (*gs_present_cb)(void *param, const uint8_t *bgra, uint32_t cx, uint32_t cy,
                              uint32_t linesize);

struct gs_window {
    gs_present_cb present;
    void *param;
};

struct gs_init_data {
    struct gs_window window;
    uint32_t cx, cy;
    uint32_t num_backbuffers;
    int format;   /* GS_BGRA */
    int zsformat; /* GS_ZS_NONE */
    uint32_t adapter;
};

/* --- projection, viewport and the matrix stack ------------------------- */

EXPORT void gs_ortho(float left, float right, float top, float bottom, float znear, float zfar);
EXPORT void gs_projection_push(void);
EXPORT void gs_projection_pop(void);
EXPORT void gs_viewport_push(void);
EXPORT void gs_viewport_pop(void);
EXPORT void gs_set_viewport(int x, int y, int cx, int cy);
/* The whole render target. */
EXPORT void gs_reset_viewport(void);
/* x, y, cx, cy of the current viewport. */
EXPORT void gs_get_viewport(int rect[4]);

EXPORT void gs_matrix_push(void);
EXPORT void gs_matrix_pop(void);
EXPORT void gs_matrix_identity(void);
EXPORT void gs_matrix_get(struct matrix4 *dst);
EXPORT void gs_matrix_set(const struct matrix4 *matrix);
/* Each step below applies to vertices before what is already on the top. */
EXPORT void gs_matrix_mul(const struct matrix4 *matrix);
EXPORT void gs_matrix_translate3f(float x, float y, float z);
EXPORT void gs_matrix_scale3f(float x, float y, float z);
EXPORT void gs_matrix_rotaa4f(float x, float y, float z, float angle_rad);

/* --- immediate vertices and buffers ------------------------------------- */

EXPORT void gs_render_start(bool b_new);
EXPORT void gs_vertex2f(float x, float y);
EXPORT void gs_vertex3f(float x, float y, float z);
/* The vertices since gs_render_start as a buffer (NULL without vertices). */
EXPORT gs_vertbuffer_t *gs_render_save(void);
/* Draws the vertices since gs_render_start at once. */
EXPORT void gs_render_stop(enum gs_draw_mode mode);
EXPORT void gs_vertexbuffer_destroy(gs_vertbuffer_t *vb);
/* NULL unbinds. */
EXPORT void gs_load_vertexbuffer(gs_vertbuffer_t *vb);
/* Draws vertices [start, start + count) of the loaded buffer (count 0 =
 * all) with the current effect's colour. */
EXPORT void gs_draw(enum gs_draw_mode mode, uint32_t start, uint32_t count);
/* Draws tex (NULL: the current effect's "image") as a cx x cy rectangle
 * (0: the texture's size) at the origin of model space. */
EXPORT void gs_draw_sprite(gs_texture_t *tex, uint32_t flags, uint32_t cx, uint32_t cy);

/* --- textures ------------------------------------------------------------ */

/* NULL when the file is missing or no picture. */
EXPORT gs_texture_t *gs_texture_create_from_file(const char *file);
/* A picture from packed pixels (GS_RGBA or GS_BGRA); data may be NULL. */
EXPORT gs_texture_t *gs_texture_create(uint32_t cx, uint32_t cy, enum gs_color_format format,
                                       uint32_t levels, const uint8_t **data, uint32_t flags);
EXPORT void gs_texture_destroy(gs_texture_t *tex);
EXPORT uint32_t gs_texture_get_width(const gs_texture_t *tex);
EXPORT uint32_t gs_texture_get_height(const gs_texture_t *tex);

/* --- effects ---------------------------------------------------------------- */

/* The effect inside whose technique pass the caller is, or NULL. */
EXPORT gs_effect_t *gs_get_effect(void);
EXPORT gs_eparam_t *gs_effect_get_param_by_name(gs_effect_t *effect, const char *name);
EXPORT void gs_effect_set_vec4(gs_eparam_t *param, const struct vec4 *val);
EXPORT void gs_effect_set_vec2(gs_eparam_t *param, const struct vec2 *val);
EXPORT void gs_effect_set_float(gs_eparam_t *param, float val);
EXPORT void gs_effect_set_texture(gs_eparam_t *param, gs_texture_t *val);
/* NULL for an unknown technique. */
EXPORT gs_technique_t *gs_effect_get_technique(gs_effect_t *effect, const char *name);
/* Returns the number of passes (1). */
EXPORT size_t gs_technique_begin(gs_technique_t *technique);
EXPORT void gs_technique_end(gs_technique_t *technique);
EXPORT bool gs_technique_begin_pass(gs_technique_t *technique, size_t pass);
EXPORT void gs_technique_end_pass(gs_technique_t *technique);
/* while (gs_effect_loop(effect, "Solid")) draw...; runs the body once with
 * the technique's pass active. False for an unknown technique. */
EXPORT bool gs_effect_loop(gs_effect_t *effect, const char *technique);

/* A random float: 0..1, or -1..1 unless positive_only. */
EXPORT float rand_float(int positive_only);

KIV_END_DECLS
