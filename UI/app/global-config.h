#pragma once

#include <cstdint>
#include <string>

#include "ConfigFile.h"

// The engine's packed version number: major << 24 | minor << 16 | patch.
constexpr int64_t MakePackedVersion(int major, int minor, int patch)
{
    return (int64_t(major) << 24) | (int64_t(minor) << 16) | int64_t(patch);
}

// Opens (creating it when missing) and upgrades "riravarar/global.ini", then
// sets its defaults. Shows the error box and returns false when it cannot be opened.
bool OpenGlobalConfig(ConfigFile &config);
// Registers the defaults of global.ini (never saved).
void SetGlobalConfigDefaults(config_t *config);
// Turns an old text value of BasicWindow/MultiviewLayout into its number.
bool UpdatePre22MultiviewLayout(config_t *config, const char *layout);

// A true/false switch of global.ini's BasicWindow section; false without an application.
bool BasicWindowFlag(const char *name);
// The running application's global.ini.
config_t *AppGlobalConfig();
// A text of global.ini's Basic section; empty when unset.
std::string GlobalBasicString(const char *name);
// Sets off a profile or collection change in the log.
void LogSeparator();
