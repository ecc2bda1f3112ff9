/* Property lists of the built-in source, filter and transition types. The
 * lists describe the settings the types read; the device lists name the
 * simulated devices of this engine. The screen and window captures and the
 * audio devices describe their own lists (display-capture.cpp,
 * window-capture.cpp, audio-device.cpp). */
#include "builtin-sources.h"

#include "kiv-properties.h"


#include <cstring>
#include <string>

namespace {

// Builds the settings forms of the types in the table below and gives each type's info the
// function that makes its form. builtin_properties_info matches the type's id against
// kTypeProperties and stores the builder, so a new form is made whenever that pointer is called.
// Each builder creates a list, fills it and returns it without keeping a pointer to it. None reads
// its void argument, so a form doesn't depend on a particular source. The media and text forms
// also attach a callback that swaps fields when a checkbox changes. The names given to the fields
// are settings keys, so renaming one cuts it off from the code that reads that key.
kiv_properties_t *dshow_camera_properties(void *)
{
    kiv_properties_t *props = kiv_properties_create();
    kiv_property_t *device = kiv_properties_add_list(props, "video_device_id", "Device",
                                                     KIV_COMBO_TYPE_LIST, KIV_COMBO_FORMAT_STRING);
    kiv_property_list_add_string(device, "Simulated Camera", "simulated_camera");
    kiv_property_t *resolution = kiv_properties_add_list(
        props, "resolution", "Resolution", KIV_COMBO_TYPE_EDITABLE, KIV_COMBO_FORMAT_STRING);
    // Each size is both the label and the stored value. The list is editable, so these are
    // suggestions and the setting can hold other text.
    for (const char *size : {"1920x1080", "1280x720", "640x480"})
        kiv_property_list_add_string(resolution, size, size);
    kiv_properties_add_frame_rate(props, "frame_rate", "FPS");
    return props;
}

// Shows the fields that fit the kind of input: a local file has "local_file" and "looping",
// anything else has "input". The fields are looked up by name, so these strings must stay equal to
// those in media_properties. "restart_on_activate" isn't touched and stays as it is in both cases.
bool media_local_file_changed(kiv_properties_t *props, kiv_property_t *, kiv_data_t *settings)
{
    const bool local = kiv_data_get_bool(settings, "is_local_file");
    kiv_property_set_visible(kiv_properties_get(props, "local_file"), local);
    kiv_property_set_visible(kiv_properties_get(props, "looping"), local);
    kiv_property_set_visible(kiv_properties_get(props, "input"), !local);
    return true;
}

kiv_properties_t *media_properties(void *)
{
    kiv_properties_t *props = kiv_properties_create();
    kiv_property_t *local = kiv_properties_add_bool(props, "is_local_file", "Local File");
    // The callback looks its fields up only when it runs, so it can be attached before they are
    // added.
    kiv_property_set_modified_callback(local, media_local_file_changed);
    kiv_properties_add_path(props, "local_file", "Local File", KIV_PATH_FILE,
                            "Media Files (*.mp4 *.ts *.mov *.flv *.mkv *.avi *.mp3 *.ogg *.aac "
                            "*.wav *.gif *.webm);;All Files (*.*)",
                            nullptr);
    kiv_properties_add_bool(props, "looping", "Loop");
    kiv_properties_add_text(props, "input", "Input", KIV_TEXT_DEFAULT);
    kiv_properties_add_bool(props, "restart_on_activate", "Restart playback when source becomes active");
    return props;
}

kiv_properties_t *image_properties(void *)
{
    kiv_properties_t *props = kiv_properties_create();
    kiv_properties_add_path(props, "file", "Image File", KIV_PATH_FILE,
                            "Image Files (*.bmp *.tga *.png *.jpeg *.jpg *.gif);;All Files (*.*)",
                            nullptr);
    kiv_properties_add_bool(props, "unload", "Unload image when not showing");
    return props;
}

kiv_properties_t *color_properties(void *)
{
    kiv_properties_t *props = kiv_properties_create();
    kiv_properties_add_color(props, "color", "Color");
    // Both sides may be 0 here, while the browser form starts at 1. The range belongs to the form,
    // so settings written by other means can lie outside it.
    kiv_properties_add_int(props, "width", "Width", 0, 16384, 1);
    kiv_properties_add_int(props, "height", "Height", 0, 16384, 1);
    return props;
}

// Keeps exactly one of the two text fields visible: "text_file" when the checkbox is set, "text"
// when it isn't. Both names must match those added in text_properties.
bool text_from_file_changed(kiv_properties_t *props, kiv_property_t *, kiv_data_t *settings)
{
    const bool from_file = kiv_data_get_bool(settings, "from_file");
    kiv_property_set_visible(kiv_properties_get(props, "text"), !from_file);
    kiv_property_set_visible(kiv_properties_get(props, "text_file"), from_file);
    return true;
}

// Serves both text type ids in the table, so a change here alters the form of both.
kiv_properties_t *text_properties(void *)
{
    kiv_properties_t *props = kiv_properties_create();
    kiv_properties_add_font(props, "font", "Font");
    kiv_property_t *from_file = kiv_properties_add_bool(props, "from_file", "Read from file");
    kiv_property_set_modified_callback(from_file, text_from_file_changed);
    kiv_properties_add_text(props, "text", "Text", KIV_TEXT_MULTILINE);
    kiv_properties_add_path(props, "text_file", "Text File (UTF-8 or UTF-16)", KIV_PATH_FILE,
                            "Text Files (*.txt);;All Files (*.*)", nullptr);
    kiv_properties_add_color(props, "color1", "Color 1");
    kiv_properties_add_color(props, "color2", "Color 2");
    kiv_properties_add_bool(props, "outline", "Outline");
    kiv_properties_add_bool(props, "drop_shadow", "Drop Shadow");
    kiv_properties_add_int(props, "custom_width", "Custom text width", 0, 4096, 1);
    kiv_properties_add_bool(props, "word_wrap", "Word Wrap");
    return props;
}

kiv_properties_t *browser_properties(void *)
{
    kiv_properties_t *props = kiv_properties_create();
    kiv_properties_add_text(props, "url", "URL", KIV_TEXT_DEFAULT);
    kiv_properties_add_int(props, "width", "Width", 1, 4096, 1);
    kiv_properties_add_int(props, "height", "Height", 1, 4096, 1);
    kiv_properties_add_text(props, "css", "Custom CSS", KIV_TEXT_MULTILINE);
    return props;
}

kiv_properties_t *crop_properties(void *)
{
    kiv_properties_t *props = kiv_properties_create();
    kiv_properties_add_bool(props, "relative", "Relative");
    // The edge's name doubles as settings key and label. Negative values are allowed because they
    // pad instead of cutting. The filter itself accepts margins up to 16384 either way, so this
    // range is the narrower one.
    for (const char *edge : {"left", "top", "right", "bottom"})
        kiv_properties_add_int(props, edge, edge, -8192, 8192, 1);
    // A value of 0 leaves the width to the margins, even with "relative" off. The height below
    // works the same way.
    kiv_properties_add_int(props, "cx", "Width", 0, 8192, 1);
    kiv_properties_add_int(props, "cy", "Height", 0, 8192, 1);
    return props;
}

kiv_properties_t *scroll_properties(void *)
{
    kiv_properties_t *props = kiv_properties_create();
    // The speeds are signed, so either direction can be chosen. At 500 a looping picture 1920 wide
    // comes round in 3.84 seconds.
    kiv_properties_add_float_slider(props, "speed_x", "Horizontal Speed", -500.0, 500.0, 1.0);
    kiv_properties_add_float_slider(props, "speed_y", "Vertical Speed", -500.0, 500.0, 1.0);
    kiv_properties_add_bool(props, "loop", "Loop");
    return props;
}

kiv_properties_t *color_key_properties(void *)
{
    kiv_properties_t *props = kiv_properties_create();
    // Whole percent: the filter multiplies alpha by this number and divides by 100, so the range
    // has to stay 0 to 100.
    kiv_property_t *opacity = kiv_properties_add_int_slider(props, "opacity", "Opacity", 0, 100, 1);
    kiv_property_int_set_suffix(opacity, "%");
    // Brightness and gamma are both neutral at 0, the middle of their sliders.
    kiv_properties_add_float_slider(props, "brightness", "Brightness", -1.0, 1.0, 0.01);
    kiv_properties_add_float_slider(props, "gamma", "Gamma", -1.0, 1.0, 0.01);
    return props;
}

kiv_properties_t *chroma_key_properties(void *)
{
    kiv_properties_t *props = kiv_properties_create();
    kiv_property_t *type = kiv_properties_add_list(props, "key_color_type", "Key Color Type",
                                                   KIV_COMBO_TYPE_LIST, KIV_COMBO_FORMAT_STRING);
    // The words are stored as they are and passed on to chroma_key_from, so they must stay the
    // ones it knows.
    for (const char *color : {"green", "blue", "magenta", "custom"})
        kiv_property_list_add_string(type, color, color);
    kiv_properties_add_color(props, "key_color", "Key Color");
    // The lower end is 1, not 0, for all three amounts, which agrees with the clamping described
    // for chroma_key_from.
    kiv_properties_add_int_slider(props, "similarity", "Similarity (1-1000)", 1, 1000, 1);
    kiv_properties_add_int_slider(props, "smoothness", "Smoothness (1-1000)", 1, 1000, 1);
    kiv_properties_add_int_slider(props, "spill", "Key Color Spill Reduction (1-1000)", 1, 1000, 1);
    return props;
}

kiv_properties_t *sharpness_properties(void *)
{
    kiv_properties_t *props = kiv_properties_create();
    // At 0 the filter hands its input on without running the mask.
    kiv_properties_add_float_slider(props, "sharpness", "Sharpness", 0.0, 1.0, 0.01);
    return props;
}

kiv_properties_t *scale_properties(void *)
{
    kiv_properties_t *props = kiv_properties_create();
    kiv_property_t *resolution = kiv_properties_add_list(
        props, "resolution", "Resolution", KIV_COMBO_TYPE_EDITABLE, KIV_COMBO_FORMAT_STRING);
    // "none" has no width and height to parse, so the scale filter ends up with 0x0 and keeps the
    // input's size. The sizes below must keep the "<width>x<height>" form for the same parser.
    kiv_property_list_add_string(resolution, "None", "none");
    for (const char *size : {"1920x1080", "1280x720", "854x480", "640x360"})
        kiv_property_list_add_string(resolution, size, size);
    return props;
}

kiv_properties_t *noise_suppress_properties(void *)
{
    kiv_properties_t *props = kiv_properties_create();
    // The range ends at 0, so the level is stored as a negative number or zero.
    kiv_property_t *level =
        kiv_properties_add_int_slider(props, "suppress_level", "Suppression Level", -60, 0, 1);
    kiv_property_int_set_suffix(level, " dB");
    return props;
}

kiv_properties_t *stinger_properties(void *)
{
    kiv_properties_t *props = kiv_properties_create();
    kiv_properties_add_path(props, "path", "Video File", KIV_PATH_FILE,
                            "Video Files (*.mp4 *.ts *.mov *.wmv *.flv *.mkv *.avi *.gif *.webm);;"
                            "All Files (*.*)",
                            nullptr);
    // Stored in milliseconds, so the upper end is two minutes.
    kiv_property_t *point =
        kiv_properties_add_int(props, "transition_point", "Transition Point", 0, 120000, 1);
    kiv_property_int_set_suffix(point, " ms");
    return props;
}

// Pairs a type id with its builder. Both are plain pointers to static data or code, so there is
// nothing to free.
struct TypeProperties {
    const char *id;
    kiv_properties_t *(*get)(void *);
};

// The ids are compared exactly, including case. Each should appear once: the search doesn't stop
// at a match, so a later duplicate would win.
const TypeProperties kTypeProperties[] = {
    {"dshow_input", dshow_camera_properties},
    {"ffmpeg_source", media_properties},
    {"image_source", image_properties},
    {"color_source", color_properties},
    {"text_ft2_source", text_properties},
    {"text_ft2_source_v2", text_properties},
    {"browser_source", browser_properties},
    {"crop_filter", crop_properties},
    {"scroll_filter", scroll_properties},
    {"color_key_filter", color_key_properties},
    {"chroma_key_filter", chroma_key_properties},
    {"sharpness_filter", sharpness_properties},
    {"scale_filter", scale_properties},
    {"noise_suppress_filter", noise_suppress_properties},
    {"kiv_stinger_transition", stinger_properties},
};

} // namespace

namespace sources {

// Needs info.id to be set beforehand; a null id matches nothing. Without a match get_properties
// keeps the value it had, so a type that describes its own list isn't disturbed.
void builtin_properties_info(kiv_source_info &info)
{
    for (const TypeProperties &type : kTypeProperties)
        if (info.id && std::strcmp(info.id, type.id) == 0)
            info.get_properties = type.get;
}

} // namespace sources
