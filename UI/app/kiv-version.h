#pragma once

#include <string>

// The application's own version; the update check compares against the same number.
#define KIV_VERSION "1.0.8"
// The platform tag shown after the version, as the released builds print it.
#define KIV_VERSION_PLATFORM "mac"

// The bare version number, e.g. "1.0.8".
const char *KIVVersionString();
// The version as shown to the user: "1.0.8 (mac)".
std::string KIVFullVersionString();
