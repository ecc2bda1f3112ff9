/* Behaviour of the built-in source types: the type registry calls
 * builtin_source_behaviour for each built-in record before registering it,
 * and the functions fill in the callbacks of the types they implement. */
#pragma once

#include "kiv-source.h"

class QImage;

namespace sources {

/* Fills the callbacks of a built-in type this module implements; other
 * records are left as they are. */
void builtin_source_behaviour(kiv_source_info &info);

void color_source_info(kiv_source_info &info);
void image_source_info(kiv_source_info &info);
void text_source_info(kiv_source_info &info);
void capture_pattern_info(kiv_source_info &info);
void audio_device_info(kiv_source_info &info);
void transition_info(kiv_source_info &info); /* transition.cpp */

/* Base size of the canvas, 1920x1080 before the first video reset. */
void base_size(uint32_t &width, uint32_t &height);

/* True when text can be drawn on this thread (a GUI application exists). */
bool can_draw_text();

/* Copies a premultiplied or plain picture into an RGBA canvas. */
void copy_to_canvas(const QImage &picture, kiv_frame_canvas *canvas);

} // namespace sources
