#pragma once

// ENGINE SEAM: the engine's display interface (kiv_display_*) is not in the
// engine yet. Every display call of the application goes through these few
// functions so that only this file changes when the engine provides them.
// Until then no display is created and drawing is a no-op.

#include <qwindowdefs.h>
#include <kiv.h>

namespace displayseam {

typedef void (*DrawCallback)(void *data, uint32_t cx, uint32_t cy);

kiv_display_t *Create(WId window, uint32_t cx, uint32_t cy, uint32_t backgroundColor);
void Destroy(kiv_display_t *display);
void Resize(kiv_display_t *display, uint32_t cx, uint32_t cy);
void SetBackgroundColor(kiv_display_t *display, uint32_t color);
void SetEnabled(kiv_display_t *display, bool enabled);
void AddDrawCallback(kiv_display_t *display, DrawCallback callback, void *data);
void RemoveDrawCallback(kiv_display_t *display, DrawCallback callback, void *data);

} // namespace displayseam
