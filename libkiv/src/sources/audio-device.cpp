/* Audio device types of the default collection: "coreaudio_input_capture"
 * records a capture device of the sound server, "coreaudio_output_capture"
 * the monitor of one of its sinks. Both keep their "device_id" ("default":
 * the server's default device, followed as it changes). Their "device_id"
 * lists offer the default and the server's devices, and are empty when no
 * server answers. */
#include "builtin-sources.h"

#include "audio/PulseCapture.h"
#include "audio/audio-internal.h"
#include "kiv-data.h"
#include "kiv-properties.h"

#include "util/platform.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <string>

namespace {

// Connects the two device types to PulseCapture and builds their property lists. audio_device_info
// fills a type's callbacks; the create callbacks return a heap-allocated AudioDevice, which update
// and destroy get back as their data pointer. The property callbacks ignore that pointer, so a
// list needs no instance. This mutex guards the PCM list path, which os_set_sound_pcm_list_path
// writes and the microphone list reads.
std::mutex g_pcmListMutex;
std::string g_pcmListPath; /* test hook; empty: the sound server's devices */

// Owns the capture: deleting the AudioDevice destroys its PulseCapture too.
struct AudioDevice {
    std::unique_ptr<PulseCapture> capture;
};

void device_defaults(kiv_data_t *settings)
{
    kiv_data_set_default_string(settings, "device_id", "default");
}

void device_update(void *data, kiv_data_t *settings)
{
    // create_device sets capture before it hands the pointer out, so it is not null here.
    static_cast<AudioDevice *>(data)->capture->set_device(
        kiv_data_get_string(settings, "device_id"));
}

// Shared by both create callbacks, which differ only in the kind. The result stays allocated until
// device_destroy gets it.
void *create_device(kiv_data_t *settings, kiv_source_t *source, PulseCapture::Kind kind)
{
    auto *device = new AudioDevice;
    device->capture = std::make_unique<PulseCapture>(audio::state_of(source), kind,
                                                     kiv_data_get_string(settings, "device_id"));
    return device;
}

void *microphone_create(kiv_data_t *settings, kiv_source_t *source)
{
    return create_device(settings, source, PulseCapture::Kind::Microphone);
}

void *desktop_create(kiv_data_t *settings, kiv_source_t *source)
{
    return create_device(settings, source, PulseCapture::Kind::Desktop);
}

void device_destroy(void *data)
{
    delete static_cast<AudioDevice *>(data);
}

using DeviceList = std::vector<PulseServer::Device>;

/* Each line of a PCM list reads "CC-DD: id : name : playback N : capture N",
 * the playback and capture parts present as the device has them. */
DeviceList pcm_capture_devices(const std::string &path)
{
    DeviceList devices;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return devices;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Cuts at the first ": ", so "01-02: id : Mic : capture 1" gives the numbers "01-02" and a
        // rest starting at "id". A line without the separator, such as a blank one, is skipped.
        const int colon = line.indexOf(QLatin1String(": "));
        if (colon <= 0)
            continue;
        const QStringList numbers = line.left(colon).split(QLatin1Char('-'));
        bool cardOk = false, deviceOk = false;
        // toInt reads decimal, so "01" becomes 1. Anything but two numbers leaves a flag false,
        // and the line is dropped below.
        const int card = numbers.size() == 2 ? numbers[0].toInt(&cardOk) : -1;
        const int device = numbers.size() == 2 ? numbers[1].toInt(&deviceOk) : -1;
        const QStringList fields = line.mid(colon + 2).split(QLatin1String(" : "));
        if (!cardOk || !deviceOk || fields.size() < 2)
            continue;
        bool capture = false;
        // Fields 0 and 1 are the id and the name, so a name starting with "capture" does not count
        // as a capture part.
        for (int i = 2; i < fields.size(); ++i)
            capture = capture || fields[i].trimmed().startsWith(QLatin1String("capture"));
        const QString name = fields[1].trimmed();
        if (!capture || name.isEmpty())
            continue;
        // The line "01-02: id : Mic : capture 1" ends up as id "hw:1,2" and name "Mic".
        devices.push_back({"hw:" + std::to_string(card) + "," + std::to_string(device),
                           name.toStdString()});
    }
    return devices;
}

std::string pcm_list_path()
{
    // Returns a copy made under the lock, so the caller reads the file without holding it.
    std::lock_guard<std::mutex> lock(g_pcmListMutex);
    return g_pcmListPath;
}

kiv_properties_t *device_properties(const DeviceList &devices, bool listed_without_devices)
{
    kiv_properties_t *props = kiv_properties_create();
    kiv_property_t *list = kiv_properties_add_list(props, "device_id", "Device",
                                                   KIV_COMBO_TYPE_LIST, KIV_COMBO_FORMAT_STRING);
    // The list property already exists at this point, so the early return yields an empty list
    // rather than no list.
    if (devices.empty() && !listed_without_devices)
        return props;
    kiv_property_list_add_string(list, "Default", "default");
    for (const PulseServer::Device &device : devices)
        kiv_property_list_add_string(list, device.name.c_str(), device.id.c_str());
    return props;
}

kiv_properties_t *microphone_properties(void *)
{
    const std::string pcm_list = pcm_list_path();
    // With a path set, "Default" is offered even if the file is unreadable or names no capture
    // device.
    if (!pcm_list.empty())
        return device_properties(pcm_capture_devices(pcm_list), true);
    return device_properties(PulseServer::instance().sources(), false);
}

kiv_properties_t *desktop_properties(void *)
{
    return device_properties(PulseServer::instance().sinks(), false);
}

} // namespace

extern "C" void os_set_sound_pcm_list_path(const char *path)
{
    std::lock_guard<std::mutex> lock(g_pcmListMutex);
    // Null and "" both switch back to the sound server; the next microphone property list uses the
    // new value.
    g_pcmListPath = path ? path : "";
}

namespace sources {

void audio_device_info(kiv_source_info &info)
{
    // Any other id would count as the output type, so the caller must pass only these two, as
    // builtin_source_behaviour does.
    const bool microphone = std::string(info.id) == "coreaudio_input_capture";
    info.create = microphone ? microphone_create : desktop_create;
    info.destroy = device_destroy;
    info.get_defaults = device_defaults;
    info.update = device_update;
    info.get_properties = microphone ? microphone_properties : desktop_properties;
}

} // namespace sources
