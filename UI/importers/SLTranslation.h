#pragma once

#include <string>

#include "Json.h"

// Builds a collection document from a Streamlabs root object: its sources,
// then its scenes with their items, its transitions and its hotkeys.
void TranslateSLCollection(const Json &root, const std::string &name, Json &out);

// Adds one member per Streamlabs hotkey of `list` to `hotkeys`: the engine's
// hotkey name (for item visibility, followed by `sourceName`) to its bindings.
void TranslateSLHotkeys(Json::object &hotkeys, const Json::array &list,
                        const std::string &sourceName);

// The engine's key name for a Streamlabs key code ("KeyA" -> "KIV_KEY_A"); empty when unknown.
std::string TranslateSLKey(const std::string &key);
