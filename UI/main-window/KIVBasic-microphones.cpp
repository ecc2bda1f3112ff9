// Microphone sources of the current scene follow the system's audio input
// devices: one source per device, named like it, and none for a device that
// is gone.
#include "KIVBasic.h"

#include <QStringList>
#include <cstring>

#include "SourceTree.h"
#include "SourceTreeModel.h"
#include "ZQDebug.h"
#include "property-list-items.h"
#include "ui_KIVBasic.h"

namespace {

const char *const kMicrophoneType = "coreaudio_input_capture";

bool IsMicrophone(kiv_source_t *source)
{
    const char *id = source ? kiv_source_get_id(source) : nullptr;
    return id && std::strcmp(id, kMicrophoneType) == 0;
}

} // namespace

// A load starts asking for the input devices before it builds the
// collection; the synchronisation after it takes that answer.
DeviceListQuery &KIVBasic::MicrophoneQuery()
{
    if (!microphoneQuery)
        microphoneQuery = std::make_unique<DeviceListQuery>(kMicrophoneType, "device_id");
    return *microphoneQuery;
}

void KIVBasic::addAllMacInSource()
{
    QStringList deviceIds;
    QStringList deviceNames;
    for (const StringListItem &item : MicrophoneQuery().Take()) {
        if (item.value == "default")
            continue;
        deviceIds << QString::fromStdString(item.value);
        deviceNames << QString::fromStdString(item.name);
    }
    ZQDEBUG("********mac dev num is*********" << deviceIds.size());
    for (const QString &name : deviceNames)
        ZQDEBUG("********mac dev name is*********" << name);

    // The rows of the current scene, taken once: removals reach the list
    // only after this returns.
    std::vector<KIVSceneItem> rows;
    SourceTreeModel *model = ui->sources->GetStm();
    for (int row = 0; row < model->rowCount(); ++row)
        rows.push_back(model->Get(row));

    for (const KIVSceneItem &item : rows) {
        kiv_source_t *source = item ? kiv_sceneitem_get_source(item) : nullptr;
        if (!IsMicrophone(source))
            continue;
        if (!deviceNames.contains(QString::fromUtf8(kiv_source_get_name(source)))) {
            ZQDEBUG("delete source not in proTable");
            kiv_source_remove(source);
        }
    }

    KIVScene scene = GetCurrentScene();
    for (int k = 0; k < deviceIds.size(); ++k) {
        bool present = false;
        for (const KIVSceneItem &item : rows) {
            kiv_source_t *source = item ? kiv_sceneitem_get_source(item) : nullptr;
            if (IsMicrophone(source) &&
                QString::fromUtf8(kiv_source_get_name(source)) == deviceNames[k]) {
                present = true;
                break;
            }
        }
        if (present)
            continue;

        KIVData settings = kiv_data_create();
        kiv_data_set_string(settings, "device_id", deviceIds[k].toUtf8().constData());
        KIVSource source = kiv_source_create(kMicrophoneType, deviceNames[k].toUtf8().constData(),
                                             settings, nullptr);
        if (!source)
            continue;
        ZQDEBUG("add mac dev in source");
        if (scene) {
            MicrophoneItem mic{source, true};
            kiv_scene_atomic_update(scene, AddMicrophoneItem, &mic);
        }
        kiv_source_set_muted(source, false);
    }
}
