// ENGINE SEAM (see the header): each body names the engine call that replaces it.
#include "kiv-engine-seam.h"

namespace engineseam {

kiv_display_t *CreateDisplay(WId, uint32_t, uint32_t, uint32_t)
{
    return nullptr; // kiv_display_create
}
void DestroyDisplay(kiv_display_t *) {}                              // kiv_display_destroy
void ResizeDisplay(kiv_display_t *, uint32_t, uint32_t) {}           // kiv_display_resize
void SetBackgroundColor(kiv_display_t *, uint32_t) {}                // kiv_display_set_background_color
void SetDisplayEnabled(kiv_display_t *, bool) {}                     // kiv_display_set_enabled
void DisplaySize(kiv_display_t *, uint32_t *cx, uint32_t *cy)        // kiv_display_size
{
    *cx = 0;
    *cy = 0;
}
void AddDrawCallback(kiv_display_t *, DrawCallback, void *) {}       // kiv_display_add_draw_callback
void RemoveDrawCallback(kiv_display_t *, DrawCallback, void *) {}    // kiv_display_remove_draw_callback

gs_vertbuffer_t *SaveLineStrip(const float *, size_t)
{
    return nullptr; // gs_render_start(true); gs_vertex2f(...) per point; gs_render_save()
}
void DestroyVertexBuffer(gs_vertbuffer_t *) {}                       // gs_vertexbuffer_destroy
void UnloadVertexBuffer() {}                                         // gs_load_vertexbuffer(NULL)
void PushProjectionAndViewport() {}                                  // gs_viewport_push; gs_projection_push
void PopProjectionAndViewport() {}                                   // gs_projection_pop; gs_viewport_pop
void Ortho(float, float, float, float, float, float) {}              // gs_ortho
void SetViewport(int, int, int, int) {}                              // gs_set_viewport
void ResetViewport() {}                                              // gs_reset_viewport
void RenderMainTexture() {}                                          // kiv_render_main_texture_src_color_only
void RenderSource(kiv_source_t *) {}                                 // kiv_source_video_render
void DrawSolidBox(gs_vertbuffer_t *, float, float) {}                // base effect 3 "Solid", black box

kiv_data_t *SaveSource(kiv_source_t *)
{
    return nullptr; // kiv_save_source
}
kiv_source_t *LoadSource(kiv_data_t *)
{
    return nullptr; // kiv_load_source
}
kiv_data_array_t *SaveSourcesFiltered(SourceFilter, void *)
{
    return nullptr; // kiv_save_sources_filtered
}
void LoadSources(kiv_data_array_t *, LoadedCallback, void *) {}      // kiv_load_sources

size_t RegisterSourceHotkey(kiv_source_t *, const char *, const char *, HotkeyCallback, void *)
{
    return size_t(-1); // kiv_hotkey_register_source
}
void UnregisterHotkey(size_t) {}                                     // kiv_hotkey_unregister

bool SourceTypeHasDevices(const char *)
{
    return false; // kiv_get_source_properties(id) and kiv_property_list_item_count("device_id")
}

} // namespace engineseam
