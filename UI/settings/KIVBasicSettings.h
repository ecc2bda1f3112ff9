/*
 * Holds the state and the method list of the settings dialog, with the small structs its combo
 * boxes carry as item data. Each of the seven pages has its own dirty flag, load method and save
 * method. Widget signals arrive at the private slots, while engine signals arrive at static
 * callbacks that get a plain data pointer. The free functions at the end work on the widgets or
 * texts handed to them and need no dialog.
 */
#pragma once

#include <QDialog>
#include <QIcon>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include <kiv.h>

#include "KIVHotkeyWidget.h"
#include "ffmpeg-lists.h"
#include "kiv-holders.hpp"

class Auth;
class KIVBasic;
class KIVPropertiesView;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace Ui {
// Has the dialog's name but is a separate type in namespace Ui, the form class that Qt's uic tool
// generates.
class KIVBasicSettings;
}

// One muxer of the custom FFmpeg output's format list, as item data.
struct FormatDesc {
    // Only pointers are kept, so copying a FormatDesc into a QVariant copies no text; the strings
    // must outlive the combo item.
    const char *name = nullptr;
    const char *mimeType = nullptr;
    // Null in a default-built value, which is also what QVariant::value returns for an item that
    // carries no FormatDesc.
    const ff_format_desc *desc = nullptr;

    // QVariant needs a default constructor, and declaring the one below suppresses the implicit
    // one.
    FormatDesc() = default;
    FormatDesc(const char *name, const char *mimeType, const ff_format_desc *desc)
        : name(name), mimeType(mimeType), desc(desc)
    {
    }
};
// Has to stand outside any namespace, after the complete struct and before its first use in a
// QVariant.
Q_DECLARE_METATYPE(FormatDesc)

// One encoder of the custom FFmpeg output's encoder lists, as item data.
struct CodecDesc {
    const char *name = nullptr;
    int id = 0;

    CodecDesc() = default;
    CodecDesc(const char *name, int id) : name(name), id(id) {}
};
Q_DECLARE_METATYPE(CodecDesc)

// The full settings dialog over the main window: seven pages that edit the
// global and profile configuration. Nothing is written before OK or Apply;
// while the dialog exists no output starts and the hotkeys are off.
class KIVBasicSettings : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QIcon generalIcon READ GetGeneralIcon WRITE SetGeneralIcon)
    Q_PROPERTY(QIcon streamIcon READ GetStreamIcon WRITE SetStreamIcon)
    Q_PROPERTY(QIcon outputIcon READ GetOutputIcon WRITE SetOutputIcon)
    Q_PROPERTY(QIcon audioIcon READ GetAudioIcon WRITE SetAudioIcon)
    Q_PROPERTY(QIcon videoIcon READ GetVideoIcon WRITE SetVideoIcon)
    Q_PROPERTY(QIcon hotkeysIcon READ GetHotkeysIcon WRITE SetHotkeysIcon)
    Q_PROPERTY(QIcon advancedIcon READ GetAdvancedIcon WRITE SetAdvancedIcon)

public:
    explicit KIVBasicSettings(QWidget *parent);
    // Must be defined where Ui::KIVBasicSettings is complete, because the unique_ptr deletes the
    // form there; a default body in this header would not compile.
    ~KIVBasicSettings() override;

    // Shows a value the list does not offer as a disabled first entry.
    static void InsertMissingComboItem(QComboBox *combo, const char *text, const char *data);

    // With the Q_PROPERTY entries above, a style sheet can set the icons, for example through
    // qproperty-generalIcon.
    QIcon GetGeneralIcon() const { return generalIcon; }
    QIcon GetStreamIcon() const { return streamIcon; }
    QIcon GetOutputIcon() const { return outputIcon; }
    QIcon GetAudioIcon() const { return audioIcon; }
    QIcon GetVideoIcon() const { return videoIcon; }
    QIcon GetHotkeysIcon() const { return hotkeysIcon; }
    QIcon GetAdvancedIcon() const { return advancedIcon; }

    // Whether the last save reached the disk; false after a failed one.
    bool LastSaveSucceeded() const { return lastSaveSucceeded; }

public slots:
    void SetGeneralIcon(const QIcon &icon);
    void SetStreamIcon(const QIcon &icon);
    void SetOutputIcon(const QIcon &icon);
    void SetAudioIcon(const QIcon &icon);
    void SetVideoIcon(const QIcon &icon);
    void SetHotkeysIcon(const QIcon &icon);
    void SetAdvancedIcon(const QIcon &icon);

protected:
    // Qt calls this when the window is asked to close; ignoring the event keeps the dialog open.
    void closeEvent(QCloseEvent *event) override;

private:
    // Has no initializer, so the constructor must set it before anything reads it.
    KIVBasic *mainWindow;
    // Owns the form object, not the widgets it points to. Those are children of the dialog and are
    // deleted by the base class after this member is gone, so nothing that runs during their
    // deletion may read ui.
    std::unique_ptr<Ui::KIVBasicSettings> ui;
    std::shared_ptr<Auth> connectedAccount;

    // The flags are separate members with no container to loop over, so a new page's flag has to
    // be named in each function that treats them together.
    bool generalDirty = false;
    bool streamDirty = false;
    bool outputsDirty = false;
    bool audioDirty = false;
    bool videoDirty = false;
    bool hotkeysDirty = false;
    bool advancedDirty = false;
    int currentPageRow = 0;
    // Starts true, so the dialog counts as loading from before the constructor's body. Qt widgets
    // emit change signals for values set by code too, and this flag lets a slot tell such a load
    // from a user's edit.
    bool loadingInProgress = true;
    bool authReloadPending = false;
    // True before the first save, so a dialog that saved nothing reports no failure.
    bool lastSaveSucceeded = true;
    // Failures of the save in progress that are not the configuration files'.
    bool encoderFileSaveFailed = false;
    bool monitoringDeviceFailed = false;
    QString failedMonitoringDevice;
    // The restart need of what this dialog saved last.
    bool savedNeedsRestart = false;

    std::string themeAtLoad;
    // A row number, not a value, like the other index members: it loses its meaning when the list
    // it refers to is refilled in another order.
    int sampleRateIndexAtLoad = 0;
    int channelSetupIndexAtLoad = 0;
    int acceptedRecQualityIndex = 0;
    int lastChannelSetupIndex = 0;

    // A raw pointer that nothing frees automatically. A FormatDesc whose desc points into this
    // list dangles once the list is freed.
    const ff_format_desc *ffFormatList = nullptr;

    // ReplaceEncoderView takes this pointer by reference so that it can store the new view here; a
    // copy kept elsewhere goes stale at that moment.
    KIVPropertiesView *streamEncoderView = nullptr;
    KIVPropertiesView *recordEncoderView = nullptr;
    // QPointer turns null when the label is deleted, so a removed warning can be told from one
    // still on the page.
    QPointer<QLabel> advRecWarningLabel;
    QPointer<QLabel> simpleWarningLabel;

    // One string for each encoder family, since preset names do not carry over: veryfast is a
    // preset of x264 but not of NVENC.
    std::string loadedX264Preset;
    std::string loadedQSVPreset;
    std::string loadedNVENCPreset;
    std::string loadedAMDPreset;
    std::string savedStreamEncoderId;
    std::string savedRecordEncoderId;

    // Each connection hands the engine a raw data pointer, so none may outlast the object behind
    // that pointer.
    std::vector<KIVSignal> pushSignalConnections;
    KIVSignal sourceCreatedSignal;
    KIVSignal channelChangedSignal;
    // Qt can delete a row's widget through its parent while the entry stays in the vector, so test
    // widget for null before use.
    struct HotkeyRow {
        bool frontEnd;
        QPointer<KIVHotkeyWidget> widget;
    };
    std::vector<HotkeyRow> hotkeyRows;
    KIVSignal hotkeyRegisteredSignal;
    KIVSignal hotkeyUnregisteredSignal;

    // Both sizes are 0 until set, so a ratio worked out from them needs a check for 0 first.
    uint32_t outputCX = 0;
    uint32_t outputCY = 0;
    QString rememberedService;
    int languageIndexAtLoad = 0;

    QIcon generalIcon;
    QIcon streamIcon;
    QIcon outputIcon;
    QIcon audioIcon;
    QIcon videoIcon;
    QIcon hotkeysIcon;
    QIcon advancedIcon;

    /* frame (KIVBasicSettings.cpp) */
    void SetPageIcon(int row, QIcon &member, const QIcon &icon);
    // Signal and slot are passed as text, as the SIGNAL and SLOT macros produce it; a misspelled
    // name still compiles and shows up only as a warning at run time.
    void HookWidget(QWidget *widget, const char *signal, const char *slot);
    void HookWidgets();
    void DeleteUnusedControls();
    void ConnectPageSlots();
    void FillBindToIP();
    void LoadSettings(bool changedOnly);
    void SaveSettings();
    bool QueryChanges();
    void ClearChanged();
    bool AnyDirty() const;
    QString DirtyPageNames() const;
    // Here and in the helpers below, value is the name of the configuration key; what gets stored
    // comes from the widget.
    void SaveCombo(QComboBox *widget, const char *section, const char *value);
    void SaveComboData(QComboBox *widget, const char *section, const char *value);
    void SaveCheckBox(QAbstractButton *widget, const char *section, const char *value,
                      bool invert = false);
    void SaveEdit(QLineEdit *widget, const char *section, const char *value);
    void SaveSpinBox(QSpinBox *widget, const char *section, const char *value);
    // Being static, it has no dialog state to consult, so the sign of an edit must be found on the
    // widget itself.
    static bool WidgetChanged(QWidget *widget);
    // Static because the engine takes a plain function plus a data pointer. The callback can reach
    // a slot by name through QMetaObject::invokeMethod, which queues the call if it comes from
    // another thread than the dialog's.
    static void SourceSignalCallback(void *data, calldata_t *params);
    static void HotkeyRegisteredCallback(void *data, calldata_t *params);
    static void HotkeyUnregisteredCallback(void *data, calldata_t *params);

    /* general page (KIVBasicSettings-general.cpp) */
    void LoadGeneralSettings();
    void SaveGeneralSettings();
    void LoadLanguageList();
    void LoadThemeList();
    static QString DefaultThemeName();

    /* stream page (KIVBasicSettings-stream.cpp) */
    void InitStreamPage();
    void LoadServices(bool showAll);
    void LoadStream1Settings();
    void SaveStream1Settings();
    bool IsCustomService() const;
    bool IsShowAllEntry() const;

    /* output page (KIVBasicSettings-output.cpp, -output-advanced.cpp, -ffmpeg.cpp) */
    void FillSimpleStreamingValues();
    void FillSimpleRecordingValues();
    void LoadOutputSettings();
    void LoadSimpleOutputSettings();
    void SaveOutputSettings();
    void SaveAdvancedOutputKeys();
    bool SaveEncoderFile(KIVPropertiesView *view, const char *file);
    void ReportMonitoringDeviceFailure();
    void LoadEncoderTypes();
    void LoadAdvOutputStreamingSettings();
    void LoadAdvOutputStreamingEncoderProperties();
    void LoadAdvOutputRecordingSettings();
    void LoadAdvOutputRecordingEncoderProperties();
    void LoadAdvOutputAudioSettings();
    KIVPropertiesView *CreateEncoderPropertyView(const char *encoder, const char *path,
                                                 bool changed);
    // Puts a new view of encoder id's settings in tab's layout in place of view.
    void ReplaceEncoderView(KIVPropertiesView *&view, QWidget *tab, const char *id,
                            const char *file, bool changed);
    void ReplaceStreamEncoderView(const char *id, const char *file, bool changed);
    void ReplaceRecordEncoderView(const char *id, const char *file, bool changed);
    int CurrentFLVTrack();
    void LoadFormats();
    void LoadAdvOutputFFmpegSettings();
    void ReloadCodecs(const ff_format_desc *formatDesc);
    void SetAdvOutputFFmpegEnablement(ff_codec_type encoderType, bool enabled,
                                      bool enableEncoder);
    void SaveFormat(QComboBox *combo);
    void SaveEncoder(QComboBox *combo, const char *section, const char *value);
    void ShowRecordWarning(QLabel *label);

    /* hotkeys page (KIVBasicSettings-hotkeys.cpp) */
    void LoadHotkeySettings(kiv_hotkey_id ignoreKey);
    void SaveHotkeySettings();

    /* monitoring devices (KIVBasicSettings-pages.cpp) */
    void FillAudioMonitoringDevices();

    /* audio page (KIVBasicSettings-audio.cpp) */
    struct DeviceChannel {
        // The entry copies neither the widget nor the text: nameKey must point to something that
        // outlives it, such as a string literal.
        QComboBox *list;
        bool input;
        const char *nameKey;
        int channel;
    };
    std::vector<DeviceChannel> DeviceChannels() const;
    void LoadAudioSettings();
    void SaveAudioSettings();
    void LoadAudioDevices();
    void LoadListValues(QComboBox *list, kiv_property_t *deviceProperty, int channel);
    bool OtherAudioChangesPending() const;
    void LoadAudioSources();
    void AddAudioSourceRow(kiv_source_t *source);
    void SavePushSettings();
    struct AudioSourceControls {
        KIVWeakSource source;
        // These controls clear themselves to null when their row is deleted, so a leftover entry
        // can be recognised.
        QPointer<QCheckBox> muteBox;
        QPointer<QSpinBox> muteDelay;
        QPointer<QCheckBox> talkBox;
        QPointer<QSpinBox> talkDelay;
    };
    std::vector<AudioSourceControls> audioSourceControls;

    /* advanced page (KIVBasicSettings-advanced.cpp) */
    void LoadAdvancedSettings();
    void SaveAdvancedSettings();
    void LoadColorRanges();
    void UpdateSimpleOutStreamDelayEstimate();
    void UpdateAdvOutStreamDelayEstimate();

    /* video page (KIVBasicSettings-video.cpp) */
    void LoadVideoSettings();
    void SaveVideoSettings();
    void LoadResolutionLists();
    void LoadFPSData();
    void LoadDownscaleFilters();
    void AddBaseResolutionItem(uint32_t width, uint32_t height);
    void ResetDownscales(uint32_t cx, uint32_t cy);
    void RecalcOutputResPixels(const QString &text);
    // Both resolution lists accept typed text, so it can be one that ParseResolutionText turns
    // down: 20000x1080 exceeds the limit of 16384 and comes back as 0 and 0.
    bool CheckResolutionTexts();

private slots:
    /* frame */
    void on_listWidget_itemSelectionChanged();
    // Qt connects slots spelled on_<object>_<signal> by name when the form is set up. Renaming the
    // widget or the slot, or changing the parameter types, loses the connection with no compile
    // error, and connecting such a slot by hand as well makes it run twice.
    void on_buttonBox_clicked(QAbstractButton *button);
    // The page slots take no parameters, so signals with an index, a text or a check state can all
    // be connected; Qt drops the extra arguments.
    void GeneralChanged();
    void Stream1Changed();
    void OutputsChanged();
    void AudioChanged();
    void VideoChanged();
    void HotkeysChanged();
    void AdvancedChanged();
    void ReloadAudioSources();
    // A queued call by name works only if kiv_hotkey_id is a registered meta type, which
    // KIVHotkeyWidget's constructor sees to.
    void ReloadHotkeys(kiv_hotkey_id ignoreKey);
    void ReloadHotkeys();
    void MarkDuplicateHotkeys();

    /* general page */
    void on_theme_activated(int idx);

    /* stream page */
    void UpdateServerList();
    void UpdateKeyLink();
    void on_show_clicked();
    void on_authPwShow_clicked();
    void on_connectAccount_clicked();
    void on_disconnectAccount_clicked();
    void on_useStreamKey_clicked();
    void on_useAuth_toggled();
    // Clearing the list emits this signal with -1, so idx is not always a valid row.
    void on_service_currentIndexChanged(int idx);
    KIVService SpawnTempService();
    void OnOAuthStreamKeyConnected();
    void OnAuthConnected();

    /* output page */
    void on_simpleOutputBrowse_clicked();
    void SimpleStreamingEncoderChanged();
    void SimpleRecordingQualityChanged();
    void SimpleRecordingEncoderChanged();
    // The combo already shows idx when this runs, so going back to the earlier choice needs a
    // remembered row.
    void SimpleRecordingQualityLosslessWarning(int idx);
    void SimpleReplayBufferChanged();
    void UpdateAutomaticReplayBufferCheckboxes();
    void on_advOutRecPathBrowse_clicked();
    void on_advOutEncoder_currentIndexChanged(int idx);
    void on_advOutRecEncoder_currentIndexChanged(int idx);
    void AdvOutRecCheckWarnings();
    void AdvReplayBufferChanged();
    void on_advOutFFPathBrowse_clicked();
    // state is a Qt::CheckState number, 0 for unchecked and 2 for checked, so comparing it with
    // true or 1 misses a checked box.
    void on_advOutFFIgnoreCompat_stateChanged(int state);
    void on_advOutFFFormat_currentIndexChanged(int idx);
    void on_advOutFFAEncoder_currentIndexChanged(int idx);
    void on_advOutFFVEncoder_currentIndexChanged(int idx);
    void on_advOutFFType_currentIndexChanged(int idx);

    /* audio, video, hotkeys and advanced pages */
    void AudioChangedRestart();
    void VideoChangedResolution();
    void VideoChangedRestart();
    // Fires on every keystroke, so text may be half typed, such as "19" on the way to "1920x1080".
    void on_baseResolution_editTextChanged(const QString &text);
    void on_outputResolution_editTextChanged(const QString &text);
    void AdvancedChangedRestart();
    void UpdateStreamDelayEstimate();
    void SurroundWarning(int idx);
    void SpeakerLayoutChanged(int idx);
    // textEdited, unlike textChanged, stays silent on setText, so only typing by the user gets
    // here.
    void on_filenameFormatting_textEdited(const QString &text);
    // The QString parameter selects the signal's text form; an int would select the index form.
    void on_colorFormat_currentIndexChanged(const QString &text);
    void on_disableOSXVSync_clicked();
};

// The seven audio-bitrate lists (simple, then tracks 1 to 6) refilled with
// the bitrates the AAC encoders offer.
void FillAudioBitrateLists(const std::vector<QComboBox *> &lists);
// Cuts the lists after the bitrate closest to maxBitrate.
void RestrictResetBitrates(const std::vector<QComboBox *> &lists, int maxBitrate);
// The first item whose data, as text, equals the value becomes current.
bool SelectComboItemByData(QComboBox *combo, const QString &value);
// A resolution as "<width>x<height>".
QString ResolutionText(uint32_t width, uint32_t height);
// Width "x" height, each at most 16384; on a larger number both become 0.
bool ParseResolutionText(const QString &text, uint32_t &width, uint32_t &height);
