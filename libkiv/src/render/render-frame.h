/* The renderer's part of each frame of the graphics thread: the program
 * picture (output channel 0 at base size) and the displays. */
#pragma once

#include <cstdint>

class QImage;
class QRect;

namespace render {

/* Engine start-up: hooks the renderer into the graphics thread. */
void startup();
/* Engine shut-down, after the graphics thread stopped: ends the transition
 * worker, forgets the module paths and kept source fields, unhooks the renderer and drops its
 * pictures. */
void shutdown();
/* Hooks the renderer into the graphics thread (idempotent). */
void ensure_frame_hook();

/* The last program picture (base size, premultiplied ARGB32 or RGB32, opaque), or
 * a null image before the first frame. Graphics mutex held. Its pixels may
 * not be there yet: PictureOrigins::fill before reading them (draw_picture
 * does). */
const QImage &program_picture();

/* The time (steady clock, ns) of the frame being rendered, on the graphics
 * thread during that frame; 0 elsewhere. */
uint64_t frame_time_ns();

/* display.cpp; graphics mutex held. */
bool displays_exist();
void draw_displays();
/* An opaque picture replaced every pixel of rect in the target. */
void display_covered(const QImage *target, const QRect &rect);

} // namespace render

namespace engine {
/* transition.cpp: stops the worker that ends transitions. */
void transitions_shutdown();
/* module.cpp: forgets the module paths. */
void clear_module_paths();
/* save-load.cpp: forgets the fields of loaded objects kept for saving. */
void clear_kept_source_fields();
} // namespace engine
