/*
 * Takes the application from preparing the user's folders and settings, through engine start and
 * login, to the tear-down in the destructor. AppInit has to run before KIVInit, because the
 * start-up check and login steps build on the configuration and locale it loads. AppInit reports
 * failure by throwing a C string, KIVInit by returning false. The global configuration is the
 * state most steps share, and a counter decides when the sleep inhibitor is switched on and off.
 */
#include "KIVApp.h"

#include "BPtr.h"
#include "CollectionPrefetch.h"
#include "ConfigRepair.h"
#include "KIVMessageBox.h"
#include "SLogin.h"
#include "UpdateUi.h"
#include "ProfileScope.h"
#include "command-line.h"
#include "config-paths.h"
#include "kiv-version.h"
#include "log-file.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMouseEvent>

#include <cstring>
#include <utility>

namespace {

// Creates the folder (relative to the user configuration folder) with its parents.
void MakeUserDirectory(const char *relative, const char *failure)
{
    // A path that cannot be built throws at once; a folder that cannot be made shows a box first.
    // What is thrown is the caller's pointer, so it must outlive the stack: pass string literals.
    char path[512];
    if (GetConfigPath(path, sizeof(path), relative) <= 0)
        throw failure;
    if (os_mkdirs(path) < 0) {
        KIVErrorBox(nullptr, "Failed to create directory %s", path);
        throw failure;
    }
}

bool ConfigPathExists(const char *relative, char *path, size_t size)
{
    // The caller's buffer holds the path even when the file is missing, as long as the path itself
    // could be built.
    return GetConfigPath(path, size, relative) > 0 && os_file_exists(path);
}

} // namespace

KIVApp::EngineContext::~EngineContext()
{
    // The flag is set only after kiv_startup succeeded, so a start that failed or never happened
    // is not shut down. As a member, this runs after the body of ~KIVApp.
    if (started)
        kiv_shutdown();
}

KIVApp::KIVApp(int &argc, char **argv, profiler_name_store_t *store)
    : QApplication(argc, argv), profilerNameStore(store)
{
    sleepInhibitor = os_inhibit_sleep_create("KIV Video/audio");
    setWindowIcon(QIcon::fromTheme("kiv", QIcon(":/res/lmrImages/icon.png")));
    // The look a failed theme falls back to, also before the start-up theme choice.
    defaultPalette = palette();
}

KIVApp::~KIVApp()
{
    if (config_get_bool(globalConfig, "Video", "DisableOSXVSync") &&
        config_get_bool(globalConfig, "Video", "ResetOSXVSyncOnExit"))
        EnableOSXVSync(true);

    os_inhibit_sleep_set_active(sleepInhibitor, false);
    os_inhibit_sleep_destroy(sleepInhibitor);

    // The windows hold engine objects: they must be gone before the engine
    // context below shuts the engine down.
    delete mainWindow.data();
    delete loginWindow.data();
    delete updateWindow.data();

    if (textLookup)
        text_lookup_destroy(textLookup);
}

void KIVApp::CreateUserDirectories()
{
    static const char *const folders[] = {"riravarar/basic", "riravarar/logs",
                                          "riravarar/profiler_data", "riravarar/plugin_config"};
    for (const char *folder : folders)
        MakeUserDirectory(folder, "Failed to create required user directories");
    // Profiles and settings below it name the stream target and the account:
    // only the user may look inside.
    char root[512];
    if (GetConfigPath(root, sizeof(root), "riravarar") > 0)
        QFile::setPermissions(QString::fromUtf8(root),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Needs the locale, since the names are translated, and the open configuration. Each name and its
// folder or file entry are set as a pair, judged by the name alone: without a user value for
// "Profile", both "Profile" and "ProfileDir" get the translated "Untitled".
void KIVApp::ApplyStartProfileNames()
{
    const char *untitled = LookupText("Untitled");
    config_set_default_string(globalConfig, "Basic", "Profile", untitled);
    config_set_default_string(globalConfig, "Basic", "ProfileDir", untitled);
    config_set_default_string(globalConfig, "Basic", "SceneCollection", untitled);
    config_set_default_string(globalConfig, "Basic", "SceneCollectionFile", untitled);

    // The default is worked out from the current language at each start; writing a user value as
    // well pins the name the folders on disk are made from.
    if (!config_has_user_value(globalConfig, "Basic", "Profile")) {
        config_set_string(globalConfig, "Basic", "Profile", untitled);
        config_set_string(globalConfig, "Basic", "ProfileDir", untitled);
    }
    if (!config_has_user_value(globalConfig, "Basic", "SceneCollection")) {
        config_set_string(globalConfig, "Basic", "SceneCollection", untitled);
        config_set_string(globalConfig, "Basic", "SceneCollectionFile", untitled);
    }
}

// Older releases kept one profile's files and "scenes.json" directly in
// "basic"; they move into the profile and collection folders. Failures on the
// way end the move silently.
void KIVApp::MoveOldSingleProfile()
{
    const char *untitled = LookupText("Untitled");
    char basic[512], profiles[512], scenes[512];

    if (ConfigPathExists("riravarar/basic", basic, sizeof(basic)) &&
        GetConfigPath(profiles, sizeof(profiles), "riravarar/basic/profiles") > 0 &&
        !os_file_exists(profiles)) {
        std::string target = std::string(profiles) + "/" + untitled;
        if (MakeConfigDirectory(profiles) >= 0 && MakeConfigDirectory(target.c_str()) >= 0) {
            // The list is complete before the first rename, so moving files does not disturb the
            // loop.
            const QFileInfoList files =
                QDir(QString::fromUtf8(basic)).entryInfoList({"*.*"}, QDir::Files);
            for (const QFileInfo &file : files) {
                std::string name = file.fileName().toStdString();
                // The scene file is left for the second block, which renames it after the
                // collection: with the name "Untitled", "basic/scenes.json" becomes
                // "basic/scenes/Untitled.json".
                if (astrcmpi(name.c_str(), "scenes.json") == 0)
                    continue;
                std::string from = file.filePath().toStdString();
                os_rename(from.c_str(), (target + "/" + name).c_str());
            }
        }
    }

    if (ConfigPathExists("riravarar/basic", basic, sizeof(basic)) &&
        GetConfigPath(scenes, sizeof(scenes), "riravarar/basic/scenes") > 0 &&
        !os_file_exists(scenes)) {
        if (MakeConfigDirectory(scenes) >= 0) {
            std::string from = std::string(basic) + "/scenes.json";
            std::string to = std::string(scenes) + "/" + untitled + ".json";
            os_rename(from.c_str(), to.c_str());
        }
    }
}

void KIVApp::CreateProfileDirectories()
{
    MakeUserDirectory("riravarar/basic/profiles", "Failed to create profile directories");
    MakeUserDirectory("riravarar/basic/scenes", "Failed to create profile directories");
}

// The order matters: folders before the configuration file, configuration before the locale,
// locale before the translated start names, and the move of old files before the new folders are
// made.
void KIVApp::AppInit()
{
    ProfileScope scope("KIVApp::AppInit");

    if (!InitApplicationBundle())
        throw "Failed to initialize application bundle";

    CreateUserDirectories();

    if (!InitGlobalConfig())
        throw "Failed to initialize global config";
    if (!InitLocale())
        throw "Failed to load locale";

    ApplyStartProfileNames();
    // Runs after the start names are filled in, so the repair sees a complete set. The file is
    // written here only when something was repaired.
    configRepairs = ConfigRepair::RepairGlobal(globalConfig, LookupText("Untitled"));
    if (!configRepairs.isEmpty())
        globalConfig.SaveSafe("tmp");

    if (config_get_bool(globalConfig, "Video", "DisableOSXVSync"))
        EnableOSXVSync(false);

    // The engine is not running yet; KIVInit applies the focus state once it is.
    UpdateHotkeyFocusSetting(false);

    MoveOldSingleProfile();
    CreateProfileDirectories();
}

bool KIVApp::KIVInit()
{
    ProfileScope scope("KIVApp::KIVInit");

    setAttribute(Qt::AA_UseHighDpiPixmaps);
    // Queued calls copy their arguments through the meta-type system, so a VoidFunc can reach Exec
    // from another thread only once it is registered.
    qRegisterMetaType<VoidFunc>("VoidFunc");

    char path[512];
    if (GetConfigPath(path, sizeof(path), "riravarar/plugin_config") <= 0)
        return false;
    if (!kiv_startup(locale.c_str(), path, profilerNameStore))
        return false;
    // From here on the engine is shut down with the application object, also when a later step
    // fails.
    engine.started = true;

    blog(LOG_INFO, "Portable mode: %s", portable_mode ? "true" : "false");

    // Otherwise closing the login window, while no main window is open yet, would end the event
    // loop.
    setQuitOnLastWindowClosed(false);

    StartUpdateCheck();
    CreateLoginWindow();

    connect(this, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                ApplyHotkeyFocusState(state == Qt::ApplicationActive);
            });
    // The signal reports changes only, so the present state is applied once by hand.
    ApplyHotkeyFocusState(applicationState() == Qt::ApplicationActive);

    return RunLogin();
}

void KIVApp::loginSuccessSlots(QString json)
{
    // The login window may already be deleted; the QPointer is null then and the main window
    // starts all the same.
    if (loginWindow)
        loginWindow->close();
    StartMainWindow(json);
}

void KIVApp::ReportStartupFailure(const char *error)
{
    blog(LOG_ERROR, "%s", error);
    KIVErrorBox(nullptr, "%s", error);
    // QCoreApplication::exit does nothing while no event loop runs, so the status is also kept for
    // StartupFailureStatus.
    startupFailureStatus = -1;
    // Ends the running event loop (or keeps the entry from entering it).
    QCoreApplication::exit(-1);
}

void KIVApp::Exec(VoidFunc func)
{
    // Calling an empty std::function would throw, so it is ignored.
    if (func)
        func();
}

// Sees each event before its receiver does. The class name must match exactly, so a subclass with
// its own Q_OBJECT is not recognised. The event is still delivered as usual afterwards.
bool KIVApp::notify(QObject *receiver, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        if (strcmp(receiver->metaObject()->className(), "ZQStatusBar") == 0)
            HandStatusBarEvent(event);
        break;
    default:
        break;
    }
    return QApplication::notify(receiver, event);
}

// Only the step from 0 to 1 switches the inhibitor on. After two holds and one release the count
// is 1 and sleep stays blocked; the second release switches it off. The count is a plain int
// without a lock, so keep both calls on one thread.
void KIVApp::HoldSleepInhibition()
{
    if (!sleepInhibitor)
        return;
    if (sleepInhibitRefs++ == 0)
        os_inhibit_sleep_set_active(sleepInhibitor, true);
}

void KIVApp::ReleaseSleepInhibition()
{
    // A release without a hold is dropped, so the count never goes below zero and the next hold
    // still takes effect.
    if (!sleepInhibitor || sleepInhibitRefs == 0)
        return;
    if (--sleepInhibitRefs == 0)
        os_inhibit_sleep_set_active(sleepInhibitor, false);
}

std::string KIVApp::GetVersionString()
{
    return KIVFullVersionString();
}

const char *KIVApp::InputAudioSource()
{
    return "coreaudio_input_capture";
}

const char *KIVApp::OutputAudioSource()
{
    return "coreaudio_output_capture";
}

const char *KIVApp::GetRenderModule() const
{
    const char *renderer = config_get_string(globalConfig, "Video", "Renderer");
    return astrcmpi(renderer, "Direct3D 11") == 0 ? "" : "libkiv-opengl.so";
}

bool KIVApp::IsPortableMode()
{
    return portable_mode;
}

const char *KIVApp::GetCurrentLog() const
{
    // The pointer stays valid only until the string behind it changes; copy the text to keep it.
    return currentLogFile.c_str();
}

const char *KIVApp::GetLastLog() const
{
    return lastLogFile.c_str();
}

const char *KIVApp::GetLastCrashLog() const
{
    return lastCrashLogFile.c_str();
}

QStringList KIVApp::TakeConfigRepairs()
{
    // Hands the list over and leaves an empty one, so a second call returns nothing.
    return std::exchange(configRepairs, QStringList());
}

bool KIVApp::InitGlobalConfig()
{
    return OpenGlobalConfig(globalConfig);
}

bool KIVApp::InitGlobalConfigDefaults()
{
    SetGlobalConfigDefaults(globalConfig);
    return true;
}

bool KIVApp::UpdatePre22MultiviewLayout(const char *layout)
{
    // The leading :: selects the free function; without it the name would find this member.
    return ::UpdatePre22MultiviewLayout(globalConfig, layout);
}
