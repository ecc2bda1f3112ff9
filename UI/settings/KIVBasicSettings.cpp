// The settings dialog's frame: construction, change tracking, saving and
// reloading the pages, the close question and the engine signals.
#include "KIVBasicSettings.h"
#include "ui_KIVBasicSettings.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "Auth.h"
#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVEventFilter.h"
#include "KIVMessageBox.h"
#include "command-line.h"
#include "qt-wrappers.h"

namespace {

// In the order of the flags in DirtyPageNames, which pairs the two arrays by index.
const char *const kPageNames[] = {"general", "stream 1", "outputs", "audio",
                                  "video",   "hotkeys",  "advanced"};

} // namespace

// Builds the dialog in a fixed order: create the widgets, hook change tracking, drop unused
// controls, fill the lists, connect the page slots, then load the stored values. The parent must
// be a KIVBasic, since mainWindow is used without a null check.
KIVBasicSettings::KIVBasicSettings(QWidget *parent)
    : QDialog(parent),
      mainWindow(qobject_cast<KIVBasic *>(parent)),
      ui(new Ui::KIVBasicSettings)
{
    qRegisterMetaType<FormatDesc>("FormatDesc");
    qRegisterMetaType<CodecDesc>("CodecDesc");

    // Stays on for the lifetime of the dialog; the destructor turns it off again.
    EnableThreadedMessageBoxes(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);

    // Counts this dialog as one holder of the output block. The destructor gives it back, so the
    // two must stay paired.
    mainWindow->outputBlockCount++;

    // Filled before HookWidgets connects these lists, so adding the entries does not reach the
    // change slots.
    FillAudioBitrateLists({ui->simpleOutputABitrate, ui->advOutTrack1Bitrate,
                           ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate,
                           ui->advOutTrack4Bitrate, ui->advOutTrack5Bitrate,
                           ui->advOutTrack6Bitrate});
    ui->listWidget->setAttribute(Qt::WA_MacShowFocusRect, false);

    // Has to run before DeleteUnusedControls, because HookWidget uses the pointers of controls
    // that are deleted there.
    HookWidgets();

    ui->hotkeyFocusType->addItem(LookupQText("Basic.Settings.Advanced.Hotkeys.NeverDisableHotkeys"),
                                 "NeverDisableHotkeys");
    ui->hotkeyFocusType->addItem(
        LookupQText("Basic.Settings.Advanced.Hotkeys.DisableHotkeysInFocus"),
        "DisableHotkeysInFocus");
    ui->hotkeyFocusType->addItem(
        LookupQText("Basic.Settings.Advanced.Hotkeys.DisableHotkeysOutOfFocus"),
        "DisableHotkeysOutOfFocus");

    ui->simpleOutputVBitrate->setSingleStep(50);
    ui->simpleOutputVBitrate->setSuffix(" Kbps");
    ui->advOutFFVBitrate->setSingleStep(50);
    ui->advOutFFVBitrate->setSuffix(" Kbps");
    ui->advOutFFABitrate->setSuffix(" Kbps");

    DeleteUnusedControls();

    connect(ui->streamDelaySec, SIGNAL(valueChanged(int)), this,
            SLOT(UpdateStreamDelayEstimate()));
    connect(ui->outputMode, SIGNAL(currentIndexChanged(int)), this,
            SLOT(UpdateStreamDelayEstimate()));
    connect(ui->simpleOutputVBitrate, SIGNAL(valueChanged(int)), this,
            SLOT(UpdateStreamDelayEstimate()));
    for (QComboBox *list : {ui->simpleOutputABitrate, ui->advOutTrack1Bitrate,
                            ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate,
                            ui->advOutTrack4Bitrate, ui->advOutTrack5Bitrate,
                            ui->advOutTrack6Bitrate})
        connect(list, SIGNAL(currentIndexChanged(int)), this, SLOT(UpdateStreamDelayEstimate()));

    // Nothing has been edited yet. The change slots enable Apply and ClearChanged disables it
    // again.
    ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(false);

    ff_init();

    if (KIVApp *app = App()) {
        KIVEventFilter *filter = app->CreateShortcutFilter();
        // Makes the dialog the owner of the filter, so Qt deletes it together with the dialog.
        filter->setParent(this);
        installEventFilter(filter);
    }

    LoadEncoderTypes();
    LoadColorRanges();
    LoadFormats();

    // The handlers receive this as their data pointer, so the connections must not outlive the
    // dialog; the destructor disconnects them explicitly.
    signal_handler_t *handler = kiv_get_signal_handler();
    sourceCreatedSignal = KIVSignal(handler, "source_create", SourceSignalCallback, this);
    channelChangedSignal = KIVSignal(handler, "channel_change", SourceSignalCallback, this);
    hotkeyRegisteredSignal = KIVSignal(handler, "hotkey_register", HotkeyRegisteredCallback, this);
    hotkeyUnregisteredSignal =
        KIVSignal(handler, "hotkey_unregister", HotkeyUnregisteredCallback, this);

    FillSimpleRecordingValues();
    FillSimpleStreamingValues();
    FillAudioMonitoringDevices();

    // Connected before LoadSettings, so values set while loading already run the slots that adjust
    // dependent controls.
    ConnectPageSlots();
    FillBindToIP();
    InitStreamPage();
    LoadThemeList();
    // False loads the seven pages regardless of their dirty flags.
    LoadSettings(false);

    for (int i = 1; i <= 6; i++)
        connect(findChild<QCheckBox *>(QString("advOutRecTrack%1").arg(i)), SIGNAL(clicked()),
                this, SLOT(AdvOutRecCheckWarnings()));
    connect(ui->advOutRecFormat, SIGNAL(currentIndexChanged(int)), this,
            SLOT(AdvOutRecCheckWarnings()));
    connect(ui->advOutRecEncoder, SIGNAL(currentIndexChanged(int)), this,
            SLOT(AdvOutRecCheckWarnings()));
    // The connections just above were made after loading, so the loaded values have not triggered
    // this check; it is run once by hand.
    AdvOutRecCheckWarnings();

    for (auto which : {QDialogButtonBox::Apply, QDialogButtonBox::Ok, QDialogButtonBox::Cancel})
        ui->buttonBox->button(which)->setIcon(QIcon());

    SimpleRecordingQualityChanged();
    UpdateAutomaticReplayBufferCheckboxes();

    // Hotkeys are switched off while the dialog is open, so that keys pressed in it do not act on
    // the program. The destructor calls UpdateHotkeyFocusSetting to apply the focus setting again.
    if (KIVApp *app = App())
        app->DisableHotkeys();

    // Baselines for the restart test in SaveSettings. They are read after LoadSettings, when the
    // boxes show the stored choices.
    channelSetupIndexAtLoad = ui->channelSetup->currentIndex();
    sampleRateIndexAtLoad = ui->sampleRate->currentIndex();
    savedNeedsRestart = restart;

    // Limits typing to one to five digits on either side of a lower-case x. The pattern does not
    // check the range: 99999x99999 passes here and is turned down by ParseResolutionText. Both
    // boxes share one validator, which the dialog owns because setValidator does not take
    // ownership.
    auto *validator = new QRegularExpressionValidator(QRegularExpression("\\d{1,5}x\\d{1,5}"), this);
    ui->baseResolution->lineEdit()->setValidator(validator);
    ui->outputResolution->lineEdit()->setValidator(validator);
}

// Undoes what the constructor set up in the program: the output block, the hotkey state, the
// threaded message boxes and the engine connections. A new lasting effect in the constructor needs
// its counterpart here.
KIVBasicSettings::~KIVBasicSettings()
{
    if (mainWindow->outputBlockCount > 0)
        mainWindow->outputBlockCount--;
    if (KIVApp *app = App())
        app->UpdateHotkeyFocusSetting(true);
    EnableThreadedMessageBoxes(false);

    // Disconnected in the reverse order of connecting and before the members are destroyed, so no
    // engine signal is delivered to a dialog that is partly gone.
    hotkeyUnregisteredSignal.Disconnect();
    hotkeyRegisteredSignal.Disconnect();
    channelChangedSignal.Disconnect();
    sourceCreatedSignal.Disconnect();
    while (!pushSignalConnections.empty())
        pushSignalConnections.pop_back();
    ff_format_desc_free(ffFormatList);
}

/* ---------------- hooks ---------------- */

void KIVBasicSettings::HookWidget(QWidget *widget, const char *signal, const char *slot)
{
    // Connects the widget to its page's change slot and starts its changed property at false. The
    // slot sets that property later, and the save helpers read it to decide whether to write the
    // value.
    QObject::connect(widget, signal, this, slot);
    widget->setProperty("changed", QVariant(false));
}

// These expand to signature strings that Qt matches at run time. A misspelt signal or slot still
// compiles, but the connection fails with a warning and the widget's edits go unnoticed.
#define COMBO_CHANGED SIGNAL(currentIndexChanged(int))
#define EDIT_CHANGED SIGNAL(textChanged(const QString &))
#define CBEDIT_CHANGED SIGNAL(editTextChanged(const QString &))
// clicked is emitted for user clicks and not for setChecked, so code can set a check box without
// marking it. The other signals here also fire on changes made by code, which is why the slots
// test loadingInProgress.
#define CHECK_CHANGED SIGNAL(clicked(bool))
#define SCROLL_CHANGED SIGNAL(valueChanged(int))
#define DSCROLL_CHANGED SIGNAL(valueChanged(double))

#define GENERAL_CHANGED SLOT(GeneralChanged())
#define STREAM1_CHANGED SLOT(Stream1Changed())
#define OUTPUTS_CHANGED SLOT(OutputsChanged())
#define AUDIO_RESTART SLOT(AudioChangedRestart())
#define AUDIO_CHANGED SLOT(AudioChanged())
#define VIDEO_RESOLUTION SLOT(VideoChangedResolution())
#define VIDEO_CHANGED SLOT(VideoChanged())
#define ADV_CHANGED SLOT(AdvancedChanged())
#define ADV_RESTART SLOT(AdvancedChangedRestart())

// Assigns each listed widget to the slot of the page that saves it. A control missing from this
// table never gets its changed mark from a page slot, so the save helpers would skip it. The
// signal must exist on the widget's class, which is why the calls are grouped by kind of control.
void KIVBasicSettings::HookWidgets()
{
    Ui::KIVBasicSettings &f = *ui;
    auto hook = [this](std::initializer_list<QWidget *> widgets, const char *signal,
                       const char *slot) {
        for (QWidget *widget : widgets)
            HookWidget(widget, signal, slot);
    };

    hook({f.language, f.theme}, COMBO_CHANGED, GENERAL_CHANGED);
    hook({f.enableAutoUpdates, f.openStatsOnStartup, f.warnBeforeStreamStart,
          f.warnBeforeStreamStop, f.warnBeforeRecordStop, f.hideProjectorCursor,
          f.projectorAlwaysOnTop, f.recordWhenStreaming, f.keepRecordStreamStops,
          f.replayWhileStreaming, f.keepReplayStreamStops, f.systemTrayEnabled,
          f.systemTrayWhenStarted, f.systemTrayAlways, f.saveProjectors, f.snappingEnabled,
          f.screenSnapping, f.centerSnapping, f.sourceSnapping},
         CHECK_CHANGED, GENERAL_CHANGED);
    hook({f.snapDistance}, DSCROLL_CHANGED, GENERAL_CHANGED);
    hook({f.overflowHide, f.overflowAlwaysVisible, f.overflowSelectionHide, f.automaticSearch,
          f.doubleClickSwitch, f.studioPortraitLayout, f.prevProgLabelToggle,
          f.multiviewMouseSwitch, f.multiviewDrawNames, f.multiviewDrawAreas},
         CHECK_CHANGED, GENERAL_CHANGED);
    hook({f.multiviewLayout}, COMBO_CHANGED, GENERAL_CHANGED);

    hook({f.service, f.server}, COMBO_CHANGED, STREAM1_CHANGED);
    hook({f.customServer, f.key}, EDIT_CHANGED, STREAM1_CHANGED);
    hook({f.bandwidthTestEnable}, CHECK_CHANGED, STREAM1_CHANGED);
    hook({f.twitchAddonDropdown}, COMBO_CHANGED, STREAM1_CHANGED);
    hook({f.useAuth}, CHECK_CHANGED, STREAM1_CHANGED);
    hook({f.authUsername, f.authPw}, EDIT_CHANGED, STREAM1_CHANGED);

    hook({f.outputMode}, COMBO_CHANGED, OUTPUTS_CHANGED);
    hook({f.simpleOutputPath}, EDIT_CHANGED, OUTPUTS_CHANGED);
    hook({f.simpleNoSpace}, CHECK_CHANGED, OUTPUTS_CHANGED);
    hook({f.simpleOutRecFormat}, COMBO_CHANGED, OUTPUTS_CHANGED);
    hook({f.simpleOutputVBitrate}, SCROLL_CHANGED, OUTPUTS_CHANGED);
    hook({f.simpleOutStrEncoder, f.simpleOutputABitrate}, COMBO_CHANGED, OUTPUTS_CHANGED);
    hook({f.simpleOutAdvanced, f.simpleOutEnforce}, CHECK_CHANGED, OUTPUTS_CHANGED);
    hook({f.simpleOutPreset}, COMBO_CHANGED, OUTPUTS_CHANGED);
    hook({f.simpleOutCustom}, EDIT_CHANGED, OUTPUTS_CHANGED);
    hook({f.simpleOutRecQuality, f.simpleOutRecEncoder}, COMBO_CHANGED, OUTPUTS_CHANGED);
    hook({f.simpleOutMuxCustom}, EDIT_CHANGED, OUTPUTS_CHANGED);
    hook({f.simpleReplayBuf}, CHECK_CHANGED, OUTPUTS_CHANGED);
    hook({f.simpleRBSecMax, f.simpleRBMegsMax}, SCROLL_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutEncoder}, COMBO_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutUseRescale}, CHECK_CHANGED, OUTPUTS_CHANGED);
    // The rescale boxes are editable, so typed sizes count as well as picked ones;
    // currentIndexChanged would miss typed text.
    hook({f.advOutRescale}, CBEDIT_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutTrack1, f.advOutTrack2, f.advOutTrack3, f.advOutTrack4, f.advOutTrack5,
          f.advOutTrack6, f.advOutApplyService},
         CHECK_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutRecType}, COMBO_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutRecPath}, EDIT_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutNoSpace}, CHECK_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutRecFormat, f.advOutRecEncoder}, COMBO_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutRecUseRescale}, CHECK_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutRecRescale}, CBEDIT_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutMuxCustom}, EDIT_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutRecTrack1, f.advOutRecTrack2, f.advOutRecTrack3, f.advOutRecTrack4,
          f.advOutRecTrack5, f.advOutRecTrack6, f.flvTrack1, f.flvTrack2, f.flvTrack3,
          f.flvTrack4, f.flvTrack5, f.flvTrack6},
         CHECK_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutFFType}, COMBO_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutFFRecPath}, EDIT_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutFFNoSpace}, CHECK_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutFFURL}, EDIT_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutFFFormat}, COMBO_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutFFMCfg}, EDIT_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutFFVBitrate, f.advOutFFVGOPSize}, SCROLL_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutFFUseRescale, f.advOutFFIgnoreCompat}, CHECK_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutFFRescale}, CBEDIT_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutFFVEncoder}, COMBO_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutFFVCfg}, EDIT_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutFFABitrate}, SCROLL_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutFFTrack1, f.advOutFFTrack2, f.advOutFFTrack3, f.advOutFFTrack4,
          f.advOutFFTrack5, f.advOutFFTrack6},
         CHECK_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutFFAEncoder}, COMBO_CHANGED, OUTPUTS_CHANGED);
    hook({f.advOutFFACfg}, EDIT_CHANGED, OUTPUTS_CHANGED);
    // Pairs the bitrate and name of each of the six tracks, since a combo and a line edit need
    // different signals.
    const std::pair<QComboBox *, QLineEdit *> tracks[] = {
        {f.advOutTrack1Bitrate, f.advOutTrack1Name}, {f.advOutTrack2Bitrate, f.advOutTrack2Name},
        {f.advOutTrack3Bitrate, f.advOutTrack3Name}, {f.advOutTrack4Bitrate, f.advOutTrack4Name},
        {f.advOutTrack5Bitrate, f.advOutTrack5Name}, {f.advOutTrack6Bitrate, f.advOutTrack6Name}};
    for (const auto &track : tracks) {
        hook({track.first}, COMBO_CHANGED, OUTPUTS_CHANGED);
        hook({track.second}, EDIT_CHANGED, OUTPUTS_CHANGED);
    }
    hook({f.advReplayBuf}, CHECK_CHANGED, OUTPUTS_CHANGED);
    hook({f.advRBSecMax, f.advRBMegsMax}, SCROLL_CHANGED, OUTPUTS_CHANGED);

    // SaveSettings compares these two boxes with their indexes at load to decide whether a restart
    // is needed, so they report to a slot of their own.
    hook({f.channelSetup, f.sampleRate}, COMBO_CHANGED, AUDIO_RESTART);
    hook({f.meterDecayRate, f.peakMeterType, f.desktopAudioDevice1, f.desktopAudioDevice2,
          f.auxAudioDevice1, f.auxAudioDevice2, f.auxAudioDevice3, f.auxAudioDevice4},
         COMBO_CHANGED, AUDIO_CHANGED);

    // The resolution boxes use a slot that checks both texts first, so a half-typed size does not
    // mark the page as changed.
    hook({f.baseResolution, f.outputResolution}, CBEDIT_CHANGED, VIDEO_RESOLUTION);
    hook({f.downscaleFilter, f.fpsType, f.fpsCommon}, COMBO_CHANGED, VIDEO_CHANGED);
    hook({f.fpsInteger, f.fpsNumerator, f.fpsDenominator}, SCROLL_CHANGED, VIDEO_CHANGED);

    hook({f.renderer, f.adapter}, COMBO_CHANGED, ADV_RESTART);
    hook({f.colorFormat, f.colorSpace, f.colorRange}, COMBO_CHANGED, ADV_CHANGED);
    hook({f.disableOSXVSync, f.resetOSXVSync}, CHECK_CHANGED, ADV_CHANGED);
    hook({f.monitoringDevice}, COMBO_CHANGED, ADV_CHANGED);
    hook({f.filenameFormatting}, EDIT_CHANGED, ADV_CHANGED);
    hook({f.overwriteIfExists}, CHECK_CHANGED, ADV_CHANGED);
    // The replay buffer prefix and suffix set advancedDirty despite their names, so their values
    // belong in SaveAdvancedSettings and not in SaveOutputSettings.
    hook({f.simpleRBPrefix, f.simpleRBSuffix}, EDIT_CHANGED, ADV_CHANGED);
    hook({f.streamDelayEnable}, CHECK_CHANGED, ADV_CHANGED);
    hook({f.streamDelaySec}, SCROLL_CHANGED, ADV_CHANGED);
    hook({f.streamDelayPreserve, f.reconnectEnable}, CHECK_CHANGED, ADV_CHANGED);
    hook({f.reconnectRetryDelay, f.reconnectMaxRetries}, SCROLL_CHANGED, ADV_CHANGED);
    hook({f.processPriority, f.bindToIP}, COMBO_CHANGED, ADV_CHANGED);
    hook({f.enableNewSocketLoop, f.enableLowLatencyMode}, CHECK_CHANGED, ADV_CHANGED);
    hook({f.hotkeyFocusType}, COMBO_CHANGED, ADV_CHANGED);
    hook({f.autoRemux, f.dynBitrate}, CHECK_CHANGED, ADV_CHANGED);
}

// Controls of the form that this platform has no use for.
void KIVBasicSettings::DeleteUnusedControls()
{
    // Takes the form's pointer by reference, so the member itself becomes null. WidgetChanged
    // treats null as unchanged, which lets the save helpers accept a dropped control; other code
    // must test the pointer. Qt deletes children with their parent, so a control has to be dropped
    // before any group box that contains it.
    auto drop = [](auto *&widget) {
        delete widget;
        widget = nullptr;
    };
    drop(ui->rendererLabel);
    drop(ui->renderer);
    drop(ui->adapterLabel);
    drop(ui->adapter);
    drop(ui->processPriorityLabel);
    drop(ui->processPriority);
    drop(ui->advancedGeneralGroupBox);
    drop(ui->enableNewSocketLoop);
    drop(ui->enableLowLatencyMode);
    drop(ui->browserHWAccel);
    drop(ui->sourcesGroup);
    drop(ui->disableAudioDucking);
}

// Connects the slots that keep controls in step with one another. They are separate from the
// change slots of HookWidgets, so one edit can run both. Qt calls the slots of a signal in the
// order they were connected, and the change slots were connected first.
void KIVBasicSettings::ConnectPageSlots()
{
    Ui::KIVBasicSettings &f = *ui;
    // SurroundWarning and SpeakerLayoutChanged hang on the same signal, and the warning runs first
    // because it is connected first.
    connect(f.channelSetup, SIGNAL(currentIndexChanged(int)), this, SLOT(SurroundWarning(int)));
    connect(f.channelSetup, SIGNAL(currentIndexChanged(int)), this,
            SLOT(SpeakerLayoutChanged(int)));
    connect(f.simpleOutRecQuality, SIGNAL(currentIndexChanged(int)), this,
            SLOT(SimpleRecordingQualityChanged()));
    connect(f.simpleOutRecQuality, SIGNAL(currentIndexChanged(int)), this,
            SLOT(SimpleRecordingQualityLosslessWarning(int)));
    connect(f.simpleOutRecFormat, SIGNAL(currentIndexChanged(int)), this,
            SLOT(SimpleRecordingEncoderChanged()));
    connect(f.simpleOutStrEncoder, SIGNAL(currentIndexChanged(int)), this,
            SLOT(SimpleStreamingEncoderChanged()));
    connect(f.simpleOutStrEncoder, SIGNAL(currentIndexChanged(int)), this,
            SLOT(SimpleRecordingEncoderChanged()));
    connect(f.simpleOutRecEncoder, SIGNAL(currentIndexChanged(int)), this,
            SLOT(SimpleRecordingEncoderChanged()));
    connect(f.simpleOutputVBitrate, SIGNAL(valueChanged(int)), this,
            SLOT(SimpleRecordingEncoderChanged()));
    connect(f.simpleOutputABitrate, SIGNAL(currentIndexChanged(int)), this,
            SLOT(SimpleRecordingEncoderChanged()));
    connect(f.simpleOutAdvanced, SIGNAL(toggled(bool)), this,
            SLOT(SimpleRecordingEncoderChanged()));
    connect(f.simpleOutEnforce, SIGNAL(toggled(bool)), this,
            SLOT(SimpleRecordingEncoderChanged()));
    connect(f.simpleReplayBuf, SIGNAL(toggled(bool)), this, SLOT(SimpleReplayBufferChanged()));
    connect(f.simpleOutputVBitrate, SIGNAL(valueChanged(int)), this,
            SLOT(SimpleReplayBufferChanged()));
    connect(f.simpleOutputABitrate, SIGNAL(currentIndexChanged(int)), this,
            SLOT(SimpleReplayBufferChanged()));
    connect(f.simpleRBSecMax, SIGNAL(valueChanged(int)), this, SLOT(SimpleReplayBufferChanged()));

    connect(f.advReplayBuf, SIGNAL(toggled(bool)), this, SLOT(AdvReplayBufferChanged()));
    // The track controls are looked up by object name, from advOutRecTrack1 to advOutRecTrack6.
    // Renaming one in the form still compiles, but findChild then returns null and the connection
    // is not made.
    for (int i = 1; i <= 6; i++)
        connect(findChild<QCheckBox *>(QString("advOutRecTrack%1").arg(i)),
                SIGNAL(toggled(bool)), this, SLOT(AdvReplayBufferChanged()));
    for (int i = 1; i <= 6; i++)
        connect(findChild<QComboBox *>(QString("advOutTrack%1Bitrate").arg(i)),
                SIGNAL(currentIndexChanged(int)), this, SLOT(AdvReplayBufferChanged()));
    connect(f.advOutRecType, SIGNAL(currentIndexChanged(int)), this,
            SLOT(AdvReplayBufferChanged()));
    connect(f.advOutRecEncoder, SIGNAL(currentIndexChanged(int)), this,
            SLOT(AdvReplayBufferChanged()));
    connect(f.advRBSecMax, SIGNAL(valueChanged(int)), this, SLOT(AdvReplayBufferChanged()));

    // Moving to another page also refreshes the simple recording state, not just edits to its own
    // controls.
    connect(f.listWidget, SIGNAL(currentRowChanged(int)), this,
            SLOT(SimpleRecordingEncoderChanged()));
}

// Offers the addresses that the RTMP output lists in its bind_ip property. If the output or the
// property is missing, the count stays 0 and nothing is added.
void KIVBasicSettings::FillBindToIP()
{
    kiv_properties_t *props = kiv_get_output_properties("rtmp_output");
    kiv_property_t *bindIp = props ? kiv_properties_get(props, "bind_ip") : nullptr;
    const size_t count = bindIp ? kiv_property_list_item_count(bindIp) : 0;
    // The readable name becomes the item text and the value the item data, so the stored setting
    // can differ from what is shown.
    for (size_t i = 0; i < count; i++)
        ui->bindToIP->addItem(QString::fromUtf8(kiv_property_list_item_name(bindIp, i)),
                              QString::fromUtf8(kiv_property_list_item_string(bindIp, i)));
    kiv_properties_destroy(props);
}

/* ---------------- change tracking ---------------- */

#define CHANGE_SLOT(slotName, flag)                                                        \
    void KIVBasicSettings::slotName()                                                      \
    {                                                                                      \
        if (loadingInProgress)                                                             \
            return;                                                                        \
        flag = true;                                                                       \
        sender()->setProperty("changed", QVariant(true));                                  \
        ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(true);                  \
    }

// Changes are recorded on two levels: the page flag tells SaveSettings which page to save, and the
// widget's changed property tells the save helpers which values to write. The generated slots need
// sender(), so they must be reached through a signal and not called directly. During loading they
// return before touching either mark.
CHANGE_SLOT(GeneralChanged, generalDirty)
CHANGE_SLOT(Stream1Changed, streamDirty)
CHANGE_SLOT(OutputsChanged, outputsDirty)
CHANGE_SLOT(AudioChanged, audioDirty)
CHANGE_SLOT(VideoChanged, videoDirty)
CHANGE_SLOT(AdvancedChanged, advancedDirty)

bool KIVBasicSettings::AnyDirty() const
{
    return generalDirty || streamDirty || outputsDirty || audioDirty || videoDirty ||
           hotkeysDirty || advancedDirty;
}

// Resets the page flags and the Apply button only. The widgets' changed properties stay true, so a
// later save of the same page writes those values again.
void KIVBasicSettings::ClearChanged()
{
    generalDirty = streamDirty = outputsDirty = audioDirty = videoDirty = hotkeysDirty =
        advancedDirty = false;
    ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(false);
}

// Builds the list for the log: with streamDirty and videoDirty set it returns "stream 1, video". A
// new page needs an entry at the same position in both arrays.
QString KIVBasicSettings::DirtyPageNames() const
{
    const bool dirty[] = {generalDirty, streamDirty, outputsDirty, audioDirty,
                          videoDirty,   hotkeysDirty, advancedDirty};
    QStringList names;
    for (size_t i = 0; i < sizeof(dirty) / sizeof(dirty[0]); i++)
        if (dirty[i])
            names << kPageNames[i];
    return names.join(", ");
}

/* ---------------- save helpers ---------------- */

bool KIVBasicSettings::WidgetChanged(QWidget *widget)
{
    // A dropped control is null and counts as unchanged. So does a widget that was never hooked,
    // because a missing property converts to false.
    return widget && widget->property("changed").toBool();
}

// Stores the visible text, so it suits lists whose entries are not translated. FPSCommon is saved
// this way and found again by its text in LoadFPSData.
void KIVBasicSettings::SaveCombo(QComboBox *widget, const char *section, const char *value)
{
    if (WidgetChanged(widget))
        config_set_string(mainWindow->Config(), section, value,
                          widget->currentText().toUtf8().constData());
}

// Stores the item data in place of the visible text, for lists with translated names. With no
// current entry an empty string is written.
void KIVBasicSettings::SaveComboData(QComboBox *widget, const char *section, const char *value)
{
    if (!WidgetChanged(widget))
        return;
    QString text;
    if (widget->currentIndex() != -1)
        text = widget->itemData(widget->currentIndex()).toString();
    config_set_string(mainWindow->Config(), section, value, text.toUtf8().constData());
}

// With invert set the opposite of the box is stored, for options whose key has the reverse meaning
// of the label: a checked box writes false.
void KIVBasicSettings::SaveCheckBox(QAbstractButton *widget, const char *section,
                                    const char *value, bool invert)
{
    if (!WidgetChanged(widget))
        return;
    bool checked = widget->isChecked();
    config_set_bool(mainWindow->Config(), section, value, invert ? !checked : checked);
}

void KIVBasicSettings::SaveEdit(QLineEdit *widget, const char *section, const char *value)
{
    if (WidgetChanged(widget))
        config_set_string(mainWindow->Config(), section, value,
                          widget->text().toUtf8().constData());
}

void KIVBasicSettings::SaveSpinBox(QSpinBox *widget, const char *section, const char *value)
{
    if (WidgetChanged(widget))
        config_set_int(mainWindow->Config(), section, value, widget->value());
}

/* ---------------- load and save ---------------- */

void KIVBasicSettings::LoadSettings(bool changedOnly)
{
    // With changedOnly set, only pages with a dirty flag are read again. QueryChanges uses this to
    // discard edits, so the flags must still be set when it calls here.
    if (!changedOnly || generalDirty)
        LoadGeneralSettings();
    if (!changedOnly || streamDirty)
        LoadStream1Settings();
    if (!changedOnly || outputsDirty)
        LoadOutputSettings();
    if (!changedOnly || audioDirty)
        LoadAudioSettings();
    if (!changedOnly || videoDirty)
        LoadVideoSettings();
    // The invalid id means that no hotkey is to be left out, as in ReloadHotkeys without an
    // argument.
    if (!changedOnly || hotkeysDirty)
        LoadHotkeySettings(KIV_INVALID_HOTKEY_ID);
    if (!changedOnly || advancedDirty)
        LoadAdvancedSettings();
}

// A save that does not reach the disk is reported once and not logged as a
// change, and the restart question is not raised for it.
void KIVBasicSettings::SaveSettings()
{
    // Cleared first, so a failure from an earlier attempt does not count against this one.
    encoderFileSaveFailed = false;
    monitoringDeviceFailed = false;
    if (generalDirty)
        SaveGeneralSettings();
    if (streamDirty)
        SaveStream1Settings();
    if (outputsDirty)
        SaveOutputSettings();
    if (audioDirty)
        SaveAudioSettings();
    if (videoDirty)
        SaveVideoSettings();
    if (hotkeysDirty)
        SaveHotkeySettings();
    if (advancedDirty)
        SaveAdvancedSettings();

    // Runs after the page savers have put the new values into the configuration. The advanced flag
    // counts as well, since the colour format, space and range boxes report to it.
    if (videoDirty || advancedDirty)
        mainWindow->ResetVideo();

    // Both files are attempted before the results are combined, so a failed profile save does not
    // keep the global settings from being written. Without an application object there is no
    // global file, and that counts as success.
    const bool profileSaved = config_save_safe(mainWindow->Config(), "tmp", nullptr) == CONFIG_SUCCESS;
    KIVApp *app = App();
    const bool globalSaved =
        !app || config_save_safe(app->GlobalConfig(), "tmp", nullptr) == CONFIG_SUCCESS;
    mainWindow->SaveProject();

    ReportMonitoringDeviceFailure();
    // A monitoring device failure is reported separately and does not make the save fail. The
    // callers read this result before they clear the dirty flags.
    lastSaveSucceeded = profileSaved && globalSaved && !encoderFileSaveFailed;
    if (!lastSaveSucceeded) {
        blog(LOG_WARNING, "Settings could not be saved");
        KIVMessageBox::critical(this, LookupQText("Basic.Settings.SaveFailed.Title"),
                                LookupQText("Basic.Settings.SaveFailed.Text"));
        // Leaves the dirty flags and the restart state as they were, so the same pages are saved
        // again on the next attempt.
        return;
    }

    // The flags are still set here because the callers run ClearChanged only after this returns.
    if (AnyDirty()) {
        blog(LOG_INFO, "Settings changed (%s)", DirtyPageNames().toUtf8().constData());
        blog(LOG_INFO, "------------------------------------------------");
    }

    // Compares with the values at load and not with the previous save. Applying a new sample rate
    // sets restart, and applying the original one again clears it, provided the other two boxes
    // are back at their loaded entries.
    restart = ui->language->currentIndex() != languageIndexAtLoad ||
              ui->channelSetup->currentIndex() != channelSetupIndexAtLoad ||
              ui->sampleRate->currentIndex() != sampleRateIndexAtLoad;
    savedNeedsRestart = restart;
}

// The choice stays saved, so that the device is tried again at the next start.
void KIVBasicSettings::ReportMonitoringDeviceFailure()
{
    if (!monitoringDeviceFailed)
        return;
    const QString text = LookupQText("Basic.Settings.Advanced.Audio.MonitoringDevice.Failed");
    KIVMessageBox::warning(this, LookupQText("Basic.Settings.Advanced.Audio.MonitoringDevice"),
                           text.arg(failedMonitoringDevice));
}

bool KIVBasicSettings::QueryChanges()
{
    // Returns whether the dialog may close. Cancel and a failed save return false and keep the
    // edits pending; Yes with a successful save, and No, return true with the flags cleared.
    auto answer = KIVMessageBox::question(this, LookupQText("Basic.Settings.ConfirmTitle"),
                                          LookupQText("Basic.Settings.Confirm"),
                                          QMessageBox::Yes | QMessageBox::No |
                                              QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::Yes) {
        SaveSettings();
        // Closing would lose what did not reach the disk.
        if (!lastSaveSucceeded)
            return false;
    } else {
        // Puts the stored values back into the edited pages. This has to come before ClearChanged,
        // which would leave LoadSettings nothing to select.
        LoadSettings(true);
        // What an earlier Apply saved in this dialog still needs its restart.
        restart = savedNeedsRestart;
    }
    ClearChanged();
    return true;
}

// Asks only if something is unsaved, and ignores the event to keep the dialog open when
// QueryChanges returns false. OK and Cancel clear the flags before closing, so they pass without
// the question.
void KIVBasicSettings::closeEvent(QCloseEvent *event)
{
    if (AnyDirty() && !QueryChanges())
        event->ignore();

    if (authReloadPending) {
        Auth::Save();
        Auth::Load();
        // Cleared so that one request leads to a single reload.
        authReloadPending = false;
    }
}

// Apply saves and stays open, OK saves and closes, and Cancel closes without saving. The choice
// goes by button role, so other roles do nothing.
void KIVBasicSettings::on_buttonBox_clicked(QAbstractButton *button)
{
    const QDialogButtonBox::ButtonRole role = ui->buttonBox->buttonRole(button);
    if (role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::ApplyRole) {
        SaveSettings();
        // What did not reach the disk stays pending, so Apply or OK retries it.
        if (!lastSaveSucceeded)
            return;
        ClearChanged();
    }
    if (role != QDialogButtonBox::AcceptRole && role != QDialogButtonBox::RejectRole)
        return;

    // A theme picked in the dialog is already in effect at this point, so Cancel has to switch
    // back to the one recorded at load.
    if (role == QDialogButtonBox::RejectRole) {
        KIVApp *app = App();
        if (app && themeAtLoad != app->GetTheme())
            app->SetTheme(themeAtLoad);
    }
    // For Cancel the flags are still set here; without this, close would lead to the
    // unsaved-changes question in closeEvent.
    ClearChanged();
    close();
}

void KIVBasicSettings::on_listWidget_itemSelectionChanged()
{
    const int row = ui->listWidget->currentRow();
    if (loadingInProgress || row == currentPageRow)
        return;
    currentPageRow = row;
}

/* ---------------- engine signals ---------------- */

void KIVBasicSettings::SourceSignalCallback(void *data, calldata_t *params)
{
    auto *source = static_cast<kiv_source_t *>(calldata_ptr(params, "source"));
    // Serves both source_create and channel_change. A null source, or one without audio output,
    // cannot affect the audio page and is ignored.
    if (!source || !(kiv_source_get_output_flags(source) & KIV_SOURCE_AUDIO))
        return;
    // Queued, so the list is rebuilt later from the dialog's own event loop and not inside the
    // engine's signal, whichever thread raised it.
    QMetaObject::invokeMethod(static_cast<KIVBasicSettings *>(data), "ReloadAudioSources",
                              Qt::QueuedConnection);
}

void KIVBasicSettings::HotkeyRegisteredCallback(void *data, calldata_t *)
{
    // The default connection type calls directly on the dialog's thread and queues from others.
    // With no arguments given, Qt picks the overload that takes none.
    QMetaObject::invokeMethod(static_cast<KIVBasicSettings *>(data), "ReloadHotkeys");
}

void KIVBasicSettings::HotkeyUnregisteredCallback(void *data, calldata_t *params)
{
    auto *key = static_cast<kiv_hotkey_t *>(calldata_ptr(params, "key"));
    // Passes the id by value, so a queued call does not depend on the hotkey pointer still being
    // valid. The type name in Q_ARG must match the slot's parameter, because Qt finds the method
    // by its signature text.
    QMetaObject::invokeMethod(static_cast<KIVBasicSettings *>(data), "ReloadHotkeys",
                              Q_ARG(kiv_hotkey_id, kiv_hotkey_get_id(key)));
}

void KIVBasicSettings::ReloadAudioSources()
{
    LoadAudioSources();
}

// Rebuilds the hotkey page and hands on the id of the key being unregistered, so that
// LoadHotkeySettings can leave it out.
void KIVBasicSettings::ReloadHotkeys(kiv_hotkey_id ignoreKey)
{
    LoadHotkeySettings(ignoreKey);
}

void KIVBasicSettings::ReloadHotkeys()
{
    LoadHotkeySettings(KIV_INVALID_HOTKEY_ID);
}

/* ---------------- page icons ---------------- */

void KIVBasicSettings::SetPageIcon(int row, QIcon &member, const QIcon &icon)
{
    // Keeps the icon in the member and shows it in the page list. A row that does not exist yields
    // a null item, in which case only the member changes.
    member = icon;
    if (QListWidgetItem *item = ui->listWidget->item(row))
        item->setData(Qt::DecorationRole, icon);
}

// The seven setters use fixed rows 0 to 6, in the same order as kPageNames. Moving a page in the
// list means changing its row number here too.
void KIVBasicSettings::SetGeneralIcon(const QIcon &icon)
{
    SetPageIcon(0, generalIcon, icon);
}

void KIVBasicSettings::SetStreamIcon(const QIcon &icon)
{
    SetPageIcon(1, streamIcon, icon);
}

void KIVBasicSettings::SetOutputIcon(const QIcon &icon)
{
    SetPageIcon(2, outputIcon, icon);
}

void KIVBasicSettings::SetAudioIcon(const QIcon &icon)
{
    SetPageIcon(3, audioIcon, icon);
}

void KIVBasicSettings::SetVideoIcon(const QIcon &icon)
{
    SetPageIcon(4, videoIcon, icon);
}

void KIVBasicSettings::SetHotkeysIcon(const QIcon &icon)
{
    SetPageIcon(5, hotkeysIcon, icon);
}

void KIVBasicSettings::SetAdvancedIcon(const QIcon &icon)
{
    SetPageIcon(6, advancedIcon, icon);
}
