// The output page: the mode, the simple mode and its recording warnings, and
// saving the whole page.
#include "KIVBasicSettings.h"
#include "ui_KIVBasicSettings.h"

#include <QFileDialog>

#include "BasicOutputHandler.h"
#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVMessageBox.h"
#include "KIVPropertiesView.h"

namespace {

// Moves the output settings between the profile and the page's widgets, and keeps the simple
// mode's dependent widgets consistent. Loading runs under loadingInProgress, fills the simple and
// advanced parts and ends the simple part by rebuilding the preset list for the chosen encoder.
// Later, a change of recording quality flows on to the encoder warnings and then to the replay
// buffer, which in turn sets the automatic replay checkboxes. Combo items carry untranslated data
// strings, and these, not the visible text, decide the branches on quality and encoder. Saving
// writes the keys first, then the encoder files, and resets the outputs last.
struct ListEntry {
    const char *textKey;
    const char *data;
    const char *requiredEncoder; // offered only when this encoder type exists
};

// The second column is stored as item data and written to the profile as StreamEncoder or
// RecEncoder, so changing one of these strings would orphan saved choices. The same strings select
// the preset family in SimpleStreamingEncoderChanged and SaveOutputSettings. The third column is
// the encoder type that must exist for the entry to be offered.
const ListEntry kHardwareEncoders[] = {
    {"Basic.Settings.Output.Simple.Encoder.Hardware.QSV", "qsv", "kiv_qsv11"},
    {"Basic.Settings.Output.Simple.Encoder.Hardware.NVENC", "nvenc", "ffmpeg_nvenc"},
    {"Basic.Settings.Output.Simple.Encoder.Hardware.AMD", "amd", "amd_amf_h264"},
};

// Appends without clearing, so calling it twice on one combo would duplicate the entries. A null
// requiredEncoder means the entry is offered unconditionally, as for the software encoders and the
// recording qualities.
void AddEntries(QComboBox *combo, std::initializer_list<ListEntry> entries)
{
    for (const ListEntry &entry : entries)
        if (!entry.requiredEncoder || outputseam::EncoderAvailable(entry.requiredEncoder))
            combo->addItem(LookupQText(entry.textKey), QString::fromUtf8(entry.data));
}

void AddHardwareEncoders(QComboBox *combo)
{
    for (const ListEntry &entry : kHardwareEncoders)
        AddEntries(combo, {entry});
}

// Compares whole names exactly, so "5.1" matches but "Stereo" does not. A null layout counts as
// not multichannel, which makes LoadSimpleOutputSettings apply the 320 limit.
bool IsMultichannelLayout(const char *layout)
{
    if (!layout)
        return false;
    for (const char *name : {"2.1", "4.0", "4.1", "5.1", "7.1"})
        if (strcmp(layout, name) == 0)
            return true;
    return false;
}

// Text that is not a number gives 0, and so does an empty combo.
int ComboTextAsInt(QComboBox *combo)
{
    return combo->currentText().toInt();
}

// Megabytes the replay buffer takes for the bitrates and duration; never 0.
long long ReplayMegabytes(int videoKbps, int audioKbps, int seconds)
{
    const int kbps = videoKbps + audioKbps;
    // The cast comes first so that the whole product is computed in 64 bits: 3600 seconds at 6000
    // kbps gives 2,700,000,000 bytes, more than a 32-bit int holds. One kilobit is 125 bytes. For
    // 2500 video, 160 audio and 20 seconds, 20 * 2660 * 125 is 6,650,000 bytes, which divides down
    // to 6.
    const long long mb = (long long)seconds * kbps * 125 / 1048576;
    return mb < 1 ? 1 : mb;
}

// Puts a blank line between two warnings but none before the first, so callers can add parts
// without checking whether any text exists yet.
QString Joined(const QString &text, const QString &part)
{
    return text.isEmpty() ? part : text + "\n\n" + part;
}

} // namespace

/* ---------------- lists ---------------- */

void FillAudioBitrateLists(const std::vector<QComboBox *> &lists)
{
    const AACBitrateMap map = outputseam::GetAACEncoderBitrateMap();
    // Without any known bitrate the lists keep their present content instead of being emptied.
    if (map.empty())
        return;
    for (QComboBox *list : lists) {
        // The selection is remembered as text because clearing drops it and the same bitrate can
        // land at another index afterwards. If the bitrate is no longer offered, the list stays on
        // its first entry.
        const QString current = list->currentText();
        list->clear();
        for (const auto &entry : map) {
            const char *name = kiv_encoder_get_display_name(entry.second.c_str());
            list->addItem(QString::number(entry.first));
            list->setItemData(list->count() - 1, QString::fromUtf8(name ? name : ""),
                              Qt::ToolTipRole);
        }
        const int idx = list->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (idx != -1)
            list->setCurrentIndex(idx);
    }
}

// Cuts each list off above the limit and picks a new value only where the old selection was cut
// away. The lists must be in ascending order, since everything after the limit's index is removed.
// With a limit of 320 and 448 selected, 448 goes and the available bitrate closest to 160 is
// selected.
void RestrictResetBitrates(const std::vector<QComboBox *> &lists, int maxBitrate)
{
    for (QComboBox *list : lists) {
        // Read before the removal, because removing the selected item makes the combo move its
        // selection by itself.
        const int oldIndex = list->currentIndex();
        const QString maxText =
            QString::number(outputseam::FindClosestAvailableAACBitrate(maxBitrate));
        // The limit is first mapped to an available bitrate so that an exact text search can find
        // it. The list has to contain that bitrate: an index of -1 would make the loop below
        // remove every item.
        const int maxIndex = list->findText(maxText, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // Runs from the end so that a removal does not shift the indexes still to be visited.
        for (int i = list->count() - 1; i > maxIndex; i--)
            list->removeItem(i);
        if (oldIndex <= maxIndex) {
            list->setCurrentIndex(oldIndex);
            continue;
        }
        const QString half =
            QString::number(outputseam::FindClosestAvailableAACBitrate(maxBitrate / 2));
        list->setCurrentIndex(list->findText(half, Qt::MatchExactly | Qt::MatchCaseSensitive));
        // The value was replaced by code and no longer matches what was selected, so the list is
        // flagged as changed.
        list->setProperty("changed", QVariant(true));
    }
}

void KIVBasicSettings::FillSimpleStreamingValues()
{
    AddEntries(ui->simpleOutStrEncoder,
               {{"Basic.Settings.Output.Simple.Encoder.Software", "x264", nullptr}});
    AddHardwareEncoders(ui->simpleOutStrEncoder);
}

void KIVBasicSettings::FillSimpleRecordingValues()
{
    AddEntries(ui->simpleOutRecQuality,
               {{"Basic.Settings.Output.Simple.RecordingQuality.Stream", "Stream", nullptr},
                {"Basic.Settings.Output.Simple.RecordingQuality.Small", "Small", nullptr},
                {"Basic.Settings.Output.Simple.RecordingQuality.HQ", "HQ", nullptr},
                {"Basic.Settings.Output.Simple.RecordingQuality.Lossless", "Lossless", nullptr}});
    AddEntries(ui->simpleOutRecEncoder,
               {{"Basic.Settings.Output.Simple.Encoder.Software", "x264", nullptr},
                {"Basic.Settings.Output.Simple.Encoder.SoftwareLowCPU", "x264_lowcpu", nullptr}});
    AddHardwareEncoders(ui->simpleOutRecEncoder);
}

/* ---------------- loading ---------------- */

void KIVBasicSettings::LoadOutputSettings()
{
    // Handlers run by the widget changes below can tell loading from user input by this flag. A
    // stored Lossless quality, for instance, is accepted without asking the user again.
    loadingInProgress = true;
    const char *mode = config_get_string(mainWindow->Config(), "Output", "Mode");
    // The comparison ignores case. A missing or unknown mode falls back to index 0, the simple
    // mode, and index 1 is the advanced one; saving and the replay checkboxes rely on the same
    // numbering.
    ui->outputMode->setCurrentIndex(mode && astrcmpi(mode, "Advanced") == 0 ? 1 : 0);

    LoadSimpleOutputSettings();
    LoadAdvOutputStreamingSettings();
    LoadAdvOutputStreamingEncoderProperties();
    LoadAdvOutputRecordingSettings();
    LoadAdvOutputRecordingEncoderProperties();
    LoadAdvOutputFFmpegSettings();
    LoadAdvOutputAudioSettings();

    // While video is active these parts can be viewed but not changed. Nothing here enables them
    // again.
    if (kiv_video_active()) {
        for (QWidget *widget :
             {static_cast<QWidget *>(ui->outputMode), static_cast<QWidget *>(ui->outputModeLabel),
              static_cast<QWidget *>(ui->simpleRecordingGroupBox),
              static_cast<QWidget *>(ui->replayBufferGroupBox),
              static_cast<QWidget *>(ui->advOutTopContainer),
              static_cast<QWidget *>(ui->advOutRecTopContainer),
              static_cast<QWidget *>(ui->advOutRecTypeContainer),
              static_cast<QWidget *>(ui->advOutputAudioTracksTab),
              static_cast<QWidget *>(ui->advNetworkGroupBox)})
            widget->setEnabled(false);
    }
    loadingInProgress = false;
}

static QString ConfigText(config_t *config, const char *section, const char *key)
{
    return QString::fromUtf8(config_get_string(config, section, key));
}

void KIVBasicSettings::LoadSimpleOutputSettings()
{
    config_t *c = mainWindow->Config();
    const char *s = "SimpleOutput";

    // The four presets are read before the encoder is selected, because
    // SimpleStreamingEncoderChanged looks them up when it builds the preset list. Each family has
    // its own key, so switching from one encoder to another brings up the preset stored for that
    // family.
    loadedX264Preset = ConfigText(c, s, "Preset").toStdString();
    loadedQSVPreset = ConfigText(c, s, "QSVPreset").toStdString();
    loadedNVENCPreset = ConfigText(c, s, "NVENCPreset").toStdString();
    loadedAMDPreset = ConfigText(c, s, "AMDPreset").toStdString();
    const int audioBitrate =
        outputseam::FindClosestAvailableAACBitrate(int(config_get_uint(c, s, "ABitrate")));

    ui->simpleOutputPath->setText(ConfigText(c, s, "FilePath"));
    ui->simpleNoSpace->setChecked(config_get_bool(c, s, "FileNameWithoutSpace"));
    ui->simpleOutputVBitrate->setValue(int(config_get_uint(c, s, "VBitrate")));

    ui->simpleOutRecFormat->setCurrentIndex(ui->simpleOutRecFormat->findText(
        ConfigText(c, s, "RecFormat"), Qt::MatchExactly | Qt::MatchCaseSensitive));

    // The list is shortened before the saved bitrate is looked up, so a layout without extra
    // channels cannot end up on a value above 320. If the saved bitrate was cut away, the search
    // gives -1 and the selection left by RestrictResetBitrates stands.
    if (!IsMultichannelLayout(config_get_string(c, "Audio", "ChannelSetup")))
        RestrictResetBitrates({ui->simpleOutputABitrate}, 320);
    const int abIndex = ui->simpleOutputABitrate->findText(
        QString::number(audioBitrate), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (abIndex != -1)
        ui->simpleOutputABitrate->setCurrentIndex(abIndex);

    ui->simpleOutAdvanced->setChecked(config_get_bool(c, s, "UseAdvanced"));
    ui->simpleOutEnforce->setChecked(config_get_bool(c, s, "EnforceBitrate"));
    ui->simpleOutCustom->setText(ConfigText(c, s, "x264Settings"));

    const std::pair<QComboBox *, const char *> byData[] = {
        {ui->simpleOutRecQuality, "RecQuality"},
        {ui->simpleOutStrEncoder, "StreamEncoder"},
        {ui->simpleOutRecEncoder, "RecEncoder"}};
    // A stored value may name an encoder that is not offered on this machine. The combo then takes
    // its first entry, which for both encoder lists is the software x264.
    for (const auto &entry : byData)
        if (!SelectComboItemByData(entry.first, ConfigText(c, s, entry.second)))
            entry.first->setCurrentIndex(0);

    ui->simpleOutMuxCustom->setText(ConfigText(c, s, "MuxerCustom"));
    ui->simpleReplayBuf->setChecked(config_get_bool(c, s, "RecRB"));
    ui->simpleRBSecMax->setValue(int(config_get_int(c, s, "RecRBTime")));
    ui->simpleRBMegsMax->setValue(int(config_get_int(c, s, "RecRBSize")));

    // Called explicitly because selecting an encoder that was already current emits no change
    // signal, and the preset list would then stay unfilled.
    SimpleStreamingEncoderChanged();
}

/* ---------------- presets ---------------- */

void KIVBasicSettings::SimpleStreamingEncoderChanged()
{
    const QString family = ui->simpleOutStrEncoder->currentData().toString();
    QComboBox *presets = ui->simpleOutPreset;
    presets->clear();

    std::string remembered;
    const char *fallback;
    if (family == "qsv") {
        for (const char *name : {"speed", "balanced", "quality"})
            presets->addItem(name, name);
        remembered = loadedQSVPreset;
        fallback = "balanced";
    } else if (family == "nvenc") {
        // The presets come from the encoder's own property list. If the properties or the list are
        // unavailable, count stays 0, the combo stays empty and the final selection is -1.
        kiv_properties_t *props = kiv_get_encoder_properties("ffmpeg_nvenc");
        kiv_property_t *list = props ? kiv_properties_get(props, "preset") : nullptr;
        const size_t count = list ? kiv_property_list_item_count(list) : 0;
        for (size_t i = 0; i < count; i++) {
            const char *value = kiv_property_list_item_string(list, i);
            // Comparing only the first eight characters drops every preset whose value starts with
            // "lossless", not just the exact name. Entries without a value are skipped before the
            // comparisons would read them.
            if (!value || strcmp(value, "bd") == 0 || strncmp(value, "lossless", 8) == 0)
                continue;
            presets->addItem(QString::fromUtf8(kiv_property_list_item_name(list, i)),
                             QString::fromUtf8(value));
        }
        kiv_properties_destroy(props);
        remembered = loadedNVENCPreset;
        fallback = "default";
    } else if (family == "amd") {
        presets->addItem("Speed", "speed");
        presets->addItem("Balanced", "balanced");
        presets->addItem("Quality", "quality");
        remembered = loadedAMDPreset;
        fallback = "balanced";
    } else {
        for (const char *name :
             {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower"})
            presets->addItem(name, name);
        remembered = loadedX264Preset;
        fallback = "veryfast";
    }

    int idx = presets->findData(QString::fromStdString(remembered));
    if (idx == -1)
        idx = presets->findData(QString::fromUtf8(fallback));
    presets->setCurrentIndex(idx);
}

/* ---------------- recording quality and warnings ---------------- */

void KIVBasicSettings::SimpleRecordingQualityChanged()
{
    const QString quality = ui->simpleOutRecQuality->currentData().toString();
    const bool streamQuality = quality == "Stream";
    const bool lossless = quality == "Lossless";
    // The stream quality reuses the streaming encoder and lossless has its own path, so a separate
    // encoder choice shows only for the other two qualities, Small and HQ. The format is hidden
    // for lossless alone.
    ui->simpleOutRecEncoder->setVisible(!streamQuality && !lossless);
    ui->simpleOutRecEncoderLabel->setVisible(!streamQuality && !lossless);
    ui->simpleOutRecFormat->setVisible(!lossless);
    ui->simpleOutRecFormatLabel->setVisible(!lossless);

    SimpleRecordingEncoderChanged();
    SimpleReplayBufferChanged();
}

// Collects all warnings that apply to the current choices into one text and shows it in a single
// label. It only informs: the bitrates the user entered are left as they are.
void KIVBasicSettings::SimpleRecordingEncoderChanged()
{
    const QString quality = ui->simpleOutRecQuality->currentData().toString();
    const bool advanced = ui->simpleOutAdvanced->isChecked();
    const bool enforce = ui->simpleOutEnforce->isChecked();
    QString warning;

    // With unsaved stream changes the limits must come from the service the page describes, so a
    // temporary one is built from the widgets. Otherwise the main window's current service is
    // used.
    KIVService service = streamDirty ? SpawnTempService()
                                     : KIVService::FromBorrowed(mainWindow->GetService());
    delete simpleWarningLabel;

    // Limits are checked unless the user has turned on the advanced options and switched
    // enforcement off. Without a service there is nothing to check against.
    if ((enforce || !advanced) && service) {
        const int videoBitrate = ui->simpleOutputVBitrate->value();
        const int audioBitrate = ComboTextAsInt(ui->simpleOutputABitrate);
        KIVData videoSettings = kiv_data_create();
        KIVData audioSettings = kiv_data_create();
        kiv_data_set_int(videoSettings, "bitrate", videoBitrate);
        kiv_data_set_int(audioSettings, "bitrate", audioBitrate);
        // The service changes the two settings objects in place, and a lower value read back is
        // its limit. If 8000 is entered and the service leaves 6000, the warning names 6000.
        kiv_service_apply_encoder_settings(service, videoSettings, audioSettings);
        const int videoMax = int(kiv_data_get_int(videoSettings, "bitrate"));
        const int audioMax = int(kiv_data_get_int(audioSettings, "bitrate"));
        if (videoBitrate > videoMax)
            warning = LookupQText("Basic.Settings.Output.Simple.Warn.VideoBitrate")
                          .arg(videoMax);
        if (audioBitrate > audioMax)
            warning = Joined(warning,
                             LookupQText("Basic.Settings.Output.Simple.Warn.AudioBitrate")
                                 .arg(audioMax));
    }

    if (quality == "Lossless") {
        warning = Joined(warning, LookupQText("Basic.Settings.Output.Simple.Warn.Lossless"));
        // The text cannot be empty after the line above, so the separator is added directly
        // instead of through Joined.
        warning += "\n\n" + LookupQText("Basic.Settings.Output.Simple.Warn.Encoder");
    } else if (quality == "Stream") {
        warning = Joined(warning, LookupQText("Basic.Settings.Output.Simple.Warn.CannotPause"));
    } else {
        const QString streamEncoder = ui->simpleOutStrEncoder->currentData().toString();
        const QString recEncoder = ui->simpleOutRecEncoder->currentData().toString();
        // Warns when streaming and recording would both encode in software. A hardware encoder on
        // either side avoids the message.
        if (streamEncoder == "x264" && (recEncoder == "x264" || recEncoder == "x264_lowcpu"))
            warning = Joined(warning, LookupQText("Basic.Settings.Output.Simple.Warn.Encoder"));
    }

    const QString format = ui->simpleOutRecFormat->currentText();
    // Lossless is excluded because its format field is hidden, so a leftover mp4 or mov selection
    // says nothing about the recording. The remux checkbox text follows the same condition.
    if (quality != "Lossless" && (format == "mp4" || format == "mov")) {
        warning = Joined(warning, LookupQText("OutputWarnings.MP4Recording"));
        ui->autoRemux->setText(LookupQText("Basic.Settings.Advanced.AutoRemux") + " " +
                               LookupQText("Basic.Settings.Advanced.AutoRemux.MP4"));
    } else {
        ui->autoRemux->setText(LookupQText("Basic.Settings.Advanced.AutoRemux"));
    }

    if (warning.isEmpty())
        return;
    simpleWarningLabel = new QLabel(warning, this);
    simpleWarningLabel->setObjectName("warningLabel");
    simpleWarningLabel->setWordWrap(true);
    ui->simpleOutInfoLayout->addWidget(simpleWarningLabel);
}

// Asks before lossless quality is accepted and returns to the last accepted quality if the user
// answers No. acceptedRecQualityIndex is updated for other qualities without a question.
void KIVBasicSettings::SimpleRecordingQualityLosslessWarning(int idx)
{
    // An index of -1 is an empty selection. An index equal to the accepted one also arrives when a
    // refused choice is put back, and stopping here keeps that from asking again.
    if (idx == -1 || idx == acceptedRecQualityIndex)
        return;
    const QString quality = ui->simpleOutRecQuality->itemData(idx).toString();
    if (loadingInProgress || quality != "Lossless") {
        acceptedRecQualityIndex = idx;
        return;
    }

    const QString text = LookupQText("Basic.Settings.Output.Simple.Warn.Lossless") + "\n\n" +
                         LookupQText("Basic.Settings.Output.Simple.Warn.Lossless.Msg");
    const auto answer = KIVMessageBox::question(
        this, LookupQText("Basic.Settings.Output.Simple.Warn.Lossless.Title"), text);
    if (answer == QMessageBox::No) {
        // Queued, so the combo goes back only after the handling of the present change has
        // finished, not in the middle of it.
        QMetaObject::invokeMethod(ui->simpleOutRecQuality, "setCurrentIndex",
                                  Qt::QueuedConnection, Q_ARG(int, acceptedRecQualityIndex));
        return;
    }
    acceptedRecQualityIndex = idx;
}

// The estimate uses the streaming bitrates and so holds only when the recording shares the
// stream's quality. For other qualities the size is reported as unknown and the user sets a
// maximum in megabytes instead.
void KIVBasicSettings::SimpleReplayBufferChanged()
{
    const QString quality = ui->simpleOutRecQuality->currentData().toString();
    const bool replayBuffer = ui->simpleReplayBuf->isChecked();
    ui->simpleRBMegsMax->setVisible(quality != "Stream");
    ui->simpleRBMegsMaxLabel->setVisible(quality != "Stream");

    const long long mb = ReplayMegabytes(ui->simpleOutputVBitrate->value(),
                                         ComboTextAsInt(ui->simpleOutputABitrate),
                                         ui->simpleRBSecMax->value());
    ui->simpleRBEstimate->setText(
        quality == "Stream"
            ? LookupQText("Basic.Settings.Output.ReplayBuffer.Estimate").arg(mb)
            : LookupQText("Basic.Settings.Output.ReplayBuffer.EstimateUnknown"));

    // Lossless hides both the checkbox and its group, but the tick itself is kept and returns with
    // another quality.
    ui->replayBufferGroupBox->setVisible(replayBuffer && quality != "Lossless");
    ui->simpleReplayBuf->setVisible(quality != "Lossless");
    UpdateAutomaticReplayBufferCheckboxes();
}

// Takes the replay buffer checkbox of the active output mode; with no mode selected both options
// are disabled. Keeping the replay after the stream stops also needs the replay to start with
// streaming. Only the enabled state changes, not the ticks.
void KIVBasicSettings::UpdateAutomaticReplayBufferCheckboxes()
{
    bool on = false;
    switch (ui->outputMode->currentIndex()) {
    case 0:
        on = ui->simpleReplayBuf->isChecked();
        break;
    case 1:
        on = ui->advReplayBuf->isChecked();
        break;
    default:
        break;
    }
    ui->replayWhileStreaming->setEnabled(on);
    ui->keepReplayStreamStops->setEnabled(on && ui->replayWhileStreaming->isChecked());
}

/* ---------------- saving ---------------- */

void KIVBasicSettings::SaveOutputSettings()
{
    config_t *c = mainWindow->Config();
    config_set_string(c, "Output", "Mode",
                      ui->outputMode->currentIndex() == 1 ? "Advanced" : "Simple");

    // The preset combo holds only the current family's presets, so its value must go to that
    // family's key. With nvenc selected it goes to NVENCPreset, and the other three keys keep
    // their values. The mapping must match the loading code.
    const QString family = ui->simpleOutStrEncoder->currentData().toString();
    const char *presetKey = family == "qsv"     ? "QSVPreset"
                            : family == "nvenc" ? "NVENCPreset"
                            : family == "amd"   ? "AMDPreset"
                                                : "Preset";
    const char *s = "SimpleOutput";
    SaveSpinBox(ui->simpleOutputVBitrate, s, "VBitrate");
    SaveComboData(ui->simpleOutStrEncoder, s, "StreamEncoder");
    SaveCombo(ui->simpleOutputABitrate, s, "ABitrate");
    SaveEdit(ui->simpleOutputPath, s, "FilePath");
    SaveCheckBox(ui->simpleNoSpace, s, "FileNameWithoutSpace");
    SaveCombo(ui->simpleOutRecFormat, s, "RecFormat");
    SaveCheckBox(ui->simpleOutAdvanced, s, "UseAdvanced");
    SaveCheckBox(ui->simpleOutEnforce, s, "EnforceBitrate");
    SaveComboData(ui->simpleOutPreset, s, presetKey);
    SaveEdit(ui->simpleOutCustom, s, "x264Settings");
    SaveComboData(ui->simpleOutRecQuality, s, "RecQuality");
    SaveComboData(ui->simpleOutRecEncoder, s, "RecEncoder");
    SaveEdit(ui->simpleOutMuxCustom, s, "MuxerCustom");
    SaveCheckBox(ui->simpleReplayBuf, s, "RecRB");
    SaveSpinBox(ui->simpleRBSecMax, s, "RecRBTime");
    SaveSpinBox(ui->simpleRBMegsMax, s, "RecRBSize");

    SaveAdvancedOutputKeys();

    // Each result is stored on its own before they are combined, so a failure of the first file
    // does not skip the second.
    const bool streamSaved = SaveEncoderFile(streamEncoderView, "streamEncoder.json");
    const bool recordSaved = SaveEncoderFile(recordEncoderView, "recordEncoder.json");
    encoderFileSaveFailed = !streamSaved || !recordSaved;

    // Comes last so that the outputs are reset after the new settings have been written.
    mainWindow->ResetOutputs();
}

// False when a changed encoder view's settings did not reach its file.
bool KIVBasicSettings::SaveEncoderFile(KIVPropertiesView *view, const char *file)
{
    // A missing or unchanged view has nothing to write and counts as success.
    if (!view || !view->property("changed").toBool())
        return true;
    kiv_data_t *settings = view->Settings();
    char path[512];
    // The checks run left to right: the settings must exist before they are saved, and the path is
    // used only once the profile path call has filled it.
    if (!settings || mainWindow->GetProfilePath(path, sizeof(path), file) <= 0 ||
        !kiv_data_save_json_safe(settings, path, "tmp", "bak")) {
        blog(LOG_WARNING, "Encoder settings could not be saved to '%s'", file);
        return false;
    }
    return true;
}

void KIVBasicSettings::on_simpleOutputBrowse_clicked()
{
    const QString dir = QFileDialog::getExistingDirectory(
        this, LookupQText("Basic.Settings.Output.SelectDirectory"),
        ui->simpleOutputPath->text(), QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // Cancelling the dialog gives an empty string, and the present path is then kept.
    if (!dir.isEmpty())
        ui->simpleOutputPath->setText(dir);
}
