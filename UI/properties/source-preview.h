#pragma once

#include <kiv.h>

// The previews of the dialogs that edit one source: the source fitted into
// the display with its aspect kept, centred. Graphics thread; nothing is drawn
// for no source.
void DrawSourcePreview(kiv_source_t *source, uint32_t cx, uint32_t cy);
