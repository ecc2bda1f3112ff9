#include "CameraDevices.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

namespace sources {

namespace {

struct StandIn {
    std::mutex mutex;
    std::optional<std::vector<CameraDevice>> devices;
};

StandIn &stand_in()
{
    static StandIn s;
    return s;
}

std::optional<CameraDevice> stand_in_device(const std::string &id)
{
    std::lock_guard<std::mutex> lock(stand_in().mutex);
    if (!stand_in().devices)
        return std::nullopt;
    for (const CameraDevice &device : *stand_in().devices)
        if (device.id == id)
            return device;
    return CameraDevice{id, id, {}, "", ""}; /* unknown to the stand-in: cannot be opened */
}

bool has_stand_in()
{
    std::lock_guard<std::mutex> lock(stand_in().mutex);
    return stand_in().devices.has_value();
}

/* "/dev/video2" before "/dev/video10". */
bool id_before(const CameraDevice &a, const CameraDevice &b)
{
    // Shorter ids go first, so numbers of different length sort by value; plain text order would
    // put "/dev/video10" first, as '1' comes before '2'.
    if (a.id.size() != b.id.size())
        return a.id.size() < b.id.size();
    return a.id < b.id;
}

// A device that reports no media types is accepted, since nothing rules it out; one that does
// report them needs at least one video entry.
bool is_video_entry(const AVDeviceInfo *device)
{
    if (device->nb_media_types <= 0 || !device->media_types)
        return true;
    for (int i = 0; i < device->nb_media_types; ++i)
        if (device->media_types[i] == AVMEDIA_TYPE_VIDEO)
            return true;
    return false;
}

/* An open device node for queries, closed with the object. */
class DeviceNode {
public:
    // O_CLOEXEC keeps the descriptor from leaking into programs started meanwhile. A failed open
    // leaves fd negative, so check ok() before querying.
    explicit DeviceNode(const std::string &id) : fd(::open(id.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
    ~DeviceNode()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Not copyable, because two objects would close the same descriptor.
    DeviceNode(const DeviceNode &) = delete;
    DeviceNode &operator=(const DeviceNode &) = delete;

    bool ok() const { return fd >= 0; }
    // The value carries the request in and the driver's answer out. A call interrupted by a signal
    // is repeated; any other error gives false, which is also how the enumeration loops learn that
    // they are past the last index.
    template <typename T> bool query(unsigned long request, T &value) const
    {
        int result;
        do {
            result = ::ioctl(fd, request, &value);
        } while (result < 0 && errno == EINTR);
        return result == 0;
    }

    std::vector<uint32_t> pixelFormats() const
    {
        std::vector<uint32_t> formats;
        v4l2_fmtdesc desc{};
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        for (desc.index = 0; query(VIDIOC_ENUM_FMT, desc); ++desc.index)
            formats.push_back(desc.pixelformat);
        return formats;
    }

private:
    int fd;
};

/* Sizes a stepwise or continuous range allows, from a list of usual ones. */
void add_usual_sizes(const v4l2_frmsize_stepwise &range, std::vector<std::pair<int, int>> &sizes)
{
    static const std::pair<int, int> usual[] = {{1920, 1080}, {1280, 720}, {960, 540},
                                                 {640, 480},   {640, 360},  {320, 240}};
    // Both sides must lie within the range. For 160x120 to 1280x720, for example, 1920x1080 is
    // dropped and the other five sizes are kept.
    for (const auto &size : usual)
        if (uint32_t(size.first) >= range.min_width && uint32_t(size.first) <= range.max_width &&
            uint32_t(size.second) >= range.min_height && uint32_t(size.second) <= range.max_height)
            sizes.push_back(size);
}

// Takes text such as "1280x720". Both numbers must be above zero, so "0x480" is refused. The
// outputs may have been written even when it returns false.
bool parse_size(const std::string &text, int &width, int &height)
{
    return std::sscanf(text.c_str(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0;
}

} // namespace

std::vector<CameraDevice> CameraDevices::list()
{
    {
        std::lock_guard<std::mutex> lock(stand_in().mutex);
        if (stand_in().devices)
            return *stand_in().devices;
    }
    static std::once_flag registered;
    // libavdevice's formats must be registered before av_find_input_format() can find them;
    // once_flag keeps this to a single run across threads.
    std::call_once(registered, [] { avdevice_register_all(); });
    const AVInputFormat *v4l2 = av_find_input_format("video4linux2");
    AVDeviceInfoList *devices = nullptr;
    if (!v4l2 || avdevice_list_input_sources(v4l2, nullptr, nullptr, &devices) < 0) {
        avdevice_free_list_devices(&devices);
        return {};
    }
    // The names are copied into strings here, so the libavdevice list can be freed right after.
    std::vector<CameraDevice> found = fromDeviceList(devices);
    avdevice_free_list_devices(&devices);
    return found;
}

std::vector<CameraDevice> CameraDevices::fromDeviceList(const AVDeviceInfoList *devices)
{
    std::vector<CameraDevice> found;
    if (!devices)
        return found;
    for (int i = 0; i < devices->nb_devices; ++i) {
        const AVDeviceInfo *device = devices->devices[i];
        if (!device || !device->device_name || !*device->device_name || !is_video_entry(device))
            continue;
        CameraDevice camera;
        camera.id = device->device_name;
        camera.name = device->device_description && *device->device_description
                          ? device->device_description
                          : device->device_name;
        found.push_back(camera);
    }
    std::sort(found.begin(), found.end(), id_before);
    return found;
}

std::vector<std::string> CameraDevices::resolutionTexts(std::vector<std::pair<int, int>> sizes)
{
    // Largest area first, and the wider of two equal areas first: 1920x1080 comes before
    // 1080x1920. The products are taken as long long, because large sides could overflow an int.
    // This order also puts equal sizes next to each other, which std::unique needs.
    std::stable_sort(sizes.begin(), sizes.end(), [](const auto &a, const auto &b) {
        return (long long)a.first * a.second > (long long)b.first * b.second ||
               ((long long)a.first * a.second == (long long)b.first * b.second && a.first > b.first);
    });
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    std::vector<std::string> texts;
    for (const auto &size : sizes)
        if (size.first > 0 && size.second > 0)
            texts.push_back(std::to_string(size.first) + "x" + std::to_string(size.second));
    return texts;
}

std::vector<std::string> CameraDevices::resolutions(const std::string &id)
{
    if (std::optional<CameraDevice> standIn = stand_in_device(id))
        return standIn->resolutions;
    DeviceNode node(id);
    if (!node.ok())
        return {};
    // Several pixel formats often offer the same size; resolutionTexts() removes the repeats.
    std::vector<std::pair<int, int>> sizes;
    for (uint32_t pixelFormat : node.pixelFormats()) {
        v4l2_frmsizeenum size{};
        size.pixel_format = pixelFormat;
        for (size.index = 0; node.query(VIDIOC_ENUM_FRAMESIZES, size); ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                sizes.emplace_back(int(size.discrete.width), int(size.discrete.height));
            } else {
                // V4L2 describes a stepwise or continuous range in one single entry, so there is
                // no further index to ask for.
                add_usual_sizes(size.stepwise, sizes);
                break;
            }
        }
    }
    return resolutionTexts(sizes);
}

std::vector<int> CameraDevices::frameRates(const std::string &id, const std::string &resolution)
{
    int width = 0, height = 0;
    if (has_stand_in() || !parse_size(resolution, width, height))
        return {};
    DeviceNode node(id);
    if (!node.ok())
        return {};
    std::vector<int> rates;
    for (uint32_t pixelFormat : node.pixelFormats()) {
        v4l2_frmivalenum interval{};
        interval.pixel_format = pixelFormat;
        interval.width = uint32_t(width);
        interval.height = uint32_t(height);
        for (interval.index = 0; node.query(VIDIOC_ENUM_FRAMEINTERVALS, interval); ++interval.index) {
            if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE)
                break;
            // V4L2 gives the time per frame, so the rate is the fraction turned over: 1/30 gives
            // 30, and 1001/30000 gives 29.97, rounded to 30. The test keeps a zero numerator out
            // of the division.
            if (interval.discrete.numerator > 0)
                rates.push_back(int(std::lround(double(interval.discrete.denominator) /
                                                interval.discrete.numerator)));
        }
    }
    std::sort(rates.begin(), rates.end(), std::greater<int>());
    rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
    // Rates under half a frame per second round to 0, such as an interval of 3/1, and are dropped.
    rates.erase(std::remove(rates.begin(), rates.end(), 0), rates.end());
    return rates;
}

CaptureInput CameraDevices::captureInput(const std::string &id, const std::string &resolution,
                                         int frameRate)
{
    CaptureInput input;
    if (std::optional<CameraDevice> standIn = stand_in_device(id)) {
        input.format = standIn->format;
        input.input = standIn->input;
        input.standIn = true;
        return input;
    }
    input.format = "video4linux2";
    input.input = id;
    int width = 0, height = 0;
    // The parsed numbers serve only as a check; the text itself is passed on. Without a valid size
    // or a positive rate the option is left out, and the choice falls to the device.
    if (parse_size(resolution, width, height))
        input.options.emplace_back("video_size", resolution);
    if (frameRate > 0)
        input.options.emplace_back("framerate", std::to_string(frameRate));
    return input;
}

void CameraDevices::setStandIn(const std::vector<CameraDevice> &devices)
{
    std::lock_guard<std::mutex> lock(stand_in().mutex);
    stand_in().devices = devices;
}

void CameraDevices::clearStandIn()
{
    std::lock_guard<std::mutex> lock(stand_in().mutex);
    stand_in().devices.reset();
}

} // namespace sources
