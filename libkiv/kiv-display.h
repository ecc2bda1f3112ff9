/* Displays: surfaces the graphics thread draws every frame (cleared to the
 * background, then the draw callbacks) and hands to their window's present
 * callback; plus the calls that draw engine pictures with the graphics API. */
#pragma once

#include "kiv-defs.h"
#include "graphics/graphics.h"

KIV_BEGIN_DECLS

/* NULL when the record has no present callback or no size. background is
 * packed with red in bits 0-7 ... alpha in bits 24-31. */
EXPORT kiv_display_t *kiv_display_create(const struct gs_init_data *graphics_data,
                                         uint32_t background_color);
/* After it returns no draw callback of the display runs. NULL is ignored. */
EXPORT void kiv_display_destroy(kiv_display_t *display);
EXPORT void kiv_display_resize(kiv_display_t *display, uint32_t cx, uint32_t cy);
EXPORT void kiv_display_size(kiv_display_t *display, uint32_t *cx, uint32_t *cy);
EXPORT void kiv_display_set_background_color(kiv_display_t *display, uint32_t color);
/* A disabled display is neither drawn nor presented. */
EXPORT void kiv_display_set_enabled(kiv_display_t *display, bool enable);
EXPORT bool kiv_display_enabled(kiv_display_t *display);

/* Called on the graphics thread each frame with the display's size, the
 * display being the render target. A pair already present is not added
 * twice. Once remove returns no call of the pair is running or will start. */
typedef void (*kiv_display_draw_cb)(void *data, uint32_t cx, uint32_t cy);
EXPORT void kiv_display_add_draw_callback(kiv_display_t *display, kiv_display_draw_cb draw,
                                          void *param);
EXPORT void kiv_display_remove_draw_callback(kiv_display_t *display, kiv_display_draw_cb draw,
                                             void *param);

/* Lends the display the buffer of its next picture, asked for on the
 * graphics thread each frame: cx x cy premultiplied BGRA pixels, *linesize
 * bytes a row. The display draws in it and presents it (the bgra pointer
 * being the buffer), then leaves it to the window. NULL from the callback,
 * or a NULL callback, lets the display draw in a buffer of its own. */
typedef uint8_t *(*kiv_display_buffer_cb)(void *param, uint32_t cx, uint32_t cy,
                                          uint32_t *linesize);
EXPORT void kiv_display_set_buffer_callback(kiv_display_t *display, kiv_display_buffer_cb lend,
                                            void *param);

/* Draws the program picture (base size) at the origin with the current
 * transform; nothing before the first frame. The _src_color_only variant
 * draws it opaque. */
EXPORT void kiv_render_main_texture(void);
EXPORT void kiv_render_main_texture_src_color_only(void);
/* Draws the source's picture (its own size) at the origin. */
EXPORT void kiv_source_video_render(kiv_source_t *source);

enum kiv_base_effect {
    KIV_EFFECT_DEFAULT = 0,
    KIV_EFFECT_DEFAULT_RECT = 1,
    KIV_EFFECT_OPAQUE = 2,
    KIV_EFFECT_SOLID = 3, /* "Solid" ("color"), "Random" ("randomvals1..3") */
    KIV_EFFECT_BICUBIC = 4,
    KIV_EFFECT_LANCZOS = 5,
    KIV_EFFECT_BILINEAR_LOWRES = 6,
    KIV_EFFECT_PREMULTIPLIED_ALPHA = 7,
    KIV_EFFECT_REPEAT = 8, /* "Draw" ("image", "scale") */
    KIV_EFFECT_AREA = 9,
};

/* The engine's effects; the textured ones have "Draw"/"image". */
EXPORT gs_effect_t *kiv_get_base_effect(enum kiv_base_effect effect);

KIV_END_DECLS
