// Profile configuration, profile path, frame rate and the audio and video resets.
#include "KIVBasic.h"
#include "KIVBasicStats.h"
#include "KIVProjector.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <cstring>

#include "KIVApp.h"
#include "KIVMessageBox.h"
#include "ProfileDefaults.h"
#include "config-paths.h"
#include "platform.h"

namespace {

// snprintf into the buffer; a result that does not fit is a failure (-1),
// never a truncated path.
template<typename... Args> int FormatPath(char *buffer, size_t size, const char *format, Args... args)
{
    // snprintf returns the length the whole text needs, without the closing null, so len equal to
    // size already means a lost character. With size 8, a text of 7 characters fits and one of 8
    // gives -1.
    const int len = snprintf(buffer, size, format, args...);
    if (len < 0 || size_t(len) >= size)
        return -1;
    return len;
}

// One row of a lookup from a setting's text to an enum constant. The constant is held as a plain
// int so that one row type serves speaker layouts, video formats, colour spaces, ranges and scale
// types.
struct TextValue {
    const char *text;
    int value;
};

// N is deduced from the array, so a table can grow without a separate count. A null or unlisted
// text gives `otherwise`, and callers cast the int back to their enum.
template<size_t N> int MapText(const char *text, const TextValue (&table)[N], int otherwise)
{
    for (const TextValue &entry : table)
        if (text && astrcmpi(text, entry.text) == 0)
            return entry.value;
    return otherwise;
}

} // namespace

// Builds the path of the current profile's folder, or of a file in it. The result is the path
// length, or a value below 1 on failure, which is why callers test for <= 0.
int KIVBasic::GetProfilePath(char *path, size_t size, const char *file) const
{
    KIVApp *app = App();
    if (!path || !app)
        return -1;
    const char *profileDir = config_get_string(app->GlobalConfig(), "Basic", "ProfileDir");
    // An empty folder name has to fail here. Otherwise the path would lead to the profiles folder
    // itself, and basic.ini would be looked up beside the profiles instead of inside one.
    if (!profileDir || !*profileDir)
        return -1;

    char profilesPath[512];
    const int ret = GetConfigPath(profilesPath, sizeof(profilesPath), "riravarar/basic/profiles");
    if (ret < 1)
        return ret;

    if (!file)
        file = "";
    // A null or empty `file` asks for the folder itself, written without a trailing slash.
    if (*file)
        return FormatPath(path, size, "%s/%s/%s", profilesPath, profileDir, file);
    return FormatPath(path, size, "%s/%s", profilesPath, profileDir);
}

// The steps build on each other: the folder must exist before basic.ini is opened in it, and the
// name, repairs and defaults all work on the opened file. Each failure up to that point shows its
// own error box and returns false.
bool KIVBasic::InitBasicConfig()
{
    profile_start("KIVBasic::InitBasicConfig");
    // The destructor ends the profiler section on every way out, so the early error returns cannot
    // leave it open.
    struct ScopeEnd {
        ~ScopeEnd() { profile_end("KIVBasic::InitBasicConfig"); }
    } scopeEnd;

    char configPath[512];
    if (GetProfilePath(configPath, sizeof(configPath), "") <= 0) {
        KIVErrorBox(nullptr, "Failed to get profile path");
        return false;
    }
    if (MakeConfigDirectory(configPath) < 0) {
        KIVErrorBox(nullptr, "Failed to create profile path");
        return false;
    }
    if (GetProfilePath(configPath, sizeof(configPath), "basic.ini") <= 0) {
        KIVErrorBox(nullptr, "Failed to get base.ini path");
        return false;
    }

    const int code = OpenProfileFile(configPath);
    if (code != CONFIG_SUCCESS) {
        KIVErrorBox(nullptr, "Failed to open basic.ini: %d", code);
        return false;
    }

    // A file without a stored name takes the current profile's name from the global configuration.
    // It is saved at once because EnumProfiles reads the name from disk and would otherwise list
    // the folder name.
    if (!config_get_string(basicConfig, "General", "Name")) {
        const char *name = config_get_string(App()->GlobalConfig(), "Basic", "Profile");
        config_set_string(basicConfig, "General", "Name", name);
        basicConfig.SaveSafe("tmp");
    }

    // Number repairs come before the defaults, the same order as in SwitchProfileSettings.
    RepairProfileNumbers();
    return InitBasicConfigDefaults();
}

// Some defaults depend on the primary screen's size, so this fails when there is no screen. It has
// to run again each time another profile's file is swapped into basicConfig, as AddProfile and
// SwitchProfileSettings do.
bool KIVBasic::InitBasicConfigDefaults()
{
    QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary) {
        KIVErrorBox(nullptr, "There appears to be no monitors.  Er, this technically "
                             "shouldn't be possible.");
        return false;
    }

    const QSize screen = primary->size();
    ProfileDefaults::Apply(basicConfig, App() ? App()->GlobalConfig() : nullptr,
                           {uint32_t(screen.width()), uint32_t(screen.height())},
                           GetDefaultVideoSavePath(),
                           LookupText("Basic.Settings.Advanced.Audio.MonitoringDevice.Default"));
    return true;
}

// Chooses nvenc when that encoder is registered and the Pre23Defaults flag is off, else x264.
// These are defaults, so an encoder stored in the profile still wins.
void KIVBasic::InitBasicConfigDefaults2()
{
    const bool pre23 = App() && config_get_bool(App()->GlobalConfig(), "General", "Pre23Defaults");
    const char *encoder = !pre23 && kiv_get_encoder_codec("ffmpeg_nvenc") ? "nvenc" : "x264";
    config_set_default_string(basicConfig, "SimpleOutput", "StreamEncoder", encoder);
    config_set_default_string(basicConfig, "SimpleOutput", "RecEncoder", encoder);
}

bool KIVBasic::ResetAudio()
{
    profile_start("KIVBasic::ResetAudio");
    static const TextValue layouts[] = {{"Mono", SPEAKERS_MONO},        {"2.1", SPEAKERS_2POINT1},
                                        {"4.0", SPEAKERS_4POINT0},      {"4.1", SPEAKERS_4POINT1},
                                        {"5.1", SPEAKERS_5POINT1},      {"7.1", SPEAKERS_7POINT1}};

    struct kiv_audio_info ai = {};
    ai.samples_per_sec = uint32_t(config_get_uint(basicConfig, "Audio", "SampleRate"));
    // Stereo is the starting value and has no row in the table. A missing or unlisted text
    // therefore leaves stereo, while "5.1" replaces it with SPEAKERS_5POINT1.
    ai.speakers = SPEAKERS_STEREO;
    // Compared exactly: "mono" is not "Mono".
    const char *channelSetup = config_get_string(basicConfig, "Audio", "ChannelSetup");
    for (const TextValue &entry : layouts)
        if (channelSetup && strcmp(channelSetup, entry.text) == 0)
            ai.speakers = speaker_layout(entry.value);

    const bool ok = kiv_reset_audio(&ai);
    profile_end("KIVBasic::ResetAudio");
    return ok;
}

int KIVBasic::ResetVideo()
{
    // Video cannot be reset while something is active. The check stands before profile_start, so
    // this return leaves no profiler section open.
    if (Active())
        return KIV_VIDEO_CURRENTLY_ACTIVE;

    profile_start("KIVBasic::ResetVideo");
    // These tables list just the values that differ from the fallback given to MapText below. A
    // ColorSpace of "601" finds its row, while "709", an unknown text or a missing one ends as
    // VIDEO_CS_709.
    static const TextValue formats[] = {{"I420", VIDEO_FORMAT_I420},
                                        {"NV12", VIDEO_FORMAT_NV12},
                                        {"I444", VIDEO_FORMAT_I444}};
    static const TextValue spaces[] = {{"601", VIDEO_CS_601}};
    static const TextValue ranges[] = {{"Full", VIDEO_RANGE_FULL}};
    static const TextValue scales[] = {{"bilinear", KIV_SCALE_BILINEAR},
                                       {"lanczos", KIV_SCALE_LANCZOS},
                                       {"area", KIV_SCALE_AREA}};

    struct kiv_video_info ovi = {};
    GetConfigFPS(ovi.fps_num, ovi.fps_den);
    ovi.graphics_module = App() ? App()->GetRenderModule() : nullptr;
    ovi.base_width = uint32_t(config_get_uint(basicConfig, "Video", "BaseCX"));
    ovi.base_height = uint32_t(config_get_uint(basicConfig, "Video", "BaseCY"));
    ovi.output_width = uint32_t(config_get_uint(basicConfig, "Video", "OutputCX"));
    ovi.output_height = uint32_t(config_get_uint(basicConfig, "Video", "OutputCY"));
    ovi.output_format = video_format(
        MapText(config_get_string(basicConfig, "Video", "ColorFormat"), formats, VIDEO_FORMAT_RGBA));
    ovi.colorspace = video_colorspace(
        MapText(config_get_string(basicConfig, "Video", "ColorSpace"), spaces, VIDEO_CS_709));
    ovi.range = video_range_type(
        MapText(config_get_string(basicConfig, "Video", "ColorRange"), ranges, VIDEO_RANGE_PARTIAL));
    ovi.scale_type = kiv_scale_type(
        MapText(config_get_string(basicConfig, "Video", "ScaleType"), scales, KIV_SCALE_BICUBIC));
    ovi.adapter = App() ? uint32_t(config_get_uint(App()->GlobalConfig(), "Video", "AdapterIdx")) : 0;
    ovi.gpu_conversion = true;

    // One zero side discards both: 1280x0 becomes 1920x1080, not 1280x1080. The size is also
    // written to basicConfig so that later readers see the one in use.
    if (ovi.base_width == 0 || ovi.base_height == 0) {
        ovi.base_width = 1920;
        ovi.base_height = 1080;
        config_set_uint(basicConfig, "Video", "BaseCX", 1920);
        config_set_uint(basicConfig, "Video", "BaseCY", 1080);
    }
    // Must follow the base size check, because it copies a base size that is known to be non-zero
    // by then. If all four values are 0, both sizes end as 1920x1080.
    if (ovi.output_width == 0 || ovi.output_height == 0) {
        ovi.output_width = ovi.base_width;
        ovi.output_height = ovi.base_height;
        config_set_uint(basicConfig, "Video", "OutputCX", ovi.base_width);
        config_set_uint(basicConfig, "Video", "OutputCY", ovi.base_height);
    }

    const int ret = kiv_reset_video(&ovi);
    // The preview, statistics and multiview projectors follow the new size only when the reset
    // worked. After a failure they stay as they were and the caller gets the error code.
    if (ret == KIV_VIDEO_SUCCESS) {
        ResizePreview(ovi.base_width, ovi.base_height);
        if (!programDisplay.isNull())
            ResizeProgram(ovi.base_width, ovi.base_height);
        KIVBasicStats::InitializeValues();
        KIVProjector::UpdateMultiviewProjectors();
    }
    profile_end("KIVBasic::ResetVideo");
    return ret;
}

// Turns the FPSCommon text into an exact fraction: "29.97" gives 30000/1001, about 29.970. The
// texts must match exactly. "30" has no row, because 30/1 is the starting value and also stands
// for missing or unknown text.
void KIVBasic::GetFPSCommon(uint32_t &num, uint32_t &den) const
{
    struct Rate {
        const char *text;
        uint32_t num;
        uint32_t den;
    };
    static const Rate rates[] = {{"10", 10, 1},        {"20", 20, 1},       {"24 NTSC", 24000, 1001},
                                 {"25 PAL", 25, 1},    {"29.97", 30000, 1001}, {"48", 48, 1},
                                 {"50 PAL", 50, 1},    {"59.94", 60000, 1001}, {"60", 60, 1},
                                 // what the quality presets write for 25 PAL
                                 {"25", 25, 1}};
    const char *val = config_get_string(basicConfig, "Video", "FPSCommon");
    num = 30;
    den = 1;
    for (const Rate &rate : rates) {
        if (val && strcmp(val, rate.text) == 0) {
            num = rate.num;
            den = rate.den;
        }
    }
}

void KIVBasic::GetFPSInteger(uint32_t &num, uint32_t &den) const
{
    num = uint32_t(config_get_uint(basicConfig, "Video", "FPSInt"));
    den = 1;
}

// Both halves are passed on as stored; 24000 and 1001 give about 23.976 frames per second.
void KIVBasic::GetFPSFraction(uint32_t &num, uint32_t &den) const
{
    num = uint32_t(config_get_uint(basicConfig, "Video", "FPSNum"));
    den = uint32_t(config_get_uint(basicConfig, "Video", "FPSDen"));
}

// FPSNS is the length of one frame in nanoseconds, so the rate is one second divided by it:
// 20000000 gives 1000000000/20000000, or 50 frames per second.
void KIVBasic::GetFPSNanoseconds(uint32_t &num, uint32_t &den) const
{
    num = 1000000000;
    den = uint32_t(config_get_uint(basicConfig, "Video", "FPSNS"));
}

// FPSType decides which settings are read: 1 takes the whole number and 2 the fraction. Any other
// value falls back to the FPSCommon text.
void KIVBasic::GetConfigFPS(uint32_t &num, uint32_t &den) const
{
    const uint64_t type = config_get_uint(basicConfig, "Video", "FPSType");
    if (type == 1)
        GetFPSInteger(num, den);
    else if (type == 2)
        GetFPSFraction(num, den);
    else
        GetFPSCommon(num, den);
}
