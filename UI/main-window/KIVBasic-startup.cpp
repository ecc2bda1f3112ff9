// The start-up sequence that runs after the login.
#include "KIVBasic.h"
#include "KIVBasicStats.h"

#include <QAction>
#include <QMenu>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

#include "Auth.h"
#include "BPtr.h"
#include "CanvasLimit.h"
#include "KIVApp.h"
#include "KIVBasicPreview.h"
#include "ProfileScope.h"
#include "SourceTree.h"
#include "command-line.h"
#include "config-paths.h"
#include "platform.h"
#include "ui_KIVBasic.h"

// Turns a freshly built main window into a running one. KIVInit drives the work in a fixed order:
// configuration, audio and video first, then modules, outputs and the service, then the scene
// collection, and last the widgets, menus and studio mode that present what was loaded. A required
// step that fails throws a C string, which ends the sequence at that point. Work that has to wait
// for the event loop is queued, such as the tray icon, which requeues itself several times before
// it is shown.
const char *KIVBasic::VideoResetErrorText(int code)
{
    switch (code) {
    case KIV_VIDEO_NOT_SUPPORTED:
        return "Failed to initialize video:\n\nRequired graphics API functionality not found.  "
               "Your GPU may not be supported.";
    case KIV_VIDEO_INVALID_PARAM:
        return "Failed to initialize video:  Invalid parameters";
    case KIV_VIDEO_MODULE_NOT_FOUND:
        return "Failed to initialize video:  Graphics module not found";
    default:
        return "Failed to initialize video.  Your GPU may not be supported, or your graphics "
               "drivers may need to be updated.";
    }
}

// The canvas size matters only for the "not supported" code: if CanvasLimit rejects the size, its
// text replaces the general GPU message. Other codes, and sizes that fit, get the wording of
// VideoResetErrorText.
QString KIVBasic::VideoRefusalText(int code, uint64_t baseCX, uint64_t baseCY)
{
    if (code == KIV_VIDEO_NOT_SUPPORTED && !CanvasLimit::Fits(baseCX, baseCY))
        return CanvasLimit::RefusalText(baseCX, baseCY);
    return QString::fromUtf8(VideoResetErrorText(code));
}

std::string KIVBasic::SceneCollectionPath()
{
    const char *sceneCollection =
        config_get_string(App()->GlobalConfig(), "Basic", "SceneCollectionFile");
    if (!sceneCollection)
        throw "Failed to get scene collection name";

    char fileName[512];
    // snprintf returns the length the whole text needs, even when it had to cut it. The fixed
    // parts take 28 characters, so a name of 483 bytes gives 511 and fits, while 484 gives 512 and
    // throws rather than using a truncated path.
    const int len = snprintf(fileName, sizeof(fileName), "riravarar/basic/scenes/%s.json",
                             sceneCollection);
    if (len <= 0 || size_t(len) >= sizeof(fileName))
        throw "Failed to create scene collection file name";

    char savePath[512];
    if (GetConfigPath(savePath, sizeof(savePath), fileName) <= 0)
        throw "Failed to get scene collection json file path";
    return savePath;
}

void KIVBasic::KIVInit()
{
    ProfileScope scope("KIVBasic::KIVInit");
    config_t *global = App()->GlobalConfig();
    // Resolved before configuration, audio and video are set up, so an unusable collection name
    // stops the start while little has been done.
    const std::string savePath = SceneCollectionPath();

    if (!InitBasicConfig())
        throw "Failed to load basic.ini";
    if (!ResetAudio())
        throw "Failed to initialize audio";
    const int ret = ResetVideo();
    // The text is a const char pointer like the other literals thrown here, so a single handler
    // type catches them all.
    if (ret != KIV_VIDEO_SUCCESS)
        throw VideoResetErrorText(ret);

    const char *deviceName = config_get_string(basicConfig, "Audio", "MonitoringDeviceName");
    const char *deviceId = config_get_string(basicConfig, "Audio", "MonitoringDeviceId");
    kiv_set_audio_monitoring_device(deviceName, deviceId);
    // Either value may be null, and passing null to %s is undefined, so the log line gets an empty
    // string instead.
    blog(LOG_INFO, "Audio monitoring device:\n\tname: %s\n\tid: %s", deviceName ? deviceName : "",
         deviceId ? deviceId : "");

    InitKIVCallbacks();
    InitHotkeys();
    // The search paths must be registered before kiv_load_all_modules, which looks for modules
    // there.
    AddModulePaths();

    blog(LOG_INFO, "---------------------------------");
    kiv_load_all_modules();
    blog(LOG_INFO, "---------------------------------");
    kiv_log_loaded_modules();
    blog(LOG_INFO, "---------------------------------");
    kiv_post_load_modules();

    InitBasicConfigDefaults2();
    CheckForSimpleModeX264Fallback();

    blog(LOG_INFO, "==== Startup complete ===============================================");

    ResetOutputs();
    CreateHotkeys();

    if (!InitService())
        throw "Failed to initialize service";

    InitPrimitives();

    // These modes have to be read before SetPreviewProgramMode runs below, because it uses the
    // first and the third to build the program scene.
    sceneDuplicationMode = config_get_bool(global, "BasicWindow", "SceneDuplicationMode");
    swapScenesMode = config_get_bool(global, "BasicWindow", "SwapScenesMode");
    editPropertiesMode = config_get_bool(global, "BasicWindow", "EditPropertiesMode");

    // Without a value set by the user, the check state from the form is left as it is.
    if (config_has_user_value(global, "BasicWindow", "ShowListboxToolbars"))
        ui->toggleListboxToolbars->setChecked(
            config_get_bool(global, "BasicWindow", "ShowListboxToolbars"));
    if (config_has_user_value(global, "BasicWindow", "ShowStatusBar"))
        ui->toggleStatusBar->setChecked(config_get_bool(global, "BasicWindow", "ShowStatusBar"));

    {
        ProfileScope loadScope("KIVBasic::Load");
        // The counter is lowered only while Load runs and then put back. The lasting decrement
        // comes after the collection and profile lists are refreshed.
        disableSaving--;
        Load(savePath.c_str());
        disableSaving++;
    }
    loaded = true;

    previewEnabled = config_get_bool(global, "BasicWindow", "PreviewEnabled");
    if (!previewEnabled && !studioMode)
        QMetaObject::invokeMethod(this, "EnablePreviewDisplay", Qt::QueuedConnection,
                                  Q_ARG(bool, false));

    RefreshSceneCollections();
    RefreshProfiles();
    disableSaving--;

    connect(ui->preview, &KIVQTDisplay::DisplayCreated, ui->preview,
            [this](KIVQTDisplay *display) { OnPreviewDisplayCreated(display); },
            Qt::DirectConnection);
    // The display may already exist when the window was shown before.
    if (ui->preview->GetDisplay())
        OnPreviewDisplayCreated(ui->preview);

    if (opt_always_on_top || config_get_bool(global, "BasicWindow", "AlwaysOnTop")) {
        SetAlwaysOnTop(this, true);
        ui->actionAlwaysOnTop->setChecked(true);
    }

    show();
    ShowConfigRepairs();

    // The layout is stored as base64 text. An absent or empty value leaves the form's default
    // arrangement.
    const char *dockState = config_get_string(global, "BasicWindow", "DockState");
    if (dockState && *dockState)
        restoreState(QByteArray::fromBase64(QByteArray(dockState)));

    if (config_get_bool(global, "General", "Pre23Defaults") &&
        !config_get_bool(global, "General", "ResetDockLock23")) {
        // The marker is written together with the removal of the stored lock, so this runs once
        // per configuration and a lock the user sets later survives.
        config_set_bool(global, "General", "ResetDockLock23", true);
        config_remove_value(global, "BasicWindow", "DocksLocked");
        config_save_safe(global, "tmp", nullptr);
    }

    if (!config_get_bool(global, "General", "FirstRun")) {
        config_set_bool(global, "General", "FirstRun", true);
        config_save_safe(global, "tmp", nullptr);
    }

    if (config_get_bool(basicConfig, "General", "OpenStatsOnStartup"))
        on_stats_triggered();
    KIVBasicStats::InitializeValues();

    ui->viewMenu->addSeparator();
    multiviewProjectorMenu = new QMenu(LookupQText("MultiviewProjector"));
    ui->viewMenu->addMenu(multiviewProjectorMenu);
    AddProjectorMenuMonitors(multiviewProjectorMenu, this, SLOT(OpenMultiviewProjector()));
    connect(ui->viewMenu->menuAction(), &QAction::hovered, this,
            &KIVBasic::UpdateMultiviewProjectorMenu);
    ui->viewMenu->addAction(LookupQText("MultiviewWindowed"), this, SLOT(OpenMultiviewWindow()));

    ui->sources->UpdateIcons();

    // The command-line switch overrides the saved mode and is then cleared, so it counts for one
    // start only.
    if (opt_studio_mode) {
        SetPreviewProgramMode(true);
        opt_studio_mode = false;
    } else {
        SetPreviewProgramMode(config_get_bool(global, "BasicWindow", "PreviewProgramMode"));
    }
    // Has to follow the mode switch: it sends the loaded program scene only when studio mode is
    // on.
    SendLoadedProgramScene();

    FireFrontendEvent(26);
    Auth::Load(this);

    // The method is looked up by name at run time, so renaming it without changing this string
    // still compiles but the call no longer happens.
    QMetaObject::invokeMethod(this, "DeferredSysTrayLoad", Qt::QueuedConnection, Q_ARG(int, 10));
    QTimer::singleShot(300, this, &KIVBasic::on_pushButton_definition_clicked);
}

void KIVBasic::AddModulePaths()
{
    char base[512];
    // Without a program data path the function returns here, before the user's plugin path is
    // added.
    if (GetProgramDataPath(base, sizeof(base), "kiv-studio/plugins/%module%") <= 0)
        return;
    const std::string bin = std::string(base) + "/bin";
    const std::string data = std::string(base) + "/data";
    kiv_add_module_path(bin.c_str(), data.c_str());

    BPtr<char> userBin = os_get_config_path_ptr("riravarar/plugins/%module%/bin");
    BPtr<char> userData = os_get_config_path_ptr("riravarar/plugins/%module%/data");
    kiv_add_module_path(userBin, userData);
}

// Puts the tray icon off by several rounds of the event loop. Started with 10, it requeues itself
// with 9, 8 and so on down to 1. That tenth call counts down to 0 and shows the tray.
void KIVBasic::DeferredSysTrayLoad(int requeueCount)
{
    if (--requeueCount > 0) {
        QMetaObject::invokeMethod(this, "DeferredSysTrayLoad", Qt::QueuedConnection,
                                  Q_ARG(int, requeueCount));
        return;
    }
    SystemTray(true);
}

// The operations below belong to neighbouring features (outputs,
// transitions, collection and profile menus, studio mode, the front-end
// interface). The start-up sequence calls them in its order; they do what
// this window needs so far and are completed with those features.


int KIVBasic::GetTransitionDuration() const
{
    return transitionDuration->value();
}
