/* "av_capture_input": a camera read through FFmpeg's device library.
 * Settings: "device" (the device id, see CameraDevices), "device_name",
 * "preset" (a frame size "1280x720", optionally after the text
 * "AVCaptureSessionPreset"), "frame_rate" (0 = the device's choice). The
 * device is opened, read and decoded on a playback thread of its own and
 * its pictures are paced to the clock; closing also happens off the caller's
 * thread, so a camera that hangs never holds up the interface. The source
 * counts as delivering (kiv_source_get_async_active) from its first picture
 * until the device fails, ends or is changed. "video_device_id" mirrors
 * "device", the key the main window gathers camera ids from. */
#include "builtin-sources.h"
#include "CameraDevices.h"
#include "MediaPlayback.h"

#include "../engine-internal.h"
#include "../render/PictureOrigins.h"
#include "../thread-name.h"
#include "kiv-data.h"
#include "kiv-properties.h"
#include "util/base.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

const char *const kPresetPrefix = "AVCaptureSessionPreset";

/* What the playback thread writes; outlives the source while a closing
 * playback may still deliver. */
struct Frames {
    std::mutex mutex;
    QImage picture;
    uint64_t generation = 0;
    kiv_source_t *owner = nullptr; /* null once the source is gone */
};

struct CaptureSettings {
    std::string device, resolution;
    int frameRate = 0;

    bool operator!=(const CaptureSettings &other) const
    {
        return device != other.device || resolution != other.resolution ||
               frameRate != other.frameRate;
    }
};

struct CameraSource {
    kiv_source_t *source = nullptr; /* owner, not referenced */
    std::shared_ptr<Frames> frames = std::make_shared<Frames>();
    std::mutex controlMutex;
    CaptureSettings settings;
    std::unique_ptr<sources::MediaPlayback> playback;
};

/* Playbacks being closed on threads of their own; the process waits for
 * them a little at exit. Never freed, so a hung closer finds it still there. */
struct Closers {
    std::mutex mutex;
    std::condition_variable done;
    int pending = 0;
};

Closers &closers()
{
    static Closers *c = new Closers;
    return *c;
}

struct CloserWait {
    ~CloserWait()
    {
        std::unique_lock<std::mutex> lock(closers().mutex);
        closers().done.wait_for(lock, std::chrono::seconds(3), [] { return closers().pending == 0; });
    }
} closer_wait;

void close_later(std::unique_ptr<sources::MediaPlayback> playback)
{
    if (!playback)
        return;
    {
        std::lock_guard<std::mutex> lock(closers().mutex);
        ++closers().pending;
    }
    std::thread([playback = std::move(playback)]() mutable {
        engine::name_current_thread("kiv-media-close");
        playback.reset();
        std::lock_guard<std::mutex> lock(closers().mutex);
        --closers().pending;
        closers().done.notify_all();
    }).detach();
}

std::string preset_resolution(const char *preset)
{
    std::string text = preset ? preset : "";
    if (text.compare(0, std::strlen(kPresetPrefix), kPresetPrefix) == 0)
        text.erase(0, std::strlen(kPresetPrefix));
    return text;
}

CaptureSettings read_capture_settings(kiv_data_t *data)
{
    CaptureSettings s;
    s.device = kiv_data_get_string(data, "device");
    s.resolution = preset_resolution(kiv_data_get_string(data, "preset"));
    s.frameRate = int(kiv_data_get_int(data, "frame_rate"));
    return s;
}

/* Shows a picture of the current capture only (frames lock held); exact is
 * the decoded frame it shows pixel for pixel, if it does. */
void show_locked(Frames &frames, const QImage &picture, const AVFrame *exact = nullptr)
{
    frames.picture = picture;
    if (exact)
        PictureOrigins::remember(&frames, picture, exact);
    else
        PictureOrigins::forget(&frames);
    if (frames.owner)
        frames.owner->async_active = !picture.isNull();
}

/* Ends the current capture and forgets its pictures (control lock held). */
uint64_t close_capture(CameraSource *camera)
{
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(camera->frames->mutex);
        generation = ++camera->frames->generation;
        show_locked(*camera->frames, QImage());
    }
    close_later(std::move(camera->playback));
    return generation;
}

/* Opens the device of the settings (control lock held). */
void open_capture(CameraSource *camera)
{
    const uint64_t generation = close_capture(camera);
    if (camera->settings.device.empty())
        return;
    const sources::CaptureInput input = sources::CameraDevices::captureInput(
        camera->settings.device, camera->settings.resolution, camera->settings.frameRate);
    if (input.input.empty()) {
        blog(LOG_WARNING, "Camera: no such device '%s'", camera->settings.device.c_str());
        return;
    }
    sources::MediaPlayback::Options options;
    options.input = input.input;
    options.format = input.format;
    options.formatOptions = input.options;
    options.local = input.format.empty();
    options.looping = input.standIn; /* a clip standing in for a camera never ends */

    std::shared_ptr<Frames> frames = camera->frames;
    sources::MediaPlayback::Sinks sinks;
    sinks.picture = [frames, generation](const QImage &picture, int64_t, const AVFrame *exact) {
        std::lock_guard<std::mutex> lock(frames->mutex);
        if (frames->generation == generation)
            show_locked(*frames, picture, exact);
    };
    sinks.sound = [](const float *const[2], uint32_t) {};
    sinks.event = [frames, generation](sources::MediaPlayback::Event event) {
        if (event != sources::MediaPlayback::Event::Failed &&
            event != sources::MediaPlayback::Event::Ended)
            return;
        std::lock_guard<std::mutex> lock(frames->mutex);
        if (frames->generation == generation)
            show_locked(*frames, QImage());
    };
    camera->playback.reset(new sources::MediaPlayback(options, sinks));
}

void camera_update(void *data, kiv_data_t *settings)
{
    auto *camera = static_cast<CameraSource *>(data);
    const CaptureSettings next = read_capture_settings(settings);
    if (!next.device.empty())
        kiv_data_set_string(settings, "video_device_id", next.device.c_str());
    std::lock_guard<std::mutex> lock(camera->controlMutex);
    if (next != camera->settings || !camera->playback || camera->playback->finished()) {
        camera->settings = next;
        open_capture(camera);
    }
}

void *camera_create(kiv_data_t *settings, kiv_source_t *source)
{
    auto *camera = new CameraSource;
    camera->source = source;
    camera->frames->owner = source;
    camera_update(camera, settings);
    return camera;
}

void camera_destroy(void *data)
{
    auto *camera = static_cast<CameraSource *>(data);
    {
        std::lock_guard<std::mutex> lock(camera->controlMutex);
        close_capture(camera);
    }
    {
        std::lock_guard<std::mutex> lock(camera->frames->mutex);
        camera->frames->owner = nullptr;
    }
    delete camera;
}

QImage camera_picture(void *data)
{
    auto *camera = static_cast<CameraSource *>(data);
    std::lock_guard<std::mutex> lock(camera->frames->mutex);
    return camera->frames->picture;
}

uint32_t camera_width(void *data)
{
    return uint32_t(camera_picture(data).width());
}

uint32_t camera_height(void *data)
{
    return uint32_t(camera_picture(data).height());
}

void camera_render(void *data, kiv_frame_canvas *canvas)
{
    sources::copy_to_canvas(camera_picture(data), canvas);
}

/* The devices, the sizes of the chosen device (the first without one) and
 * its frame rates at the chosen size. */
kiv_properties_t *camera_properties(void *data)
{
    CaptureSettings current;
    if (auto *camera = static_cast<CameraSource *>(data)) {
        std::lock_guard<std::mutex> lock(camera->controlMutex);
        current = camera->settings;
    }
    const std::vector<sources::CameraDevice> devices = sources::CameraDevices::list();
    kiv_properties_t *props = kiv_properties_create();
    kiv_property_t *device = kiv_properties_add_list(props, "device", "Device",
                                                     KIV_COMBO_TYPE_LIST, KIV_COMBO_FORMAT_STRING);
    for (const sources::CameraDevice &camera : devices)
        kiv_property_list_add_string(device, camera.name.c_str(), camera.id.c_str());
    if (current.device.empty() && !devices.empty())
        current.device = devices.front().id;

    kiv_property_t *resolution = kiv_properties_add_list(
        props, "resolution", "Resolution", KIV_COMBO_TYPE_LIST, KIV_COMBO_FORMAT_STRING);
    if (!current.device.empty())
        for (const std::string &size : sources::CameraDevices::resolutions(current.device))
            kiv_property_list_add_string(resolution, size.c_str(), size.c_str());

    kiv_property_t *rate = kiv_properties_add_list(props, "frame_rate", "FPS",
                                                   KIV_COMBO_TYPE_LIST, KIV_COMBO_FORMAT_INT);
    kiv_property_list_add_int(rate, "Device Default", 0);
    if (!current.device.empty())
        for (int fps : sources::CameraDevices::frameRates(current.device, current.resolution))
            kiv_property_list_add_int(rate, std::to_string(fps).c_str(), fps);
    return props;
}

} // namespace

namespace sources {

void camera_source_info(kiv_source_info &info)
{
    info.create = camera_create;
    info.destroy = camera_destroy;
    info.update = camera_update;
    info.get_width = camera_width;
    info.get_height = camera_height;
    info.video_render = camera_render;
    info.get_properties = camera_properties;
    set_picture_fn(camera_render, camera_picture);
}

} // namespace sources
