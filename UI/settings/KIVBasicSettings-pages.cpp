// The audio monitoring-device list and the file-name format field.
#include "KIVBasicSettings.h"
#include "ui_KIVBasicSettings.h"

#include <QPushButton>

#include "KIVApp.h"

void KIVBasicSettings::FillAudioMonitoringDevices()
{
    QComboBox *list = ui->monitoringDevice;
    list->clear();
    list->addItem(LookupQText("Basic.Settings.Advanced.Audio.MonitoringDevice.Default"), "default");
    auto addDevice = [](void *data, const char *name, const char *id) {
        static_cast<QComboBox *>(data)->addItem(QString::fromUtf8(name), QString::fromUtf8(id));
        return true;
    };
    kiv_enum_audio_monitoring_devices(addDevice, list);
}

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
