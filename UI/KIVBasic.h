/*
 * Gathers settings, stream service, scene collection, preview, outputs and tray handling in one
 * window object, with the code spread by topic over several source files. Engine events enter
 * through static callbacks, which have no object of their own and so depend on their data argument
 * to find one. The slots take sources, scenes and items as holders by value, which suits calls
 * that run later on the window's thread. Drawing state shared with the graphics thread lies next
 * to renderLock, and whether saving is suspended is told by a counter that starts above zero.
 */
#pragma once

#include <QList>
#include <QPointer>
#include <QSize>
#include <QPoint>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "ConfigFile.h"
#include "KIVMainWindow.h"
#include "kiv-holders.hpp"

// Streaming and recording control.
#include "BasicOutputHandler.h"
#include <QPushButton>
#include <QSystemTrayIcon>

class QAction;
class QDialog;
class QMessageBox;
class KIVStudioAPI;
class QComboBox;
class QHBoxLayout;
class QListWidgetItem;
class QMenu;
class QSpinBox;
class QTimer;
class KIVQTDisplay;
class SceneTree;

namespace Ui {
class KIVBasic;
}

typedef struct os_cpu_usage_info os_cpu_usage_info_t;
typedef struct gs_vertex_buffer gs_vertbuffer_t;

// A new kind needs its own number: inserted after Scene without one, it would become 2 and collide
// with Preview.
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
class KIVBasic : public KIVMainWindow {
    Q_OBJECT

    friend class KIVBasicTestAccess;

public:
    explicit KIVBasic(QWidget *parent = nullptr);
    // Must be defined in a source file that sees the full Ui::KIVBasic, because destroying the ui
    // pointer needs the complete type.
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
    // The rate comes back as a fraction through two references, so 30000/1001, about 29.97 frames
    // a second, is held without rounding.
    void GetConfigFPS(uint32_t &num, uint32_t &den) const;
    void GetFPSCommon(uint32_t &num, uint32_t &den) const;
    void GetFPSInteger(uint32_t &num, uint32_t &den) const;
    void GetFPSFraction(uint32_t &num, uint32_t &den) const;
    void GetFPSNanoseconds(uint32_t &num, uint32_t &den) const;

    // Stream service (KIVBasic-service.cpp).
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
    // The counter starts at 1, so a new window reports saving as suspended until something brings
    // it down to 0.
    bool SavingSuspended() const { return disableSaving.load() > 0; }

    // Scenes (KIVBasic-scenes.cpp).
    KIVScene GetCurrentScene();
    // The slot of the same name takes a KIVSource and forwards its raw pointer here; its by-value
    // holder lives until that forwarded call returns.
    void SetCurrentScene(kiv_source_t *scene, bool force = false);
    void UpdateSceneSelection(kiv_source_t *source);
    SceneTree *GetSceneList() const { return sceneList; }

    // Preview (KIVBasic-preview.cpp).
    void InitPrimitives();
    void ResizePreview(uint32_t baseWidth, uint32_t baseHeight);
    void DrawBackdrop(float width, float height);
    // Static so that it fits a plain function pointer; without a this, it depends on data to find
    // its object.
    static void RenderMain(void *data, uint32_t cx, uint32_t cy);
    // Returns a copy, so the caller keeps no reference into state that another thread uses. It is
    // not const because renderLock is not mutable and a const method could not lock it.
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
    // Holders are passed by value, so a call queued from another thread carries its own copies and
    // does not depend on variables of the sender.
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
    // Casts the number to kiv_frontend_event and passes it to api; while api is null the event is
    // dropped, not kept for later.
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
    // A QPointer turns null when its object is deleted, for instance by a Qt parent, so these
    // members can be tested before use. The raw pointers above give no such sign.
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
    // Qt treats a size of -1 by -1 as invalid, so isValid() can tell that none has been stored.
    // The position below has no such state: it starts at 0,0, a real point.
    QSize sizeBeforeMaximize = QSize(-1, -1);
    QPoint posBeforeMaximize;
    bool restoreAfterMinimize = false;
    QStringList cameraNames;
    QStringList cameraDeviceIds;

    ConfigFile basicConfig;
    KIVService service;
    // Members are destroyed in reverse order of declaration: outputHandler goes before these
    // handlers, while service, basicConfig and ui go after them. Moving a declaration changes that
    // order.
    std::vector<KIVSignal> signalHandlers;

    // A count lets suspensions overlap where a flag would not: a second holder raises 1 to 2, and
    // when one of them finishes the count is 1 and saving is still suspended. Atomic, so it can be
    // read from other threads.
    std::atomic<long long> disableSaving{1};
    bool projectChanged = false;
    bool loaded = false;
    bool previewEnabled = true;
    bool studioMode = false;
    bool sceneDuplicationMode = true;
    bool swapScenesMode = true;
    bool editPropertiesMode = false;
    bool sceneListUpdating = false;
    bool closing = false;

    // The vector does not own its entries: clearing it drops the pointers without freeing what
    // they point to.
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
    // Null while no handler exists, which the status bar tests for. The unique_ptr keeps
    // ownership, so callers must neither delete the result nor keep it after the handler is
    // replaced.
    BasicOutputHandler *GetOutputHandler() const { return outputHandler.get(); }
    bool RecordingActive() const;
    bool ReplayBufferActive() const;
    const char *GetCurrentOutputPath();
    bool OutputPathValid();
    bool LowDiskSpace();
    void SysTrayNotify(const QString &text, QSystemTrayIcon::MessageIcon icon);
    static QString StreamStopMessage(int code, const QString &lastError);

signals:
    // A finished recording is to be remuxed from input to output.
    void AutoRemuxRequested(QString input, QString output);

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

private:
    void UpdatePause(bool activate);
    bool RecordingPausable() const;
    void SetPaused(bool paused);
    void StopStreamingWith(bool force);
    void ReplaceDelayedStreamMenu(bool starting);
    void SetLiveButtonText(const QString &text);
    void SetRecordButtonText(const QString &text);
    QWidget *LiveStatusBar() const;
    void TakeOutputSleepInhibition();
    void GiveBackOutputSleepInhibition();

    std::unique_ptr<BasicOutputHandler> outputHandler;
    bool streamingStopping = false;
    bool recordingStopping = false;
    bool replayBufferStopping = false;
    bool outputsHoldSleep = false;
    int outputDisableCount = 0;
    QPointer<QMenu> startStreamMenu;
    QPointer<QPushButton> replayBufferButton;
    QPointer<QHBoxLayout> replayLayout;
    // Owned here even if the button also has a Qt parent. Members are destroyed before the QWidget
    // base deletes its children, so the button leaves its parent's list first and is not deleted
    // twice. A parent must not be deleted earlier while this pointer still holds the button.
    std::unique_ptr<QPushButton> pause;
    QPointer<QSystemTrayIcon> trayIcon;
    QPointer<QAction> sysTrayStream;
    QPointer<QAction> sysTrayRecord;
    QPointer<QAction> sysTrayReplayBuffer;
    // ---- end of streaming and recording control ----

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
    // When a dialog is destroyed its entry turns null but stays in the list, so the size does not
    // shrink and entries need a null test.
    QList<QPointer<QDialog>> visDialogs;
    QList<QPointer<QDialog>> modalDialogs;
    QList<QPointer<QMessageBox>> visMsgBoxes;
    QList<QPoint> visDlgPositions;
    // ---- end of closing, tray and front-end interface ----
};

// These macros need the complete types and must stand outside the class. They let the types travel
// in a QVariant; in Qt 5, queued calls also need qRegisterMetaType. For SavedProjectorInfo only
// the pointer is carried, so the entry must outlive its use.
Q_DECLARE_METATYPE(KIVSource)
Q_DECLARE_METATYPE(KIVScene)
Q_DECLARE_METATYPE(KIVSceneItem)
Q_DECLARE_METATYPE(SignalContainer<KIVScene>)
Q_DECLARE_METATYPE(SavedProjectorInfo *)
