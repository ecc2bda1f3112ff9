/*
 * Opens global.ini, brings older settings up to date and registers the defaults. OpenGlobalConfig
 * drives the sequence: start-up options first, then version flags and conversions, then one save
 * if something changed, and the defaults last, because one of them depends on a version flag. The
 * lookups behind the start-up options search the collection and profile folders by the name stored
 * inside each file. The small readers at the end serve code that runs once the application object
 * exists.
 */
#include "global-config.h"

#include "BPtr.h"
#include "KIVApp.h"
#include "KIVMessageBox.h"
#include "command-line.h"
#include "config-paths.h"

#include <QDir>
#include <QString>

#include <string>

namespace {

// A path that cannot be formed comes back as an empty QString, which both lookups below treat as
// nothing found.
QString ConfigFolder(const char *relative)
{
    BPtr<char> path = GetConfigPathPtr(relative);
    return path ? QString::fromUtf8(path) : QString();
}

// The file name (without ".json") of the collection whose "name" is `wanted`.
bool FindCollectionFile(const std::string &wanted, std::string &fileName)
{
    QString folder = ConfigFolder("riravarar/basic/scenes");
    if (folder.isEmpty())
        return false;

    const QFileInfoList files = QDir(folder).entryInfoList({"*.json"}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files) {
        // Reads the collection with "bak" as the backup extension. A file that yields no data is
        // passed over, so one damaged collection does not stop the search.
        kiv_data_t *data =
            kiv_data_create_from_json_file_safe(file.filePath().toUtf8().constData(), "bak");
        if (!data)
            continue;
        // Compared before the release, because the name text belongs to the data object. Case does
        // not matter, and the first match in the listing wins.
        bool match = astrcmpi(kiv_data_get_string(data, "name"), wanted.c_str()) == 0;
        kiv_data_release(data);
        if (match) {
            std::string name = file.fileName().toStdString();
            // Drops the five characters of ".json": "Untitled.json" has 13, so the first 8 remain.
            // The name filter guarantees that the ending is there.
            fileName = name.substr(0, name.size() - 5);
            return true;
        }
    }
    return false;
}

// The folder name of the profile whose General/Name is `wanted`.
bool FindProfileFolder(const std::string &wanted, std::string &folderName)
{
    QString folder = ConfigFolder("riravarar/basic/profiles");
    if (folder.isEmpty())
        return false;

    const QFileInfoList dirs =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &dir : dirs) {
        std::string ini = dir.filePath().toStdString() + "/basic.ini";
        ConfigFile profile;
        // A folder without a basic.ini that opens is not taken for a profile. CONFIG_OPEN_EXISTING
        // keeps the search from creating the file in such folders.
        if (profile.Open(ini.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
            continue;
        if (astrcmpi(config_get_string(profile, "General", "Name"), wanted.c_str()) == 0) {
            folderName = dir.fileName().toStdString();
            return true;
        }
    }
    return false;
}

// Writes the name and its file as a pair, and only once the collection has been found; an unknown
// name leaves the previous choice in place. The values go into the settings that OpenGlobalConfig
// saves, so the choice outlasts this run.
bool ApplyStartingCollection(config_t *config)
{
    std::string file;
    if (opt_starting_collection.empty() || !FindCollectionFile(opt_starting_collection, file))
        return false;
    config_set_string(config, "Basic", "SceneCollection", opt_starting_collection.c_str());
    config_set_string(config, "Basic", "SceneCollectionFile", file.c_str());
    return true;
}

// Works like ApplyStartingCollection; ProfileDir receives the bare folder name, not its full path.
bool ApplyStartingProfile(config_t *config)
{
    std::string folder;
    if (opt_starting_profile.empty() || !FindProfileFolder(opt_starting_profile, folder))
        return false;
    config_set_string(config, "Basic", "Profile", opt_starting_profile.c_str());
    config_set_string(config, "Basic", "ProfileDir", folder.c_str());
    return true;
}

// Flags that tell the profile defaults which older release wrote the settings.
bool SetVersionFlags(config_t *config, int64_t lastVersion)
{
    struct {
        const char *key;
        int64_t version;
    } const flags[] = {
        {"Pre19Defaults", MakePackedVersion(19, 0, 0)},
        {"Pre21Defaults", MakePackedVersion(21, 0, 0)},
        {"Pre23Defaults", MakePackedVersion(23, 0, 0)},
        {"Pre24.1Defaults", MakePackedVersion(24, 1, 0)},
    };

    bool changed = false;
    for (const auto &flag : flags) {
        // A flag is decided once and then kept, so a later start with a newer LastVersion does not
        // change the answer.
        if (config_has_user_value(config, "General", flag.key))
            continue;
        // A LastVersion of 0 means no earlier run was recorded, and all the flags become false.
        // Settings last written by 22.0.0 give false for Pre19 and Pre21 and true for Pre23 and
        // Pre24.1.
        bool older = lastVersion != 0 && lastVersion < flag.version;
        config_set_bool(config, "General", flag.key, older);
        changed = true;
    }
    return changed;
}

} // namespace

bool UpdatePre22MultiviewLayout(config_t *config, const char *layout)
{
    if (!layout)
        return false;

    // The position in this list is the number stored, so the order must not change: "verticalleft"
    // becomes 2. A value that is already a number matches no name and stays as it is.
    static const char *const names[] = {"horizontaltop", "horizontalbottom", "verticalleft",
                                        "verticalright"};
    for (int i = 0; i < 4; i++) {
        if (astrcmpi(layout, names[i]) == 0) {
            config_set_int(config, "BasicWindow", "MultiviewLayout", i);
            return true;
        }
    }
    return false;
}

bool OpenGlobalConfig(ConfigFile &config)
{
    char path[512];
    if (GetConfigPath(path, sizeof(path), "riravarar/global.ini") <= 0)
        return false;

    int errorcode = config.Open(path, CONFIG_OPEN_ALWAYS);
    if (errorcode != CONFIG_SUCCESS) {
        KIVErrorBox(nullptr, "Failed to open global.ini: %d", errorcode);
        return false;
    }

    bool changed = ApplyStartingCollection(config);
    // The call stands before the || so that it runs even when changed is already true; the other
    // way round, a collection given at start-up would keep the profile from being applied. The
    // steps below follow the same pattern.
    changed = ApplyStartingProfile(config) || changed;

    int64_t lastVersion = config_get_int(config, "General", "LastVersion");
    changed = SetVersionFlags(config, lastVersion) || changed;

    // Only a value present in the file is converted; an unset layout is left alone.
    if (config_has_user_value(config, "BasicWindow", "MultiviewLayout")) {
        const char *layout = config_get_string(config, "BasicWindow", "MultiviewLayout");
        changed = UpdatePre22MultiviewLayout(config, layout) || changed;
    }

    // Before 24.0.0 the focus behaviour was a true/false switch; a set switch is carried over to
    // the text setting HotkeyFocusType. Settings without a recorded version are skipped.
    if (lastVersion && lastVersion < MakePackedVersion(24, 0, 0)) {
        if (config_get_bool(config, "General", "DisableHotkeysInFocus"))
            config_set_string(config, "General", "HotkeyFocusType", "DisableHotkeysInFocus");
        changed = true;
    }

    // A failed save is not reported: the upgrade simply runs again next time.
    if (changed)
        config.SaveSafe("tmp");

    // Must follow SetVersionFlags, whose Pre21Defaults decides whether a default theme is
    // registered.
    SetGlobalConfigDefaults(config);
    return true;
}

// A default answers only while the user has set no value for the key, so calling this does not
// override a choice read from the file.
void SetGlobalConfigDefaults(config_t *config)
{
    config_set_default_string(config, "General", "Language", "en-US");
    config_set_default_uint(config, "General", "MaxLogs", 10);
    config_set_default_int(config, "General", "InfoIncrement", -1);
    config_set_default_string(config, "General", "ProcessPriority", "Normal");
    config_set_default_bool(config, "General", "EnableAutoUpdates", true);

    config_set_default_string(config, "Video", "Renderer", "OpenGL");

    struct {
        const char *key;
        bool value;
    } const windowFlags[] = {
        {"PreviewEnabled", true},       {"PreviewProgramMode", false},
        {"SceneDuplicationMode", true}, {"SwapScenesMode", true},
        {"SnappingEnabled", true},      {"ScreenSnapping", true},
        {"SourceSnapping", true},       {"CenterSnapping", false},
    };
    for (const auto &flag : windowFlags)
        config_set_default_bool(config, "BasicWindow", flag.key, flag.value);
    config_set_default_double(config, "BasicWindow", "SnapDistance", 10.0);

    struct {
        const char *key;
        bool value;
    } const moreWindowFlags[] = {
        {"RecordWhenStreaming", false}, {"KeepRecordingWhenStreamStops", false},
        {"SysTrayEnabled", true},       {"SysTrayWhenStarted", false},
        {"SaveProjectors", false},      {"ShowTransitions", true},
        {"ShowListboxToolbars", true},  {"ShowStatusBar", true},
        {"ShowSourceIcons", true},      {"StudioModeLabels", true},
    };
    for (const auto &flag : moreWindowFlags)
        config_set_default_bool(config, "BasicWindow", flag.key, flag.value);

    // Settings that began before 21.0.0 get no default theme here, so an unset CurrentTheme stays
    // distinguishable from a choice of "Dark".
    if (!config_get_bool(config, "General", "Pre21Defaults"))
        config_set_default_string(config, "General", "CurrentTheme", "Dark");
    config_set_default_string(config, "General", "HotkeyFocusType", "NeverDisableHotkeys");

    config_set_default_bool(config, "BasicWindow", "VerticalVolControl", false);
    config_set_default_bool(config, "BasicWindow", "MultiviewMouseSwitch", true);
    config_set_default_bool(config, "BasicWindow", "MultiviewDrawNames", true);
    config_set_default_bool(config, "BasicWindow", "MultiviewDrawAreas", true);

    config_set_default_bool(config, "Video", "DisableOSXVSync", true);
    config_set_default_bool(config, "Video", "ResetOSXVSyncOnExit", true);
}

bool BasicWindowFlag(const char *name)
{
    KIVApp *app = App();
    return app && config_get_bool(app->GlobalConfig(), "BasicWindow", name);
}

// Needs a running application object, unlike BasicWindowFlag, which checks for one.
// GlobalBasicString goes through here and has the same precondition.
config_t *AppGlobalConfig()
{
    return App()->GlobalConfig();
}

std::string GlobalBasicString(const char *name)
{
    const char *value = config_get_string(AppGlobalConfig(), "Basic", name);
    // An unset key may give null, from which a std::string must not be built.
    return value ? value : "";
}

void LogSeparator()
{
    blog(LOG_INFO, "------------------------------------------------");
}
