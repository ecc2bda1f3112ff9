// The advanced page: colour, file names, replay-buffer names, stream delay
// and its memory estimate, reconnection, network, monitoring device and
// hotkey focus.
#include "KIVBasicSettings.h"
#include "ui_KIVBasicSettings.h"

#include <QPushButton>

#include <cstdint>

#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVPropertiesView.h"
#include "platform.h"

namespace {

// A key without a value reads as empty text, so callers can pass the result straight to widgets
// and comparisons.
QString Text(config_t *config, const char *section, const char *key)
{
    const char *value = config_get_string(config, section, key);
    return QString::fromUtf8(value ? value : "");
}

// In 64 bits: a hand-edited encoder file may hold any bitrate.
QString DelayMemoryUsageText(int64_t kbps, int seconds)
{
    // A product that does not fit is pinned to the 64-bit limit on the side of the bitrate's sign,
    // so the label shows a huge figure and not a wrapped one.
    int64_t kilobits = 0;
    if (__builtin_mul_overflow(kbps, int64_t(seconds), &kilobits))
        kilobits = kbps < 0 ? INT64_MIN : INT64_MAX;
    // 8 bits to the byte and 1000 kilobytes to the megabyte, rounded toward zero: 6000 kbps for 20
    // seconds is 120000 kilobits, shown as 15.
    const int64_t megabytes = kilobits / 8000;
    return LookupQText("Basic.Settings.Advanced.StreamDelay.MemoryUsage").arg(megabytes);
}

// A stored value the list does not offer is shown as a disabled first entry.
void SelectOrInsertMissing(QComboBox *combo, const QString &text, const QString &data)
{
    if (!SelectComboItemByData(combo, data))
        KIVBasicSettings::InsertMissingComboItem(combo, text.toUtf8().constData(),
                                                 data.toUtf8().constData());
}

} // namespace

// Puts the entry at index 0, which moves the existing entries down by one, and selects it. The
// user cannot pick it again after leaving it, but while it is selected its data is what
// currentData returns, so the stored value survives a save. Selecting it can emit change signals,
// so callers that are loading set loadingInProgress first.
void KIVBasicSettings::InsertMissingComboItem(QComboBox *combo, const char *text,
                                              const char *data)
{
    combo->insertItem(0, QString::fromUtf8(text), QString::fromUtf8(data));
    combo->setItemData(0, 0, Qt::UserRole - 1); // no item flags: not selectable, disabled
    combo->setCurrentIndex(0);
}

// The visible text is translated while the item data stays fixed. Loading selects by that data and
// saving writes it, so the entries have to be in the list before LoadAdvancedSettings runs, and
// the data strings must not be translated.
void KIVBasicSettings::LoadColorRanges()
{
    ui->colorRange->addItem(LookupQText("Basic.Settings.Advanced.Video.ColorRange.Partial"),
                            "Partial");
    ui->colorRange->addItem(LookupQText("Basic.Settings.Advanced.Video.ColorRange.Full"), "Full");
}

void KIVBasicSettings::LoadAdvancedSettings()
{
    config_t *c = mainWindow->Config();
    // Without an application object there is no global config; each use below checks for null and
    // leaves out the global settings.
    config_t *global = App() ? App()->GlobalConfig() : nullptr;

    // Filling the controls emits their change signals. While this flag is set,
    // AdvancedChangedRestart ignores them, so opening the page does not make it dirty.
    loadingInProgress = true;
    SelectOrInsertMissing(ui->monitoringDevice, Text(c, "Audio", "MonitoringDeviceName"),
                          Text(c, "Audio", "MonitoringDeviceId"));

    ui->filenameFormatting->setText(Text(c, "Output", "FilenameFormatting"));
    ui->overwriteIfExists->setChecked(config_get_bool(c, "Output", "OverwriteIfExists"));
    ui->simpleRBPrefix->setText(Text(c, "SimpleOutput", "RecRBPrefix"));
    ui->simpleRBSuffix->setText(Text(c, "SimpleOutput", "RecRBSuffix"));
    ui->advReplayBuf->setChecked(config_get_bool(c, "AdvOut", "RecRB"));
    ui->advRBSecMax->setValue(int(config_get_int(c, "AdvOut", "RecRBTime")));
    ui->advRBMegsMax->setValue(int(config_get_int(c, "AdvOut", "RecRBSize")));
    ui->reconnectEnable->setChecked(config_get_bool(c, "Output", "Reconnect"));
    ui->reconnectRetryDelay->setValue(int(config_get_uint(c, "Output", "RetryDelay")));
    ui->reconnectMaxRetries->setValue(int(config_get_uint(c, "Output", "MaxRetries")));
    ui->streamDelaySec->setValue(int(config_get_int(c, "Output", "DelaySec")));
    ui->streamDelayPreserve->setChecked(config_get_bool(c, "Output", "DelayPreserve"));
    ui->streamDelayEnable->setChecked(config_get_bool(c, "Output", "DelayEnable"));
    ui->autoRemux->setChecked(config_get_bool(c, "Video", "AutoRemux"));
    ui->dynBitrate->setChecked(config_get_bool(c, "Output", "DynamicBitrate"));

    // An unknown stored format or space leaves the list on its current entry, unlike the
    // monitoring device and bind address, which get an extra entry for a missing value.
    const int format = ui->colorFormat->findText(Text(c, "Video", "ColorFormat"),
                                                 Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (format != -1)
        ui->colorFormat->setCurrentIndex(format);
    const int space = ui->colorSpace->findText(Text(c, "Video", "ColorSpace"),
                                               Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (space != -1)
        ui->colorSpace->setCurrentIndex(space);
    SelectComboItemByData(ui->colorRange, Text(c, "Video", "ColorRange"));

    const QString bindIP = Text(c, "Output", "BindIP");
    // The address serves as both label and data, as nothing else is stored to describe an address
    // that is no longer offered.
    SelectOrInsertMissing(ui->bindToIP, bindIP, bindIP);

    // The video options in this container cannot be edited while video output is running.
    if (kiv_video_active())
        ui->advancedVideoContainer->setEnabled(false);

    const bool disableVSync = global && config_get_bool(global, "Video", "DisableOSXVSync");
    ui->disableOSXVSync->setChecked(disableVSync);
    ui->resetOSXVSync->setChecked(global &&
                                  config_get_bool(global, "Video", "ResetOSXVSyncOnExit"));
    // The reset option is open only while vertical sync is disabled. It is set here because
    // setChecked does not emit clicked, so on_disableOSXVSync_clicked does not run during loading.
    ui->resetOSXVSync->setEnabled(disableVSync);

    if (global)
        SelectComboItemByData(ui->hotkeyFocusType, Text(global, "General", "HotkeyFocusType"));
    loadingInProgress = false;
}

void KIVBasicSettings::SaveAdvancedSettings()
{
    config_t *c = mainWindow->Config();
    config_t *global = App() ? App()->GlobalConfig() : nullptr;
    // Read before the save calls below write the same key; afterwards the comparison with the
    // list's id could no longer reveal a new device.
    const QString storedMonitoringId = Text(c, "Audio", "MonitoringDeviceId");

    if (global && WidgetChanged(ui->hotkeyFocusType))
        config_set_string(global, "General", "HotkeyFocusType",
                          ui->hotkeyFocusType->currentData().toString().toUtf8().constData());
    if (global && WidgetChanged(ui->disableOSXVSync)) {
        const bool disable = ui->disableOSXVSync->isChecked();
        config_set_bool(global, "Video", "DisableOSXVSync", disable);
        // Takes effect at once, with the sense turned round: the config stores "disabled" while
        // the call expects "enabled".
        EnableOSXVSync(!disable);
    }
    if (global && WidgetChanged(ui->resetOSXVSync))
        config_set_bool(global, "Video", "ResetOSXVSyncOnExit", ui->resetOSXVSync->isChecked());

    SaveCombo(ui->colorFormat, "Video", "ColorFormat");
    SaveCombo(ui->colorSpace, "Video", "ColorSpace");
    SaveComboData(ui->colorRange, "Video", "ColorRange");
    SaveCombo(ui->monitoringDevice, "Audio", "MonitoringDeviceName");
    SaveComboData(ui->monitoringDevice, "Audio", "MonitoringDeviceId");
    SaveEdit(ui->filenameFormatting, "Output", "FilenameFormatting");
    SaveEdit(ui->simpleRBPrefix, "SimpleOutput", "RecRBPrefix");
    SaveEdit(ui->simpleRBSuffix, "SimpleOutput", "RecRBSuffix");
    SaveCheckBox(ui->overwriteIfExists, "Output", "OverwriteIfExists");
    SaveCheckBox(ui->streamDelayEnable, "Output", "DelayEnable");
    SaveSpinBox(ui->streamDelaySec, "Output", "DelaySec");
    SaveCheckBox(ui->streamDelayPreserve, "Output", "DelayPreserve");
    SaveCheckBox(ui->reconnectEnable, "Output", "Reconnect");
    SaveSpinBox(ui->reconnectRetryDelay, "Output", "RetryDelay");
    SaveSpinBox(ui->reconnectMaxRetries, "Output", "MaxRetries");
    SaveComboData(ui->bindToIP, "Output", "BindIP");
    SaveCheckBox(ui->autoRemux, "Video", "AutoRemux");
    SaveCheckBox(ui->dynBitrate, "Output", "DynamicBitrate");

    const QString name = ui->monitoringDevice->currentText();
    const QString id = ui->monitoringDevice->currentData().toString();
    // The engine is told only of a real selection whose id differs from the stored one, so saving
    // other advanced settings does not set the monitoring device again.
    if (ui->monitoringDevice->currentIndex() != -1 && id != storedMonitoringId) {
        if (!kiv_set_audio_monitoring_device(name.toUtf8().constData(), id.toUtf8().constData())) {
            blog(LOG_WARNING, "Audio monitoring device could not be set: %s",
                 id.toUtf8().constData());
            // The refusal is recorded with the device's display name and not reported here. The
            // config keys were already written above, so this branch does not undo them.
            monitoringDeviceFailed = true;
            failedMonitoringDevice = name;
            return;
        }
        blog(LOG_INFO, "Audio monitoring device:\n\tname: %s\n\tid: %s",
             name.toUtf8().constData(), id.toUtf8().constData());
    }
}

void KIVBasicSettings::on_colorFormat_currentIndexChanged(const QString &text)
{
    // NV12 is the one format that clears the warning; any other text shows it.
    ui->advancedMsg2->setText(text == "NV12" ? QString()
                                             : LookupQText("Basic.Settings.Advanced.FormatWarning"));
}

void KIVBasicSettings::on_disableOSXVSync_clicked()
{
    if (!loadingInProgress)
        ui->resetOSXVSync->setEnabled(ui->disableOSXVSync->isChecked());
}

// Marks the page and the control behind the signal as changed, shows the restart notice and
// enables Apply. sender() is null when this is called directly and not through a signal, and then
// only the page is marked.
void KIVBasicSettings::AdvancedChangedRestart()
{
    if (loadingInProgress)
        return;
    advancedDirty = true;
    ui->advancedMsg->setText(LookupQText("Basic.Settings.ProgramRestart"));
    if (sender())
        sender()->setProperty("changed", true);
    ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(true);
}

// Index 0 of the output mode is the simple mode; any other index uses the advanced estimate. The
// replay buffer checkboxes are refreshed in both cases, even when the advanced estimate returns
// early.
void KIVBasicSettings::UpdateStreamDelayEstimate()
{
    if (ui->outputMode->currentIndex() != 0)
        UpdateAdvOutStreamDelayEstimate();
    else
        UpdateSimpleOutStreamDelayEstimate();
    UpdateAutomaticReplayBufferCheckboxes();
}

void KIVBasicSettings::UpdateSimpleOutStreamDelayEstimate()
{
    // Widened before adding, so the sum cannot overflow an int. Text that is not a number counts
    // as 0. With 2500 video and 160 audio over 20 seconds, 2660 * 20 / 8000 shows 6.
    const int64_t kbps = int64_t(ui->simpleOutputVBitrate->value()) +
                         ui->simpleOutputABitrate->currentText().toInt();
    ui->streamDelayInfo->setText(DelayMemoryUsageText(kbps, ui->streamDelaySec->value()));
}

void KIVBasicSettings::UpdateAdvOutStreamDelayEstimate()
{
    // Without an encoder view there is no video bitrate to read, and the label keeps its previous
    // text.
    if (!streamEncoderView)
        return;
    QComboBox *tracks[] = {ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate,
                           ui->advOutTrack3Bitrate, ui->advOutTrack4Bitrate,
                           ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate};
    // The stored track counts from 1 while the array counts from 0, so track 3 reads tracks[2]. A
    // value outside 1 to 6 adds no audio bitrate and never indexes the array.
    const int64_t track = config_get_int(mainWindow->Config(), "AdvOut", "TrackIndex");
    const QString audio = track >= 1 && track <= 6 ? tracks[track - 1]->currentText() : QString();
    const int64_t kbps = kiv_data_get_int(streamEncoderView->Settings(), "bitrate") + audio.toInt();
    ui->streamDelayInfo->setText(DelayMemoryUsageText(kbps, ui->streamDelaySec->value()));
}
