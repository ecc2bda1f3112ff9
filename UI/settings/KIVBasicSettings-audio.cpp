// The audio page: sample rate and speaker layout (applied after a restart),
// the six device channels, and the volume meters.
#include "KIVBasicSettings.h"
#include "ui_KIVBasicSettings.h"

#include <QPushButton>

#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVMessageBox.h"

namespace {

const char *const kLayouts[] = {"Mono", "Stereo", "2.1", "4.0", "4.1", "5.1", "7.1"};
const double kDecayRates[] = {23.53, 11.76, 8.57};

bool IsMultichannel(const QString &layout)
{
    static const QStringList multichannel = {"2.1", "4.0", "4.1", "5.1", "7.1"};
    return multichannel.contains(layout);
}

const char *LayoutText(int index)
{
    return index >= 0 && index < 7 ? kLayouts[index] : "Stereo";
}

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

    loadingInProgress = true;
    const int rateIndex = ui->sampleRate->findText(sampleRate == 48000 ? "48 kHz" : "44.1 kHz",
                                                   Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (rateIndex != -1)
        ui->sampleRate->setCurrentIndex(rateIndex);
    ui->channelSetup->setCurrentIndex(layout);
    ui->meterDecayRate->setCurrentIndex(decay == 11.76 ? 1 : decay == 8.57 ? 2 : 0);
    ui->peakMeterType->setCurrentIndex(peakType <= 1 ? int(peakType) : -1);
    LoadAudioDevices();
    LoadAudioSources();
    loadingInProgress = false;
}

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
    kiv_properties_t *input = kiv_get_source_properties(KIVApp::InputAudioSource());
    kiv_properties_t *output = kiv_get_source_properties(KIVApp::OutputAudioSource());
    for (const DeviceChannel &channel : DeviceChannels()) {
        kiv_properties_t *props = channel.input ? input : output;
        if (props)
            LoadListValues(channel.list, kiv_properties_get(props, "device_id"), channel.channel);
    }
    kiv_properties_destroy(input);
    kiv_properties_destroy(output);

    if (kiv_video_active()) {
        ui->sampleRate->setEnabled(false);
        ui->channelSetup->setEnabled(false);
    }
}

void KIVBasicSettings::LoadListValues(QComboBox *list, kiv_property_t *deviceProperty,
                                      int channel)
{
    kiv_source_t *source = kiv_get_output_source(uint32_t(channel));
    QString currentId;
    if (source) {
        kiv_data_t *settings = kiv_source_get_settings(source);
        const char *id = kiv_data_get_string(settings, "device_id");
        currentId = QString::fromUtf8(id ? id : "");
        kiv_data_release(settings);
    }

    list->clear();
    list->addItem(LookupQText("Basic.Settings.Audio.Disabled"), "disabled");
    const size_t count = deviceProperty ? kiv_property_list_item_count(deviceProperty) : 0;
    for (size_t i = 0; i < count; i++)
        list->addItem(QString::fromUtf8(kiv_property_list_item_name(deviceProperty, i)),
                      QString::fromUtf8(kiv_property_list_item_string(deviceProperty, i)));

    if (source) {
        const int index = list->findData(currentId, Qt::UserRole,
                                         Qt::MatchExactly | Qt::MatchCaseSensitive);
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
    if (WidgetChanged(ui->channelSetup))
        config_set_string(c, "Audio", "ChannelSetup", LayoutText(ui->channelSetup->currentIndex()));
    if (WidgetChanged(ui->meterDecayRate)) {
        const int index = ui->meterDecayRate->currentIndex();
        config_set_double(c, "Audio", "MeterDecayRate", kDecayRates[index == 1 || index == 2 ? index : 0]);
        mainWindow->UpdateVolumeControlsDecayRate();
    }
    if (WidgetChanged(ui->peakMeterType)) {
        config_set_uint(c, "Audio", "PeakMeterType", uint64_t(std::max(0, ui->peakMeterType->currentIndex())));
        mainWindow->UpdateVolumeControlsPeakMeterType();
    }

    for (const DeviceChannel &channel : DeviceChannels()) {
        const QString id = channel.list->currentIndex() == -1 ? QString()
                                                              : channel.list->currentData().toString();
        KIVBasic::ResetAudioDevice(channel.input ? KIVApp::InputAudioSource()
                                                 : KIVApp::OutputAudioSource(),
                                   id.toUtf8().constData(), LookupText(channel.nameKey), channel.channel);
    }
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
        if (!OtherAudioChangesPending()) {
            audioDirty = false;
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
    RestrictResetBitrates(lists, 320);
    SaveCombo(ui->simpleOutputABitrate, "SimpleOutput", "ABitrate");
    const char *trackKeys[] = {"Track1Bitrate", "Track2Bitrate", "Track3Bitrate",
                               "Track4Bitrate", "Track5Bitrate", "Track6Bitrate"};
    for (int i = 0; i < 6; i++)
        SaveCombo(lists[size_t(i) + 1], "AdvOut", trackKeys[i]);
}
