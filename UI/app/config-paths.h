#pragma once

#include <cstddef>
#include <string>

// Where the scene collections live, under the configuration folder.
constexpr const char *SCENES_FOLDER = "riravarar/basic/scenes/";

class QRect;

// The absolute path of `name` under the user configuration folder ("../config"
// in portable mode). Returns its length, or 0 or less when it cannot be formed
// or would not fit the buffer.
int GetConfigPath(char *path, size_t size, const char *name);
// The same in a new engine allocation (free with bfree); null on failure.
char *GetConfigPathPtr(const char *name);

// Creates one folder of the user configuration (profiles and collections name
// stream targets and accounts) with access for the user alone; returns what
// os_mkdir returns.
int MakeConfigDirectory(const char *path);

// The system-wide program data folder; portable mode does not apply.
int GetProgramDataPath(char *path, size_t size, const char *name);
char *GetProgramDataPathPtr(const char *name);

// A file-system-safe form of a UTF-8 name: blanks become "_", everything that
// is neither "_" nor a letter or digit is dropped ("characters_only" when
// nothing is left). False for an empty name.
bool GetFileSafeName(const char *name, std::string &file);

// Appends ".extension" (when given) and, while that exists, a counter from 2
// before it: Untitled.json, Untitled2.json, ...
bool GetClosestUnusedFileName(std::string &path, const char *extension);

// Whether the rectangle is visible on some screen.
bool WindowPositionValid(const QRect &rect);
