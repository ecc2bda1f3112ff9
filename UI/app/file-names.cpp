/*
 * Makes file names from the current time or from a recording format. GenerateSpecifiedFilename
 * also leaves its result in the two globals, and each call overwrites them, so they describe only
 * the latest name.
 */
#include "file-names.h"

#include "KIVApp.h"

#include <cstdio>
#include <cstring>
#include <ctime>

std::string remuxFilename;
bool remuxAfterRecord = false;

std::string GenerateTimeDateFilename(const char *extension, bool noSpace)
{
    time_t now = time(nullptr);
    struct tm cur;
    localtime_r(&now, &cur);

    char file[256];
    // tm_year counts from 1900 and tm_mon from 0: 126 and 11 print as 2026-12.
    snprintf(file, sizeof(file), "%d-%02d-%02d%c%02d-%02d-%02d.%s", cur.tm_year + 1900,
             cur.tm_mon + 1, cur.tm_mday, noSpace ? '_' : ' ', cur.tm_hour, cur.tm_min,
             cur.tm_sec, extension);
    return file;
}

std::string GenerateSpecifiedFilename(config_t *profile, const char *extension, bool noSpace,
                                      const char *format)
{
    bool autoRemux = profile && config_get_bool(profile, "Video", "AutoRemux");

    // Recorded as MKV and remuxed afterwards.
    if (autoRemux && strcmp(extension, "mp4") == 0)
        extension = "mkv";

    // The engine function is told whether blanks are allowed, the opposite of noSpace. A null
    // result becomes an empty name.
    char *name = os_generate_formatted_filename(extension, !noSpace, format);
    remuxFilename = name ? name : "";
    remuxAfterRecord = autoRemux;
    bfree(name);
    return remuxFilename;
}

std::string GenerateSpecifiedFilename(const char *extension, bool noSpace, const char *format)
{
    // Without an application or main window the profile is null, which counts as no remuxing.
    KIVApp *app = App();
    KIVMainWindow *window = app ? app->GetMainWindow() : nullptr;
    return GenerateSpecifiedFilename(window ? window->Config() : nullptr, extension, noSpace,
                                     format);
}
