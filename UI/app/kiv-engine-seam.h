#pragma once

// ENGINE SEAM. The application reaches these engine calls only through this
// file. Displays, graphics, source saving, source hotkeys and audio monitoring
// are the engine's own calls; the engine does not offer the others yet
// (filters and groups, source property lists), so only kiv-engine-seam.cpp
// changes when it does.


#include <string>
#include <vector>

#include <kiv.h>

typedef struct gs_vertex_buffer gs_vertbuffer_t;
class KIVQTDisplay;

namespace engineseam {

typedef void (*DrawCallback)(void *data, uint32_t cx, uint32_t cy);
typedef bool (*SourceFilter)(void *param, kiv_source_t *source);
typedef void (*LoadedCallback)(void *param, kiv_source_t *source);
typedef kiv_hotkey_func HotkeyCallback;

// Displays: kiv_display_create/_destroy/_resize/_set_background_color/
// _set_enabled/_enabled/_size/_add_draw_callback/_remove_draw_callback. The display
// presents its pictures to the widget.
kiv_display_t *CreateDisplay(KIVQTDisplay *widget, uint32_t cx, uint32_t cy,
                             uint32_t backgroundColor);
void DestroyDisplay(kiv_display_t *display);
void ResizeDisplay(kiv_display_t *display, uint32_t cx, uint32_t cy);
void SetBackgroundColor(kiv_display_t *display, uint32_t color);
void SetDisplayEnabled(kiv_display_t *display, bool enabled);
bool DisplayEnabled(kiv_display_t *display);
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
// Flat drawing in a colour packed as alpha in bits 24-31, then red, green,
// blue: gs_matrix_push/_pop/_translate3f/_scale3f, and the solid effect's
// "Solid" technique with gs_draw_sprite (a rectangle whose top-left corner is
// at x, y) and gs_draw of a line strip.
void MatrixPush();
void MatrixPop();
void MatrixTranslate(float x, float y);
void MatrixScale(float x, float y);
void DrawSolidRect(uint32_t argb, float x, float y, float cx, float cy);
void DrawSolidLineStrip(gs_vertbuffer_t *strip, uint32_t argb);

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

// Audio monitoring, filters and groups: kiv_set_audio_monitoring_device,
// kiv_source_get_monitoring_type, kiv_source_enum_filters,
// kiv_sceneitem_is_group, kiv_sceneitem_group_enum_items.
typedef void (*FilterCallback)(kiv_source_t *parent, kiv_source_t *filter, void *param);
typedef bool (*ItemCallback)(kiv_scene_t *scene, kiv_sceneitem_t *item, void *param);
bool SetAudioMonitoringDevice(const char *name, const char *id);
int SourceMonitoringType(kiv_source_t *source);
void EnumFilters(kiv_source_t *source, FilterCallback callback, void *param);
bool ItemIsGroup(kiv_sceneitem_t *item);
void GroupEnumItems(kiv_sceneitem_t *group, ItemCallback callback, void *param);

// Filters by name: kiv_source_get_filter_by_name (+ref, or none),
// kiv_source_filter_add.
kiv_source_t *GetFilterByName(kiv_source_t *source, const char *name);
void AddFilter(kiv_source_t *source, kiv_source_t *filter);

// Property lists: kiv_get_source_properties + the "device_id" list's item count.
bool SourceTypeHasDevices(const char *sourceId);

// Property lists: kiv_source_properties and the items of one list property
// (kiv_property_list_item_count, _name, _int); none for a missing property.
struct ListItem {
    std::string name;
    long long value = 0;
};
std::vector<ListItem> SourceListItems(kiv_source_t *source, const char *property);

// Property lists of a source type: the items (label, string value) of one
// list property of kiv_get_source_properties; none without the list.
struct StringListItem {
    std::string name;
    std::string value;
};
std::vector<StringListItem> TypeStringListItems(const char *sourceId, const char *property);

} // namespace engineseam
