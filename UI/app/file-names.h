#pragma once

#include <string>

#include <kiv.h>

// The last recording or replay-buffer file name made (without folder) and
// whether that file is to be remuxed to MP4 when the recording ends.
extern std::string remuxFilename;
extern bool remuxAfterRecord;

// "2026-12-13 19-00-05.txt" for the extension "txt"; "_" instead of the blank
// between date and time when `noSpace` is set.
std::string GenerateTimeDateFilename(const char *extension, bool noSpace = false);

// A recording file name from the profile's format; records it in the two
// values above. Reads Video/AutoRemux from the main window's profile.
std::string GenerateSpecifiedFilename(const char *extension, bool noSpace, const char *format);
// The same with the profile configuration given.
std::string GenerateSpecifiedFilename(config_t *profile, const char *extension, bool noSpace,
                                      const char *format);
