#pragma once

#include <cstdint>
#include <string>

#include <kiv.h>

// The defaults of a profile's "basic.ini": one table of keys, the canvas and
// scaled output size rules, and the conversions of older settings.
class ProfileDefaults {
public:
    struct Size {
        uint32_t cx;
        uint32_t cy;
    };

    // Canvas: 1920x1080 for a screen larger than that (unless the pre-19
    // defaults apply), else the screen's own size.
    static Size CanvasSize(uint32_t screenCX, uint32_t screenCY, bool pre19Defaults);
    // Divides the canvas by growing factors until it fits 1280x720 (or the
    // factors run out).
    static Size ScaledOutputSize(Size canvas);

    // Applies the whole table to the profile; recordingPath is the default
    // recording folder, monitoringDeviceName the translated default device.
    // Writes and saves the sizes when the file lacks them and converts old
    // settings; the global configuration supplies the "Pre..." switches.
    static void Apply(config_t *profile, config_t *global, Size screen,
                      const std::string &recordingPath, const char *monitoringDeviceName);

    // The profile's panel cookie id: 16 hexadecimal digits, made once.
    static void CheckExistingCookieId(config_t *profile);
};
