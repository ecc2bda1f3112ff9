// The output page's advanced mode: encoders and their settings files, the
// standard recording, the audio tracks and the replay buffer.
#include "KIVBasicSettings.h"
#include "ui_KIVBasicSettings.h"

#include <QCompleter>
#include <QFileDialog>

#include "BasicOutputHandler.h"
#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVPropertiesView.h"

namespace {

// An encoder carrying either flag is left out of the lists LoadEncoderTypes fills. The load
// methods test the same mask to decide whether a saved encoder absent from its list should be put
// back.
constexpr uint32_t kHiddenEncoderCaps = KIV_ENCODER_CAP_DEPRECATED | KIV_ENCODER_CAP_INTERNAL;

// Falls back to the raw encoder id when the library has no display name for it, so the list entry
// still has text.
QString DisplayName(const char *id)
{
    const char *name = kiv_encoder_get_display_name(id);
    return QString::fromUtf8(name ? name : id);
}

// Bit n-1 of the set stands for track n.
int CheckedSet(std::initializer_list<QAbstractButton *> boxes)
{
    // The order of the boxes gives the bits, so callers must pass track 1 first. With tracks 1, 3
    // and 4 checked the result is 1 + 4 + 8 = 13; with none checked it is 0.
    int set = 0, bit = 1;
    for (QAbstractButton *box : boxes) {
        if (box->isChecked())
            set |= bit;
        bit <<= 1;
    }
    return set;
}

// Inverse of CheckedSet, so both need the boxes in the same order. Boxes whose bit is clear are
// unchecked, not left as they were. A set of 6 checks tracks 2 and 3, and bits beyond the last box
// are ignored.
void CheckFromSet(std::initializer_list<QAbstractButton *> boxes, int set)
{
    int bit = 1;
    for (QAbstractButton *box : boxes) {
        box->setChecked((set & bit) != 0);
        bit <<= 1;
    }
}

// The settings file an encoder view starts from: the saved one only while
// the saved encoder is the one chosen.
const char *SavedSettingsFile(const QString &id, const std::string &savedId, const char *file)
{
    // With a null result, CreateEncoderPropertyView starts from the encoder's defaults. Without
    // this test, values stored for one encoder would be applied on top of the defaults of another.
    return id.toStdString() == savedId ? file : nullptr;
}

} // namespace

// Selects the first item whose data equals the value; the comparison is case sensitive and ignores
// the visible text. When nothing matches, the selection stays as it was and false is returned,
// which the load methods use to detect an encoder that is not listed.
bool SelectComboItemByData(QComboBox *combo, const QString &value)
{
    for (int i = 0; i < combo->count(); i++) {
        if (combo->itemData(i).toString() == value) {
            combo->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

void KIVBasicSettings::LoadEncoderTypes()
{
    // This entry must stay at index 0. The recording encoder's change handler and
    // AdvOutRecCheckWarnings recognise reuse of the stream encoder by that index, and a hidden
    // encoder is inserted at index 1 to keep it first.
    ui->advOutRecEncoder->addItem(
        LookupQText("Basic.Settings.Output.Adv.Recording.UseStreamEncoder"), "none");
    const char *id = nullptr;
    // The enumeration ends when the call returns false; id is set anew on each pass.
    for (size_t i = 0; kiv_enum_encoder_types(i, &id); i++) {
        if (kiv_get_encoder_type(id) != KIV_ENCODER_VIDEO ||
            (kiv_get_encoder_caps(id) & kHiddenEncoderCaps))
            continue;
        const char *codec = kiv_get_encoder_codec(id);
        // Only H.264 encoders are offered for streaming, while the recording list takes the others
        // too. An encoder that reports no codec is therefore listed for recording only.
        if (codec && strcmp(codec, "h264") == 0)
            ui->advOutEncoder->addItem(DisplayName(id), QString::fromUtf8(id));
        ui->advOutRecEncoder->addItem(DisplayName(id), QString::fromUtf8(id));
    }
}

// Builds a settings view for one encoder in two layers: its defaults first, then the values from
// the profile's JSON file. A null path skips the second layer. The caller receives the new view
// and has to place it in a layout.
KIVPropertiesView *KIVBasicSettings::CreateEncoderPropertyView(const char *encoder,
                                                               const char *path, bool changed)
{
    KIVData settings = kiv_encoder_defaults(encoder);
    // An encoder without defaults still gets an empty settings object, so the saved values have
    // something to be applied to.
    if (!settings)
        settings = kiv_data_create();
    char encoderJsonPath[512];
    if (path && mainWindow->GetProfilePath(encoderJsonPath, sizeof(encoderJsonPath), path) > 0) {
        KIVData data = kiv_data_create_from_json_file_safe(encoderJsonPath, "bak");
        // A file that can't be loaded leaves the defaults in force. When it does load, its values
        // win over defaults of the same name, and settings missing from the file keep their
        // default.
        if (data)
            kiv_data_apply(settings, data);
    }

    auto *view = new KIVPropertiesView(
        settings, encoder,
        [](void *type) { return kiv_get_encoder_properties(static_cast<const char *>(type)); },
        170);
    view->setFrameShape(QFrame::StyledPanel);
    // False when the view shows what was loaded from the profile, true when it was built because
    // the user picked another encoder.
    view->setProperty("changed", QVariant(changed));
    connect(view, SIGNAL(Changed()), this, SLOT(OutputsChanged()));
    return view;
}

// Takes the pointer by reference so that the member itself ends up pointing at the new view.
// Deleting the old widget also removes it from the tab's layout, so the tab never shows two views.
// Deleting a null pointer is harmless, which covers the first call.
void KIVBasicSettings::ReplaceEncoderView(KIVPropertiesView *&view, QWidget *tab, const char *id,
                                          const char *file, bool changed)
{
    delete view;
    view = CreateEncoderPropertyView(id, file, changed);
    tab->layout()->addWidget(view);
}

// The connections belong to the view object and vanish with it, so they have to be made again for
// each replacement. The replay buffer estimate listens as well, because a recording may reuse the
// stream encoder and then takes its bitrate from this view.
void KIVBasicSettings::ReplaceStreamEncoderView(const char *id, const char *file, bool changed)
{
    ReplaceEncoderView(streamEncoderView, ui->advOutputStreamTab, id, file, changed);
    connect(streamEncoderView, SIGNAL(Changed()), this, SLOT(UpdateStreamDelayEstimate()));
    connect(streamEncoderView, SIGNAL(Changed()), this, SLOT(AdvReplayBufferChanged()));
}

void KIVBasicSettings::ReplaceRecordEncoderView(const char *id, const char *file, bool changed)
{
    ReplaceEncoderView(recordEncoderView, ui->advOutRecStandard, id, file, changed);
    connect(recordEncoderView, SIGNAL(Changed()), this, SLOT(AdvReplayBufferChanged()));
}

void KIVBasicSettings::LoadAdvOutputStreamingSettings()
{
    config_t *c = mainWindow->Config();
    const bool rescale = config_get_bool(c, "AdvOut", "Rescale");
    ui->advOutUseRescale->setChecked(rescale);
    // Set directly, because setChecked emits no toggle signal when the box already has that state,
    // and the size list could then keep a stale enabled state.
    ui->advOutRescale->setEnabled(rescale);
    ui->advOutRescale->setCurrentText(QString::fromUtf8(config_get_string(c, "AdvOut", "RescaleRes")));

    const int trackIndex = int(config_get_int(c, "AdvOut", "TrackIndex"));
    QRadioButton *tracks[] = {ui->advOutTrack1, ui->advOutTrack2, ui->advOutTrack3,
                              ui->advOutTrack4, ui->advOutTrack5, ui->advOutTrack6};
    // Stored tracks count from 1 and the array from 0, so track 3 selects tracks[2]. A value
    // outside 1 to 6 leaves the radio buttons as they are instead of indexing past the array.
    if (trackIndex >= 1 && trackIndex <= 6)
        tracks[trackIndex - 1]->setChecked(true);
    ui->advOutApplyService->setChecked(config_get_bool(c, "AdvOut", "ApplyServiceSettings"));

    // Owned by the field; a reload keeps the one it has.
    if (!ui->filenameFormatting->completer()) {
        auto *completer = new QCompleter(
            LookupQText("FilenameFormatting.completer").split('\n'), ui->filenameFormatting);
        completer->setCaseSensitivity(Qt::CaseSensitive);
        completer->setFilterMode(Qt::MatchContains);
        ui->filenameFormatting->setCompleter(completer);
    }
    ui->filenameFormatting->setToolTip(LookupQText("FilenameFormatting.TT"));
}

// Builds the view itself because the list's change handler does not create views while
// loadingInProgress is set. The saved id is recorded here so that returning to this encoder later
// brings back its file and not just its defaults.
void KIVBasicSettings::LoadAdvOutputStreamingEncoderProperties()
{
    const char *id = config_get_string(mainWindow->Config(), "AdvOut", "Encoder");
    const QString encoder = QString::fromUtf8(id);
    ReplaceStreamEncoderView(encoder.toUtf8().constData(), "streamEncoder.json", false);
    savedStreamEncoderId = encoder.toStdString();

    // A hidden encoder that the profile still uses is added at the top of the list and selected,
    // so opening the settings does not switch it to another one. An id that is neither listed nor
    // hidden leaves the current selection alone.
    if (!SelectComboItemByData(ui->advOutEncoder, encoder) &&
        (kiv_get_encoder_caps(savedStreamEncoderId.c_str()) & kHiddenEncoderCaps)) {
        ui->advOutEncoder->insertItem(0, DisplayName(savedStreamEncoderId.c_str()), encoder);
        SelectComboItemByData(ui->advOutEncoder, encoder);
    }
    UpdateStreamDelayEstimate();
}

void KIVBasicSettings::LoadAdvOutputRecordingSettings()
{
    config_t *c = mainWindow->Config();
    const char *type = config_get_string(c, "AdvOut", "RecType");
    // Index 0 is the standard recording and index 1 the FFmpeg one. The comparison ignores case,
    // and a missing or unknown type falls back to standard.
    ui->advOutRecType->setCurrentIndex(type && astrcmpi(type, "FFmpeg") == 0 ? 1 : 0);
    // A format that is not in the list gives index -1, which clears the selection.
    ui->advOutRecFormat->setCurrentIndex(
        ui->advOutRecFormat->findText(QString::fromUtf8(config_get_string(c, "AdvOut", "RecFormat")),
                                      Qt::MatchExactly | Qt::MatchCaseSensitive));
    ui->advOutRecPath->setText(QString::fromUtf8(config_get_string(c, "AdvOut", "RecFilePath")));
    ui->advOutNoSpace->setChecked(config_get_bool(c, "AdvOut", "RecFileNameWithoutSpace"));
    const bool rescale = config_get_bool(c, "AdvOut", "RecRescale");
    ui->advOutRecUseRescale->setChecked(rescale);
    ui->advOutRecRescale->setEnabled(rescale);
    ui->advOutRecRescale->setCurrentText(
        QString::fromUtf8(config_get_string(c, "AdvOut", "RecRescaleRes")));
    ui->advOutMuxCustom->setText(QString::fromUtf8(config_get_string(c, "AdvOut", "RecMuxerCustom")));

    CheckFromSet({ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3,
                  ui->advOutRecTrack4, ui->advOutRecTrack5, ui->advOutRecTrack6},
                 int(config_get_int(c, "AdvOut", "RecTracks")));

    QRadioButton *flv[] = {ui->flvTrack1, ui->flvTrack2, ui->flvTrack3,
                           ui->flvTrack4, ui->flvTrack5, ui->flvTrack6};
    const int flvTrack = int(config_get_int(c, "AdvOut", "FLVTrack"));
    // Anything outside 2 to 6 selects the first track, including the 0 that CurrentFLVTrack
    // returns when no button is checked. A stored 3 gives index 2, the third button.
    flv[flvTrack >= 2 && flvTrack <= 6 ? flvTrack - 1 : 0]->setChecked(true);
}

void KIVBasicSettings::LoadAdvOutputRecordingEncoderProperties()
{
    const QString encoder =
        QString::fromUtf8(config_get_string(mainWindow->Config(), "AdvOut", "RecEncoder"));
    const std::string id = encoder.toStdString();

    // The pointer is cleared as well as the view deleted, since with "none" no new view follows
    // and AdvReplayBufferChanged tests the pointer before using it.
    delete recordEncoderView;
    recordEncoderView = nullptr;
    if (encoder.compare("none", Qt::CaseInsensitive) != 0)
        ReplaceRecordEncoderView(id.c_str(), "recordEncoder.json", false);
    savedRecordEncoderId = id;

    if (!SelectComboItemByData(ui->advOutRecEncoder, encoder) &&
        (kiv_get_encoder_caps(id.c_str()) & kHiddenEncoderCaps)) {
        // Inserted at index 1, not 0, because index 0 has to remain the entry for using the stream
        // encoder.
        ui->advOutRecEncoder->insertItem(1, DisplayName(id.c_str()), encoder);
        SelectComboItemByData(ui->advOutRecEncoder, encoder);
    }
}

void KIVBasicSettings::LoadAdvOutputAudioSettings()
{
    config_t *c = mainWindow->Config();
    std::vector<QComboBox *> lists = {ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate,
                                      ui->advOutTrack3Bitrate, ui->advOutTrack4Bitrate,
                                      ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate};
    QLineEdit *names[] = {ui->advOutTrack1Name, ui->advOutTrack2Name, ui->advOutTrack3Name,
                          ui->advOutTrack4Name, ui->advOutTrack5Name, ui->advOutTrack6Name};

    int bitrates[6];
    for (int i = 0; i < 6; i++) {
        const QString key = QString("Track%1Bitrate").arg(i + 1);
        // Snaps the stored number to an available AAC bitrate, because the list is searched for
        // the exact text further down.
        bitrates[i] = outputseam::FindClosestAvailableAACBitrate(
            int(config_get_uint(c, "AdvOut", key.toUtf8().constData())));
    }

    const char *layout = config_get_string(c, "Audio", "ChannelSetup");
    bool multichannel = false;
    for (const char *name : {"2.1", "4.0", "4.1", "5.1", "7.1"})
        multichannel = multichannel || (layout && strcmp(layout, name) == 0);
    // Mono, stereo, an unset layout or one not named above limits the lists to 320. This has to
    // come before the selection loop, which can only find bitrates that are still in the lists.
    if (!multichannel)
        RestrictResetBitrates(lists, 320);

    for (int i = 0; i < 6; i++) {
        const int idx = lists[i]->findText(QString::number(bitrates[i]),
                                           Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A bitrate that is no longer listed leaves the list's present selection in place, rather
        // than clearing it with index -1.
        if (idx != -1)
            lists[i]->setCurrentIndex(idx);
        const QString key = QString("Track%1Name").arg(i + 1);
        names[i]->setText(QString::fromUtf8(config_get_string(c, "AdvOut", key.toUtf8().constData())));
    }
}

void KIVBasicSettings::on_advOutEncoder_currentIndexChanged(int)
{
    const QString id = ui->advOutEncoder->currentData().toString();
    // While loading, LoadAdvOutputStreamingEncoderProperties creates the view. Rebuilding it here
    // as well would discard that one and mark the replacement as changed.
    if (!loadingInProgress)
        ReplaceStreamEncoderView(id.toUtf8().constData(),
                                 SavedSettingsFile(id, savedStreamEncoderId, "streamEncoder.json"),
                                 true);
    ui->advOutUseRescale->setVisible(true);
    ui->advOutRescale->setVisible(true);
}

void KIVBasicSettings::on_advOutRecEncoder_currentIndexChanged(int idx)
{
    if (!loadingInProgress) {
        delete recordEncoderView;
        recordEncoderView = nullptr;
    }
    // Covers both the stream encoder entry at 0 and an empty selection at -1. No separate
    // recording view exists in that case, and rescaling is switched off as well as hidden so that
    // no invisible choice stays active.
    if (idx < 1) {
        ui->advOutRecUseRescale->setChecked(false);
        ui->advOutRecUseRescale->setVisible(false);
        ui->advOutRecRescaleContainer->setVisible(false);
        return;
    }
    const QString id = ui->advOutRecEncoder->currentData().toString();
    if (!loadingInProgress)
        ReplaceRecordEncoderView(id.toUtf8().constData(),
                                 SavedSettingsFile(id, savedRecordEncoderId, "recordEncoder.json"),
                                 true);
    ui->advOutRecUseRescale->setVisible(true);
    ui->advOutRecRescaleContainer->setVisible(true);
}

// Works out the messages for the current recording choices and also switches the track widget to
// suit the format. Warnings are collected with a blank line between them; an error is shown in
// their place, so the two never appear together.
void KIVBasicSettings::AdvOutRecCheckWarnings()
{
    QString error, warning;
    auto addWarning = [&warning](const char *key) {
        if (!warning.isEmpty())
            warning += "\n\n";
        warning += LookupQText(key);
    };

    if (ui->advOutRecEncoder->currentIndex() == 0)
        addWarning("OutputWarnings.CannotPause");

    const QString format = ui->advOutRecFormat->currentText();
    // FLV uses the page of radio buttons, where one track is chosen, and other formats the page of
    // checkboxes. The error for an empty track selection applies only to the checkboxes.
    if (format != "flv") {
        ui->advRecTrackWidget->setCurrentWidget(ui->recTracks);
        if (!CheckedSet({ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3,
                         ui->advOutRecTrack4, ui->advOutRecTrack5, ui->advOutRecTrack6}))
            error = LookupQText("OutputWarnings.NoTracksSelected");
    } else {
        ui->advRecTrackWidget->setCurrentWidget(ui->flvTracks);
    }

    if (format == "mp4" || format == "mov") {
        addWarning("OutputWarnings.MP4Recording");
        // The text is built from the lookup strings again on both branches, so the MP4 suffix
        // neither piles up on repeated calls nor stays behind after a change of format.
        ui->autoRemux->setText(LookupQText("Basic.Settings.Advanced.AutoRemux") + " " +
                               LookupQText("Basic.Settings.Advanced.AutoRemux.MP4"));
    } else {
        ui->autoRemux->setText(LookupQText("Basic.Settings.Advanced.AutoRemux"));
    }

    delete advRecWarningLabel;
    if (error.isEmpty() && warning.isEmpty())
        return;
    auto *label = new QLabel(error.isEmpty() ? warning : error, this);
    label->setObjectName(error.isEmpty() ? "warningLabel" : "errorLabel");
    label->setWordWrap(true);
    ui->formLayout_16->addRow(nullptr, label);
    advRecWarningLabel = label;
}

// Estimates the memory a replay buffer needs from the encoder that will feed it, the stream's or
// the recording's own. A live view is preferred because it holds edits not yet saved; without one,
// the defaults are overlaid with the profile's JSON file, as in CreateEncoderPropertyView.
void KIVBasicSettings::AdvReplayBufferChanged()
{
    const bool useStream = ui->advOutRecEncoder->currentText() ==
                           LookupQText("Basic.Settings.Output.Adv.Recording.UseStreamEncoder");
    KIVPropertiesView *view = useStream ? streamEncoderView : recordEncoderView;
    KIVData settings;
    if (view && view->Settings()) {
        settings = KIVData::FromBorrowed(view->Settings());
    } else {
        QComboBox *list = useStream ? ui->advOutEncoder : ui->advOutRecEncoder;
        settings = kiv_encoder_defaults(list->currentData().toString().toUtf8().constData());
        // With no defaults to go by, the estimate and the replay buffer controls keep their
        // previous state.
        if (!settings)
            return;
        char path[512];
        const char *file = useStream ? "streamEncoder.json" : "recordEncoder.json";
        if (mainWindow->GetProfilePath(path, sizeof(path), file) > 0) {
            KIVData data = kiv_data_create_from_json_file_safe(path, "bak");
            if (data)
                kiv_data_apply(settings, data);
        }
    }

    const int videoBitrate = int(kiv_data_get_int(settings, "bitrate"));
    const char *rc = kiv_data_get_string(settings, "rate_control");
    const QString rateControl = QString::fromUtf8(rc ? rc : "");
    // The replay buffer is unavailable with lossless rate control and with the FFmpeg recording
    // type, which is index 1.
    const bool allowed = rateControl != "lossless" && ui->advOutRecType->currentIndex() != 1;

    int audioBitrate = 0;
    QCheckBox *tracks[] = {ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3,
                           ui->advOutRecTrack4, ui->advOutRecTrack5, ui->advOutRecTrack6};
    QComboBox *bitrates[] = {ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate,
                             ui->advOutTrack3Bitrate, ui->advOutTrack4Bitrate,
                             ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate};
    // Adds the bitrates of the checked recording tracks only. Text that is not a number counts as
    // 0.
    for (int i = 0; i < 6; i++)
        if (tracks[i]->isChecked())
            audioBitrate += bitrates[i]->currentText().toInt();

    const int kbps = videoBitrate + audioBitrate;
    // A kilobit is 125 bytes, and 1048576 bytes make a megabyte. For 6000 kbps video, 160 kbps
    // audio and 20 seconds: 6160 * 20 * 125 = 15400000 bytes, which integer division turns into 14
    // MB. The cast comes before the first multiplication so that long buffers at high bitrates do
    // not overflow an int.
    long long mb = (long long)kbps * ui->advRBSecMax->value() * 125 / 1048576;
    // Short buffers at low bitrates would round down to 0, so at least 1 MB is shown.
    if (mb <= 0)
        mb = 1;

    // Only these modes make the bitrate setting usable as a measure of size. In other modes, or
    // with a bitrate of 0, the estimate reads as unknown and the field for a size limit in
    // megabytes appears instead.
    const bool knownRate = rateControl.compare("CBR", Qt::CaseInsensitive) == 0 ||
                           rateControl.compare("VBR", Qt::CaseInsensitive) == 0 ||
                           rateControl.compare("ABR", Qt::CaseInsensitive) == 0;
    ui->advRBMegsMax->setVisible(!knownRate || videoBitrate == 0);
    ui->advRBMegsMaxLabel->setVisible(!knownRate || videoBitrate == 0);
    ui->advRBEstimate->setText(
        videoBitrate != 0 && knownRate
            ? LookupQText("Basic.Settings.Output.ReplayBuffer.Estimate").arg(mb)
            : LookupQText("Basic.Settings.Output.ReplayBuffer.EstimateUnknown"));

    // The options are hidden when the replay buffer is not allowed, but its checkbox is only
    // disabled. It keeps its state, so the options return once a suitable encoder or type is
    // chosen.
    ui->advReplayBufferGroupBox->setVisible(ui->advReplayBuf->isChecked() && allowed);
    ui->advReplayBuf->setEnabled(allowed);
    UpdateAutomaticReplayBufferCheckboxes();
}

void KIVBasicSettings::on_advOutRecPathBrowse_clicked()
{
    const QString dir = QFileDialog::getExistingDirectory(
        this, LookupQText("Basic.Settings.Output.SelectDirectory"), ui->advOutRecPath->text(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // A cancelled dialog returns an empty string, and the old path is then kept.
    if (!dir.isEmpty())
        ui->advOutRecPath->setText(dir);
}

// Returns the track number counted from 1, the form stored under FLVTrack, or 0 when no button is
// checked.
int KIVBasicSettings::CurrentFLVTrack()
{
    QRadioButton *flv[] = {ui->flvTrack1, ui->flvTrack2, ui->flvTrack3,
                           ui->flvTrack4, ui->flvTrack5, ui->flvTrack6};
    for (int i = 0; i < 6; i++)
        if (flv[i]->isChecked())
            return i + 1;
    return 0;
}

// Writes the page's controls to the AdvOut section under the key names the load methods read. The
// values inside the encoder property views are not written by this method.
void KIVBasicSettings::SaveAdvancedOutputKeys()
{
    config_t *c = mainWindow->Config();
    const char *a = "AdvOut";

    // The chosen encoder becomes the saved one, so choosing it again later makes SavedSettingsFile
    // return the settings file. The recording encoder is handled the same way below.
    savedStreamEncoderId = ui->advOutEncoder->currentData().toString().toStdString();
    SaveCheckBox(ui->advOutApplyService, a, "ApplyServiceSettings");
    SaveComboData(ui->advOutEncoder, a, "Encoder");
    SaveCheckBox(ui->advOutUseRescale, a, "Rescale");
    SaveCombo(ui->advOutRescale, a, "RescaleRes");
    QRadioButton *tracks[] = {ui->advOutTrack1, ui->advOutTrack2, ui->advOutTrack3,
                              ui->advOutTrack4, ui->advOutTrack5, ui->advOutTrack6};
    // The first checked button decides, stored as 1 to 6. With none checked, the key keeps its
    // earlier value.
    for (int i = 0; i < 6; i++) {
        if (tracks[i]->isChecked()) {
            config_set_int(c, a, "TrackIndex", i + 1);
            break;
        }
    }
    config_set_string(c, a, "RecType", ui->advOutRecType->currentIndex() == 1 ? "FFmpeg" : "Standard");

    savedRecordEncoderId = ui->advOutRecEncoder->currentData().toString().toStdString();
    SaveEdit(ui->advOutRecPath, a, "RecFilePath");
    SaveCheckBox(ui->advOutNoSpace, a, "RecFileNameWithoutSpace");
    SaveCombo(ui->advOutRecFormat, a, "RecFormat");
    SaveComboData(ui->advOutRecEncoder, a, "RecEncoder");
    SaveCheckBox(ui->advOutRecUseRescale, a, "RecRescale");
    SaveCombo(ui->advOutRecRescale, a, "RecRescaleRes");
    SaveEdit(ui->advOutMuxCustom, a, "RecMuxerCustom");
    // Stored as a bit set with track 1 in the lowest bit, matching CheckFromSet on load. Tracks 1
    // and 2 together are saved as 3.
    config_set_int(c, a, "RecTracks",
                   CheckedSet({ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3,
                               ui->advOutRecTrack4, ui->advOutRecTrack5, ui->advOutRecTrack6}));
    config_set_int(c, a, "FLVTrack", CurrentFLVTrack());

    // Index 0 of this list means output to a file; another index stores false. Both the file path
    // and the URL are saved whichever one is in use, so neither is lost by switching.
    config_set_bool(c, a, "FFOutputToFile", ui->advOutFFType->currentIndex() == 0);
    SaveEdit(ui->advOutFFRecPath, a, "FFFilePath");
    SaveCheckBox(ui->advOutFFNoSpace, a, "FFFileNameWithoutSpace");
    SaveEdit(ui->advOutFFURL, a, "FFURL");
    SaveFormat(ui->advOutFFFormat);
    SaveEdit(ui->advOutFFMCfg, a, "FFMCustom");
    SaveSpinBox(ui->advOutFFVBitrate, a, "FFVBitrate");
    SaveSpinBox(ui->advOutFFVGOPSize, a, "FFVGOPSize");
    SaveCheckBox(ui->advOutFFUseRescale, a, "FFRescale");
    SaveCheckBox(ui->advOutFFIgnoreCompat, a, "FFIgnoreCompat");
    SaveCombo(ui->advOutFFRescale, a, "FFRescaleRes");
    SaveEncoder(ui->advOutFFVEncoder, a, "FFVEncoder");
    SaveEdit(ui->advOutFFVCfg, a, "FFVCustom");
    SaveSpinBox(ui->advOutFFABitrate, a, "FFABitrate");
    SaveEncoder(ui->advOutFFAEncoder, a, "FFAEncoder");
    SaveEdit(ui->advOutFFACfg, a, "FFACustom");
    config_set_int(c, a, "FFAudioMixes",
                   CheckedSet({ui->advOutFFTrack1, ui->advOutFFTrack2, ui->advOutFFTrack3,
                               ui->advOutFFTrack4, ui->advOutFFTrack5, ui->advOutFFTrack6}));

    QComboBox *bitrates[] = {ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate,
                             ui->advOutTrack3Bitrate, ui->advOutTrack4Bitrate,
                             ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate};
    QLineEdit *names[] = {ui->advOutTrack1Name, ui->advOutTrack2Name, ui->advOutTrack3Name,
                          ui->advOutTrack4Name, ui->advOutTrack5Name, ui->advOutTrack6Name};
    // Key names count from 1, so index 0 is saved as Track1Bitrate. The arrays must stay in track
    // order to match LoadAdvOutputAudioSettings.
    for (int i = 0; i < 6; i++)
        SaveCombo(bitrates[i], a, QString("Track%1Bitrate").arg(i + 1).toUtf8().constData());
    for (int i = 0; i < 6; i++)
        SaveEdit(names[i], a, QString("Track%1Name").arg(i + 1).toUtf8().constData());
    SaveCheckBox(ui->advReplayBuf, a, "RecRB");
    SaveSpinBox(ui->advRBSecMax, a, "RecRBTime");
    SaveSpinBox(ui->advRBMegsMax, a, "RecRBSize");
}
