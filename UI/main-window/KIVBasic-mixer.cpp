// The main window's volume strips for active audio sources, the mixer dialog
// that shows them, and the basic settings entry of the settings drop-down.
#include "KIVBasic.h"

#include <QPointer>

#include "KIVApp.h"
#include "ZQBasicSettings.h"
#include "ZQMacSetting.h"
#include "ZQMsgBox.h"
#include "ZQVolumeControl.h"

void KIVBasic::CreateMixerDialog()
{
    macSetting = new ZQMacSetting(this);
}

void KIVBasic::on_pushButton_audioInputSet_clicked()
{
    if (!macSetting)
        return;
    if (macSetting->isVisible()) {
        macSetting->hide();
        return;
    }
    // Over the middle of the main window, wherever that is on the screen.
    macSetting->adjustSize();
    QRect placed = macSetting->frameGeometry();
    placed.moveCenter(frameGeometry().center());
    macSetting->move(placed.topLeft());
    macSetting->show();
}

void KIVBasic::ActivateAudioSource(KIVSource source)
{
    if (!source)
        return;
    // Both "source_activate" and "source_audio_activate" may report the
    // same source; it keeps a single strip.
    for (ZQVolumeControl *strip : volumes)
        if (strip->GetSource() == source.Get())
            return;

    volumes.append(new ZQVolumeControl(source, true, false));

    if (qstrcmp(kiv_source_get_id(source), "coreaudio_input_capture") == 0)
        AddNoiseSuppression(source);
}

void KIVBasic::AddNoiseSuppression(kiv_source_t *source)
{
    KIVSource filter = kiv_source_get_filter_by_name(source, "NoiseSuppress");
    if (!filter)
        filter = kiv_source_create("noise_suppress_filter", "NoiseSuppress", nullptr, nullptr);
    if (!filter)
        return;

    KIVData settings = kiv_data_create();
    kiv_data_set_int(settings, "suppress_level", -30);
    kiv_source_update(filter, settings);
    kiv_source_filter_add(source, filter);
}

void KIVBasic::DeactivateAudioSource(KIVSource source)
{
    for (int i = 0; i < volumes.size(); ++i) {
        if (volumes[i]->GetSource() == source.Get()) {
            delete volumes.takeAt(i);
            return;
        }
    }
}

void KIVBasic::DeleteVolumeControls()
{
    qDeleteAll(volumes);
    volumes.clear();
}

void KIVBasic::OpenBasicSettings()
{
    QPointer<ZQBasicSettings> dialog;
    try {
        dialog = new ZQBasicSettings(this);
    } catch (const char *error) {
        // The dialog could not be built (no current scene collection); the
        // window goes on.
        blog(LOG_ERROR, "Basic settings: %s", error);
        ZQMsgBox box(this);
        box.execMsgInfo(QString::fromUtf8(error), tr("提示"));
        return;
    }
    dialog->exec();
    if (dialog)
        dialog->deleteLater();
}
