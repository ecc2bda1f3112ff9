/*
 * Fills a profile's configuration with defaults and brings older settings up to date. Apply drives
 * the rest: it converts old keys first, then walks three tables, setting the canvas size after the
 * first and the output size derived from it after the second. Most entries go in as defaults,
 * which leave the user's own values alone. Sizes, converted settings, the add-on choice and the
 * cookie id are written as user values, and only where a check finds them missing or outdated.
 * Nothing is kept between calls.
 */
#include "ProfileDefaults.h"

#include <QRandomGenerator>

#include <cinttypes>
#include <cstdio>

namespace {

// Selects both the field of Default that holds the value and the setter SetDefaults calls: String
// uses text, Double uses real, the others use number.
enum class Kind { String, Bool, Int, Uint, Double };

// A default value; strings may name a placeholder filled in at run time.
struct Default {
    const char *section;
    const char *key;
    Kind kind;
    const char *text;
    // Shared by Bool, Int and Uint. SetDefaults turns it into a bool by comparing with zero and
    // casts it for Uint, so an unsigned entry must not be negative.
    int64_t number;
    double real;
};

// SetDefaults recognises these two by address, not by content. A table entry has to use the
// constant itself; the same text typed out as a literal need not match.
const char *const RECORDING_PATH = "<recording path>";
const char *const MONITORING_NAME = "<monitoring device name>";

// Each macro fills the six fields in the order Default declares them, so a change to that struct
// has to be repeated here.
#define DSTR(s, k, v) {s, k, Kind::String, v, 0, 0.0}
#define DBOOL(s, k, v) {s, k, Kind::Bool, nullptr, v, 0.0}
#define DINT(s, k, v) {s, k, Kind::Int, nullptr, v, 0.0}
#define DUINT(s, k, v) {s, k, Kind::Uint, nullptr, v, 0.0}
#define DDOUBLE(s, k, v) {s, k, Kind::Double, nullptr, 0, v}

// In the order in which they are set; the canvas size follows the first part,
// the scaled output size the second.
const Default OUTPUT_DEFAULTS[] = {
    DSTR("Output", "Mode", "Simple"),
    DSTR("SimpleOutput", "FilePath", RECORDING_PATH),
    DSTR("SimpleOutput", "RecFormat", "mkv"),
    DUINT("SimpleOutput", "VBitrate", 2500),
    DUINT("SimpleOutput", "ABitrate", 160),
    DBOOL("SimpleOutput", "UseAdvanced", false),
    DBOOL("SimpleOutput", "EnforceBitrate", true),
    DSTR("SimpleOutput", "Preset", "veryfast"),
    DSTR("SimpleOutput", "NVENCPreset", "hq"),
    DSTR("SimpleOutput", "RecQuality", "Stream"),
    DBOOL("SimpleOutput", "RecRB", false),
    DINT("SimpleOutput", "RecRBTime", 20),
    DINT("SimpleOutput", "RecRBSize", 512),
    DSTR("SimpleOutput", "RecRBPrefix", "Replay"),
    DBOOL("AdvOut", "ApplyServiceSettings", true),
    DBOOL("AdvOut", "UseRescale", false),
    DUINT("AdvOut", "TrackIndex", 1),
    DSTR("AdvOut", "Encoder", "kiv_x264"),
    DSTR("AdvOut", "RecType", "Standard"),
    DSTR("AdvOut", "RecFilePath", RECORDING_PATH),
    DSTR("AdvOut", "RecFormat", "mkv"),
    DBOOL("AdvOut", "RecUseRescale", false),
    DUINT("AdvOut", "RecTracks", 1),
    DSTR("AdvOut", "RecEncoder", "none"),
    DUINT("AdvOut", "FLVTrack", 1),
    DBOOL("AdvOut", "FFOutputToFile", true),
    DSTR("AdvOut", "FFFilePath", RECORDING_PATH),
    DSTR("AdvOut", "FFExtension", "mp4"),
    DUINT("AdvOut", "FFVBitrate", 2500),
    DUINT("AdvOut", "FFVGOPSize", 250),
    DBOOL("AdvOut", "FFUseRescale", false),
    DBOOL("AdvOut", "FFIgnoreCompat", false),
    DUINT("AdvOut", "FFABitrate", 160),
    DUINT("AdvOut", "FFAudioMixes", 1),
    DUINT("AdvOut", "Track1Bitrate", 160),
    DUINT("AdvOut", "Track2Bitrate", 160),
    DUINT("AdvOut", "Track3Bitrate", 160),
    DUINT("AdvOut", "Track4Bitrate", 160),
    DUINT("AdvOut", "Track5Bitrate", 160),
    DUINT("AdvOut", "Track6Bitrate", 160),
    DBOOL("AdvOut", "RecRB", false),
    DUINT("AdvOut", "RecRBTime", 20),
    DINT("AdvOut", "RecRBSize", 512),
};

const Default DELAY_DEFAULTS[] = {
    DSTR("Output", "FilenameFormatting", "%CCYY-%MM-%DD %hh-%mm-%ss"),
    DBOOL("Output", "DelayEnable", false),
    DUINT("Output", "DelaySec", 20),
    DBOOL("Output", "DelayPreserve", true),
    DBOOL("Output", "Reconnect", true),
    DUINT("Output", "RetryDelay", 10),
    DUINT("Output", "MaxRetries", 20),
    DSTR("Output", "BindIP", "default"),
    DBOOL("Output", "NewSocketLoopEnable", false),
    DBOOL("Output", "LowLatencyEnable", false),
};

const Default VIDEO_AUDIO_DEFAULTS[] = {
    DUINT("Video", "FPSType", 0),
    DSTR("Video", "FPSCommon", "30"),
    DUINT("Video", "FPSInt", 30),
    DUINT("Video", "FPSNum", 30),
    DUINT("Video", "FPSDen", 1),
    DSTR("Video", "ScaleType", "bicubic"),
    DSTR("Video", "ColorFormat", "NV12"),
    DSTR("Video", "ColorSpace", "601"),
    DSTR("Video", "ColorRange", "Partial"),
    DSTR("Audio", "MonitoringDeviceId", "default"),
    DSTR("Audio", "MonitoringDeviceName", MONITORING_NAME),
    DUINT("Audio", "SampleRate", 44100),
    DSTR("Audio", "ChannelSetup", "Stereo"),
    DDOUBLE("Audio", "MeterDecayRate", 23.53),
    DUINT("Audio", "PeakMeterType", 0),
};

// N is deduced from the array, so a table can grow without a count to maintain. The recording path
// and monitoring name are used only where a table holds their placeholder.
template<size_t N>
void SetDefaults(config_t *profile, const Default (&table)[N], const std::string &recordingPath,
                 const char *monitoringName)
{
    for (const Default &d : table) {
        switch (d.kind) {
        case Kind::String: {
            const char *value = d.text;
            if (value == RECORDING_PATH)
                value = recordingPath.c_str();
            else if (value == MONITORING_NAME)
                value = monitoringName;
            config_set_default_string(profile, d.section, d.key, value);
            break;
        }
        case Kind::Bool:
            config_set_default_bool(profile, d.section, d.key, d.number != 0);
            break;
        case Kind::Int:
            config_set_default_int(profile, d.section, d.key, d.number);
            break;
        case Kind::Uint:
            config_set_default_uint(profile, d.section, d.key, uint64_t(d.number));
            break;
        case Kind::Double:
            config_set_default_double(profile, d.section, d.key, d.real);
            break;
        }
    }
}

// Sets both sizes as defaults; writes them as user values when either is missing.
void SetSizeDefaults(config_t *profile, const char *keyCX, const char *keyCY,
                     ProfileDefaults::Size size)
{
    config_set_default_uint(profile, "Video", keyCX, size.cx);
    config_set_default_uint(profile, "Video", keyCY, size.cy);
    // The check looks at user values only, so the defaults just set don't count. One missing side
    // replaces both, which keeps the pair consistent: on a 1920x1080 canvas, a profile with only
    // BaseCX 1280 ends up with 1920x1080, not 1280x1080.
    if (!config_has_user_value(profile, "Video", keyCX) ||
        !config_has_user_value(profile, "Video", keyCY)) {
        config_set_uint(profile, "Video", keyCX, size.cx);
        config_set_uint(profile, "Video", keyCY, size.cy);
        config_save_safe(profile, "tmp", nullptr);
    }
}

// Settings of older versions, converted once; true when something changed.
bool ConvertOldSettings(config_t *profile)
{
    bool changed = false;
    // The old key stays in the profile, so the "Pre22.1Settings" mark is what stops a second
    // conversion from overwriting a later choice. The mark is set even when the track is out of
    // range and FFAudioMixes is left alone.
    if (config_has_user_value(profile, "AdvOut", "FFAudioTrack") &&
        !config_has_user_value(profile, "AdvOut", "Pre22.1Settings")) {
        // A track number counted from 1 becomes a bit mask: track 3 gives 1 << 2 = 4. Shifting in
        // 64 bits keeps track 32 positive, at 2147483648.
        const int64_t track = config_get_int(profile, "AdvOut", "FFAudioTrack");
        if (track >= 1 && track <= 32)
            config_set_int(profile, "AdvOut", "FFAudioMixes", int64_t(1) << (track - 1));
        config_set_bool(profile, "AdvOut", "Pre22.1Settings", true);
        changed = true;
    }
    // Here removing the old key prevents a repeat. An existing RecTracks wins, and then
    // RecTrackIndex simply stays; an out-of-range index is removed without setting RecTracks.
    if (config_has_user_value(profile, "AdvOut", "RecTrackIndex") &&
        !config_has_user_value(profile, "AdvOut", "RecTracks")) {
        const uint64_t track = config_get_uint(profile, "AdvOut", "RecTrackIndex");
        if (track >= 1 && track <= 32)
            config_set_uint(profile, "AdvOut", "RecTracks", uint64_t(1) << (track - 1));
        config_remove_value(profile, "AdvOut", "RecTrackIndex");
        changed = true;
    }
    return changed;
}

} // namespace

ProfileDefaults::Size ProfileDefaults::CanvasSize(uint32_t screenCX, uint32_t screenCY,
                                                   bool pre19Defaults)
{
    // Compares pixel counts, not sides: 2560x800 has 2048000 pixels against 2073600 and is kept,
    // while 1920x1200 becomes 1920x1080. The 64-bit product can't overflow for two 32-bit sides.
    if (uint64_t(screenCX) * screenCY > uint64_t(1920) * 1080 && !pre19Defaults)
        return {1920, 1080};
    return {screenCX, screenCY};
}

ProfileDefaults::Size ProfileDefaults::ScaledOutputSize(Size canvas)
{
    static const double factors[] = {1.0, 1.25, 4.0 / 3.0, 1.5, 5.0 / 3.0, 1.75,
                                     2.0, 2.25, 2.5,        2.75, 3.0};
    Size out = canvas;
    // Each factor divides the original canvas, not the previous result, and the test runs before
    // the next division. 1920x1080 passes through 1536x864 and 1440x810 and stops at 1280x720.
    // Fractions are cut off, so 1366x768 becomes 1092x614. A canvas of 7680x4320 is still too
    // large after the last factor and returns as 2560x1440.
    for (double factor : factors) {
        if (uint64_t(out.cx) * out.cy <= uint64_t(1280) * 720)
            break;
        out.cx = uint32_t(double(canvas.cx) / factor);
        out.cy = uint32_t(double(canvas.cy) / factor);
    }
    return out;
}

void ProfileDefaults::Apply(config_t *profile, config_t *global, Size screen,
                            const std::string &recordingPath, const char *monitoringDeviceName)
{
    // A null global configuration counts as having both "Pre..." switches off.
    const bool pre19 = global && config_get_bool(global, "General", "Pre19Defaults");
    const Size canvas = CanvasSize(screen.cx, screen.cy, pre19);

    const bool converted = ConvertOldSettings(profile);
    // Either branch saves at most once; the save for the add-on choice also stores whatever was
    // converted.
    if (global && config_get_bool(global, "General", "Pre24.1Defaults") &&
        !config_has_user_value(profile, "Twitch", "AddonChoice")) {
        config_set_int(profile, "Twitch", "AddonChoice", 3);
        config_save_safe(profile, "tmp", nullptr);
    } else if (converted) {
        config_save_safe(profile, "tmp", nullptr);
    }

    SetDefaults(profile, OUTPUT_DEFAULTS, recordingPath, monitoringDeviceName);
    SetSizeDefaults(profile, "BaseCX", "BaseCY", canvas);
    SetDefaults(profile, DELAY_DEFAULTS, recordingPath, monitoringDeviceName);
    // Derived from the canvas computed for this screen, not from a BaseCX and BaseCY the user may
    // have set.
    SetSizeDefaults(profile, "OutputCX", "OutputCY", ScaledOutputSize(canvas));
    SetDefaults(profile, VIDEO_AUDIO_DEFAULTS, recordingPath, monitoringDeviceName);

    CheckExistingCookieId(profile);
}

void ProfileDefaults::CheckExistingCookieId(config_t *profile)
{
    // An id that is already there is kept whatever it contains.
    if (config_has_user_value(profile, "Panels", "CookieId"))
        return;
    // Upper-case hex, right-aligned in 16 places and padded with blanks.
    char id[20];
    // A 64-bit number needs at most 16 hexadecimal digits, so with the terminator 17 of the 20
    // bytes are used.
    snprintf(id, sizeof(id), "%16llX",
             static_cast<unsigned long long>(QRandomGenerator::global()->generate64()));
    config_set_string(profile, "Panels", "CookieId", id);
}
