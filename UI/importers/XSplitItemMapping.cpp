/*
 * Maps the attributes of an XSplit item to a source type and its settings. TranslateXSplitItem
 * switches on the item's type number; the helpers return the settings and set "id" in the source
 * as they go, and the settings are stored in one place at the end. Type 11 differs: it reports the
 * name of an object already in the list and leaves the source untouched. Some attributes hold XML
 * or JSON of their own, and where that does not parse the code goes on with empty attributes or
 * empty settings.
 */
#include "XSplitItemMapping.h"

#include <QDomDocument>
#include <QDomNamedNodeMap>

#include "SafeXml.h"
#include "XSplitSourceList.h"

namespace {

QString Attribute(const QDomNamedNodeMap &attributes, const char *name)
{
    return attributes.namedItem(QString::fromLatin1(name)).nodeValue();
}

std::string Text(const QString &text)
{
    return text.toStdString();
}

// Text before the first `separator`; all of it when there is none.
QString Before(const QString &text, const QString &separator)
{
    const int at = text.indexOf(separator);
    return at < 0 ? text : text.left(at);
}

// Entries are separated by "|", each a path followed by "*" and fields that
// are not used. An entry ends at its "|" even without a "*", so that one
// pass reads the list and no entry takes the ones after it. A playlist may be
// as long as the file: kept as one compact list, not as an object per entry.
Json::object Playlist(const QString &playlist, const QString &whenFinished)
{
    // UTF-8 never uses the bytes of "|" and "*" inside a longer character, so scanning bytes
    // cannot split one.
    const QByteArray text = playlist.toUtf8();
    JsonValueList entries;
    int start = 0;
    int star = -1;
    for (int at = 0; at <= text.size(); at++) {
        // The end of the text acts as a final separator. For "a.mp4*0|b.mp4*1" the entries are
        // "a.mp4" and "b.mp4".
        const bool end = at == text.size() || text[at] == '|';
        if (!end) {
            if (star < 0 && text[at] == '*')
                star = at;
            continue;
        }
        const int stop = star < 0 ? at : star;
        entries.Append(text.constData() + start, size_t(stop - start));
        start = at + 1;
        star = -1;
    }
    Json::object settings{{"playlist", Json(std::move(entries))}};
    if (whenFinished == "2")
        settings["loop"] = true;
    return settings;
}

Json::object MediaSource(const QDomNamedNodeMap &attributes, Json::object &source)
{
    const QString playlist = Attribute(attributes, "FilePlaylist");
    if (!playlist.isEmpty()) {
        source["id"] = "vlc_source";
        return Playlist(playlist, Attribute(attributes, "OpWhenFinished"));
    }
    QString item = Attribute(attributes, "item");
    // Without a scheme the item is a file path, so "C:\a.mp4" becomes the local file "C:/a.mp4"; a
    // network address is instead cut at its first backslash.
    const int scheme = item.indexOf("://");
    if (scheme < 0) {
        source["id"] = "ffmpeg_source";
        return Json::object{{"local_file", Text(item.replace('\\', '/'))}, {"is_local_file", true}};
    }
    if (item.left(scheme) == "smlndi") {
        source["id"] = "ndi_source";
        return Json::object();
    }
    source["id"] = "ffmpeg_source";
    return Json::object{{"input", Text(Before(item, "\\"))}, {"is_local_file", false}};
}

Json::object AudioSource(const QDomNamedNodeMap &attributes, Json::object &source)
{
    const QString audio = Attribute(attributes, "itemaudio");
    if (audio.isEmpty()) {
        source["id"] = "dshow_input";
        return Json::object();
    }
    // The device is the text after "\wave:", which is six characters long; without that marker the
    // first five characters are dropped. A device "{AB}" gives "{0.0.1.00000000}.{ab}", in lower
    // case throughout.
    const int wave = audio.indexOf("\\wave:");
    const QString device = wave < 0 ? audio.mid(5) : audio.mid(wave + 6);
    source["id"] = "wasapi_input_capture";
    return Json::object{{"device_id", Text(("{0.0.1.00000000}." + device).toLower())}};
}

// The attributes of the root element of XML written into an attribute.
QDomNamedNodeMap NestedAttributes(const QString &xml)
{
    QDomDocument document;
    LoadSafeXml(xml.toUtf8(), document);
    return document.documentElement().attributes();
}

Json::object ScreenSource(const QDomNamedNodeMap &attributes, Json::object &source)
{
    const QDomNamedNodeMap nested = NestedAttributes(Attribute(attributes, "item"));
    // A desktop attribute selects a monitor capture; otherwise a window is meant. The cursor flag
    // comes from the outer item, not from the nested XML.
    if (!Attribute(nested, "desktop").isEmpty()) {
        source["id"] = "monitor_capture";
        return Json::object{
            {"capture_cursor", Attribute(attributes, "ScrCapShowMouse").toInt() == 1}};
    }
    const QString module = Attribute(nested, "module");
    QString windowClass = Attribute(nested, "class");
    if (windowClass.isEmpty())
        windowClass = "class";
    // Without a backslash lastIndexOf gives -1, so mid(0) keeps the whole text. Window "Notes"
    // with no class and module "C:\Tool.exe" give "Notes:class:Tool.exe".
    const QString program = module.mid(module.lastIndexOf('\\') + 1);
    source["id"] = "window_capture";
    return Json::object{
        {"window", Text(Attribute(nested, "window") + ":" + windowClass + ":" + program)},
        {"priority", 2}};
}

Json::object GameSource(const QDomNamedNodeMap &attributes, Json::object &source)
{
    QString item = Attribute(attributes, "item");
    // Entities left in the value after the outer XML was parsed are turned back into markup, so
    // that NestedAttributes gets real elements and quotes.
    item.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
    const QDomNamedNodeMap nested = NestedAttributes(item);
    source["id"] = "game_capture";
    // The same three-part form as in ScreenSource, with the first two parts empty.
    return Json::object{{"window", "::" + Text(Attribute(nested, "imagename"))},
                        {"capture_mode", "window"}};
}

Json::object Slideshow(const QString &item)
{
    const int images = item.indexOf("images\":[");
    if (images < 0)
        return Json::object();
    // Skipping eight characters leaves the "[" in front, so the text up to "]" can be parsed as a
    // JSON array. Doubled backslashes become slashes.
    QString s = item.mid(images + 8).replace("\\\\", "/");
    const int close = s.indexOf(']');
    if (close < 0)
        return Json::object();

    std::string err;
    const Json list = Json::parse(Text(s.left(close + 1)), err);
    if (!err.empty())
        return Json::object();
    Json::array files;
    for (const Json &file : list.array_items())
        files.push_back(Json::object{{"value", file.string_value()}});

    // What follows the array, such as ,"random":true,"delay":5}, is made an object again by
    // replacing its first character with a brace. That delay gives a slide_time of 5700.
    QString rest = s.mid(close + 1);
    if (rest.isEmpty())
        rest = "{";
    else
        rest[0] = '{';
    const Json options = Json::parse(Text(rest), err);
    if (!err.empty())
        return Json::object();
    return Json::object{{"files", files},
                        {"randomize", options["random"]},
                        {"slide_time", options["delay"].number_value() * 1000 + 700}};
}

int OutlineSize(const std::string &outline)
{
    if (outline == "thick")
        return 20;
    if (outline == "thicker")
        return 40;
    if (outline == "thinner")
        return 5;
    if (outline == "thin")
        return 10;
    return 0;
}

Json::object Title(const QString &item)
{
    // Skipping one character drops the star and keeps the brace; without "*{" the whole item is
    // parsed.
    const int start = item.indexOf("*{");
    QString s = start < 0 ? item : item.mid(start + 1);
    s.replace('\\', '/');
    std::string err;
    const Json title = Json::parse(Text(s), err);
    if (!err.empty())
        return Json::object();

    const int outlineSize = OutlineSize(title["outline"].string_value());
    std::string valign = title["vertAlign"].string_value();
    if (valign == "middle")
        valign = "center";
    // Colours are stored as signed 32-bit values, so "#FF0000FF" comes out as -16776961. An
    // outline that OutlineSize does not know gives size 0 and switches the outline off.
    return Json::object{
        {"text", title["text"]},
        {"font", Json::object{{"face", title["fontStyle"]}, {"size", 200}}},
        {"outline", outlineSize != 0},
        {"outline_size", outlineSize},
        {"outline_color", int32_t(ParseHexColor(title["outlineColor"].string_value()))},
        {"color", int32_t(ParseHexColor(title["color"].string_value()))},
        {"align", title["textAlign"]},
        {"valign", valign},
        {"alpha", title["opacity"]},
    };
}

Json::object PluginSource(const QDomNamedNodeMap &attributes, Json::object &source)
{
    const QString item = Attribute(attributes, "item");
    if (item.startsWith("html:plugin:imageslideshowplg*")) {
        source["id"] = "slideshow";
        return Slideshow(item);
    }
    if (item.startsWith("html:plugin:titleplg")) {
        source["id"] = "text_gdiplus";
        return Title(item);
    }
    if (item.startsWith("http")) {
        source["id"] = "browser_source";
        return Json::object{{"url", Text(Before(item, "*"))}};
    }
    return Json::object();
}

} // namespace

uint32_t ParseHexColor(const std::string &text)
{
    uint32_t value = 0;
    for (size_t i = !text.empty() && text[0] == '#' ? 1 : 0; i < text.size(); i++) {
        const char ch = text[i];
        uint32_t digit = 0;
        if (ch >= '0' && ch <= '9')
            digit = uint32_t(ch - '0');
        else if (ch >= 'A' && ch <= 'F')
            digit = uint32_t(ch - 'A' + 10);
        else if (ch >= 'a' && ch <= 'f')
            digit = uint32_t(ch - 'a' + 10);
        // A character that is not a hex digit counts as 0 but still shifts the value. "#1A" gives
        // 1 * 16 + 10 = 26, and beyond eight digits unsigned wrapping keeps the last eight.
        value = value * 16u + digit;
    }
    return value;
}

bool TranslateXSplitItem(const QDomNamedNodeMap &attributes, int type, Json::object &source,
                         const XSplitSourceList &sources, std::string &referenceName)
{
    Json::object settings;
    switch (type) {
    case 1: settings = MediaSource(attributes, source); break;
    case 2: settings = AudioSource(attributes, source); break;
    case 4:
        source["id"] = "image_source";
        settings = Json::object{
            {"file", Text(Attribute(attributes, "item").replace('\\', '/'))}};
        break;
    case 5: settings = ScreenSource(attributes, source); break;
    case 7: settings = GameSource(attributes, source); break;
    case 8: settings = PluginSource(attributes, source); break;
    case 11:
        // An id that is not found gives an empty name. Scenes can be found here because the
        // importer adds them before it maps items.
        referenceName =
            sources.FindBySrcId(Text(Attribute(attributes, "item")))["name"].string_value();
        return true;
    default: break;
    }
    // Types without a case get empty settings and no "id".
    source["settings"] = settings;
    return false;
}
