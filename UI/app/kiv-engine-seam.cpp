// ENGINE SEAM (see the header): the bodies that are still empty name the
// engine call that replaces them.
#include "kiv-engine-seam.h"

#include "KIVQTDisplay.h"

namespace engineseam {

kiv_display_t *CreateDisplay(KIVQTDisplay *widget, uint32_t cx, uint32_t cy,
                             uint32_t backgroundColor)
{
    // Value initialisation zeroes the fields not set below. The display gets a BGRA colour buffer
    // and no depth or stencil buffer.
    gs_init_data data{};
    QTToGSWindow(widget, data.window);
    data.cx = cx;
    data.cy = cy;
    data.format = GS_BGRA;
    data.zsformat = GS_ZS_NONE;
    return kiv_display_create(&data, backgroundColor);
}
void DestroyDisplay(kiv_display_t *display)
{
    kiv_display_destroy(display);
}
void ResizeDisplay(kiv_display_t *display, uint32_t cx, uint32_t cy)
{
    kiv_display_resize(display, cx, cy);
}
void SetBackgroundColor(kiv_display_t *display, uint32_t color)
{
    kiv_display_set_background_color(display, color);
}
void SetDisplayEnabled(kiv_display_t *display, bool enabled)
{
    kiv_display_set_enabled(display, enabled);
}
bool DisplayEnabled(kiv_display_t *display)
{
    // A null display counts as disabled and the engine is not asked.
    return display && kiv_display_enabled(display);
}
void DisplaySize(kiv_display_t *display, uint32_t *cx, uint32_t *cy)
{
    kiv_display_size(display, cx, cy);
}
void AddDrawCallback(kiv_display_t *display, DrawCallback callback, void *data)
{
    kiv_display_add_draw_callback(display, callback, data);
}
void RemoveDrawCallback(kiv_display_t *display, DrawCallback callback, void *data)
{
    kiv_display_remove_draw_callback(display, callback, data);
}

// xy holds count pairs, x before y, so a count of 3 reads xy[0] to xy[5]. The vertices are
// recorded into a new buffer instead of being drawn; the caller owns it and frees it with
// DestroyVertexBuffer.
gs_vertbuffer_t *SaveLineStrip(const float *xy, size_t count)
{
    gs_render_start(true);
    for (size_t i = 0; i < count; i++)
        gs_vertex2f(xy[i * 2], xy[i * 2 + 1]);
    return gs_render_save();
}
void DestroyVertexBuffer(gs_vertbuffer_t *buffer)
{
    if (buffer)
        gs_vertexbuffer_destroy(buffer);
}
// Loading null unbinds the current buffer, so that the device no longer refers to one about to be
// destroyed.
void UnloadVertexBuffer()
{
    gs_load_vertexbuffer(nullptr);
}
// Saves both states for a matching PopProjectionAndViewport, which restores them in reverse order.
// Ortho and SetViewport calls made between the two do not leak into later drawing; an unpaired
// call unbalances the engine's stacks.
void PushProjectionAndViewport()
{
    gs_viewport_push();
    gs_projection_push();
}
void PopProjectionAndViewport()
{
    gs_projection_pop();
    gs_viewport_pop();
}
void Ortho(float left, float right, float top, float bottom, float znear, float zfar)
{
    gs_ortho(left, right, top, bottom, znear, zfar);
}
void SetViewport(int x, int y, int cx, int cy)
{
    gs_set_viewport(x, y, cx, cy);
}
void ResetViewport()
{
    gs_reset_viewport();
}
void RenderMainTexture()
{
    kiv_render_main_texture_src_color_only();
}
void RenderSource(kiv_source_t *source)
{
    kiv_source_video_render(source);
}
// Fills a box with opaque black. The box must hold a triangle strip in unit coordinates: the scale
// below moves a corner at (1, 1) to (width, height).
void DrawSolidBox(gs_vertbuffer_t *box, float width, float height)
{
    gs_effect_t *solid = kiv_get_base_effect(KIV_EFFECT_SOLID);
    gs_eparam_t *color = gs_effect_get_param_by_name(solid, "color");
    gs_technique_t *tech = gs_effect_get_technique(solid, "Solid");
    struct vec4 black;
    vec4_set(&black, 0.0f, 0.0f, 0.0f, 1.0f);
    gs_effect_set_vec4(color, &black);

    gs_technique_begin(tech);
    gs_technique_begin_pass(tech, 0);
    gs_matrix_push();
    // Drops the caller's transform, so the box is placed by the projection alone; the push and pop
    // around it bring that transform back.
    gs_matrix_identity();
    gs_matrix_scale3f(width, height, 1.0f);
    gs_load_vertexbuffer(box);
    gs_draw(GS_TRISTRIP, 0, 0);
    gs_matrix_pop();
    gs_technique_end_pass(tech);
    gs_technique_end(tech);
    // Unbinds the box, which stays the caller's to destroy.
    gs_load_vertexbuffer(nullptr);
}

namespace {

// Runs draw inside the solid effect's technique with the colour set.
template <typename Draw> void WithSolidColor(uint32_t argb, Draw draw)
{
    // The colour must be set before the pass begins, because the pass uploads the effect's
    // parameters. draw then runs inside this one pass and must not begin a technique of its own.
    gs_effect_t *solid = kiv_get_base_effect(KIV_EFFECT_SOLID);
    gs_eparam_t *color = gs_effect_get_param_by_name(solid, "color");
    gs_technique_t *tech = gs_effect_get_technique(solid, "Solid");
    struct vec4 value;
    // Unpacks the bytes into red, green, blue, alpha order and scales 0-255 to 0-1. For 0x80FF0000
    // that gives red 1, green 0, blue 0 and alpha 128/255, about 0.5.
    vec4_set(&value, float((argb >> 16) & 0xff) / 255.0f, float((argb >> 8) & 0xff) / 255.0f,
             float(argb & 0xff) / 255.0f, float((argb >> 24) & 0xff) / 255.0f);
    gs_effect_set_vec4(color, &value);

    gs_technique_begin(tech);
    gs_technique_begin_pass(tech, 0);
    draw();
    gs_technique_end_pass(tech);
    gs_technique_end(tech);
}

} // namespace

void MatrixPush()
{
    gs_matrix_push();
}
void MatrixPop()
{
    gs_matrix_pop();
}
void MatrixTranslate(float x, float y)
{
    gs_matrix_translate3f(x, y, 0.0f);
}
void MatrixScale(float x, float y)
{
    gs_matrix_scale3f(x, y, 1.0f);
}
// Unlike DrawSolidBox this keeps the current matrix, so earlier MatrixTranslate and MatrixScale
// calls move and scale the rectangle.
void DrawSolidRect(uint32_t argb, float x, float y, float cx, float cy)
{
    WithSolidColor(argb, [&]() {
        gs_matrix_push();
        gs_matrix_translate3f(x, y, 0.0f);
        // Without a texture the sprite takes its size from the arguments. They are whole numbers,
        // so a width of 10.7 is drawn as 10, while x and y keep their fractions. cx and cy must
        // not be negative.
        gs_draw_sprite(nullptr, 0, uint32_t(cx), uint32_t(cy));
        gs_matrix_pop();
    });
}
void DrawSolidLineStrip(gs_vertbuffer_t *strip, uint32_t argb)
{
    // A strip that was not built draws nothing.
    if (!strip)
        return;
    WithSolidColor(argb, [&]() {
        gs_load_vertexbuffer(strip);
        gs_draw(GS_LINESTRIP, 0, 0);
        // Leaves no buffer bound, so the caller may destroy the strip after this call.
        gs_load_vertexbuffer(nullptr);
    });
}

kiv_data_t *SaveSource(kiv_source_t *source)
{
    return kiv_save_source(source);
}
kiv_source_t *LoadSource(kiv_data_t *data)
{
    return kiv_load_source(data);
}
kiv_data_array_t *SaveSourcesFiltered(SourceFilter filter, void *param)
{
    return kiv_save_sources_filtered(filter, param);
}
void LoadSources(kiv_data_array_t *array, LoadedCallback callback, void *param)
{
    kiv_load_sources(array, callback, param);
}

// The returned id is the handle UnregisterHotkey takes. data is handed to the callback as it is,
// so it must stay valid until the hotkey is unregistered.
size_t RegisterSourceHotkey(kiv_source_t *source, const char *name, const char *description,
                            HotkeyCallback callback, void *data)
{
    return kiv_hotkey_register_source(source, name, description, callback, data);
}
void UnregisterHotkey(size_t id)
{
    kiv_hotkey_unregister(kiv_hotkey_id(id));
}

bool SetAudioMonitoringDevice(const char *name, const char *id)
{
    return kiv_set_audio_monitoring_device(name, id);
}
// Gives the engine's enumeration value as a plain int; callers compare it with the engine's own
// constants.
int SourceMonitoringType(kiv_source_t *source)
{
    return int(kiv_source_get_monitoring_type(source));
}
void EnumFilters(kiv_source_t *source, FilterCallback callback, void *param)
{
    kiv_source_enum_filters(source, callback, param);
}
kiv_source_t *GetFilterByName(kiv_source_t *source, const char *name)
{
    return kiv_source_get_filter_by_name(source, name);
}
void AddFilter(kiv_source_t *source, kiv_source_t *filter)
{
    kiv_source_filter_add(source, filter);
}

bool ItemIsGroup(kiv_sceneitem_t *item)
{
    return kiv_sceneitem_is_group(item);
}
void GroupEnumItems(kiv_sceneitem_t *group, ItemCallback callback, void *param)
{
    kiv_sceneitem_group_enum_items(group, callback, param);
}

bool SourceTypeHasDevices(const char *sourceId)
{
    // Builds the type's properties without a source instance, just to count the devices on offer.
    kiv_properties_t *props = kiv_get_source_properties(sourceId);
    const bool hasDevices =
        kiv_property_list_item_count(kiv_properties_get(props, "device_id")) > 0;
    // The list belongs to props, so the count is taken before this.
    kiv_properties_destroy(props);
    return hasDevices;
}

std::vector<StringListItem> TypeStringListItems(const char *sourceId, const char *property)
{
    std::vector<StringListItem> items;
    kiv_properties_t *props = kiv_get_source_properties(sourceId);
    // A type without properties gives an empty result, the same as a missing list.
    if (!props)
        return items;
    kiv_property_t *list = kiv_properties_get(props, property);
    const size_t count = list ? kiv_property_list_item_count(list) : 0;
    for (size_t i = 0; i < count; ++i) {
        const char *name = kiv_property_list_item_name(list, i);
        const char *value = kiv_property_list_item_string(list, i);
        // The texts are copied into std::string before the properties that hold them are
        // destroyed. A null label or value becomes an empty text, since a std::string must not be
        // built from null.
        items.push_back({name ? name : "", value ? value : ""});
    }
    kiv_properties_destroy(props);
    return items;
}

std::vector<ListItem> SourceListItems(kiv_source_t *source, const char *property)
{
    std::vector<ListItem> items;
    // Asks a live source, not its type, so the items are those this instance offers. A null source
    // gives an empty result.
    kiv_properties_t *props = source ? kiv_source_properties(source) : nullptr;
    kiv_property_t *list = props ? kiv_properties_get(props, property) : nullptr;
    // A property of another kind under the same name is treated like a missing one. The values are
    // read as integers, where TypeStringListItems reads strings.
    if (list && kiv_property_get_type(list) == KIV_PROPERTY_LIST) {
        const size_t count = kiv_property_list_item_count(list);
        for (size_t i = 0; i < count; ++i) {
            const char *name = kiv_property_list_item_name(list, i);
            items.push_back({name ? name : "", kiv_property_list_item_int(list, i)});
        }
    }
    kiv_properties_destroy(props);
    return items;
}

} // namespace engineseam
