/*
 * Converts an XSplit presentation into a collection document in two passes over its placements.
 * The first pass adds a scene for each placement, and the second fills in the items of those
 * scenes, so an item can refer to a scene that comes later in the file. New sources join the same
 * XSplitSourceList as the scenes and are shared by items with the same srcid. TranslateXSplitItem
 * chooses the type and settings of a source, while this code handles names, positions and
 * visibility.
 */
#include "XSplitImporter.h"

#include <QDomDocument>
#include <QDomNamedNodeMap>

#include <cmath>
#include <vector>

#include <kiv.h>

#include "ImporterFile.h"
#include "ImporterText.h"
#include "SafeXml.h"
#include "XSplitItemMapping.h"
#include "XSplitSourceList.h"

namespace {

const char *const DEFAULT_NAME = "XSplit Import";

// A missing attribute gives a null node, whose value is an empty string.
QString Attribute(const QDomNode &node, const char *name)
{
    return node.attributes().namedItem(QString::fromLatin1(name)).nodeValue();
}

// A decimal attribute; 0 when absent, not a number, infinite or NaN.
double NumberAttribute(const QDomNode &node, const char *name)
{
    const double value = Attribute(node, name).toDouble();
    return std::isfinite(value) ? value : 0.0;
}

// The canvas the fractions of an item's edges refer to. Before the engine
// has video settings, a 1920 x 1080 canvas is assumed.
void CanvasSize(double &width, double &height)
{
    struct kiv_video_info info = {};
    // Both sizes must be nonzero, otherwise both fall back, so a real width is never paired with
    // an assumed height.
    const bool known = kiv_get_video_info(&info) && info.base_width && info.base_height;
    width = known ? double(info.base_width) : 1920.0;
    height = known ? double(info.base_height) : 1080.0;
}

Json SceneItem(const QDomNode &node, const std::string &sourceName)
{
    double width, height;
    CanvasSize(width, height);
    const double left = NumberAttribute(node, "pos_left");
    const double right = NumberAttribute(node, "pos_right");
    const double top = NumberAttribute(node, "pos_top");
    const double bottom = NumberAttribute(node, "pos_bottom");
    // On a 1920 wide canvas, a pos_left of 0.25 and a pos_right of 0.75 give x 480 and a bounds
    // width of 960.
    return Json::object{
        {"name", sourceName},
        {"pos", Json::object{{"x", left * width}, {"y", top * height}}},
        {"bounds", Json::object{{"x", (right - left) * width}, {"y", (bottom - top) * height}}},
        {"bounds_type", 2},
        {"visible", Attribute(node, "visible") == "1"},
    };
}

} // namespace

std::string XSplitImporter::Prog()
{
    return "XSplitBroadcaster";
}

std::string XSplitImporter::Name(const std::string &)
{
    return DEFAULT_NAME;
}

bool XSplitImporter::Check(const std::string &path)
{
    std::string text;
    if (!ReadCollectionPrefix(path, text))
        return false;
    text = NormalizeLineEnds(text);
    std::string line = TakeLine(text);
    // Leading XML declaration lines are skipped. An empty line ends the loop and fails the test
    // below, so the root element has to start the line directly after them.
    while (!line.empty() && StartsWith(line, "<?xml"))
        line = TakeLine(text);
    return StartsWith(line, "<configuration");
}

int XSplitImporter::ImportScenes(const std::string &path, std::string &name, Json &out)
{
    // The default is written back to the caller's string as well.
    if (name.empty())
        name = DEFAULT_NAME;
    std::string text;
    if (!ReadCollectionFile(path, text))
        return IMPORTER_FILE_WONT_OPEN;

    QDomDocument document;
    // Refused XML leaves no root element, so the loops below find nothing and the collection has
    // no scenes.
    LoadSafeXml(QByteArray::fromStdString(text), document);

    XSplitSourceList sources;
    std::vector<QDomNode> placements;
    std::string currentScene;
    for (QDomNode node = document.documentElement().firstChild(); !node.isNull();
         node = node.nextSibling()) {
        if (node.nodeName() != "placement")
            continue;
        const std::string sceneName = Attribute(node, "name").toStdString();
        if (currentScene.empty())
            currentScene = sceneName;
        // Scenes are the first objects in the list, one per placement, so index i stands for the
        // same scene in both containers during the second pass.
        sources.Append(Json::object{{"id", "scene"},
                                    {"name", sceneName},
                                    {"src_id", Attribute(node, "id").toStdString()}});
        placements.push_back(node);
    }

    for (size_t i = 0; i < placements.size(); i++) {
        Json::array items;
        ImportPlacementItems(placements[i].firstChild(), items, sources);
        const int count = int(items.size());
        sources.SetMember(i, "settings", Json::object{{"items", items}, {"id_counter", count}});
    }

    out = Json::object{{"name", name},
                       {"sources", sources.Objects()},
                       {"current_scene", currentScene},
                       {"current_program_scene", currentScene}};
    return IMPORTER_SUCCESS;
}

void XSplitImporter::ImportPlacementItems(const QDomNode &first, Json::array &items,
                                          XSplitSourceList &sources)
{
    for (QDomNode node = first; !node.isNull(); node = node.nextSibling()) {
        const std::string srcId = Attribute(node, "srcid").toStdString();
        const Json existing = sources.FindBySrcId(srcId);
        std::string sourceName;
        // An item whose srcid is already known reuses that source; only its placement is new.
        if (!existing.is_null()) {
            sourceName = existing["name"].string_value();
        } else {
            QString base = Attribute(node, "cname");
            if (base.isEmpty())
                base = Attribute(node, "name");
            // The name is a proposal: when the item turns out to refer to an existing object, it
            // goes unused together with the source built around it, and that object's name is used
            // instead.
            const std::string candidate = sources.UniqueName(base.toStdString());
            Json::object source{{"name", candidate},
                                {"src_id", srcId},
                                {"volume", NumberAttribute(node, "volume")}};
            std::string referenceName;
            if (TranslateXSplitItem(node.attributes(), Attribute(node, "type").toInt(), source,
                                    sources, referenceName)) {
                sourceName = referenceName;
            } else {
                sources.Append(source);
                sourceName = candidate;
            }
        }
        items.push_back(SceneItem(node, sourceName));
    }
}
