/* Hotkey internals shared by the key names and the registry. */
#pragma once

#include "../engine-internal.h"
#include "kiv-hotkey.h"

#include <string>

namespace hotkeys {

using Translations = kiv_hotkeys_translations;

/* A copy of the current key translations; the texts stay valid for the
 * process (replaced texts are kept). */
Translations translations();

/* Display text of a key, "" for an unknown code. */
std::string key_text(kiv_key_t key, const Translations &translations);

} // namespace hotkeys
