#pragma once

// ENGINE SEAM. The engine does not offer these calls yet: displays and draw
// callbacks, the graphics primitives of the preview, saving and loading of
// sources, source hotkeys and source property lists. The application reaches
// them only through this file, so that only kiv-engine-seam.cpp changes when
// the engine provides them. Until then no display is created, nothing is
// drawn, and saving writes no source objects (loading loads none).

#include <qwindowdefs.h>

#include <kiv.h>

typedef struct gs_vertex_buffer gs_vertbuffer_t;

namespace engineseam {

typedef void (*DrawCallback)(void *data, uint32_t cx, uint32_t cy);
typedef bool (*SourceFilter)(void *param, kiv_source_t *source);
typedef void (*LoadedCallback)(void *param, kiv_source_t *source);
typedef void (*HotkeyCallback)(void *data, size_t id, void *hotkey, bool pressed);

// Displays: kiv_display_create/_destroy/_resize/_set_background_color/
// _set_enabled/_size/_add_draw_callback/_remove_draw_callback.
kiv_display_t *CreateDisplay(WId window, uint32_t cx, uint32_t cy, uint32_t backgroundColor);
void DestroyDisplay(kiv_display_t *display);
void ResizeDisplay(kiv_display_t *display, uint32_t cx, uint32_t cy);
void SetBackgroundColor(kiv_display_t *display, uint32_t color);
void SetDisplayEnabled(kiv_display_t *display, bool enabled);
void DisplaySize(kiv_display_t *display, uint32_t *cx, uint32_t *cy);
void AddDrawCallback(kiv_display_t *display, DrawCallback callback, void *data);
void RemoveDrawCallback(kiv_display_t *display, DrawCallback callback, void *data);

// Graphics (graphics thread or inside kiv_enter_graphics): gs_render_start,
// gs_vertex2f, gs_render_save, gs_vertexbuffer_destroy, gs_load_vertexbuffer,
// gs_projection_push/pop, gs_viewport_push/pop, gs_ortho, gs_set_viewport,
// gs_reset_viewport, kiv_render_main_texture_src_color_only,
// kiv_source_video_render, and the solid effect drawing a box.
gs_vertbuffer_t *SaveLineStrip(const float *xy, size_t count);
void DestroyVertexBuffer(gs_vertbuffer_t *buffer);
void UnloadVertexBuffer();
void PushProjectionAndViewport();
void PopProjectionAndViewport();
void Ortho(float left, float right, float top, float bottom, float znear, float zfar);
void SetViewport(int x, int y, int cx, int cy);
void ResetViewport();
void RenderMainTexture();
void RenderSource(kiv_source_t *source);
void DrawSolidBox(gs_vertbuffer_t *box, float width, float height);

// Saving and loading sources: kiv_save_source, kiv_load_source,
// kiv_save_sources_filtered, kiv_load_sources.
kiv_data_t *SaveSource(kiv_source_t *source);
kiv_source_t *LoadSource(kiv_data_t *data);
kiv_data_array_t *SaveSourcesFiltered(SourceFilter filter, void *param);
void LoadSources(kiv_data_array_t *array, LoadedCallback callback, void *param);

// Hotkeys: kiv_hotkey_register_source, kiv_hotkey_unregister.
size_t RegisterSourceHotkey(kiv_source_t *source, const char *name, const char *description,
                            HotkeyCallback callback, void *data);
void UnregisterHotkey(size_t id);

// Property lists: kiv_get_source_properties + the "device_id" list's item count.
bool SourceTypeHasDevices(const char *sourceId);

} // namespace engineseam
