/* Behaviour of the built-in source types: the type registry calls
 * builtin_source_behaviour for each built-in record before registering it,
 * and the functions fill in the callbacks of the types they implement. */
#pragma once

#include "kiv-source.h"

#include <string>
#include <utility>
#include <vector>

class QImage;
class QSize;

namespace sources {

/* Fills the callbacks of a built-in type this module implements; other
 * records are left as they are. */
void builtin_source_behaviour(kiv_source_info &info);

void color_source_info(kiv_source_info &info);
void image_source_info(kiv_source_info &info);
void text_source_info(kiv_source_info &info);
void capture_pattern_info(kiv_source_info &info);
void camera_source_info(kiv_source_info &info); /* camera-source.cpp */
void audio_device_info(kiv_source_info &info);
void media_source_info(kiv_source_info &info);
void browser_source_info(kiv_source_info &info);
void transition_info(kiv_source_info &info); /* transition.cpp */
void video_filter_info(kiv_source_info &info); /* every filter type */
/* The property list of a configurable built-in type (source-properties.cpp). */
void builtin_properties_info(kiv_source_info &info);

/* A filter's picture made from its input (premultiplied ARGB32) and its
 * output size for an input size; filters of other types pass both on. */
QImage filter_picture(kiv_source_t *filter, const QImage &input);
void filter_size(kiv_source_t *filter, uint32_t &width, uint32_t &height);

/* The largest picture a source or filter hands the renderer: the software
 * renderer draws and filters a 4K picture at the frame rate, larger ones
 * would stall every frame (and the shut-down waiting for it). */
constexpr int max_picture_side = 4096;
constexpr long long max_picture_area = 3840LL * 2160;
/* The size (negative sides read as 0) shrunk, aspect kept, until each side
 * is at most max_picture_side and the area at most max_picture_area. */
QSize fit_picture_size(long long width, long long height);

/* Base size of the canvas, 1920x1080 before the first video reset. */
void base_size(uint32_t &width, uint32_t &height);

/* True when text can be drawn on this thread (a GUI application exists). */
bool can_draw_text();

/* Built-in types also hand out their picture directly (premultiplied
 * ARGB32, the source's size), sparing the renderer the canvas copy. */
typedef void (*video_render_fn)(void *data, struct kiv_frame_canvas *canvas);
typedef QImage (*picture_fn)(void *data);
void set_picture_fn(video_render_fn render, picture_fn picture);
/* NULL when the type has no direct picture. */
picture_fn find_picture_fn(video_render_fn render);

/* Copies a premultiplied or plain picture into an RGBA canvas. */
void copy_to_canvas(const QImage &picture, kiv_frame_canvas *canvas);

} // namespace sources
