/* Audio device types of the default collection ("coreaudio_input_capture",
 * "coreaudio_output_capture"). The sources keep their "device_id" (default
 * "default") and give silence; the input devices they can name are the
 * capture devices of the system's sound cards. */
#include "builtin-sources.h"

#include "kiv-data.h"

#include "util/platform.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <mutex>
#include <string>

namespace {

const char *const kSystemPcmList = "/proc/asound/pcm";

std::mutex g_pcmListMutex;
std::string g_pcmListPath = kSystemPcmList;

struct AudioDevice {
    std::mutex mutex;
    std::string device_id;
};

void device_defaults(kiv_data_t *settings)
{
    kiv_data_set_default_string(settings, "device_id", "default");
}

void device_update(void *data, kiv_data_t *settings)
{
    auto *device = static_cast<AudioDevice *>(data);
    std::lock_guard<std::mutex> lock(device->mutex);
    device->device_id = kiv_data_get_string(settings, "device_id");
}

void *device_create(kiv_data_t *settings, kiv_source_t *)
{
    auto *device = new AudioDevice;
    device_update(device, settings);
    return device;
}

void device_destroy(void *data)
{
    delete static_cast<AudioDevice *>(data);
}

} // namespace

extern "C" void os_set_sound_pcm_list_path(const char *path)
{
    std::lock_guard<std::mutex> lock(g_pcmListMutex);
    g_pcmListPath = path ? path : kSystemPcmList;
}

namespace sources {

/* Each line of the PCM list reads "CC-DD: id : name : playback N : capture N",
 * the playback and capture parts present as the device has them. */
std::vector<std::pair<std::string, std::string>> audio_input_devices()
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_pcmListMutex);
        path = g_pcmListPath;
    }
    std::vector<std::pair<std::string, std::string>> devices;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return devices;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const int colon = line.indexOf(QLatin1String(": "));
        if (colon <= 0)
            continue;
        const QStringList numbers = line.left(colon).split(QLatin1Char('-'));
        bool cardOk = false, deviceOk = false;
        const int card = numbers.size() == 2 ? numbers[0].toInt(&cardOk) : -1;
        const int device = numbers.size() == 2 ? numbers[1].toInt(&deviceOk) : -1;
        const QStringList fields = line.mid(colon + 2).split(QLatin1String(" : "));
        if (!cardOk || !deviceOk || fields.size() < 2)
            continue;
        bool capture = false;
        for (int i = 2; i < fields.size(); ++i)
            capture = capture || fields[i].trimmed().startsWith(QLatin1String("capture"));
        const QString name = fields[1].trimmed();
        if (!capture || name.isEmpty())
            continue;
        devices.emplace_back("hw:" + std::to_string(card) + "," + std::to_string(device),
                             name.toStdString());
    }
    return devices;
}

void audio_device_info(kiv_source_info &info)
{
    info.create = device_create;
    info.destroy = device_destroy;
    info.get_defaults = device_defaults;
    info.update = device_update;
}

} // namespace sources
