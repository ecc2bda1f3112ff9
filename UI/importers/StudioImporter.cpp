/*
 * Reads collections in the application's own JSON format and adapts their source types to this
 * platform. ImportScenes checks the file, reads it again, lets TranslateOSStudio rewrite the
 * sources and then sets the name. ReadJsonCollection and TranslateOSStudio also serve the
 * Streamlabs importer, so a change to either affects both formats.
 */
#include "StudioImporter.h"

#include <util/platform.h>

#include "ImporterFile.h"

namespace {

struct OsTranslation {
    const char *from;
    const char *to;
    bool clearSettings;
};

// A source whose id equals "from" gets "to" as its id. Where the flag is true its settings are
// dropped too; the two rows with false keep them.
const OsTranslation TRANSLATIONS[] = {
    {"text_gdiplus", "text_ft2_source", false},
    {"game_capture", "syphon-input", true},
    {"wasapi_input_capture", "coreaudio_input_capture", true},
    {"wasapi_output_capture", "coreaudio_output_capture", true},
    {"pulse_input_capture", "coreaudio_input_capture", true},
    {"pulse_output_capture", "coreaudio_output_capture", true},
    {"jack_output_capture", "coreaudio_output_capture", true},
    {"alsa_input_capture", "coreaudio_input_capture", true},
    {"dshow_input", "av_capture_input", true},
    {"v4l2_input", "av_capture_input", true},
    {"xcomposite_input", "window_capture", true},
    {"xshm_input", "monitor_capture", false},
};

bool StartsLikeObject(const std::string &prefix)
{
    const size_t first = prefix.find_first_not_of(" \t\r\n");
    return first != std::string::npos && prefix[first] == '{';
}

// Looks a key up the way the conversion does: an absent key is added as null.
const Json &Member(Json::object &members, const std::string &key)
{
    return members[key];
}

// Screen captures of older files name the cursor setting differently.
void CarryCursorSetting(Json::object &settings)
{
    // An existing "show_cursor" wins. Otherwise a "capture_cursor" of true yields a "show_cursor"
    // of true, and the old member stays beside it.
    if (Member(settings, "show_cursor").is_null() && !Member(settings, "capture_cursor").is_null())
        settings["show_cursor"] = settings["capture_cursor"].bool_value();
}

Json TranslateSource(const Json &element)
{
    Json::object source = element.object_items();
    Json::object settings = Member(source, "settings").object_items();
    // The id is copied before the rewrite, so the branches below test the type as stored; an
    // "xshm_input" turned into "monitor_capture" does not pass through CarryCursorSetting.
    const std::string id = Member(source, "id").string_value();

    if (id == "monitor_capture") {
        CarryCursorSetting(settings);
    } else {
        for (const OsTranslation &row : TRANSLATIONS) {
            if (id != row.from)
                continue;
            source["id"] = row.to;
            if (row.clearSettings)
                settings.clear();
            break;
        }
    }
    source["settings"] = settings;
    return source;
}

} // namespace

Json ReadJsonCollection(const std::string &path, std::string &err)
{
    std::string text;
    // The order matters: the cheap prefix test runs first and can stop the chain, and the full
    // read then overwrites the prefix in the same string.
    if (!ReadCollectionPrefix(path, text) || !StartsLikeObject(text) ||
        !ReadCollectionFile(path, text)) {
        err = "the file cannot be read as a JSON object";
        return Json();
    }
    return Json::parse(text, err);
}

std::string StudioImporter::Prog()
{
    return "KIVStudio";
}

bool StudioImporter::Check(const std::string &path)
{
    std::string err;
    const Json document = ReadJsonCollection(path, err);
    if (!err.empty() || document.is_null())
        return false;
    return !document["sources"].is_null() && !document["name"].is_null() &&
           !document["current_scene"].is_null();
}

std::string StudioImporter::Name(const std::string &path)
{
    std::string err;
    return ReadJsonCollection(path, err)["name"].string_value();
}

int StudioImporter::ImportScenes(const std::string &path, std::string &name, Json &out)
{
    if (!os_file_exists(path.c_str()))
        return IMPORTER_FILE_NOT_FOUND;
    if (!Check(path))
        return IMPORTER_FILE_NOT_RECOGNISED;

    // Check discarded its parsed document, so the file is read a second time and can fail even
    // now, for instance if it was changed in between.
    std::string err;
    Json document = ReadJsonCollection(path, err);
    if (!err.empty())
        return IMPORTER_ERROR_DURING_CONVERSION;

    TranslateOSStudio(document);
    Json::object members = document.object_items();
    members["name"] = name.empty() ? std::string("KIV Studio Import") : name;
    out = members;
    return IMPORTER_SUCCESS;
}

void TranslateOSStudio(Json &document)
{
    // Edits copies and assigns them back; a document without "sources" comes out with an empty
    // array.
    Json::object members = document.object_items();
    Json::array sources = members["sources"].array_items();
    for (Json &element : sources)
        element = TranslateSource(element);
    members["sources"] = sources;
    document = members;
}
