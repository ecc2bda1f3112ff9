#pragma once

#include <QApplication>
#include <QPalette>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <kiv.h>

#include "KIVMainWindow.h"
#include "global-config.h"

class CollectionPrefetch;
class KIVEventFilter;
class SLogin;
class UpdateUi;

typedef std::function<void()> VoidFunc;
Q_DECLARE_METATYPE(VoidFunc)

// A translate callback pushed by a plug-in: answers whether it supplied a text.
typedef bool (*KIVTranslateHook)(const char *key, const char **out);

// The application object: owns the global configuration, the translated texts,
// the engine's lifetime, the sleep inhibitor and the hotkey focus flags, and
// hands over from the login gate to the main window.
class KIVApp : public QApplication {
    Q_OBJECT

public:
    KIVApp(int &argc, char **argv, profiler_name_store_t *store);
    ~KIVApp() override;

    void AppInit();
    bool KIVInit();

    bool notify(QObject *receiver, QEvent *event) override;

    bool InitGlobalConfig();
    bool InitGlobalConfigDefaults();
    bool UpdatePre22MultiviewLayout(const char *layout);

    bool InitLocale();
    bool TranslateString(const char *key, const char **out) const;

    void UpdateHotkeyFocusSetting(bool apply = true);
    void DisableHotkeys();
    void ApplyHotkeyFocusState(bool active);
    bool HotkeysEnabledInFocus() const { return enableHotkeysInFocus; }

    void HoldSleepInhibition();
    void ReleaseSleepInhibition();
    // Names under which the output and projector code takes and gives back a count.
    void TakeSleepInhibition() { HoldSleepInhibition(); }
    void GiveBackSleepInhibition() { ReleaseSleepInhibition(); }
    int SleepInhibitionCount() const { return sleepInhibitRefs; }

    static std::string GetVersionString();
    static const char *InputAudioSource();
    static const char *OutputAudioSource();
    const char *GetRenderModule() const;
    static bool IsPortableMode();

    const char *GetCurrentLog() const;
    const char *GetLastLog() const;
    const char *GetLastCrashLog() const;

    KIVEventFilter *CreateShortcutFilter();
    // For text fields of a window with the shortcut filter: Alt combinations go to the hotkeys.
    KIVEventFilter *CreateTextFieldHotkeyFilter();

    config_t *GlobalConfig() const { return globalConfig; }
    lookup_t *GetTextLookup() const { return textLookup; }
    KIVMainWindow *GetMainWindow() const { return mainWindow.data(); }
    const char *GetLocale() const { return locale.c_str(); }
    const char *GetTheme() const { return theme.c_str(); }
    profiler_name_store_t *GetProfilerNameStore() const { return profilerNameStore; }

    void PushUITranslation(KIVTranslateHook hook) { translatorHooks.push_front(hook); }
    void PopUITranslation() { if (!translatorHooks.empty()) translatorHooks.pop_front(); }

    // The exit status a failed main-window start-up asks for; 0 when none did.
    int StartupFailureStatus() const { return startupFailureStatus; }

    // Makes the main window after a successful login (the main-window unit
    // registers its class here).
    typedef std::function<KIVMainWindow *()> MainWindowFactory;
    static void SetMainWindowFactory(MainWindowFactory factory);
    // The global values the start-up put back to their defaults (cleared).
    QStringList TakeConfigRepairs();
    // Starts reading the collection file on a worker thread (the login does,
    // while the presenter logs in); the main window's start-up takes it over
    // (null when none was started).
    void StartCollectionPrefetch();
    std::unique_ptr<CollectionPrefetch> TakeCollectionPrefetch();

    // Themes (KIVApp-theme.cpp): the palette half of a theme file. A file that
    // cannot be read or ends inside a block leaves the default palette.
    bool InitTheme();
    bool SetTheme(std::string name, std::string path = std::string());
    bool ParseExtraThemeData(const char *path);
    static void AddExtraThemeColor(QPalette &palette, int group, const char *name, unsigned int color);
    const char *CurrentTheme() const { return theme.c_str(); }

public slots:
    void loginSuccessSlots(QString json);
    void Exec(VoidFunc func);

signals:
    void StyleChanged();

private:
    // Shuts the engine down when the application object goes away.
    struct EngineContext {
        bool started = false;
        ~EngineContext();
    };

    void CreateUserDirectories();
    void ApplyStartProfileNames();
    void MoveOldSingleProfile();
    void CreateProfileDirectories();
    // The login gate (KIVApp-login.cpp).
    void StartUpdateCheck();
    void CreateLoginWindow();
    bool RunLogin();
    void StartMainWindow(const QString &json);
    void ReportStartupFailure(const char *error);
    // Hook for the live status strip, which resizes the frameless main window
    // from its corner.
    void HandStatusBarEvent(QEvent *event);

    std::string locale;
    std::string theme;
    ConfigFile globalConfig;
    lookup_t *textLookup = nullptr;
    EngineContext engine;
    QPointer<KIVMainWindow> mainWindow;
    profiler_name_store_t *profilerNameStore = nullptr;
    os_inhibit_t *sleepInhibitor = nullptr;
    int sleepInhibitRefs = 0;
    QStringList configRepairs;
    bool enableHotkeysInFocus = true;
    bool enableHotkeysOutOfFocus = true;
    std::deque<KIVTranslateHook> translatorHooks;
    QPalette defaultPalette;
    QPointer<SLogin> loginWindow;
    QPointer<UpdateUi> updateWindow;
    std::unique_ptr<CollectionPrefetch> collectionPrefetch;
    int startupFailureStatus = 0;
};

// The application instance, or null when the running application is not a KIVApp.
inline KIVApp *App()
{
    return qobject_cast<KIVApp *>(QCoreApplication::instance());
}

inline config_t *GetGlobalConfig()
{
    return App()->GlobalConfig();
}

// The translated text of a locale key; the key itself when there is none.
inline const char *LookupText(const char *key)
{
    const char *out = nullptr;
    KIVApp *app = App();
    if (app && app->GetTextLookup() && text_lookup_getstr(app->GetTextLookup(), key, &out))
        return out;
    return key;
}

inline QString LookupQText(const char *key)
{
    return QString::fromUtf8(LookupText(key));
}
