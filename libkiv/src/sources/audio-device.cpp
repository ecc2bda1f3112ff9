/* Audio device types of the default collection ("coreaudio_input_capture",
 * "coreaudio_output_capture"). There are no audio devices here: the sources
 * keep their "device_id" (default "default") and give silence. */
#include "builtin-sources.h"

#include "kiv-data.h"

#include <mutex>
#include <string>

namespace {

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

namespace sources {

void audio_device_info(kiv_source_info &info)
{
    info.create = device_create;
    info.destroy = device_destroy;
    info.get_defaults = device_defaults;
    info.update = device_update;
}

} // namespace sources
