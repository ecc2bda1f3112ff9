/*
 * Rewrites settings stored in older forms, profile folder by profile folder. For each folder with
 * a readable "basic.ini" it tries the FFmpeg output change, then the reconnect change, and saves
 * the file if either reports true. Then it converts the recording and streaming encoder files,
 * choosing by the encoder names in that same configuration. Each step first looks for signs of the
 * old form, so settings already converted are left alone.
 */
#include "profile-upgrade.h"

#include "ConfigFile.h"
#include "config-paths.h"

#include <QDir>

#include <cstring>
#include <string>

bool upgrade_ffmpeg_file_output(config_t *config)
{
    // A stored value means the choice was already made, by the user or by an earlier upgrade.
    if (config_has_user_value(config, "AdvOut", "FFOutputToFile"))
        return false;
    const char *url = config_get_string(config, "AdvOut", "FFURL");
    // Text with "://" is a network address, not a file, and stays in FFURL.
    if (!url || strstr(url, "://"))
        return false;

    // "/home/u/clip.mkv" becomes folder "/home/u" and extension "mkv"; the name "clip" is dropped.
    // "/v/a.tar.gz" gives "tar.gz", since the dot found last in the backward scan wins.
    std::string folder = url;
    std::string extension;
    // From the end: every "." found sets the extension, the first separator
    // ends the scan and cuts the folder part there.
    for (size_t i = folder.size(); i-- > 0;) {
        char c = folder[i];
        if (c == '.') {
            extension = folder.substr(i + 1);
        } else if (c == '\\' || c == '/') {
            folder.resize(i);
            break;
        }
    }

    // Nothing has been written yet, so a path without an extension leaves the configuration
    // untouched.
    if (!*url || extension.empty())
        return false;

    config_remove_value(config, "AdvOut", "FFURL");
    config_set_string(config, "AdvOut", "FFFilePath", folder.c_str());
    config_set_string(config, "AdvOut", "FFExtension", extension.c_str());
    config_set_bool(config, "AdvOut", "FFOutputToFile", true);
    return true;
}

bool upgrade_reconnect_keys(config_t *config)
{
    if (!config_has_user_value(config, "Output", "Mode"))
        return false;
    const char *mode = config_get_string(config, "Output", "Mode");
    if (!mode)
        return false;

    // Any mode other than "Advanced" reads the simple section.
    const char *section = strcmp(mode, "Advanced") == 0 ? "AdvOut" : "SimpleOutput";
    bool copied = false;

    if (config_has_user_value(config, section, "Reconnect")) {
        config_set_bool(config, "Output", "Reconnect",
                        config_get_bool(config, section, "Reconnect"));
        copied = true;
    }
    for (const char *key : {"RetryDelay", "MaxRetries"}) {
        if (config_has_user_value(config, section, key)) {
            config_set_uint(config, "Output", key, config_get_uint(config, section, key));
            copied = true;
        }
    }
    if (!copied)
        return false;

    // Both sections are cleared, though only the active one was copied. In simple mode, MaxRetries
    // 20 in SimpleOutput and 5 in AdvOut leave 20 in Output, and the 5 is discarded.
    for (const char *old : {"SimpleOutput", "AdvOut"}) {
        config_remove_value(config, old, "Reconnect");
        config_remove_value(config, old, "RetryDelay");
        config_remove_value(config, old, "MaxRetries");
    }
    return true;
}

void upgrade_encoder_rate_control(const char *encoder, const char *file)
{
    kiv_data_t *data = kiv_data_create_from_json_file_safe(file, "bak");
    if (!data)
        return;

    // All three are read before the edits below, because unsetting "cbr" would change the later
    // answers.
    bool hadRateControl = kiv_data_has_user_value(data, "rate_control");
    bool hadCbr = kiv_data_has_user_value(data, "cbr");
    bool cbr = kiv_data_get_bool(data, "cbr");
    bool changed = false;

    if (hadCbr) {
        kiv_data_unset_user_value(data, "cbr");
        // A stored "cbr" overrides even an existing "rate_control".
        kiv_data_set_string(data, "rate_control", cbr ? "CBR" : "VBR");
        changed = true;
    }

    // Only for kiv_x264 without a stored rate control: no "cbr" at all means "CBR", while "cbr"
    // false with a custom buffer size of 0 replaces the "VBR" just written with "CRF". Otherwise
    // the value set above stands.
    if (!hadRateControl && encoder && astrcmpi(encoder, "kiv_x264") == 0) {
        if (!hadCbr)
            kiv_data_set_string(data, "rate_control", "CBR");
        else if (!cbr && kiv_data_get_bool(data, "use_bufsize") &&
                 kiv_data_get_int(data, "buffer_size") == 0)
            kiv_data_set_string(data, "rate_control", "CRF");
        changed = true;
    }

    // An unchanged file is not rewritten.
    if (changed)
        kiv_data_save_json_safe(data, file, "tmp", "bak");
    kiv_data_release(data);
}

void upgrade_profile_settings()
{
    char path[512];
    if (GetConfigPath(path, sizeof(path), "riravarar/basic/profiles") <= 0)
        return;

    QDir profiles(QString::fromUtf8(path));
    if (!profiles.exists())
        return;

    const QFileInfoList entries =
        profiles.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        std::string dir = entry.filePath().toStdString();
        std::string ini = dir + "/basic.ini";

        ConfigFile config;
        // A folder whose "basic.ini" does not open is skipped whole, encoder files included.
        if (config.Open(ini.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
            continue;

        // The reconnect keys wait for the next start when the FFmpeg upgrade ran.
        if (upgrade_ffmpeg_file_output(config) || upgrade_reconnect_keys(config))
            config.SaveSafe("tmp");

        // A std::string must not be built from null, so a missing name becomes empty. An empty
        // name still gets the "cbr" conversion, just not the kiv_x264 rules.
        std::string streamEncoder = config_get_string(config, "AdvOut", "Encoder")
                                        ? config_get_string(config, "AdvOut", "Encoder")
                                        : "";
        std::string recordEncoder = config_get_string(config, "AdvOut", "RecEncoder")
                                        ? config_get_string(config, "AdvOut", "RecEncoder")
                                        : "";
        upgrade_encoder_rate_control(recordEncoder.c_str(),
                                     (dir + "/recordEncoder.json").c_str());
        upgrade_encoder_rate_control(streamEncoder.c_str(),
                                     (dir + "/streamEncoder.json").c_str());
    }
}
