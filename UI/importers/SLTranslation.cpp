/*
 * Turns the parsed node tree of a Streamlabs collection into a collection document.
 * TranslateSLCollection drives the work: it converts the sources, then the scenes with their
 * items, then the transitions. The converted objects gather in one SLConvertedSources, which hands
 * out unique names and lets scene items find a source by its Streamlabs id, so sources have to be
 * added before the scenes that use them. Hotkeys of sources, scenes and items go through
 * TranslateSLHotkeys, which translates both the action and its keys.
 */
#include "SLTranslation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

#include "ImporterText.h"
#include "SLConvertedSources.h"

namespace {

// Actions whose engine name does not depend on a source; the two visibility actions are handled in
// HotkeyName because their names end with the source.
const std::map<std::string, std::string> ACTIONS = {
    {"SWITCH_TO_SCENE", "KIVBasic.SelectScene"},
    {"TOGGLE_MUTE", "libkiv.mute"},
    {"TOGGLE_UNMUTE", "libkiv.unmute"},
    {"PUSH_TO_MUTE", "libkiv.push-to-mute"},
    {"PUSH_TO_TALK", "libkiv.push-to-talk"},
    {"GAME_CAPTURE_HOTKEY_START", "hotkey_start"},
    {"GAME_CAPTURE_HOTKEY_STOP", "hotkey_stop"},
};

// Key codes looked up by their whole name; letters, digits, function keys and one-character numpad
// keys are built by rule in TranslateSLKey.
const std::map<std::string, std::string> KEYS = {
    {"Backquote", "KIV_KEY_ASCIITILDE"},   {"Backspace", "KIV_KEY_BACKSPACE"},
    {"Tab", "KIV_KEY_TAB"},                {"Space", "KIV_KEY_SPACE"},
    {"Period", "KIV_KEY_PERIOD"},          {"Slash", "KIV_KEY_SLASH"},
    {"Backslash", "KIV_KEY_BACKSLASH"},    {"Minus", "KIV_KEY_MINUS"},
    {"Comma", "KIV_KEY_COMMA"},            {"Plus", "KIV_KEY_PLUS"},
    {"Quote", "KIV_KEY_APOSTROPHE"},       {"Semicolon", "KIV_KEY_SEMICOLON"},
    {"NumpadSubtract", "KIV_KEY_NUMMINUS"}, {"NumpadAdd", "KIV_KEY_NUMPLUS"},
    {"NumpadDecimal", "KIV_KEY_NUMPERIOD"}, {"NumpadDivide", "KIV_KEY_NUMSLASH"},
    {"NumpadMultiply", "KIV_KEY_NUMASTERISK"}, {"Enter", "KIV_KEY_RETURN"},
    {"CapsLock", "KIV_KEY_CAPSLOCK"},      {"NumLock", "KIV_KEY_NUMLOCK"},
    {"ScrollLock", "KIV_KEY_SCROLLLOCK"},  {"Pause", "KIV_KEY_PAUSE"},
    {"Insert", "KIV_KEY_INSERT"},          {"Home", "KIV_KEY_HOME"},
    {"End", "KIV_KEY_END"},                {"Escape", "KIV_KEY_ESCAPE"},
    {"Delete", "KIV_KEY_DELETE"},          {"ArrowUp", "KIV_KEY_UP"},
    {"ArrowDown", "KIV_KEY_DOWN"},         {"ArrowLeft", "KIV_KEY_LEFT"},
    {"ArrowRight", "KIV_KEY_RIGHT"},       {"PageUp", "KIV_KEY_PAGEUP"},
    {"PageDown", "KIV_KEY_PAGEDOWN"},      {"BracketLeft", "KIV_KEY_BRACKETLEFT"},
    {"BracketRight", "KIV_KEY_BRACKETRIGHT"},
};

std::string HotkeyName(const std::string &action, const std::string &sourceName)
{
    if (action == "TOGGLE_SOURCE_VISIBILITY_SHOW")
        return "libkiv.show_scene_item." + sourceName;
    if (action == "TOGGLE_SOURCE_VISIBILITY_HIDE")
        return "libkiv.hide_scene_item." + sourceName;
    auto found = ACTIONS.find(action);
    return found == ACTIONS.end() ? std::string() : found->second;
}

// Seconds and nanoseconds as one signed 64-bit count of nanoseconds, the
// engine's unit, held at the ends of that range instead of wrapping.
Json SyncOffset(const Json &offset)
{
    const double ns = offset["sec"].number_value() * 1000000000.0 + offset["nsec"].number_value();
    // Without this test NaN would fail the range check below, pass through std::min and come out
    // of std::max as the lowest limit.
    if (std::isnan(ns))
        return Json(0);
    // Small offsets stay integers: 1 s and 500000000 ns give 1500000000. The range test comes
    // before the cast because converting a double outside the range of int is undefined behaviour.
    // An offset of 3 s exceeds that range and stays a double.
    if (ns >= double(INT_MIN) && ns <= double(INT_MAX))
        return Json(int(ns));
    const double limit = double(std::numeric_limits<int64_t>::max());
    return Json(std::trunc(std::max(-limit, std::min(ns, limit))));
}

Json::array Filters(const Json &object)
{
    Json::array filters;
    for (const Json &filter : object["filters"]["items"].array_items()) {
        Json::object copy = filter.object_items();
        copy["id"] = filter["type"].string_value();
        filters.push_back(copy);
    }
    return filters;
}

// The members that sources and scenes share.
Json::object SourceMembers(const Json &object, const std::string &uniqueName)
{
    Json::object hotkeys;
    TranslateSLHotkeys(hotkeys, object["hotkeys"]["items"].array_items(), "");
    // The Streamlabs id is kept as "sl_id" because SLConvertedSources::Add reads it to index the
    // object, while "id" becomes the source type.
    return Json::object{
        {"id", object["type"]},
        {"sl_id", object["id"].string_value()},
        {"name", uniqueName},
        {"settings", object["settings"]},
        {"filters", Filters(object)},
        {"hotkeys", hotkeys},
        {"sync", SyncOffset(object["syncOffset"])},
        {"volume", object["volume"].number_value()},
        {"muted", object["muted"].bool_value()},
        {"monitoring_type", object["monitoringType"].int_value()},
    };
}

Json SceneItem(const Json &item, const std::string &name, int id)
{
    const Json &crop = item["crop"];
    return Json::object{
        {"name", name},
        {"id", id},
        {"pos", Json::object{{"x", item["x"]}, {"y", item["y"]}}},
        {"scale", Json::object{{"x", item["scaleX"]}, {"y", item["scaleY"]}}},
        {"rot", item["rotation"]},
        {"visible", item["visible"]},
        {"crop_top", crop["top"]},
        {"crop_bottom", crop["bottom"]},
        {"crop_left", crop["left"]},
        {"crop_right", crop["right"]},
    };
}

// Builds a scene as a source whose settings hold its items. The unique name is chosen here, but
// the caller must still pass the result to Add to reserve it.
Json::object SceneObject(const Json &scene, SLConvertedSources &converted)
{
    Json::object object = SourceMembers(scene, converted.UniqueName(scene["name"].string_value()));
    object["id"] = "scene";
    object["private_settings"] = Json::object();

    Json::object hotkeys = object["hotkeys"].object_items();
    Json::array items;
    for (const Json &item : scene["sceneItems"]["items"].array_items()) {
        // Items refer to sources by Streamlabs id, and the name found is the one after renaming,
        // so an item of the second "Mic" points at "Mic(1)".
        const std::string name = converted.NameOf(item["sourceId"].string_value());
        TranslateSLHotkeys(hotkeys, item["hotkeys"]["items"].array_items(), name);
        items.push_back(SceneItem(item, name, int(items.size())));
    }
    object["hotkeys"] = hotkeys;
    // Items are numbered by position, so three items have the ids 0, 1 and 2 and the counter is 3,
    // the next unused id.
    const int count = int(items.size());
    object["settings"] = Json::object{{"items", items}, {"id_counter", count}};
    return object;
}

} // namespace

std::string TranslateSLKey(const std::string &key)
{
    // One character after "Numpad" makes seven: "Numpad5" becomes "KIV_KEY_NUM5". Longer codes
    // such as "NumpadAdd" fall through to the table.
    if (key.size() == 7 && StartsWith(key, "Numpad"))
        return "KIV_KEY_NUM" + key.substr(6);
    if (StartsWith(key, "Key"))
        return "KIV_KEY_" + key.substr(3);
    if (StartsWith(key, "Digit"))
        return "KIV_KEY_" + key.substr(5);
    // The length limit admits "F1" or "F12" and keeps longer words that start with F out of this
    // rule.
    if (!key.empty() && key[0] == 'F' && key.size() <= 3)
        return "KIV_KEY_" + key;
    auto found = KEYS.find(key);
    return found == KEYS.end() ? std::string() : found->second;
}

void TranslateSLHotkeys(Json::object &hotkeys, const Json::array &list,
                        const std::string &sourceName)
{
    for (const Json &hotkey : list) {
        Json::array bindings;
        for (const Json &binding : hotkey["bindings"].array_items()) {
            const Json &modifiers = binding["modifiers"];
            bindings.push_back(Json::object{{"key", TranslateSLKey(binding["key"].string_value())},
                                            {"control", modifiers["ctrl"]},
                                            {"shift", modifiers["shift"]},
                                            {"command", modifiers["meta"]},
                                            {"alt", modifiers["alt"]}});
        }
        // A hotkey without bindings still gets a member, holding an empty array. If a name comes
        // up twice, the later bindings replace the earlier ones.
        hotkeys[HotkeyName(hotkey["actionName"].string_value(), sourceName)] = bindings;
    }
}

void TranslateSLCollection(const Json &root, const std::string &name, Json &out)
{
    SLConvertedSources converted;
    for (const Json &source : root["sources"]["items"].array_items())
        converted.Add(
            SourceMembers(source, converted.UniqueName(source["name"].string_value())));

    std::string currentScene;
    for (const Json &scene : root["scenes"]["items"].array_items()) {
        Json::object object = SceneObject(scene, converted);
        // The first scene with a non-empty name becomes the current one, read from the converted
        // object so that it matches the name after renaming.
        if (currentScene.empty())
            currentScene = object["name"].string_value();
        converted.Add(object);
    }

    const std::string defaultTransition = root["transitions"]["defaultTransitionId"].string_value();
    std::string currentTransition;
    Json::array transitions;
    for (const Json &transition : root["transitions"]["transitions"].array_items()) {
        const std::string transitionName = transition["name"].string_value();
        // The document refers to its current transition by name, so the default id is resolved
        // here; without a match the name stays empty.
        if (transition["id"].string_value() == defaultTransition)
            currentTransition = transitionName;
        transitions.push_back(Json::object{{"id", transition["type"]},
                                           {"settings", transition["settings"]},
                                           {"name", transitionName},
                                           {"duration", transition["duration"].int_value()}});
    }

    out = Json::object{{"sources", converted.List()},
                       {"transitions", transitions},
                       {"current_scene", currentScene},
                       {"current_program_scene", currentScene},
                       {"current_transition", currentTransition},
                       {"name", name.empty() ? std::string("Streamlabs Import") : name}};
}
