// The audio page: sample rate and speaker layout (applied after a restart),
// the six device channels, and the volume meters.
#include "KIVBasicSettings.h"
#include "ui_KIVBasicSettings.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <climits>

#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVMessageBox.h"
#include "KIVSourceLabel.h"

namespace {

// The order is tied to the entries of the channelSetup list: LayoutIndex and LayoutText turn a
// position here directly into a list index and back. These strings are also what the config
// stores, so renaming one would make existing settings fall back to stereo.
const char *const kLayouts[] = {"Mono", "Stereo", "2.1", "4.0", "4.1", "5.1", "7.1"};
// Indexed by the position in the meterDecayRate list. LoadAudioSettings compares with the same
// literals, so a changed rate has to be changed there too.
const double kDecayRates[] = {23.53, 11.76, 8.57};

bool IsMultichannel(const QString &layout)
{
    static const QStringList multichannel = {"2.1", "4.0", "4.1", "5.1", "7.1"};
    return multichannel.contains(layout);
}

// An index outside the table, including the -1 of a list without a selection, gives stereo.
const char *LayoutText(int index)
{
    return index >= 0 && index < 7 ? kLayouts[index] : "Stereo";
}

// The inverse of LayoutText: "5.1" gives 5, while a missing or unknown name gives 1. Stereo needs
// no match of its own because it is the fallback.
int LayoutIndex(const char *stored)
{
    const QString text = QString::fromUtf8(stored ? stored : "");
    for (int i = 0; i < 7; i++)
        if (text == kLayouts[i] && i != 1)
            return i;
    return 1;
}

} // namespace

void KIVBasicSettings::LoadAudioSettings()
{
    config_t *c = mainWindow->Config();
    const uint64_t sampleRate = config_get_uint(c, "Audio", "SampleRate");
    const int layout = LayoutIndex(config_get_string(c, "Audio", "ChannelSetup"));
    const double decay = config_get_double(c, "Audio", "MeterDecayRate");
    const uint64_t peakType = config_get_uint(c, "Audio", "PeakMeterType");

    // Keeps AudioChangedRestart from treating the values set below as edits, and makes
    // SurroundWarning record the loaded layout without asking about it.
    loadingInProgress = true;
    // Any rate other than 48000 is shown as 44.1 kHz; the stored number itself stays until the
    // user changes the list and saves.
    const int rateIndex = ui->sampleRate->findText(sampleRate == 48000 ? "48 kHz" : "44.1 kHz",
                                                   Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (rateIndex != -1)
        ui->sampleRate->setCurrentIndex(rateIndex);
    ui->channelSetup->setCurrentIndex(layout);
    // Exact comparison is enough for values that SaveAudioSettings wrote from the same literals;
    // any other rate shows the first entry.
    ui->meterDecayRate->setCurrentIndex(decay == 11.76 ? 1 : decay == 8.57 ? 2 : 0);
    // Tested at full 64-bit width before narrowing, so a huge stored value cannot turn into a
    // valid index. Unknown types leave the list without a selection.
    ui->peakMeterType->setCurrentIndex(peakType <= 1 ? int(peakType) : -1);
    LoadAudioDevices();
    LoadAudioSources();
    loadingInProgress = false;
}

// The one table linking each list to its engine channel, used for loading, saving and change
// checks. The flag selects the input or output source type, and the last number is the channel
// that LoadListValues reads and ResetAudioDevice receives. A new device list belongs here so that
// all three uses pick it up.
std::vector<KIVBasicSettings::DeviceChannel> KIVBasicSettings::DeviceChannels() const
{
    return {{ui->desktopAudioDevice1, false, "Basic.DesktopDevice1", 1},
            {ui->desktopAudioDevice2, false, "Basic.DesktopDevice2", 2},
            {ui->auxAudioDevice1, true, "Basic.AuxDevice1", 3},
            {ui->auxAudioDevice2, true, "Basic.AuxDevice2", 4},
            {ui->auxAudioDevice3, true, "Basic.AuxDevice3", 5},
            {ui->auxAudioDevice4, true, "Basic.AuxDevice4", 6}};
}

void KIVBasicSettings::LoadAudioDevices()
{
    // Each property set is fetched once and shared by the lists of its kind: two output lists and
    // four input lists. If a set is missing, its lists are left untouched.
    kiv_properties_t *input = kiv_get_source_properties(KIVApp::InputAudioSource());
    kiv_properties_t *output = kiv_get_source_properties(KIVApp::OutputAudioSource());
    for (const DeviceChannel &channel : DeviceChannels()) {
        kiv_properties_t *props = channel.input ? input : output;
        if (props)
            LoadListValues(channel.list, kiv_properties_get(props, "device_id"), channel.channel);
    }
    // Destroyed only after the loop, because the device property passed to LoadListValues belongs
    // to these sets.
    kiv_properties_destroy(input);
    kiv_properties_destroy(output);

    // Sample rate and layout are locked while video output is running.
    if (kiv_video_active()) {
        ui->sampleRate->setEnabled(false);
        ui->channelSetup->setEnabled(false);
    }
}

void KIVBasicSettings::LoadListValues(QComboBox *list, kiv_property_t *deviceProperty,
                                      int channel)
{
    // The reference is held until the end of the function and released there; a null source means
    // nothing is assigned to the channel.
    kiv_source_t *source = kiv_get_output_source(uint32_t(channel));
    QString currentId;
    if (source) {
        kiv_data_t *settings = kiv_source_get_settings(source);
        const char *id = kiv_data_get_string(settings, "device_id");
        // Copied into a QString before the settings are released, since the raw pointer belongs to
        // them.
        currentId = QString::fromUtf8(id ? id : "");
        kiv_data_release(settings);
    }

    list->clear();
    // The first item added to an empty list becomes current, so a channel without a source ends up
    // showing this entry with no further step.
    list->addItem(LookupQText("Basic.Settings.Audio.Disabled"), "disabled");
    const size_t count = deviceProperty ? kiv_property_list_item_count(deviceProperty) : 0;
    for (size_t i = 0; i < count; i++)
        list->addItem(QString::fromUtf8(kiv_property_list_item_name(deviceProperty, i)),
                      QString::fromUtf8(kiv_property_list_item_string(deviceProperty, i)));

    if (source) {
        const int index = list->findData(currentId, Qt::UserRole,
                                         Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A device in use that the system no longer lists, such as an unplugged one, gets its own
        // entry carrying the current id. Saving then passes the same id back and does not switch
        // the channel to another device.
        if (index == -1) {
            list->insertItem(0, LookupQText("Basic.Settings.Audio.UnknownAudioDevice"), currentId);
            list->setCurrentIndex(0);
        } else {
            list->setCurrentIndex(index);
        }
        kiv_source_release(source);
    }
}

void KIVBasicSettings::SaveAudioSettings()
{
    config_t *c = mainWindow->Config();
    if (WidgetChanged(ui->sampleRate))
        config_set_uint(c, "Audio", "SampleRate",
                        ui->sampleRate->currentText() == "48 kHz" ? 48000 : 44100);
    // Only controls the user changed are written, so a stored value the page could show only as a
    // fallback is not overwritten by that fallback.
    if (WidgetChanged(ui->channelSetup))
        config_set_string(c, "Audio", "ChannelSetup", LayoutText(ui->channelSetup->currentIndex()));
    if (WidgetChanged(ui->meterDecayRate)) {
        const int index = ui->meterDecayRate->currentIndex();
        // Anything but index 1 or 2, including no selection, takes the first rate, so the array is
        // not read out of bounds.
        config_set_double(c, "Audio", "MeterDecayRate", kDecayRates[index == 1 || index == 2 ? index : 0]);
        mainWindow->UpdateVolumeControlsDecayRate();
    }
    if (WidgetChanged(ui->peakMeterType)) {
        // No selection gives -1, which is raised to 0 before the unsigned conversion would turn it
        // into a huge number.
        config_set_uint(c, "Audio", "PeakMeterType", uint64_t(std::max(0, ui->peakMeterType->currentIndex())));
        mainWindow->UpdateVolumeControlsPeakMeterType();
    }

    // Push settings go through weak references to the sources that had rows, so they are written
    // before the device channels are reset.
    SavePushSettings();
    for (const DeviceChannel &channel : DeviceChannels()) {
        // Every channel is reset on each save, whether or not its list changed.
        const QString id = channel.list->currentIndex() == -1 ? QString()
                                                              : channel.list->currentData().toString();
        KIVBasic::ResetAudioDevice(channel.input ? KIVApp::InputAudioSource()
                                                 : KIVApp::OutputAudioSource(),
                                   id.toUtf8().constData(), LookupText(channel.nameKey), channel.channel);
    }
    // Comes last so that the project is saved after the push settings and device channels have
    // been applied.
    mainWindow->SaveProject();
}

// Returning the format to its loaded values takes back the restart, but the
// page stays dirty while any of its other controls carries a change.
void KIVBasicSettings::AudioChangedRestart()
{
    if (loadingInProgress)
        return;
    if (ui->channelSetup->currentIndex() == channelSetupIndexAtLoad &&
        ui->sampleRate->currentIndex() == sampleRateIndexAtLoad) {
        ui->audioMsg->clear();
        if (sender())
            sender()->setProperty("changed", false);
        // The sender's mark was cleared just above because this check reads the marks of the two
        // format lists as well; otherwise the control just put back would count as a pending
        // change.
        if (!OtherAudioChangesPending()) {
            audioDirty = false;
            // Apply serves all pages, so it stays enabled while another page has changes.
            ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(AnyDirty());
        }
        return;
    }
    audioDirty = true;
    ui->audioMsg->setText(LookupQText("Basic.Settings.ProgramRestart"));
    if (sender())
        sender()->setProperty("changed", true);
    ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(true);
}

// Looks at the marks on the format, meter and device controls, then at the hotkey group.
// findChildren also descends into nested widgets, so controls inside the rows' container are
// reached.
bool KIVBasicSettings::OtherAudioChangesPending() const
{
    if (WidgetChanged(ui->sampleRate) || WidgetChanged(ui->channelSetup) ||
        WidgetChanged(ui->meterDecayRate) || WidgetChanged(ui->peakMeterType))
        return true;
    for (const DeviceChannel &channel : DeviceChannels())
        if (WidgetChanged(channel.list))
            return true;
    for (QWidget *control : ui->audioHotkeysGroupBox->findChildren<QWidget *>())
        if (WidgetChanged(control))
            return true;
    return false;
}

// Asks for confirmation only when going from mono or stereo to a multichannel layout: stereo to
// 5.1 asks, but 5.1 to 7.1 and 5.1 to stereo do not. lastChannelSetupIndex holds the last accepted
// layout and is what a refusal returns to.
void KIVBasicSettings::SurroundWarning(int idx)
{
    if (idx == -1 || idx == lastChannelSetupIndex)
        return;
    if (loadingInProgress) {
        lastChannelSetupIndex = idx;
        return;
    }
    const bool toMultichannel = IsMultichannel(ui->channelSetup->itemText(idx));
    const bool fromMultichannel = IsMultichannel(ui->channelSetup->itemText(lastChannelSetupIndex));
    if (toMultichannel && !fromMultichannel) {
        const QString text = LookupQText("Basic.Settings.ProgramRestart") + "\n\n" +
                             LookupQText("Basic.Settings.Audio.MultichannelWarning") + "\n\n" +
                             LookupQText("Basic.Settings.Audio.MultichannelWarning.Confirm");
        const auto answer = KIVMessageBox::question(
            this, LookupQText("Basic.Settings.Audio.MultichannelWarning.Title"), text,
            QMessageBox::Yes | QMessageBox::No);
        // The accepted index is left unchanged on refusal. Putting the list back triggers this
        // slot again with that same index, and the first check ends it without a second question.
        if (answer == QMessageBox::No) {
            QMetaObject::invokeMethod(ui->channelSetup, "setCurrentIndex", Qt::AutoConnection,
                                      Q_ARG(int, lastChannelSetupIndex));
            return;
        }
    }
    lastChannelSetupIndex = idx;
}

// Follows the layout the list shows now: a layout put back by the surround
// question has already run through here before the one it replaced.
void KIVBasicSettings::SpeakerLayoutChanged(int)
{
    // The simple-mode list comes first, so track i of the advanced mode is at position i + 1; the
    // save loop below relies on this.
    const std::vector<QComboBox *> lists = {
        ui->simpleOutputABitrate, ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate,
        ui->advOutTrack3Bitrate,  ui->advOutTrack4Bitrate, ui->advOutTrack5Bitrate,
        ui->advOutTrack6Bitrate};
    const QString layout = ui->channelSetup->currentText();
    if (IsMultichannel(layout)) {
        ui->audioMsg_2->setText(LookupQText("Basic.Settings.Audio.MultichannelWarning.Enabled") +
                                "\n\n" + LookupQText("Basic.Settings.Audio.MultichannelWarning"));
        FillAudioBitrateLists(lists);
        return;
    }
    ui->audioMsg_2->clear();
    // Has to come before the saves, so that SaveCombo sees selections already held to the 320
    // limit.
    RestrictResetBitrates(lists, 320);
    SaveCombo(ui->simpleOutputABitrate, "SimpleOutput", "ABitrate");
    const char *trackKeys[] = {"Track1Bitrate", "Track2Bitrate", "Track3Bitrate",
                               "Track4Bitrate", "Track5Bitrate", "Track6Bitrate"};
    for (int i = 0; i < 6; i++)
        SaveCombo(lists[size_t(i) + 1], "AdvOut", trackKeys[i]);
}

/* ---------------- push-to-mute and push-to-talk rows ---------------- */

namespace {

// An engine delay shown in a box that holds at most INT_MAX milliseconds.
int ClampedDelay(long long delay)
{
    // Clamped while still in the wide type, so narrowing cannot change the sign: -5 becomes 0 and
    // anything above INT_MAX becomes INT_MAX.
    return int(std::min<long long>(std::max<long long>(delay, 0), INT_MAX));
}

// Engine updates reach the controls on the user-interface thread without
// marking them changed.
void SetCheckedSilently(QCheckBox *box, bool checked)
{
    // The call is queued when it comes from another thread, and the box may be deleted before it
    // runs; the guarded pointer is null by then and the update is dropped.
    QPointer<QCheckBox> guarded(box);
    QMetaObject::invokeMethod(box, [guarded, checked] {
        if (guarded) {
            QSignalBlocker block(guarded.data());
            guarded->setChecked(checked);
        }
    });
}

void SetValueSilently(QSpinBox *box, int value)
{
    QPointer<QSpinBox> guarded(box);
    QMetaObject::invokeMethod(box, [guarded, value] {
        if (guarded) {
            // Without the block, setValue would emit valueChanged, which is hooked to
            // AudioChanged, and an engine update would look like an edit by the user.
            QSignalBlocker block(guarded.data());
            guarded->setValue(value);
        }
    });
}

// The data pointer is the box given when AddAudioSourceRow connected the signal. The cast is
// unchecked, so enabled signals must be registered with a check box and delay signals with a spin
// box.
void OnPushEnabled(void *data, calldata_t *params)
{
    SetCheckedSilently(static_cast<QCheckBox *>(data), calldata_bool(params, "enabled"));
}

void OnPushDelay(void *data, calldata_t *params)
{
    SetValueSilently(static_cast<QSpinBox *>(data), ClampedDelay(calldata_int(params, "delay")));
}

QSpinBox *NewDelayBox(uint64_t delay)
{
    auto *box = new QSpinBox();
    // A no-break space keeps the number and its unit together.
    box->setSuffix(QString(QChar(0x00A0)) + "ms");
    // The range must be set before the value, because a spin box starts with a maximum of 99 and
    // would cut larger delays down to it.
    box->setRange(0, INT_MAX);
    // Limited while still unsigned, so a delay above the signed range cannot turn negative in the
    // cast.
    box->setValue(ClampedDelay(delay > uint64_t(INT_MAX) ? INT_MAX : (long long)delay));
    return box;
}

} // namespace

// Rebuilds the push-to-mute and push-to-talk rows from the engine's current sources. It runs on
// loading and is meant to be repeatable: the old container goes first, then the signal connections
// and records that refer to its boxes, and only then are new rows made.
void KIVBasicSettings::LoadAudioSources()
{
    QFormLayout *outer = ui->audioSourceLayout;
    if (outer->rowCount() > 0) {
        QLayoutItem *item = outer->takeAt(0);
        // Deferred deletion matters because a reload can be started by a label inside this very
        // container. It also keeps the old boxes alive until their signal connections are cleared
        // below.
        if (item->widget())
            item->widget()->deleteLater();
        // takeAt hands over the layout item but not by way of its widget, so the item is deleted
        // separately.
        delete item;
    }
    pushSignalConnections.clear();
    audioSourceControls.clear();

    auto *rows = new QFormLayout();
    rows->setVerticalSpacing(15);
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto *container = new QWidget();
    container->setLayout(rows);
    // Must be in place before the enumeration, since AddAudioSourceRow finds the rows through the
    // first item of the outer layout.
    outer->addRow(container);

    // The engine takes a plain function pointer, so the lambda captures nothing and gets the page
    // through data.
    auto addRow = [](void *data, kiv_source_t *source) {
        static_cast<KIVBasicSettings *>(data)->AddAudioSourceRow(source);
        return true;
    };
    kiv_enum_sources(addRow, this);
    ui->audioHotkeysGroupBox->setVisible(rows->rowCount() > 0);
}

void KIVBasicSettings::AddAudioSourceRow(kiv_source_t *source)
{
    // Sources already removed and sources without audio get no row.
    if (kiv_source_removed(source) || !(kiv_source_get_output_flags(source) & KIV_SOURCE_AUDIO))
        return;
    auto *rows = static_cast<QFormLayout *>(
        ui->audioSourceLayout->itemAt(0)->widget()->layout());

    auto *form = new QFormLayout();
    form->setVerticalSpacing(0);
    form->setHorizontalSpacing(5);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    auto *muteBox = new QCheckBox(LookupQText("Basic.Settings.Audio.EnablePushToMute"));
    muteBox->setChecked(kiv_source_push_to_mute_enabled(source));
    QSpinBox *muteDelay = NewDelayBox(kiv_source_get_push_to_mute_delay(source));
    auto *talkBox = new QCheckBox(LookupQText("Basic.Settings.Audio.EnablePushToTalk"));
    talkBox->setChecked(kiv_source_push_to_talk_enabled(source));
    QSpinBox *talkDelay = NewDelayBox(kiv_source_get_push_to_talk_delay(source));
    form->addRow(muteBox);
    form->addRow(LookupQText("Basic.Settings.Audio.PushToMuteDelay"), muteDelay);
    form->addRow(talkBox);
    form->addRow(LookupQText("Basic.Settings.Audio.PushToTalkDelay"), talkDelay);

    // Hooked after the initial values are set, so filling the boxes does not report a change.
    HookWidget(muteBox, SIGNAL(clicked(bool)), SLOT(AudioChanged()));
    HookWidget(muteDelay, SIGNAL(valueChanged(int)), SLOT(AudioChanged()));
    HookWidget(talkBox, SIGNAL(clicked(bool)), SLOT(AudioChanged()));
    HookWidget(talkDelay, SIGNAL(valueChanged(int)), SLOT(AudioChanged()));

    // The engine's signals keep the boxes in step with changes made elsewhere. These connections
    // carry raw box pointers, so they must be dropped before the boxes are deleted.
    signal_handler_t *handler = kiv_source_get_signal_handler(source);
    pushSignalConnections.emplace_back(handler, "push_to_mute_changed", OnPushEnabled, muteBox);
    pushSignalConnections.emplace_back(handler, "push_to_mute_delay", OnPushDelay, muteDelay);
    pushSignalConnections.emplace_back(handler, "push_to_talk_changed", OnPushEnabled, talkBox);
    pushSignalConnections.emplace_back(handler, "push_to_talk_delay", OnPushDelay, talkDelay);

    AudioSourceControls record;
    // A weak reference lets the source go away while the page is open; SavePushSettings then finds
    // it missing and skips the row.
    record.source = KIVWeakSource(kiv_source_get_weak_source(source));
    record.muteBox = muteBox;
    record.muteDelay = muteDelay;
    record.talkBox = talkBox;
    record.talkDelay = talkDelay;
    audioSourceControls.push_back(std::move(record));

    auto *label = new KIVSourceLabel(source);
    label->setMinimumSize(170, 0);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The direct connection runs this on whichever thread emits the signal; invokeMethod then
    // passes the reload to the page's own thread, where widgets may be touched.
    auto reload = [this] { QMetaObject::invokeMethod(this, "ReloadAudioSources"); };
    connect(label, &KIVSourceLabel::Removed, this, reload, Qt::DirectConnection);
    connect(label, &KIVSourceLabel::Destroyed, this, reload, Qt::DirectConnection);
    rows->addRow(label, form);
}

// Writes the state of each row to its source, changed or not. The weak reference is turned into a
// strong one for the length of a single pass and released at its end; a source that no longer
// exists is skipped.
void KIVBasicSettings::SavePushSettings()
{
    for (const AudioSourceControls &record : audioSourceControls) {
        kiv_source_t *source = kiv_weak_source_get_source(record.source);
        if (!source)
            continue;
        if (record.muteBox && record.muteDelay) {
            kiv_source_enable_push_to_mute(source, record.muteBox->isChecked());
            // The box's range starts at 0, so the unsigned conversion cannot wrap.
            kiv_source_set_push_to_mute_delay(source, uint64_t(record.muteDelay->value()));
        }
        if (record.talkBox && record.talkDelay) {
            kiv_source_enable_push_to_talk(source, record.talkBox->isChecked());
            kiv_source_set_push_to_talk_delay(source, uint64_t(record.talkDelay->value()));
        }
        kiv_source_release(source);
    }
}
