/*
 * Recognises a Streamlabs file by its root node type, looks up its display name in the manifest
 * and converts it in two steps. ImportScenes first has TranslateSLCollection build a collection
 * document, then passes that document through TranslateOSStudio to swap source types of other
 * platforms.
 */
#include "SLImporter.h"

#include <util/platform.h>

#include "ImporterText.h"
#include "SLTranslation.h"
#include "StudioImporter.h"

namespace {

const char *const UNKNOWN_NAME = "Unknown Streamlabs Import";

bool IsRoot(const Json &document)
{
    return document["nodeType"].string_value() == "RootNode";
}

} // namespace

std::string SLImporter::Prog()
{
    return "Streamlabs";
}

bool SLImporter::Check(const std::string &path)
{
    std::string err;
    return IsRoot(ReadJsonCollection(path, err));
}

std::string SLImporter::Name(const std::string &path)
{
    // The last slash is kept, so a path without one gives an empty folder and the manifest is
    // looked for relative to the working directory.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string id = PathStem(path);

    const std::string manifestPath = folder + "manifest.json";
    if (!os_file_exists(manifestPath.c_str()))
        return UNKNOWN_NAME;

    std::string err;
    const Json manifest = ReadJsonCollection(manifestPath, err);
    if (!err.empty())
        return std::string();
    for (const Json &collection : manifest["collections"].array_items())
        if (collection["id"].string_value() == id)
            return collection["name"].string_value();
    return UNKNOWN_NAME;
}

int SLImporter::ImportScenes(const std::string &path, std::string &name, Json &out)
{
    std::string err;
    const Json root = ReadJsonCollection(path, err);
    if (!err.empty() || !IsRoot(root))
        return IMPORTER_ERROR_DURING_CONVERSION;

    // Name returns an empty string when the manifest cannot be parsed; TranslateSLCollection then
    // puts its own default in place.
    TranslateSLCollection(root, name.empty() ? Name(path) : name, out);
    TranslateOSStudio(out);
    return IMPORTER_SUCCESS;
}
