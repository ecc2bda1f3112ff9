#pragma once

#include <QAbstractItemDelegate>
#include <QIcon>

#include <QList>
#include <QModelIndexList>
#include <QPointer>
#include <QSize>
#include <QPoint>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "ConfigFile.h"
#include "CollectionPrefetch.h"
#include "DeviceListQuery.h"
#include "KIVMainWindow.h"
#include "ZQActivityHost.h"
#include "kiv-holders.hpp"
#include "SourceDialogHost.h"
#include "QuickTransition.h"
#include "RemoteTextThread.h"

// Streaming and recording control.
#include "BasicOutputHandler.h"
#include <QHBoxLayout>
#include <QPushButton>
#include <QSystemTrayIcon>

class QAction;
class QDialog;
class QMessageBox;
class KIVStudioAPI;
class Auth;
class QComboBox;
class QHBoxLayout;
class QListWidgetItem;
class QMenu;
class QSpinBox;
class QSlider;
class QLabel;
class QVBoxLayout;
class QTimer;
class KIVQTDisplay;
class KIVBasicStats;
class SceneTree;
class ZQMacSetting;
class ZQVolumeControl;
class SDanMuTitle;
class SDanMuUI;
class ZQCommentPanel;
class KIVProjector;
class KIVBasicFilters;
class KIVBasicInteraction;
class KIVBasicProperties;
class KIVRemux;
class KIVAbout;
class KIVBasicAdvAudio;
class KIVBasicTransform;
class VolControl;
class ColorSelect;
class QWidgetAction;

namespace Ui {
class KIVBasic;
}

typedef struct os_cpu_usage_info os_cpu_usage_info_t;
typedef struct gs_vertex_buffer gs_vertbuffer_t;

enum class ProjectorType { Source = 0, Scene = 1, Preview = 2, StudioProgram = 3, Multiview = 4 };

// One saved projector of the collection file.
struct SavedProjectorInfo {
    ProjectorType type = ProjectorType::Source;
    int monitor = 0;
    std::string geometry;
    std::string name;
};

// Where the canvas is drawn inside the preview display. Written on the main
// thread, read by the draw callback on the graphics thread under renderLock.
struct PreviewPlacement {
    int x = 0;
    int y = 0;
    float scale = 0.0f;
};

// The application's one main window: built after a successful login, it runs
// the start-up sequence against the engine, keeps the profile's settings and
// stream service, and loads, creates and saves the scene collection.
class KIVBasic : public KIVMainWindow, public ZQActivityHost, public SourceDialogHost {
    Q_OBJECT

    friend class KIVBasicTestAccess;

public:
    explicit KIVBasic(QWidget *parent = nullptr);
    ~KIVBasic() override;

    static KIVBasic *Get();

    // The four operations the application object drives the window through.
    config_t *Config() const override;
    void KIVInit() override;
    int GetProfilePath(char *path, size_t size, const char *file) const override;
    void setLoginUserToken(QString json) override;

    void UpdateTitleBar();

    // Profile configuration, audio and video (KIVBasic-profile.cpp).
    bool InitBasicConfig();
    bool InitBasicConfigDefaults();
    void InitBasicConfigDefaults2();
    bool ResetAudio();
    int ResetVideo();
    // What a failed ResetVideo() result means, for the user.
    static const char *VideoResetErrorText(int code);
    // The same for a reset after start-up, naming a canvas over the limit.
    static QString VideoRefusalText(int code, uint64_t baseCX, uint64_t baseCY);
    void GetConfigFPS(uint32_t &num, uint32_t &den) const;
    void GetFPSCommon(uint32_t &num, uint32_t &den) const;
    void GetFPSInteger(uint32_t &num, uint32_t &den) const;
    void GetFPSFraction(uint32_t &num, uint32_t &den) const;
    void GetFPSNanoseconds(uint32_t &num, uint32_t &den) const;

    // Stream service (KIVBasic-service.cpp).
    // The profile's "service.json" ("type" defaulted) with the stream secrets
    // taken from the credential store; nothing when it cannot be read.
    KIVData ReadServiceFile();
    bool LoadService();
    bool InitService();
    void SaveService();
    kiv_service_t *GetService();
    void SetService(kiv_service_t *service);

    // Scene collection (KIVBasic-collection.cpp).
    void SaveProject();
    void SaveProjectNow();
    void Save(const char *file);
    void Load(const char *file);
    // The current collection's file; throws the reason when it cannot be named.
    static std::string SceneCollectionPath();
    void StartCollectionPrefetch();
    void CreateDefaultScene(bool firstRun);
    void CreateFirstRunSources();
    static void ResetAudioDevice(const char *sourceId, const char *deviceId,
                                 const char *deviceDesc, int channel);
    kiv_data_array_t *SaveSceneListOrder();
    void LoadSceneListOrder(kiv_data_array_t *array);
    kiv_data_array_t *SaveProjectors();
    void LoadSavedProjectors(kiv_data_array_t *array);
    void OpenSavedProjectors();
    void ClearSceneData();
    void LogScenes();
    // The last collection's listing is in the log once this returns.
    void WaitForSceneListing();
    bool SavingSuspended() const { return disableSaving.load() > 0; }

    // Scenes (KIVBasic-scenes.cpp).
    KIVScene GetCurrentScene();
    void SetCurrentScene(kiv_source_t *scene, bool force = false);
    void UpdateSceneSelection(kiv_source_t *source);
    SceneTree *GetSceneList() const { return sceneList; }

    // Preview (KIVBasic-preview.cpp).
    void InitPrimitives();
    void ResizePreview(uint32_t baseWidth, uint32_t baseHeight);
    void DrawBackdrop(float width, float height);
    static void RenderMain(void *data, uint32_t cx, uint32_t cy);
    PreviewPlacement GetPreviewPlacement();

    bool StreamingActive() const;
    bool Active() const;
    int GetTransitionDuration() const;
    void SystemTray(bool first);

    bool IsPreviewProgramMode() const { return studioMode; }

public slots:
    void SaveProjectDeferred();
    void DeferSaveBegin();
    void DeferSaveEnd();
    void DeferredSysTrayLoad(int requeueCount);
    void on_pushButton_definition_clicked();

private slots:
    void AddScene(KIVSource source);
    void RemoveScene(KIVSource source);
    void RenameSources(KIVSource source, QString newName, QString prevName);
    void ReorderSources(KIVScene scene);
    void RefreshSources(KIVScene scene);
    void AddSceneItem(KIVSceneItem item);
    void SelectSceneItem(KIVScene scene, KIVSceneItem item, bool select);
    void ActivateAudioSource(KIVSource source);
    void DeactivateAudioSource(KIVSource source);
    void EnablePreviewDisplay(bool enable);
    void OnCurrentSceneRowChanged();
    void on_actionLockPreview_triggered();

private:
    void InitKIVCallbacks();
    void InitHotkeys();
    void CreateHotkeys();
    void ClearHotkeys();
    void ResetOutputs();
    void InitDefaultTransitions();
    void RefreshSceneCollections();
    void RefreshProfiles();
    void CheckForSimpleModeX264Fallback();
    void SetPreviewProgramMode(bool enabled);
    void AddModulePaths();
    void LoadCollectionData(kiv_data_t *data, const char *file);
    void PublishRenderState();
    void OnPreviewDisplayCreated(KIVQTDisplay *display);
    void ConnectSceneSignals(QListWidgetItem *row, kiv_scene_t *scene);
    void FireFrontendEvent(int event);
    void SetupSettingsMenu();
    void RestoreGeometry();

    static void SourceCreated(void *data, calldata_t *params);
    static void SourceRemoved(void *data, calldata_t *params);
    static void SourceActivated(void *data, calldata_t *params);
    static void SourceDeactivated(void *data, calldata_t *params);
    static void SourceAudioActivated(void *data, calldata_t *params);
    static void SourceAudioDeactivated(void *data, calldata_t *params);
    static void SourceRenamed(void *data, calldata_t *params);
    static void SceneItemAdded(void *data, calldata_t *params);
    static void SceneItemSelected(void *data, calldata_t *params);
    static void SceneItemDeselected(void *data, calldata_t *params);
    static void SceneReordered(void *data, calldata_t *params);
    static void SceneRefreshed(void *data, calldata_t *params);

    std::unique_ptr<Ui::KIVBasic> ui;

    SceneTree *sceneList = nullptr;
    QComboBox *transitions = nullptr;
    QSpinBox *transitionDuration = nullptr;
    QPointer<QMenu> sceneMenu;
    QPointer<QMenu> settingsMenu;
    QPointer<QMenu> multiviewProjectorMenu;
    QPointer<QTimer> cpuUsageTimer;
    QPointer<QTimer> diskFullTimer;
    os_cpu_usage_info_t *cpuUsageInfo = nullptr;

    QString currentActivityJson;
    QString loginToken;
    QString loginUserName;
    bool maximized = false;
    QSize sizeBeforeMaximize = QSize(-1, -1);
    QPoint posBeforeMaximize;
    bool restoreAfterMinimize = false;
    QStringList cameraNames;
    QStringList cameraDeviceIds;

    ConfigFile basicConfig;
    KIVService service;
    std::vector<KIVSignal> signalHandlers;

    std::atomic<long long> disableSaving{1};
    bool projectChanged = false;
    bool loaded = false;
    bool previewEnabled = true;
    // Studio mode; read by other threads (front-end queries, draw callbacks).
    std::atomic<bool> studioMode{false};
    bool sceneDuplicationMode = true;
    bool swapScenesMode = true;
    bool editPropertiesMode = false;
    bool sceneListUpdating = false;
    bool closing = false;
    // Set while the window is being destroyed: late output events still update
    // the state but open no modal box over a window that is going.
    bool destroying = false;

    std::vector<SavedProjectorInfo *> savedProjectorsArray;

    // Graphics-thread view of what the draw callback shows.
    std::mutex renderLock;
    PreviewPlacement placement;
    KIVSource renderScene;
    int previewCX = 0;
    int previewCY = 0;

    gs_vertbuffer_t *box = nullptr;
    gs_vertbuffer_t *boxLeft = nullptr;
    gs_vertbuffer_t *boxTop = nullptr;
    gs_vertbuffer_t *boxRight = nullptr;
    gs_vertbuffer_t *boxBottom = nullptr;
    gs_vertbuffer_t *circle = nullptr;

    // ---- Streaming and recording control (KIVBasic-outputs.cpp) ----
public:
    BasicOutputHandler *GetOutputHandler() const { return outputHandler.get(); }
    bool RecordingActive() const;
    bool ReplayBufferActive() const;
    const char *GetCurrentOutputPath();
    bool OutputPathValid();
    bool LowDiskSpace();
    void SysTrayNotify(const QString &text, QSystemTrayIcon::MessageIcon icon);
    // The locale key describing a stream stop, and whether the engine's last
    // error is to follow it.
    static const char *StreamStopMessageKey(int code, bool *appendError);
    static QString StreamStopMessage(int code, const QString &lastError);
    os_cpu_usage_info_t *GetCpuUsageInfo() const { return cpuUsageInfo; }

public slots:
    void on_streamButton_clicked();
    void StartStreaming();
    void StopStreaming();
    void ForceStopStreaming();
    void StreamDelayStarting(int sec);
    void StreamDelayStopping(int sec);
    void StreamingStart();
    void StreamStopping();
    void StreamingStop(int errorcode, QString last_error);
    void on_recordButton_clicked();
    void StartRecording();
    void StopRecording();
    void RecordingStart();
    void RecordStopping();
    void RecordingStop(int code, QString last_error);
    void PauseRecording();
    void UnpauseRecording();
    void PauseToggled();
    void CheckDiskSpaceRemaining();
    void OutputPathInvalidMessage();
    void DiskSpaceMessage();
    void AutoRemux();
    void on_actionRemux_triggered();
    void ReplayBufferClicked();
    void StartReplayBuffer();
    void StopReplayBuffer();
    void ReplayBufferSave();
    void ReplayBufferStart();
    void ReplayBufferStopping();
    void ReplayBufferStop(int code);
    void ShowReplayBufferPauseWarning();
    // Running times of the stream and the recording, from the status strip.
    void updateLiveTimeText(QString time);
    void updateRecordTimeText(QString time);

private:
    void UpdatePause(bool activate);
    void UpdateReplayBuffer(bool activate);
    void SetReplayBufferButtonText(const QString &text);
    bool ReplayBufferSaveBound();
    bool RecordingPausable() const;
    void SetPaused(bool paused);
    void StopStreamingWith(bool force);
    void ReplaceDelayedStreamMenu(bool starting);
    void SetLiveButtonText(const QString &text);
    // The live button and its tray entry, enabled, with the text and check given.
    void SetLiveButtonReady(const char *textKey, bool checked);
    // Asks whether to start the stream; a "No" leaves the button up.
    void StartStreamingIfConfirmed(const char *titleKey, const char *textKey, bool defaultNo);
    // The notice for a recording or replay buffer that stopped with code;
    // without encodeErrorText an encoder failure gets the general error text.
    void FileOutputStopNotice(int code, const QString &lastError, bool encodeErrorText);
    void SetRecordButtonText(const QString &text);
    // A box over the visible window, else a tray notice.
    void OutputStopNotice(bool critical, const char *title, const QString &text,
                          const char *trayText);
    class ZQStatusBar *LiveStatusBar() const;
    void TakeOutputSleepInhibition();
    void GiveBackOutputSleepInhibition();

    std::unique_ptr<BasicOutputHandler> outputHandler;
    bool streamingStopping = false;
    bool recordingStopping = false;
    bool replayBufferStopping = false;
    bool outputsHoldSleep = false;
    QPointer<QMenu> startStreamMenu;
    QPointer<QPushButton> replayBufferButton;
    // Holds the replay-buffer button and the save button; the window has a
    // layout of its own already, so this one is not installed and is owned here.
    std::unique_ptr<QHBoxLayout> replayLayout;
    std::unique_ptr<QPushButton> pause;
    std::unique_ptr<QPushButton> replay;
    QPointer<KIVRemux> remuxWindow;
    QPointer<QSystemTrayIcon> trayIcon;
    QPointer<QAction> sysTrayStream;
    QPointer<QAction> sysTrayRecord;
    QPointer<QAction> sysTrayReplayBuffer;
    // ---- end of streaming and recording control ----

    // ---- Source list and scene menu (KIVBasic-sources.cpp) ----
public:
    // What the microphone callback adds to a scene inside an atomic update.
    struct MicrophoneItem {
        kiv_source_t *source;
        bool visible;
    };
    static void AddMicrophoneItem(void *data, kiv_scene_t *scene);
    static bool RemoveCollectionSource(void *data, kiv_source_t *source);

    int GetTopSelectedSourceItem();
    KIVSceneItem GetCurrentSceneItem();
    QModelIndexList GetAllSelectedSourceItems();
    // The scene item a list row carries in its user role; empty for no row.
    KIVSceneItem GetSceneItem(QListWidgetItem *row);
    bool QueryRemoveSource(kiv_source_t *source);

public slots:
    void deleteCurrentSceneItem();
    void on_pushButton_sceneMenu_clicked();
    void actionSceneChangeSlots();
    void on_pushButton_setting_clicked();

private slots:
    void on_actionRemoveSource_triggered();
    void RemoveSelectedSceneItem();
    void on_actionMoveUp_triggered();
    void on_actionMoveDown_triggered();
    void on_actionMoveToTop_triggered();
    void on_actionMoveToBottom_triggered();
    void on_actionSourceUp_triggered();
    void on_actionSourceDown_triggered();
    void on_actionSourceProperties_triggered();
    void EditSceneItemName();

private:
    void SetSelectedItemOrder(int movement);
    // ---- end of source list and scene menu ----

    // ---- Activity and quality dialog (KIVBasic-activity.cpp) ----
public:
    config_t *profileConfig() override;
    config_t *globalConfig() override;
    QString profileFilePath(const QString &fileName) override;
    void loadService() override;
    void resetOutputs() override;
    void resetVideo() override;
    void saveProject() override;

public slots:
    void on_action_Settings_triggered();

private:
    bool settingsOpening = false;
    // ---- end of activity and quality dialog ----
    // ---- Source set-up dispatch (KIVBasic-sourcesetup.cpp) ----
public:
    enum class SetupDialog { None, Camera, Monitor, Region, Window, Video, Image, Text };
    // The set-up dialog for a source of this type and name.
    static SetupDialog SetupDialogFor(const char *typeId, const QString &name);

    void CreatePropertiesWindow(kiv_source_t *source);
    void setGrapScreen(kiv_source_t *source);
    void setDshowSource(kiv_source_t *source);
    void setMonitorSource(kiv_source_t *source);
    void setWindowSource(kiv_source_t *source);
    void setVideoSource(kiv_source_t *source);
    void setImageSource(kiv_source_t *source);
    void setTextSource(kiv_source_t *source);
    void getDshowItemInfo();
    QStringList CameraNames() const { return cameraNames; }
    QStringList CameraDeviceIds() const { return cameraDeviceIds; }
    static void AddProjectorMenuMonitors(QMenu *menu, QObject *target, const char *slot);

    kiv_scene_t *sourceDialogCurrentScene() override;
    void sourceDialogSelectRegion(kiv_source_t *source) override;
    void sourceDialogSaveProject() override { SaveProject(); }

signals:
    void grabScreenFinished();

public slots:
    void on_pushButton_camera_clicked();
    void on_pushButton_monitorCapture_clicked();
    void on_pushButton_windowCapture_clicked();
    void on_pushButton_video_clicked();
    void on_pushButton_image_clicked();
    void on_pushButton_text_clicked();
    void onGrabScreenGeometry(int x, int y, int w, int h);

private:
    KIVSource grabSource;
    // ---- end of source set-up dispatch ----
    // ---- mixer, basic settings and hotkeys (KIVBasic-mixer.cpp, KIVBasic-hotkeys.cpp) ----
public:
    const QList<ZQVolumeControl *> &GetVolumeControls() const { return volumes; }
    kiv_hotkey_pair_id StreamingHotkeyPair() const { return streamingHotkeys; }
    kiv_hotkey_pair_id RecordingHotkeyPair() const { return recordingHotkeys; }
    void OpenBasicSettings();

public slots:
    void on_pushButton_audioInputSet_clicked();
    void ProcessHotkey(kiv_hotkey_id id, bool pressed);

private:
    friend class ZQBasicSettings;
    void CreateMixerDialog();
    void DeleteVolumeControls();
    void AddNoiseSuppression(kiv_source_t *source);
    static void HotkeyTriggered(void *data, kiv_hotkey_id id, bool pressed);

    QList<ZQVolumeControl *> volumes;
    QPointer<ZQMacSetting> macSetting;
    kiv_hotkey_pair_id streamingHotkeys = KIV_INVALID_HOTKEY_PAIR_ID;
    kiv_hotkey_pair_id recordingHotkeys = KIV_INVALID_HOTKEY_PAIR_ID;
    kiv_hotkey_pair_id pauseHotkeys = KIV_INVALID_HOTKEY_PAIR_ID;
    kiv_hotkey_pair_id replayBufHotkeys = KIV_INVALID_HOTKEY_PAIR_ID;
    kiv_hotkey_pair_id togglePreviewHotkeys = KIV_INVALID_HOTKEY_PAIR_ID;
    kiv_hotkey_id forceStreamingStopHotkey = KIV_INVALID_HOTKEY_ID;
    kiv_hotkey_id togglePreviewProgramHotkey = KIV_INVALID_HOTKEY_ID;
    kiv_hotkey_id transitionHotkey = KIV_INVALID_HOTKEY_ID;
    kiv_hotkey_id statsHotkey = KIV_INVALID_HOTKEY_ID;
    // ---- end of mixer, basic settings and hotkeys ----
    // ---- closing, tray and front-end interface (KIVBasic-close.cpp, KIVBasic-tray.cpp, KIVBasic-frontend.cpp) ----
    friend class KIVStudioAPI;

public:
    bool sysTrayMinimizeToTray();
    void SystemTrayInit();
    void EnumDialogs();
    void CloseDialogs();
    KIVStudioAPI *FrontendInterface() const { return api; }
    QSystemTrayIcon *GetTrayIcon() const { return trayIcon.data(); }

public slots:
    void ToggleShowHide();
    void SetShowing(bool showing);
    void IconActivated(QSystemTrayIcon::ActivationReason reason);
    void TogglePreview();
    void EnablePreview();
    void DisablePreview();
    // By-name entry to the scene switch, for callers on other threads.
    void SetCurrentScene(KIVSource scene, bool force);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void RefreshTrayProjectorMenus();
    // The collection's "modules" object, filled and read by plug-ins.
    void SaveFrontendModules(kiv_data_t *collection);
    void LoadFrontendModules(kiv_data_t *collection, bool preload);

    KIVStudioAPI *api = nullptr;
    bool closeQuestionOpen = false;
    QPointer<QAction> showHide;
    QPointer<QAction> exitAction;
    QPointer<QMenu> trayMenu;
    QPointer<QMenu> previewProjector;
    QPointer<QMenu> studioProgramProjector;
    QList<QPointer<QDialog>> visDialogs;
    QList<QPointer<QDialog>> modalDialogs;
    QList<QPointer<QMessageBox>> visMsgBoxes;
    QList<QPoint> visDlgPositions;
    // ---- end of closing, tray and front-end interface ----
    // ---- collections, profiles and dropped files (KIVBasic-collections-manage.cpp,
    //      KIVBasic-profiles-manage.cpp, KIVBasic-dropfiles.cpp) ----
public:
    // What a dropped item becomes; the values are stable.
    enum DropType {
        DropType_RawText = 0,
        DropType_Text = 1,
        DropType_Image = 2,
        DropType_Media = 3,
        DropType_Html = 4,
        DropType_Url = 5,
    };

    void AddDropSource(const char *data, DropType type);
    void AddDropURL(const char *url, QString &name, kiv_data_t *settings,
                    const kiv_video_info &video);
    void ConfirmDropUrl(const QString &url);

    bool AddProfile(bool create_new, const char *title, const char *text,
                    const char *init_text = nullptr, bool rename = false);
    void DeleteProfile(const char *profileName, const char *profileDir);
    void ResetProfileData();

public slots:
    bool AddSceneCollection(bool create_new, const QString &name = QString());
    void ChangeSceneCollection();
    void ChangeProfile();

private slots:
    void on_actionNewSceneCollection_triggered();
    void on_actionDupSceneCollection_triggered();
    void on_actionRenameSceneCollection_triggered();
    void on_actionRemoveSceneCollection_triggered();
    void on_actionImportSceneCollection_triggered();
    void on_actionExportSceneCollection_triggered();
    void on_actionNewProfile_triggered();
    void on_actionDupProfile_triggered();
    void on_actionRenameProfile_triggered();
    void on_actionRemoveProfile_triggered();
    void on_actionImportProfile_triggered();
    void on_actionExportProfile_triggered();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Makes the profile in folder `path` current (named `name`, or by its
    // settings when empty); false, changing nothing, when they cannot be read.
    bool SwitchProfileSettings(const std::string &path, std::string &name, std::string &dir,
                               bool removingCurrent);
    // ---- end of collections, profiles and dropped files ----

    // ---- comment panel and window buttons (KIVBasic-comments.cpp, KIVBasic-window.cpp) ----
public:
    // The screen under a horizontal position: its index and its left edge.
    struct ScreenEdge {
        int index = 0;
        int left = 0;
    };
    ScreenEdge getScreenWithPoint(QPoint point);
    // The same over screens of the given widths standing side by side.
    static ScreenEdge ScreenWithX(int x, const QVector<int> &widths, int primary,
                                  int desktopWidth);

    ZQCommentPanel *GetCommentPanel() const;
    SDanMuUI *GetDanMuUI() const;
    SDanMuTitle *GetDanMuTitle() const;
    bool MaximizedByButton() const { return maximized; }
    bool RestoresAfterMinimize() const { return restoreAfterMinimize; }

public slots:
    // The activity chosen in the activity and quality dialog.
    void selectCurrentActivity(QString json);
    void showDanmuTextSlots(QString msgJson);
    void on_pushButton_clearMsg_clicked();
    void on_pushButton_enterLive_clicked();
    void on_pushButton_min_clicked();
    void on_pushButton_max_clicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void InitComments();
    void OnDanMuShowMax();
    void OnDanMuHide();

    QPointer<SDanMuTitle> danmuTitle;
    QPointer<SDanMuUI> danmuUI;
    QPointer<ZQCommentPanel> commentPanel;
    // Deletes the overlay and its title bar (top-level windows) with the window.
    std::shared_ptr<void> danmuOwner;
    // ---- end of comment panel and window buttons ----

    // --- transitions (KIVBasic-transitions.cpp, KIVBasic-quicktransitions.cpp) ---
public:
    kiv_source_t *FindTransition(const char *name);
    kiv_source_t *FindSavedTransition(const char *name);
    KIVSource GetCurrentTransition();
    kiv_source_t *GetFadeTransition() const { return fadeTransition; }
    // The studio-mode program scene while it exists.
    KIVSource GetProgramScene() const;
    void EnableTransitionWidgets(bool enable);
    kiv_data_array_t *SaveTransitions();
    void LoadTransitions(kiv_data_array_t *array);
    // Forgets the transition state that belongs to the collection being cleared.
    void ClearTransitionState();

    void CreateDefaultQuickTransitions();
    void LoadQuickTransitions(kiv_data_array_t *array);
    kiv_data_array_t *SaveQuickTransitions();
    void ClearQuickTransitions();
    void RefreshQuickTransitions();
    QuickTransition *GetQuickTransition(int id);
    int GetQuickTransitionIdx(int id);
    static QString QuickTransitionText(const QuickTransition &record);
    const std::vector<std::shared_ptr<QuickTransition>> &QuickTransitions() const
    {
        return quickTransitions;
    }

public slots:
    void SetTransition(KIVSource transition);
    void OverrideTransition(KIVSource transition);
    void TransitionToScene(KIVSource scene, bool force = false, bool quickTransition = false,
                           int quickDuration = 0, bool black = false, bool manual = false);
    void TransitionToScene(KIVScene scene, bool force = false);
    void TransitionStopped();
    void TransitionFullyStopped();
    void TransitionClicked();
    void TriggerQuickTransition(int id);

    // Editing the transition list; the hidden list and duration box are not
    // wired to the on_ slots by name, the window connects what it needs.
    void on_transitions_currentIndexChanged(int index);
    void on_transitionAdd_clicked();
    void AddTransition();
    void on_transitionRemove_clicked();
    void RenameTransition();
    void on_transitionProps_clicked();
    void on_transitionDuration_valueChanged(int value);

    // The quick-transition buttons and their menus (studio mode).
    void QuickTransitionClicked();
    void QuickTransitionRemoveClicked();
    void QuickTransitionChangeDuration(int value);
    void QuickTransitionChange();
    void AddQuickTransition();

public:
    // The menu of the current scene's own transition; the caller owns it.
    QMenu *CreatePerSceneTransitionMenu();
    QMenu *CreateTransitionMenu(QWidget *parent, QuickTransition *record);
    void AddQuickTransitionId(int id);
    void ClearQuickTransitionWidgets();

private:
    // Deletes the quick-transition buttons and, in studio mode, builds them anew.
    void RebuildQuickTransitionButtons();
    // Asks for a transition name that is not empty and not in the list yet;
    // false when the user cancels.
    bool AskForTransitionName(const QString &proposal, std::string &name);
    static void OnTransitionVideoStop(void *data, calldata_t *params);
    static void OnTransitionStop(void *data, calldata_t *params);
    static void OnQuickTransitionHotkey(void *data, kiv_hotkey_id id, kiv_hotkey_t *hotkey,
                                        bool pressed);
    void AppendTransition(kiv_source_t *transition);
    void AddQuickTransitionHotkey(QuickTransition *record);
    void RemoveQuickTransitionHotkey(QuickTransition *record);

    kiv_source_t *fadeTransition = nullptr;
    bool overrideActive = false;
    KIVSource fadeToBlackSavedSource;
    bool tBarManual = false;
    KIVWeakSource programScene;
    KIVWeakSource pendingSwapScene;
    KIVWeakSource shownPreviewScene;
    std::vector<std::shared_ptr<QuickTransition>> quickTransitions;
    int nextQuickTransitionId = 1;
    // --- end transitions ---

    // --- studio mode (KIVBasic-studio-mode.cpp) ---
public:
    KIVQTDisplay *GetProgramDisplay() const;
    QSlider *GetTBar() const;
    QWidget *GetProgramOptions() const { return programOptions; }
    void ResizeProgram(uint32_t baseWidth, uint32_t baseHeight);
    void ResetUI();
    static void RenderProgram(void *data, uint32_t cx, uint32_t cy);

public slots:
    void on_modeSwitch_clicked();
    void TBarChanged(int value);
    void TBarReleased();

private:
    void CreateProgramDisplay();
    void CreateProgramOptions();
    void EnableTBar();
    void ShowStudioOptionsMenu();
    void PlaceProgramWidgets();
    // Sends the program scene again, so that a new duplication setting shows at once.
    void ResendProgramScene();
    // Studio mode at start-up comes on after the collection has loaded: the
    // program is then given the scene the collection saved for it.
    void SendLoadedProgramScene();

    QPointer<KIVQTDisplay> programDisplay;
    QPointer<QWidget> programOptions;
    QPointer<QPushButton> transitionButton;
    QPointer<QSlider> tBar;
    QPointer<QLabel> programLabel;
    QPointer<QWidget> programWidget;
    QPointer<QVBoxLayout> programLayout;
    bool tBarDragging = false;
    KIVWeakSource tBarStartProgram;
    // The collection's program scene, kept by a load outside studio mode.
    KIVWeakSource loadedProgramScene;
    // The start-up's collection, read while the window builds itself.
    std::unique_ptr<CollectionPrefetch> collectionPrefetch;
    // The loaded collection's listing, written to the log on a worker.
    std::future<void> sceneListing;
    // Where the program is drawn in its view; under renderLock, as the preview's.
    PreviewPlacement programPlacement;
    int programCX = 0;
    int programCY = 0;
    // --- end studio mode ---

    // --- account integration (Auth.cpp) ---
public:
    const std::shared_ptr<Auth> &GetAuth() const { return auth; }
    void SetAuth(std::shared_ptr<Auth> integration) { auth = std::move(integration); }

private:
    std::shared_ptr<Auth> auth;
    // --- end account integration ---
    // --- stats, microphones and preview scaling (KIVBasic-stats.cpp,
    //     KIVBasic-microphones.cpp, KIVBasic-scaling.cpp) ---
public:
    void on_stats_triggered();
    void addAllMacInSource();
    void UpdatePreviewScalingMenu();

private:
    DeviceListQuery &MicrophoneQuery();
    // The input devices, asked for on a worker while a collection loads.
    std::unique_ptr<DeviceListQuery> microphoneQuery;

public slots:
    void ResetStatsHotkey();

private slots:
    void on_scalingMenu_aboutToShow();
    void on_actionScaleWindow_triggered();
    void on_actionScaleCanvas_triggered();
    void on_actionScaleOutput_triggered();

private:
    QPointer<KIVBasicStats> stats;
    // --- end stats, microphones and preview scaling ---
    // --- transform commands (KIVBasic-transform.cpp) ---
public:
    enum class MoveDir { Up = 0, Down = 1, Left = 2, Right = 3 };
    // Moves the selected, unlocked items of the current scene by `distance`
    // canvas units; nothing while the preview is locked.
    void Nudge(int distance, MoveDir direction);

public slots:
    void on_actionCopyTransform_triggered();
    void on_actionPasteTransform_triggered();
    void on_actionResetTransform_triggered();
    void on_actionRotate90CW_triggered();
    void on_actionRotate90CCW_triggered();
    void on_actionRotate180_triggered();
    void on_actionFlipHorizontal_triggered();
    void on_actionFlipVertical_triggered();
    void on_actionFitToScreen_triggered();
    void on_actionStretchToScreen_triggered();
    void on_actionCenterToScreen_triggered();
    void on_actionVerticalCenter_triggered();
    void on_actionHorizontalCenter_triggered();
    void NudgeUp();
    void NudgeDown();
    void NudgeLeft();
    void NudgeRight();

private:
    // Runs the step on every selected, unlocked item of the current scene,
    // group members before their group.
    void ForSelectedItems(const std::function<void(kiv_sceneitem_t *)> &step);
    // --- end transform commands ---
    // --- projectors (KIVBasic-projectors.cpp) ---
public:
    // A projector on the monitor (-1: a window), or none for a monitor above 9
    // or beyond the attached screens. The window keeps it in its list.
    KIVProjector *OpenProjector(kiv_source_t *source, int monitor, ProjectorType type);
    void DeleteProjector(KIVProjector *projector);
    // The open projectors in opening order.
    QList<KIVProjector *> GetProjectors() const;
    // The preview scene and studio mode, for the projectors' draw callbacks.
    KIVSource ProjectorPreviewScene(bool *studio);

public slots:
    void OpenPreviewProjector();
    void OpenStudioProgramProjector();
    void OpenMultiviewProjector();
    void OpenSourceProjector();
    void OpenSceneProjector();
    void OpenPreviewWindow();
    void OpenStudioProgramWindow();
    void OpenMultiviewWindow();
    void OpenSourceWindow();
    void OpenSceneWindow();
    void OpenSavedProjector(SavedProjectorInfo *info);
    void on_program_customContextMenuRequested(const QPoint &pos);
    void PreviewDisabledMenu(const QPoint &pos);
    void UpdateMultiviewProjectorMenu();

private:
    int SenderMonitor();
    void OpenSelectedSourceProjector(int monitor);
    void OpenCurrentSceneProjector(int monitor);
    void RenameProjectors(kiv_source_t *source, const QString &prevName, const QString &newName);
    void DeleteAllProjectors();

    QList<QPointer<KIVProjector>> projectors;
    QPointer<QMenu> previewProjectorMain;
    // --- end projectors ---
    // --- base mixer actions, advanced audio, transform dialog and about box
    // (KIVBasic-mixer-actions.cpp, KIVBasic-help.cpp) ---
public:
    void UpdateVolumeControlsDecayRate();
    void UpdateVolumeControlsPeakMeterType();
    const QList<VolControl *> &GetBaseVolumeControls() const { return volumeControls; }

public slots:
    void on_actionAdvAudioProperties_triggered();
    void on_advAudioProps_clicked();
    void on_advAudioProps_destroyed();
    void on_actionEditTransform_triggered();
    void on_actionShowAbout_triggered();
    void UpdatePatronJson(const QString &text, const QString &error);
    void logUploadFinished(const QString &text, const QString &error);

    void VolControlContextMenu();
    void StackedMixerAreaContextMenuRequested();
    void on_hMixerScrollArea_customContextMenuRequested();
    void on_vMixerScrollArea_customContextMenuRequested();
    void LockVolumeControl(bool lock);
    void HideAudioControl();
    void UnhideAllAudioControls();
    void MixerRenameSource();
    void AudioMixerCopyFilters();
    void AudioMixerPasteFilters();
    void ToggleVolControlLayout();
    void GetAudioSourceFilters();
    void GetAudioSourceProperties();
    void ToggleHideMixer();

private:
    friend class KIVAbout;
    // The strip behind the menu action that sent the running slot.
    VolControl *SenderVolControl();
    QMenu *CreateMixerAreaMenu(QWidget *parent);

    QList<VolControl *> volumeControls;
    QPointer<KIVBasicAdvAudio> advAudioWindow;
    QPointer<KIVBasicTransform> transformWindow;
    QPointer<KIVAbout> about;
    std::string patronJson;
    std::unique_ptr<RemoteTextThread> patronJsonThread;
    // --- end base mixer actions, advanced audio, transform dialog and about box ---
    // --- source pop-up menu (KIVBasic-popup.cpp) ---
public:
    // Runs the source list's and the preview's pop-up menu for the row
    // (-1: no row) at the cursor.
    void CreateSourcePopupMenu(int index, bool preview);
    // The same menu, built but not run; the caller owns it.
    QMenu *BuildSourcePopupMenu(int index, bool preview);
    QMenu *AddDeinterlacingMenu(QMenu *menu, kiv_source_t *source);
    QMenu *AddScaleFilteringMenu(QMenu *menu, kiv_sceneitem_t *item);
    QMenu *AddBackgroundColorMenu(QMenu *menu, QWidgetAction *widgetAction, ColorSelect *select,
                                  kiv_sceneitem_t *item);
    // The source list's row widget of the item, or null.
    QWidget *GetItemWidgetFromSceneItem(kiv_sceneitem_t *item);

public slots:
    void SetDeinterlacingMode();
    void SetDeinterlacingOrder();
    void SetScaleFilter();
    void ColorChange();

private slots:
    void on_sources_customContextMenuRequested(const QPoint &pos);
    void on_preview_customContextMenuRequested(const QPoint &pos);

private:
    void ApplyPresetColour(QPushButton *button, int preset, const QModelIndexList &rows);
    void ClearRowColours(const QModelIndexList &rows);
    void ChooseCustomColour(const QModelIndexList &rows);
    // --- end source pop-up menu ---
    // --- add-source menu, copy and paste (KIVBasic-clipboard.cpp) ---
public:
    // The engine's source types by display name, or null when it has none.
    QMenu *CreateAddSourcePopupMenu();
    void AddSourcePopupMenu(const QPoint &pos);
    void AddSource(const char *id);
    QStringList SourceClipboard() const { return sourceClipboard; }

public slots:
    void AddSourceFromAction();
    void on_actionAddSource_triggered();
    void on_actionCopySource_triggered();
    void on_actionPasteRef_triggered();
    void on_actionPasteDup_triggered();
    void on_actionCopyFilters_triggered();
    void on_actionPasteFilters_triggered();
    void SceneCopyFilters();
    void ScenePasteFilters();
    void ResizeOutputSizeOfSource();

private:
    void PasteSources(bool duplicate);
    void CopyFiltersFrom(kiv_source_t *source);
    void PasteFiltersOnto(kiv_source_t *destination);

    // Names of the copied sources, the latest first.
    QStringList sourceClipboard;
    bool clipboardVisible = true;
    // Name of the source whose filters were copied, for every menu's paste.
    std::string copyFiltersSource;
    // --- end add-source menu, copy and paste ---
    // --- scene list operations (KIVBasic-scenes.cpp) ---
public:
    // The scene list's context menu, built but not run; the caller owns it.
    QMenu *BuildSceneListMenu(bool onRow);

public slots:
    void on_actionAddScene_triggered();
    void DuplicateSelectedScene();
    void EditSceneName();
    void SceneNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint hint);
    void RemoveSelectedScene();
    void on_actionRemoveScene_triggered();
    void on_actionSceneUp_triggered();
    void on_actionSceneDown_triggered();
    void MoveSceneToTop();
    void MoveSceneToBottom();
    void on_actionGridMode_triggered();
    void ScenesReordered(const QModelIndex &parent, int start, int end,
                         const QModelIndex &destination, int row);
    void on_scenes_currentItemChanged(QListWidgetItem *current, QListWidgetItem *previous);
    void on_scenes_customContextMenuRequested(const QPoint &pos);
    void on_scenes_itemDoubleClicked(QListWidgetItem *row);

private:
    void InitSceneListOperations();
    bool RemoveCurrentScene();
    void ChangeSceneIndex(bool relative, int offset, int refusedRow);
    void AddMultiviewToggle(QMenu *popup);

    QPointer<QMenu> sceneProjectorMenu;
    QPointer<QMenu> perSceneTransitionMenu;
    // --- end scene list operations ---
    // --- remaining form actions (KIVBasic-actions.cpp) ---
public:
    // Where recordings go under the profile's output mode.
    QString RecordingFolder() const;

public slots:
    void on_actionShow_Recordings_triggered();
    void on_actionShowLogs_triggered();
    void on_actionViewCurrentLog_triggered();
    void on_actionShowCrashLogs_triggered();
    void on_actionUploadCurrentLog_triggered();
    void on_actionUploadLastLog_triggered();
    void on_actionUploadLastCrashLog_triggered();
    void on_actionHelpPortal_triggered();
    void on_actionWebsite_triggered();
    void on_actionDiscord_triggered();
    void on_actionShowSettingsFolder_triggered();
    void on_actionShowProfileFolder_triggered();
    void on_actionAlwaysOnTop_triggered();
    void ToggleAlwaysOnTop();
    void on_actionFullscreenInterface_triggered();
    void on_lockUI_toggled(bool lock);
    void on_toggleStatusBar_toggled(bool visible);
    void on_toggleListboxToolbars_toggled(bool visible);
    void on_toggleSourceIcons_toggled(bool visible);
    void CheckForUpdates(bool manualUpdate);
    void on_actionCheckForUpdates_triggered();
    void updateCheckFinished();
    void on_settingsButton_clicked();
    void on_customContextMenuRequested(const QPoint &pos);

private:
    void InitWindowActions();
    void UploadLog(const char *subdir, const char *file);
    // --- end remaining form actions ---
    // --- full settings dialog (KIVBasic-settings.cpp) ---
    friend class KIVBasicSettings;

public:
    // While above zero no stream, recording or replay buffer starts; the
    // settings dialog and the wizard hold it raised while they exist.
    int outputBlockCount = 0;

public slots:
    void OpenFullSettings();

private:
    void AskRestartIfNeeded();
    // --- end full settings dialog ---
    // --- windows for one source: filters, properties, interaction, adding
    // (KIVBasic-source-windows.cpp) ---
public:
    // One window of each kind at a time: opening another closes the first.
    void CreateFiltersWindow(kiv_source_t *source);
    void CreateInteractionWindow(kiv_source_t *source);
    void CreateBasicPropertiesWindow(kiv_source_t *source);
    // Runs the add-source dialog for the type (the base dialog, for types
    // without a set-up dialog of their own); a new source gets its set-up.
    void RunAddSourceDialog(const char *id);

public slots:
    void on_actionInteract_triggered();
    void OpenFilters();
    void OpenSceneFilters();

private:
    QPointer<KIVBasicFilters> filters;
    QPointer<KIVBasicInteraction> interaction;
    QPointer<KIVBasicProperties> basicProperties;
    // --- end windows for one source ---
    // --- unusable configuration values (KIVBasic-configrepair.cpp) ---
private:
    // Puts unusable numbers of basic.ini back to their defaults.
    void RepairProfileNumbers();
    // Tells the user, after the window shows, what was put back.
    void ShowConfigRepairs();
    // Adds what a load put back; told at once when the window already shows.
    void NoteConfigRepairs(const QStringList &repaired);
    // Opens basic.ini; an unreadable one (a folder, say) is kept aside and a
    // new one started.
    int OpenProfileFile(const char *path);
    // A collection whose members were of the wrong kind loaded what it could.
    void DefaultMistypedCollection(const QStringList &mistyped);

    QStringList configRepairs;
    // --- end unusable configuration values ---
    // --- source-type icons (KIVBasic-source-icons.cpp) ---
    Q_PROPERTY(QIcon imageIcon READ GetImageIcon WRITE SetImageIcon DESIGNABLE true)
    Q_PROPERTY(QIcon colorIcon READ GetColorIcon WRITE SetColorIcon DESIGNABLE true)
    Q_PROPERTY(QIcon slideshowIcon READ GetSlideshowIcon WRITE SetSlideshowIcon DESIGNABLE true)
    Q_PROPERTY(QIcon audioInputIcon READ GetAudioInputIcon WRITE SetAudioInputIcon DESIGNABLE true)
    Q_PROPERTY(QIcon audioOutputIcon READ GetAudioOutputIcon WRITE SetAudioOutputIcon DESIGNABLE true)
    Q_PROPERTY(QIcon desktopCapIcon READ GetDesktopCapIcon WRITE SetDesktopCapIcon DESIGNABLE true)
    Q_PROPERTY(QIcon windowCapIcon READ GetWindowCapIcon WRITE SetWindowCapIcon DESIGNABLE true)
    Q_PROPERTY(QIcon gameCapIcon READ GetGameCapIcon WRITE SetGameCapIcon DESIGNABLE true)
    Q_PROPERTY(QIcon cameraIcon READ GetCameraIcon WRITE SetCameraIcon DESIGNABLE true)
    Q_PROPERTY(QIcon textIcon READ GetTextIcon WRITE SetTextIcon DESIGNABLE true)
    Q_PROPERTY(QIcon mediaIcon READ GetMediaIcon WRITE SetMediaIcon DESIGNABLE true)
    Q_PROPERTY(QIcon browserIcon READ GetBrowserIcon WRITE SetBrowserIcon DESIGNABLE true)
    Q_PROPERTY(QIcon groupIcon READ GetGroupIcon WRITE SetGroupIcon DESIGNABLE true)
    Q_PROPERTY(QIcon sceneIcon READ GetSceneIcon WRITE SetSceneIcon DESIGNABLE true)
    Q_PROPERTY(QIcon defaultIcon READ GetDefaultIcon WRITE SetDefaultIcon DESIGNABLE true)
public:
    // The icon of a source type id by the engine's icon type; the default icon
    // for unknown and custom types ("scene" and "group" are asked directly).
    QIcon GetSourceIcon(const char *id) const;
    QIcon GetImageIcon() const { return imageIcon; }
    QIcon GetColorIcon() const { return colorIcon; }
    QIcon GetSlideshowIcon() const { return slideshowIcon; }
    QIcon GetAudioInputIcon() const { return audioInputIcon; }
    QIcon GetAudioOutputIcon() const { return audioOutputIcon; }
    QIcon GetDesktopCapIcon() const { return desktopCapIcon; }
    QIcon GetWindowCapIcon() const { return windowCapIcon; }
    QIcon GetGameCapIcon() const { return gameCapIcon; }
    QIcon GetCameraIcon() const { return cameraIcon; }
    QIcon GetTextIcon() const { return textIcon; }
    QIcon GetMediaIcon() const { return mediaIcon; }
    QIcon GetBrowserIcon() const { return browserIcon; }
    QIcon GetGroupIcon() const { return groupIcon; }
    QIcon GetSceneIcon() const { return sceneIcon; }
    QIcon GetDefaultIcon() const { return defaultIcon; }
public slots:
    void SetImageIcon(const QIcon &icon) { imageIcon = icon; }
    void SetColorIcon(const QIcon &icon) { colorIcon = icon; }
    void SetSlideshowIcon(const QIcon &icon) { slideshowIcon = icon; }
    void SetAudioInputIcon(const QIcon &icon) { audioInputIcon = icon; }
    void SetAudioOutputIcon(const QIcon &icon) { audioOutputIcon = icon; }
    void SetDesktopCapIcon(const QIcon &icon) { desktopCapIcon = icon; }
    void SetWindowCapIcon(const QIcon &icon) { windowCapIcon = icon; }
    void SetGameCapIcon(const QIcon &icon) { gameCapIcon = icon; }
    void SetCameraIcon(const QIcon &icon) { cameraIcon = icon; }
    void SetTextIcon(const QIcon &icon) { textIcon = icon; }
    void SetMediaIcon(const QIcon &icon) { mediaIcon = icon; }
    void SetBrowserIcon(const QIcon &icon) { browserIcon = icon; }
    void SetGroupIcon(const QIcon &icon) { groupIcon = icon; }
    void SetSceneIcon(const QIcon &icon) { sceneIcon = icon; }
    void SetDefaultIcon(const QIcon &icon) { defaultIcon = icon; }
private:
    // Our own drawings, assigned at construction; a style sheet may replace them.
    void LoadSourceIcons();
    QIcon imageIcon;
    QIcon colorIcon;
    QIcon slideshowIcon;
    QIcon audioInputIcon;
    QIcon audioOutputIcon;
    QIcon desktopCapIcon;
    QIcon windowCapIcon;
    QIcon gameCapIcon;
    QIcon cameraIcon;
    QIcon textIcon;
    QIcon mediaIcon;
    QIcon browserIcon;
    QIcon groupIcon;
    QIcon sceneIcon;
    QIcon defaultIcon;
    // --- end source-type icons ---
    // --- auto-configuration wizard (KIVBasic-wizard.cpp) ---
    friend class AutoConfig;

public:
    // Whether a stream, recording or replay buffer runs (or is still connecting).
    bool OutputsActive() const;

public slots:
    // Runs the wizard modally; refuses while an output is active.
    void on_autoConfigure_triggered();

private:
    // --- end auto-configuration wizard ---
    // --- widgets that reach the main window they belong to (UI/widgets, UI/mixer) ---
    friend class RecordButton;
    friend class ReplayBufferButton;

public:
    // The main window the widget is shown in or was opened from, else the
    // application's one.
    static KIVBasic *Owning(QWidget *widget)
    {
        for (QWidget *ancestor = widget; ancestor; ancestor = ancestor->parentWidget())
            if (auto *main = qobject_cast<KIVBasic *>(ancestor))
                return main;
        return Get();
    }

private:
    // --- end widgets that reach the main window ---
    // --- collection loading (KIVBasic-collection.cpp) ---
    // While the engine creates a collection's sources and items; the source
    // list is rebuilt from the current scene afterwards, so items are not
    // reported one by one.
    bool loadingCollection = false;
    // --- end collection loading ---
};

Q_DECLARE_METATYPE(KIVSource)
Q_DECLARE_METATYPE(KIVScene)
Q_DECLARE_METATYPE(KIVSceneItem)
Q_DECLARE_METATYPE(SignalContainer<KIVScene>)
Q_DECLARE_METATYPE(SavedProjectorInfo *)
