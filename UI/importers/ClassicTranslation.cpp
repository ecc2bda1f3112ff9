/*
 * Builds a collection document from the parser's tree. TranslateClassicCollection walks the
 * globals and then the scenes and has each entry converted by TranslateClassicSource, which leaves
 * the class-specific settings to TranslateByClass. Each entry of a scene also becomes a scene
 * item. The growing source list and the names in use are shared through the whole walk: the list
 * lets a scene entry refer to a global source, and the names are consulted when a new source is
 * named. Both have to grow together, through Place.
 */
#include "ClassicTranslation.h"

#include <QByteArray>

#include "ClassicParser.h"
#include "ImporterText.h"

namespace {

// A number other than 1, 2 for example, counts as off.
bool TrueWhenOne(const Json &value)
{
    return value.int_value() == 1;
}

std::string SlashPath(const Json &value)
{
    return ClassicParser::UndoubleBackslashes(value.string_value());
}

Json::object TextSettings(const Json &data)
{
    const bool bold = TrueWhenOne(data["bold"]);
    const bool italic = TrueWhenOne(data["italic"]);
    const bool underline = TrueWhenOne(data["underline"]);
    const char *style = bold && italic ? "Bold Italic" : bold ? "Bold" : italic ? "Italic" : "Regular";
    const int align = data["align"].int_value();

    // Underline shows in the flags but not in the style name: bold with underline gives 1 | 4 = 5
    // and "Bold".
    Json::object font{{"flags", (bold ? 1 : 0) | (italic ? 2 : 0) | (underline ? 4 : 0)},
                      {"size", data["fontSize"].int_value()},
                      {"face", data["font"]},
                      {"style", style}};
    return Json::object{
        {"color", ConvertClassicColor(data["color"].int_value())},
        {"bk_color", ConvertClassicColor(data["backgroundColor"].int_value())},
        {"outline_color", ConvertClassicColor(data["outlineColor"].int_value())},
        {"text", data["text"]},
        {"bk_opacity", data["backgroundOpacity"].int_value()},
        {"vertical", TrueWhenOne(data["vertical"])},
        {"opacity", data["textOpacity"].int_value()},
        {"outline", TrueWhenOne(data["useOutline"])},
        {"outline_opacity", data["outlineOpacity"].int_value()},
        {"outline_size", data["outlineSize"].int_value()},
        {"extents", TrueWhenOne(data["useTextExtents"])},
        {"extents_cx", data["extentWidth"].int_value()},
        {"extents_cy", data["extentHeight"].int_value()},
        {"read_from_file", TrueWhenOne(data["mode"])},
        {"extents_wrap", TrueWhenOne(data["wrap"])},
        {"file", SlashPath(data["file"])},
        {"align", align == 0 ? "left" : align == 1 ? "center" : "right"},
        {"font", font},
    };
}

// The result joins window, class and an empty third part with ":", so a colon inside a part is
// written as "#3A". A slash in the window becomes two backslashes, which reverses the parser's
// replacement: "C:/a" with the class "Cls" gives "C#3A\\a:Cls:".
std::string WindowSetting(const Json &data)
{
    const std::string window =
        ReplaceAll(ReplaceAll(data["window"].string_value(), "/", "\\\\"), ":", "#3A");
    const std::string windowClass = ReplaceAll(data["windowClass"].string_value(), ":", "#3A");
    return window + ":" + windowClass + ":";
}

// False when the settings cannot be decoded; the source then becomes an empty object.
bool BrowserSettings(const Json &data, Json::object &settings)
{
    // fromBase64 skips characters outside its alphabet and reports nothing, so damaged input is
    // noticed by the JSON parser below.
    const QByteArray decoded =
        QByteArray::fromBase64(QByteArray::fromStdString(data["sourceSettings"].string_value()));
    std::string err;
    const Json browser = Json::parse(decoded.toStdString(), err);
    if (!err.empty())
        return false;
    settings = Json::object{{"css", browser["CSS"]},
                            {"height", browser["Height"].int_value()},
                            {"width", browser["Width"].int_value()},
                            {"url", browser["Url"]}};
    return true;
}

// Fills id and settings by the old class; false for an undecodable browser source.
bool TranslateByClass(const std::string &cls, const Json &data, Json::object &result)
{
    // A class that matches no branch keeps these settings empty and still counts as a success.
    Json::object settings;
    if (cls == "TextSource") {
        result["id"] = "text_gdiplus";
        settings = TextSettings(data);
    } else if (cls == "MonitorCaptureSource") {
        result["id"] = "monitor_capture";
        settings = Json::object{{"monitor", data["monitor"].int_value()},
                                {"capture_cursor", TrueWhenOne(data["captureMouse"])}};
    } else if (cls == "BitmapImageSource") {
        result["id"] = "image_source";
        settings = Json::object{{"file", SlashPath(data["path"])}};
    } else if (cls == "BitmapTransitionSource") {
        result["id"] = "slideshow";
        // The parser leaves a single path as a plain string and repeated ones as a list of "value"
        // objects. The slideshow gets a list either way, so a single path is wrapped in one.
        const Json &bitmap = data["bitmap"];
        settings = Json::object{{"files", bitmap.is_array() ? bitmap : Json(Json::array{bitmap})}};
    } else if (cls == "WindowCaptureSource") {
        result["id"] = "window_capture";
        settings = Json::object{{"window", WindowSetting(data)}, {"priority", 0}};
    } else if (cls == "CLRBrowserSource") {
        result["id"] = "browser_source";
        if (!BrowserSettings(data, settings))
            return false;
    } else if (cls == "DeviceCapture") {
        result["id"] = "dshow_input";
        // A width of 1280 and a height of 720 give the resolution "1280x720".
        settings = Json::object{
            {"video_device_id",
             data["deviceName"].string_value() + ":" + data["deviceID"].string_value()},
            {"resolution", std::to_string(data["resolutionWidth"].int_value()) + "x" +
                               std::to_string(data["resolutionHeight"].int_value())}};
    } else if (cls == "GraphicsCapture") {
        // The window has three parts as in WindowSetting, but here the first is empty and the
        // third is the executable.
        settings = Json::object{
            {"capture_mode", TrueWhenOne(data["useHotkey"]) ? "hotkey" : "window"},
            {"window", ":" + data["windowClass"].string_value() + ":" +
                           data["executable"].string_value()},
            {"capture_cursor", TrueWhenOne(data["captureMouse"])}};
    }
    result["settings"] = settings;
    return true;
}

// The name comes from the translated source, not from the entry, so that the item follows the name
// Make gave it; position, bounds and crop come from the entry. The dot in "crop.top" and the like
// is part of the key, not a path into a nested object.
Json MakeClassicSceneItem(const Json &entry, const Json &source, int id)
{
    return Json::object{
        {"name", source["name"]},
        {"id", id},
        {"pos", Json::object{{"x", entry["x"].int_value()}, {"y", entry["y"].int_value()}}},
        {"bounds", Json::object{{"x", entry["cx"].int_value()}, {"y", entry["cy"].int_value()}}},
        {"bounds_type", 2},
        {"visible", true},
        {"crop_top", entry["crop.top"].int_value()},
        {"crop_bottom", entry["crop.bottom"].int_value()},
        {"crop_left", entry["crop.left"].int_value()},
        {"crop_right", entry["crop.right"].int_value()},
    };
}

void Place(const Json &source, Json::array &sources, UniqueNames &names)
{
    sources.push_back(source);
    names.Add(source["name"].string_value());
}

} // namespace

// Exchanges red and blue by arithmetic. For the opaque 0xFF112233, adding 0x1000000 wraps to
// 0x00112233, so the division gives r = 0x11 and the remainder b = 0x33. Taking both out leaves
// 0x2200, putting them back exchanged gives 0x332211, and subtracting 0x1000000 restores the
// alpha: 0xFF332211.
int32_t ConvertClassicColor(int32_t value)
{
    // Unsigned, because the wrap-around is wanted here and signed overflow would be undefined.
    const uint32_t c = uint32_t(value) + 0x1000000u;
    const int32_t signedC = int32_t(c);
    const int32_t r = signedC / 65536;
    const int32_t b = signedC % 256;
    return int32_t(c - 65536u * uint32_t(r) - uint32_t(b) + 65536u * uint32_t(b) + uint32_t(r) -
                   16777216u);
}

Json TranslateClassicSource(const Json &entry, const Json::array &translated, UniqueNames &names)
{
    const std::string cls = entry["class"].string_value();
    const std::string name = entry["name"].string_value();

    // Such an entry refers by name to a source placed earlier. Its copy carries "preexist", which
    // tells TranslateClassicCollection not to place it a second time; the placed source itself
    // stays unmarked. Without a match the entry goes on to the general path below.
    if (cls == "GlobalSource") {
        for (const Json &source : translated) {
            if (source["name"].string_value() != name)
                continue;
            Json::object copy = source.object_items();
            copy["preexist"] = true;
            return copy;
        }
    }

    Json::object result{{"name", names.Make(name, "", "", 1)}};
    if (!TranslateByClass(cls, entry["data"], result))
        return Json::object();
    return result;
}

void TranslateClassicCollection(const Json &tree, Json &out)
{
    Json::array sources;
    UniqueNames names;
    // Globals go first, because scene entries look them up by name in `sources`.
    for (const Json &entry : tree["globals"].array_items())
        Place(TranslateClassicSource(entry, sources, names), sources, names);

    std::string first;
    for (const Json &scene : tree["scenes"].array_items()) {
        // The first scene whose name is not empty becomes the current one.
        if (first.empty())
            first = scene["name"].string_value();
        const Json::array entries = scene["sources"].array_items();
        Json::array items;
        // The test comes before the decrement, so three entries give k = 2, 1, 0 and an empty list
        // is skipped without the unsigned index wrapping into the body. Each item takes k as its
        // id, so ids fall as the items go on.
        for (size_t k = entries.size(); k-- > 0;) {
            const Json source = TranslateClassicSource(entries[k], sources, names);
            items.push_back(MakeClassicSceneItem(entries[k], source, int(k)));
            if (!source.object_items().count("preexist"))
                Place(source, sources, names);
        }
        // The ids are 0 to count - 1, so the count is the next free one.
        const int count = int(items.size());
        Place(Json::object{{"id", "scene"},
                           {"name", scene["name"]},
                           {"settings", Json::object{{"items", items}, {"id_counter", count}}}},
              sources, names);
    }

    out = Json::object{{"current_scene", first},
                       {"current_program_scene", first},
                       {"sources", sources},
                       {"name", tree["name"]}};
}
