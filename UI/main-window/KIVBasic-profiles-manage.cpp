// Profile management: listing, creating, duplicating, renaming, removing,
// switching, importing and exporting profile folders, and the checks that run
// whenever a profile becomes current (encoder fallback, panel cookie id).
#include "KIVBasic.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Auth.h"
#include "KIVApp.h"
#include "KIVMessageBox.h"
#include "NameDialog.h"
#include "StreamCredentials.h"
#include "collections-profiles.h"
#include "config-paths.h"
#include <kiv-frontend-api.h>
#include "ui_KIVBasic.h"

namespace {

// The files that make up a profile for import and export.
const char *const PROFILE_FILES[] = {"basic.ini", "service.json", "streamEncoder.json",
                                     "recordEncoder.json"};

// Ends in "/" so that a folder name can be appended directly. The same path is also written out in
// ProfilesFolder, EnumProfiles and GetProfilePath, so a change here has to be made there too.
const char *const PROFILES_FOLDER = "riravarar/basic/profiles/";
const char *const PROFILES_FOLDER_WARNING = "Failed to get profiles config path";

// The profiles folder with a trailing "/" (or without, when asked); logs
// `warning` on failure.
bool ProfilesFolder(std::string &folder, const char *warning, bool trailingSlash = true)
{
    return ConfigFolder(trailingSlash ? PROFILES_FOLDER : "riravarar/basic/profiles", folder,
                        warning);
}

// Gives the text after the last "/", so ".../profiles/Main" becomes "Main". A path that ends in
// "/" gives an empty string, so callers pass paths without one.
std::string LastComponent(const std::string &path)
{
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

// A folder name that stays inside the profiles folder.
bool IsPlainFolderName(const QString &name)
{
    // An empty name or "." would mean the profiles folder itself and ".." its parent. Both kinds
    // of slash are refused, whatever the platform.
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') &&
           !name.contains('\\');
}

// Plain files of a folder, without sub-folders.
QStringList PlainFiles(const QString &folder)
{
    // Hidden and system files are asked for as well, because a single leftover file would keep
    // rmdir from removing the folder.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Takes back a folder that AddProfile has just made. rmdir removes empty folders only, so one with
// sub-folders loses its files but stays.
void RemoveFolderWithFiles(const QString &folder)
{
    QDir dir(folder);
    for (const QString &file : PlainFiles(folder))
        dir.remove(file);
    QDir().rmdir(folder);
}

// Copies the plain files of one profile folder into another. All are tried;
// false when any failed.
bool CopyProfileFiles(const std::string &from, const std::string &to)
{
    char pattern[1024];
    // A result as long as the buffer or longer was cut short, and the shortened pattern could
    // match the wrong files, so it counts as a failure.
    if (snprintf(pattern, sizeof(pattern), "%s/*", from.c_str()) >= int(sizeof(pattern))) {
        blog(LOG_WARNING, "Failed to glob profile '%s'", from.c_str());
        return false;
    }
    os_glob_t *glob = nullptr;
    if (os_glob(pattern, 0, &glob) != 0) {
        blog(LOG_WARNING, "Failed to glob profile '%s'", from.c_str());
        return false;
    }

    bool allCopied = true;
    for (size_t i = 0; i < glob->gl_pathc; i++) {
        if (glob->gl_pathv[i].directory)
            continue;
        const char *source = glob->gl_pathv[i].path;
        const std::string target = to + "/" + LastComponent(source);
        if (os_copyfile(source, target.c_str()) != 0) {
            blog(LOG_WARNING, "CopyProfile: Failed to copy file %s to %s", source, target.c_str());
            allCopied = false;
        }
    }
    // `source` points into the glob result, so the result is freed after the loop has used its
    // last path.
    os_globfree(glob);
    return allCopied;
}

// The stream secrets live in the credential store under the folder name, so
// they follow the profile's files to a new folder. False when a secret that
// exists could not be stored for the new folder.
bool CopyStreamSecrets(const std::string &fromDir, const std::string &toDir)
{
    bool allCopied = true;
    for (const char *name : StreamCredentials::SecretNames) {
        const QString value = StreamCredentials::read(QString::fromStdString(fromDir), name);
        // A secret that was not stored is not a failed copy; counting it as one would block the
        // renaming of profiles without secrets.
        if (value.isEmpty())
            continue;
        if (!StreamCredentials::store(QString::fromStdString(toDir), name, value)) {
            blog(LOG_WARNING, "Failed to copy the stream secret '%s' of profile '%s'", name,
                 fromDir.c_str());
            allCopied = false;
        }
    }
    return allCopied;
}

// Secrets are keyed by folder name. Left behind, they would turn up in a later profile that is
// given the same, by then free, folder name.
void EraseStreamSecrets(const std::string &dir)
{
    for (const char *name : StreamCredentials::SecretNames)
        StreamCredentials::erase(QString::fromStdString(dir), name);
}

// A folder name under the profiles folder that is not in use yet.
bool FindFreeProfileFolder(const std::string &name, std::string &dir)
{
    return FindFreeEntryName(name, PROFILES_FOLDER, PROFILES_FOLDER_WARNING, nullptr, dir);
}

// Asks for a folder outside the configuration to import from or export to;
// false when the profiles folder is unknown or nothing was chosen.
bool ChooseOutsideFolder(QWidget *parent, const char *title, std::string &profiles,
                         QString &chosen)
{
    if (!ProfilesFolder(profiles, "Failed to get profile config path"))
        return false;
    chosen = QFileDialog::getExistingDirectory(parent, LookupQText(title), QDir::homePath(),
                                               QFileDialog::ShowDirsOnly |
                                                   QFileDialog::DontResolveSymlinks);
    // The dialog returns an empty string when it is cancelled, so callers can treat that like any
    // other false and return quietly.
    return !chosen.isEmpty();
}

// Browser panels keep no cookies in this configuration.
void DestroyPanelCookieManager() {}
void DeleteCookies() {}
void DuplicateCurrentCookieProfile(ConfigFile &) {}

} // namespace

// Hands the callback a display name and a folder path for each profile folder. Skipped folders
// return true to go on with the next one; otherwise the callback's own result is passed back and
// decides.
void EnumProfiles(const CollectionOrProfileCallback &callback)
{
    ForEachConfigMatch("riravarar/basic/profiles/*", true, PROFILES_FOLDER_WARNING,
                       "Failed to glob profiles", [&](const char *found) {
                           const std::string path = found;
                           const std::string dirName = LastComponent(path);
                           if (dirName == "." || dirName == "..")
                               return true;

                           ConfigFile config;
                           const std::string iniPath = path + "/basic.ini";
                           // Opens existing files only. A folder without a readable basic.ini is
                           // not a profile, and merely listing the folders must not create that
                           // file in it.
                           if (config.Open(iniPath.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
                               return true;
                           const char *name = config_get_string(config, "General", "Name");
                           // Without a stored name the folder name is shown, so the profile can
                           // still be chosen in the menu.
                           const std::string shown = name ? name : dirName;
                           return callback(shown.c_str(), path.c_str());
                       });
}

bool ProfileExists(const char *name)
{
    return NameListed(EnumProfiles, name);
}

// Serves new, duplicate and rename. A new profile starts empty; the other two copy files and
// secrets into a fresh folder. A rename is thus a duplicate whose old folder the caller deletes
// once this returns true. The global configuration and basicConfig stay untouched until the new
// basic.ini is open, so every false return leaves the old profile current.
bool KIVBasic::AddProfile(bool create_new, const char *title, const char *text,
                          const char *init_text, bool rename)
{
    std::string name;
    if (!NameDialog::AskForUnusedName(this, LookupQText(title), LookupQText(text), name,
                                      QString::fromUtf8(init_text ? init_text : ""),
                                      ProfileExists))
        return false;

    std::string newDir;
    if (!FindFreeProfileFolder(name, newDir))
        return false;

    // Read now, because ProfileDir is overwritten further down and the copy needs the old folder.
    const std::string oldDir = GlobalBasicString("ProfileDir");
    std::string folder;
    if (!ProfilesFolder(folder, PROFILES_FOLDER_WARNING))
        return false;
    const std::string newPath = folder + newDir;
    // Only a real error stops here; a folder that already exists is accepted. The import is
    // stricter and asks for MKDIR_SUCCESS.
    if (MakeConfigDirectory(newPath.c_str()) == MKDIR_ERROR) {
        blog(LOG_WARNING, "Failed to create profile directory '%s'", newDir.c_str());
        return false;
    }

    if (!create_new) {
        // Both copies run before either result is looked at. A plain duplicate goes on with
        // whatever could be copied, since its source stays in place.
        const bool copied = CopyProfileFiles(folder + oldDir, newPath);
        const bool secretsCopied = CopyStreamSecrets(oldDir, newDir);
        // A rename deletes the old folder afterwards: it must not go ahead
        // with an incomplete copy.
        if (rename && (!copied || !secretsCopied)) {
            // Secrets and files of the half-filled new folder are both taken back. The old profile
            // has not been touched and simply remains current.
            EraseStreamSecrets(newDir);
            RemoveFolderWithFiles(QString::fromStdString(newPath));
            blog(LOG_WARNING, "Renaming profile '%s' failed; it keeps its folder '%s'",
                 GlobalBasicString("Profile").c_str(), oldDir.c_str());
            KIVMessageBox::warning(this, LookupQText("RenameFailed.Title"),
                                   LookupQText("RenameFailed.Profile.Text"));
            return false;
        }
    }

    ConfigFile newConfig;
    const std::string iniPath = newPath + "/basic.ini";
    // Opens the copied file of a duplicate or rename, and creates an empty one for a new profile.
    if (newConfig.Open(iniPath.c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS) {
        blog(LOG_ERROR, "Failed to open new config file '%s'", newDir.c_str());
        if (rename) {
            EraseStreamSecrets(newDir);
            RemoveFolderWithFiles(QString::fromStdString(newPath));
        }
        return false;
    }

    // From here on the new profile is the current one, and GetProfilePath leads to its folder.
    config_set_string(AppGlobalConfig(), "Basic", "Profile", name.c_str());
    config_set_string(AppGlobalConfig(), "Basic", "ProfileDir", newDir.c_str());

    // Runs while basicConfig still holds the old profile; keep it ahead of the Swap below.
    Auth::Save(this);
    if (create_new) {
        // A new profile starts without the old one's auth object, while a duplicate or a rename
        // keeps it.
        auth.reset();
        DestroyPanelCookieManager();
    } else if (!rename)
        DuplicateCurrentCookieProfile(newConfig);

    config_set_string(newConfig, "General", "Name", name.c_str());
    // basicConfig is still the old profile here, so its pending changes go to its own file before
    // the two change places. Saving newConfig puts the new name on disk, where RefreshProfiles
    // will read it.
    basicConfig.SaveSafe("tmp");
    newConfig.SaveSafe("tmp");
    // After this basicConfig is the new profile, and the old one sits in newConfig until the
    // function returns.
    basicConfig.Swap(newConfig);

    InitBasicConfigDefaults();
    InitBasicConfigDefaults2();
    RefreshProfiles();

    // A duplicate or rename carries over the settings already in effect, so only a new, empty
    // profile needs video, service, outputs and hotkeys set up again.
    if (create_new)
        ResetProfileData();

    blog(LOG_INFO, "Created profile '%s' (%s, %s)", name.c_str(),
         create_new ? "clean" : "duplicate", newDir.c_str());
    LogSeparator();

    // Saved after the profile's own file, so the stored ProfileDir names a folder that already has
    // its basic.ini.
    config_save_safe(AppGlobalConfig(), "tmp", nullptr);
    UpdateTitleBar();
    FireFrontendEvent(KIV_FRONTEND_EVENT_PROFILE_LIST_CHANGED);
    FireFrontendEvent(KIV_FRONTEND_EVENT_PROFILE_CHANGED);
    return true;
}

// Works on the folder and its secrets alone and does not look at which profile is current. Callers
// must have moved to another profile first, as rename and removal both do.
void KIVBasic::DeleteProfile(const char *profileName, const char *profileDir)
{
    std::string folder;
    if (!ProfilesFolder(folder, PROFILES_FOLDER_WARNING, false))
        return;
    // The name goes straight into a delete pattern. With ".." the pattern would match the files of
    // the folder above, and with an empty name those lying directly in the profiles folder.
    if (!IsPlainFolderName(QString::fromUtf8(profileDir))) {
        blog(LOG_WARNING, "Failed to get path for profile dir '%s'", profileDir);
        return;
    }

    const std::string path = folder + "/" + profileDir;
    const std::string pattern = path + "/*";
    os_glob_t *glob = nullptr;
    if (os_glob(pattern.c_str(), 0, &glob) != 0) {
        blog(LOG_WARNING, "Failed to glob profile dir '%s'", profileDir);
        return;
    }
    for (size_t i = 0; i < glob->gl_pathc; i++)
        if (!glob->gl_pathv[i].directory)
            os_unlink(glob->gl_pathv[i].path);
    os_globfree(glob);

    // A folder that still holds sub-folders stays.
    os_rmdir(path.c_str());
    EraseStreamSecrets(profileDir);

    LogSeparator();
    blog(LOG_INFO, "Removed profile '%s' (%s)", profileName, profileDir);
    LogSeparator();
}

// Rebuilds the menu from the folders on disk. The old entries go first, or each profile would be
// listed twice.
void KIVBasic::RefreshProfiles()
{
    QMenu *menu = ui->profileMenu;
    RemoveListedEntries(menu);

    const std::string current = GlobalBasicString("Profile");
    const int count =
        AddListedEntries(menu, this, &KIVBasic::ChangeProfile, current, EnumProfiles);

    // Removing a profile needs another one to switch to, so the last one cannot be removed.
    ui->actionRemoveProfile->setEnabled(count > 1);
}

// Puts the settings in basicConfig into effect. It reads that object directly, so the swap,
// repairs and defaults must come first.
void KIVBasic::ResetProfileData()
{
    ResetVideo();

    service = nullptr;
    InitService();

    ResetOutputs();

    // The old profile's hotkeys are cleared before the new ones are made, so the two sets do not
    // mix.
    ClearHotkeys();
    CreateHotkeys();

    const char *deviceName = config_get_string(basicConfig, "Audio", "MonitoringDeviceName");
    const char *deviceId = config_get_string(basicConfig, "Audio", "MonitoringDeviceId");
    kiv_set_audio_monitoring_device(deviceName, deviceId);
    // A null pointer must not reach %s, so a missing name or id is logged as empty text.
    blog(LOG_INFO, "Audio monitoring device:\n\tname: %s\n\tid: %s", deviceName ? deviceName : "",
         deviceId ? deviceId : "");
}

// Makes the profile folder at `path` current. An empty `name` is filled from the file, or from the
// folder name if none is stored; a given one is kept. `dir` receives the folder name. False comes
// only from the failed open, before anything has changed, so callers can just return.
bool KIVBasic::SwitchProfileSettings(const std::string &path, std::string &name, std::string &dir,
                                     bool removingCurrent)
{
    const std::string iniPath = path + "/basic.ini";
    ConfigFile newConfig;
    if (newConfig.Open(iniPath.c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS) {
        blog(LOG_ERROR, "ChangeProfile: Failed to load file '%s'", iniPath.c_str());
        return false;
    }

    dir = LastComponent(path);
    if (name.empty()) {
        const char *storedName = config_get_string(newConfig, "General", "Name");
        name = storedName ? storedName : dir;
    }

    config_set_string(AppGlobalConfig(), "Basic", "Profile", name.c_str());
    config_set_string(AppGlobalConfig(), "Basic", "ProfileDir", dir.c_str());

    // The auth object belongs to the profile being left, so it is saved and dropped before
    // basicConfig changes. Callers run Auth::Load afterwards for the new profile.
    Auth::Save(this);
    auth.reset();
    if (removingCurrent)
        DeleteCookies();
    DestroyPanelCookieManager();
    basicConfig.Swap(newConfig);

    // Repairs and defaults must be done before ResetProfileData, which already reads sizes, frame
    // rate and audio device from basicConfig. The repairs are shown last, once the profile is in
    // effect.
    RepairProfileNumbers();
    InitBasicConfigDefaults();
    InitBasicConfigDefaults2();
    ResetProfileData();
    ShowConfigRepairs();
    return true;
}

// Slot shared by the listed menu entries; sender() tells which one was clicked, so a direct call
// has no profile to switch to.
void KIVBasic::ChangeProfile()
{
    std::string shown;
    std::string path;
    if (!OtherEntryChosen(sender(), GlobalBasicString("Profile"), shown, path))
        return;

    // Left empty on purpose: SwitchProfileSettings then takes the name stored in the profile's own
    // file.
    std::string name;
    std::string dir;
    if (!SwitchProfileSettings(path, name, dir, false))
        return;
    RefreshProfiles();

    config_save_safe(AppGlobalConfig(), "tmp", nullptr);
    UpdateTitleBar();
    Auth::Load(this);
    // The profile may name a hardware encoder that is not available here. The check reads
    // basicConfig, so it follows the switch.
    CheckForSimpleModeX264Fallback();

    blog(LOG_INFO, "Switched to profile '%s' (%s)", name.c_str(), dir.c_str());
    LogSeparator();

    FireFrontendEvent(KIV_FRONTEND_EVENT_PROFILE_CHANGED);
}

void KIVBasic::on_actionNewProfile_triggered()
{
    AddProfile(true, "AddProfile.Title", "AddProfile.Text");
}

void KIVBasic::on_actionDupProfile_triggered()
{
    AddProfile(false, "AddProfile.Title", "AddProfile.Text");
}

void KIVBasic::on_actionRenameProfile_triggered()
{
    // Both are read before AddProfile replaces them in the global configuration; afterwards
    // nothing else would tell which folder to delete.
    const std::string oldDir = GlobalBasicString("ProfileDir");
    const std::string oldName = GlobalBasicString("Profile");

    if (AddProfile(false, "RenameProfile.Title", "AddProfile.Text", oldName.c_str(), true)) {
        // The old folder goes only after the new one is complete and current. AddProfile built the
        // menu while both existed, so it is built again.
        DeleteProfile(oldName.c_str(), oldDir.c_str());
        RefreshProfiles();
    }

    FireFrontendEvent(KIV_FRONTEND_EVENT_PROFILE_LIST_CHANGED);
    FireFrontendEvent(KIV_FRONTEND_EVENT_PROFILE_CHANGED);
}

// Switches first and deletes second. If the switch fails, nothing has been removed and the old
// profile stays current. Names are read up front because the switch overwrites them.
void KIVBasic::on_actionRemoveProfile_triggered()
{
    const std::string oldDir = GlobalBasicString("ProfileDir");
    const std::string oldName = GlobalBasicString("Profile");

    std::string newName;
    std::string newPath;
    if (!ConfirmRemoval(this, oldName, EnumProfiles, newName, newPath))
        return;

    std::string newDir;
    if (!SwitchProfileSettings(newPath, newName, newDir, true))
        return;

    DeleteProfile(oldName.c_str(), oldDir.c_str());
    RefreshProfiles();
    config_save_safe(AppGlobalConfig(), "tmp", nullptr);

    blog(LOG_INFO, "Switched to profile '%s' (%s)", newName.c_str(), newDir.c_str());
    LogSeparator();

    UpdateTitleBar();
    Auth::Load(this);
    FireFrontendEvent(KIV_FRONTEND_EVENT_PROFILE_LIST_CHANGED);
    FireFrontendEvent(KIV_FRONTEND_EVENT_PROFILE_CHANGED);
}

// Copies a chosen folder into the profiles folder under its own name and lists it. The current
// profile does not change, and stream secrets are not part of the copy.
void KIVBasic::on_actionImportProfile_triggered()
{
    std::string folder;
    QString chosen;
    if (!ChooseOutsideFolder(this, "Basic.MainMenu.Profile.Import", folder, chosen))
        return;

    const QString dirName = QDir(chosen).dirName();
    const QString target = QString::fromStdString(folder) + dirName;

    // The imported profile may not clash with a listed profile by folder or
    // display name, nor land in (or beside) an existing folder.
    ConfigFile imported;
    const QString importedIni = chosen + "/basic.ini";
    QString shownName;
    // Existing files only, so the chosen folder is not written to. Without a readable basic.ini or
    // a stored name, shownName stays empty and only the folder name is checked.
    if (imported.Open(importedIni.toUtf8().constData(), CONFIG_OPEN_EXISTING) == CONFIG_SUCCESS)
        shownName = QString::fromUtf8(config_get_string(imported, "General", "Name"));

    // The name check also catches a root folder, whose dirName is empty: the target would then be
    // the profiles folder itself.
    const bool clash = !IsPlainFolderName(dirName) || QFileInfo::exists(target) ||
                       ProfileExists(dirName.toUtf8().constData()) ||
                       (!shownName.isEmpty() && ProfileExists(shownName.toUtf8().constData()));
    if (clash) {
        KIVMessageBox::warning(this, LookupQText("Basic.MainMenu.Profile.Import"),
                               LookupQText("Basic.MainMenu.Profile.Exists"));
        return;
    }

    // Asks for a folder made by this very call, so an existing one is refused instead of being
    // filled.
    if (MakeConfigDirectory(target.toUtf8().constData()) != MKDIR_SUCCESS) {
        blog(LOG_WARNING, "Failed to create profile directory '%s'", dirName.toUtf8().constData());
        return;
    }

    for (const char *file : PROFILE_FILES) {
        const QString source = chosen + "/" + file;
        // A profile need not have all four files; those it lacks are skipped.
        if (QFileInfo::exists(source))
            QFile::copy(source, target + "/" + file);
    }

    RefreshProfiles();
}

void KIVBasic::on_actionExportProfile_triggered()
{
    std::string folder;
    QString chosen;
    if (!ChooseOutsideFolder(this, "Basic.MainMenu.Profile.Export", folder, chosen))
        return;

    const QString dirName = QString::fromStdString(GlobalBasicString("ProfileDir"));
    const QString source = QString::fromStdString(folder) + dirName;
    // The export gets its own sub-folder: profile folder "Main" exported to "backup" ends in
    // "backup/Main". mkpath also succeeds when that exists, so an export can be repeated.
    const QString target = chosen + "/" + dirName;
    if (!QDir().mkpath(target)) {
        blog(LOG_WARNING, "Failed to export profile to '%s'", target.toUtf8().constData());
        return;
    }

    for (const char *file : PROFILE_FILES) {
        const QString from = source + "/" + file;
        const QString to = target + "/" + file;
        if (!QFileInfo::exists(from)) {
            // An earlier export may have left this file behind. Removing it keeps the export equal
            // to the profile, for example after recordEncoder.json has gone from it.
            QFile::remove(to);
            continue;
        }
        // QFile::copy refuses to overwrite, so a repeated export needs a copy that replaces. One
        // failed file is logged and the others still follow.
        if (!ReplaceFileWithCopy(from, to))
            blog(LOG_WARNING, "Failed to export profile file '%s'", to.toUtf8().constData());
    }
}

// Puts x264 in place of simple mode encoders that are not registered. Stream and recording are
// judged separately, so one can change while the other stays.
void KIVBasic::CheckForSimpleModeX264Fallback()
{
    const char *streamEncoder = config_get_string(basicConfig, "SimpleOutput", "StreamEncoder");
    const char *recEncoder = config_get_string(basicConfig, "SimpleOutput", "RecEncoder");

    bool qsvSupported = false;
    bool nvencSupported = false;
    bool amdSupported = false;
    const char *id = nullptr;
    for (size_t idx = 0; kiv_enum_encoder_types(idx, &id); idx++) {
        if (strcmp(id, "amd_amf_h264") == 0)
            amdSupported = true;
        else if (strcmp(id, "kiv_qsv11") == 0)
            qsvSupported = true;
        else if (strcmp(id, "ffmpeg_nvenc") == 0)
            nvencSupported = true;
    }

    // Settings use short names, the encoder list uses ids: "qsv" needs kiv_qsv11, "nvenc" needs
    // ffmpeg_nvenc and "amd" needs amd_amf_h264. A missing setting or any other text, such as
    // "x264", counts as available and is left alone.
    auto unavailable = [&](const char *encoder) {
        if (!encoder)
            return false;
        return (!qsvSupported && strcmp(encoder, "qsv") == 0) ||
               (!nvencSupported && strcmp(encoder, "nvenc") == 0) ||
               (!amdSupported && strcmp(encoder, "amd") == 0);
    };

    bool changed = false;
    if (unavailable(streamEncoder)) {
        config_set_string(basicConfig, "SimpleOutput", "StreamEncoder", "x264");
        changed = true;
    }
    if (unavailable(recEncoder)) {
        config_set_string(basicConfig, "SimpleOutput", "RecEncoder", "x264");
        changed = true;
    }
    // The file is written only when a fallback took place.
    if (changed)
        basicConfig.SaveSafe("tmp");
}
