#include "kiv-display-seam.h"

// ENGINE SEAM (see the header): replace each body by the engine call
// named in its comment once the engine has it.
namespace displayseam {

kiv_display_t *Create(WId, uint32_t, uint32_t, uint32_t)
{
    return nullptr; // kiv_display_create(&init, backgroundColor)
}

void Destroy(kiv_display_t *) {}                                // kiv_display_destroy
void Resize(kiv_display_t *, uint32_t, uint32_t) {}             // kiv_display_resize
void SetBackgroundColor(kiv_display_t *, uint32_t) {}           // kiv_display_set_background_color
void SetEnabled(kiv_display_t *, bool) {}                       // kiv_display_set_enabled
void AddDrawCallback(kiv_display_t *, DrawCallback, void *) {}  // kiv_display_add_draw_callback
void RemoveDrawCallback(kiv_display_t *, DrawCallback, void *) {} // kiv_display_remove_draw_callback

} // namespace displayseam
