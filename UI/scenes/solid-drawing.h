#pragma once

// Flat-coloured drawing of the previews' outlines, boxes and guides. Call on
// the graphics thread or inside kiv_enter_graphics. Colours are packed as
// alpha in bits 24-31, then red, green, blue.

#include <cstddef>
#include <cstdint>

#include <kiv.h>

// A line strip through count points given as x, y pairs.
gs_vertbuffer_t *SaveLineStrip(const float *xy, size_t count);
// The unit box (a triangle strip) scaled to width x height, in black.
void DrawSolidBox(gs_vertbuffer_t *box, float width, float height);
// A rectangle whose top-left corner is at x, y.
void DrawSolidRect(uint32_t argb, float x, float y, float cx, float cy);
// Nothing without a strip.
void DrawSolidLineStrip(gs_vertbuffer_t *strip, uint32_t argb);
