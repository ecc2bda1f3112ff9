// The audio, video, hotkeys and advanced pages. Their forms are in place and
// hooked to the change tracking; loading and saving their values follows.
#include "KIVBasicSettings.h"
#include "ui_KIVBasicSettings.h"

#include <QPushButton>

void KIVBasicSettings::LoadAudioSettings()
{
    loadingInProgress = true;
    loadingInProgress = false;
}

void KIVBasicSettings::SaveAudioSettings() {}

void KIVBasicSettings::LoadAudioSources() {}

void KIVBasicSettings::LoadVideoSettings()
{
    loadingInProgress = true;
    loadingInProgress = false;
}

void KIVBasicSettings::SaveVideoSettings() {}

void KIVBasicSettings::LoadHotkeySettings(kiv_hotkey_id) {}

void KIVBasicSettings::SaveHotkeySettings() {}

void KIVBasicSettings::LoadAdvancedSettings()
{
    loadingInProgress = true;
    loadingInProgress = false;
}

void KIVBasicSettings::SaveAdvancedSettings() {}

void KIVBasicSettings::LoadColorRanges() {}

void KIVBasicSettings::FillAudioMonitoringDevices() {}

void KIVBasicSettings::HotkeysChanged()
{
    if (loadingInProgress)
        return;
    hotkeysDirty = false;
}

void KIVBasicSettings::AudioChangedRestart()
{
    AudioChanged();
}

void KIVBasicSettings::VideoChangedResolution()
{
    VideoChanged();
}

void KIVBasicSettings::AdvancedChangedRestart()
{
    AdvancedChanged();
}

void KIVBasicSettings::UpdateStreamDelayEstimate()
{
    UpdateAutomaticReplayBufferCheckboxes();
}

void KIVBasicSettings::SurroundWarning(int) {}

void KIVBasicSettings::SpeakerLayoutChanged(int) {}

// A file name holds no ":"; every one typed or pasted is taken out.
void KIVBasicSettings::on_filenameFormatting_textEdited(const QString &text)
{
    if (!text.contains(':'))
        return;
    QLineEdit *edit = ui->filenameFormatting;
    const int cursor = edit->cursorPosition();
    const int removedBeforeCursor = text.left(cursor).count(':');
    QString cleaned = text;
    cleaned.remove(':');
    edit->setText(cleaned);
    edit->setCursorPosition(cursor - removedBeforeCursor);
}
