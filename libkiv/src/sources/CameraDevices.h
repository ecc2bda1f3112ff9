/* The video capture devices of the system (Video4Linux through FFmpeg's
 * device library), their frame sizes and rates, and how each is opened for
 * capture. Tests put a stand-in list in place of the system's devices; a
 * stand-in device names the FFmpeg input that stands for its camera. */
#pragma once

#include "kiv-defs.h"

#include <string>
#include <utility>
#include <vector>

struct AVDeviceInfoList;

namespace sources {

struct CameraDevice {
    std::string id;   /* the device node, e.g. "/dev/video0" */
    std::string name; /* what the device calls itself */
    /* Only stand-ins: their sizes ("640x480") and the input read for them. */
    std::vector<std::string> resolutions;
    std::string format, input;
};

/* How a device is read: FFmpeg input format, address and options. */
struct CaptureInput {
    std::string format, input;
    std::vector<std::pair<std::string, std::string>> options;
    bool standIn = false;
};

class CameraDevices {
public:
    /* The devices in id order; empty when there are none. */
    static std::vector<CameraDevice> list();
    /* Frame sizes a device offers, largest first ("1280x720"). */
    static std::vector<std::string> resolutions(const std::string &id);
    /* Whole frame rates a device offers at a size, fastest first. */
    static std::vector<int> frameRates(const std::string &id, const std::string &resolution);
    /* The input for a device at a size ("" = the device's choice) and rate (0 = its choice). */
    static CaptureInput captureInput(const std::string &id, const std::string &resolution,
                                     int frameRate);

    /* The capture devices of a device-library list: entries with a node,
     * named by their description (the node when it has none), in id order. */
    EXPORT static std::vector<CameraDevice> fromDeviceList(const AVDeviceInfoList *devices);
    /* "WxH" texts of frame sizes, largest area first, each once. */
    EXPORT static std::vector<std::string> resolutionTexts(std::vector<std::pair<int, int>> sizes);

    /* Tests: replaces the system's devices until cleared. */
    EXPORT static void setStandIn(const std::vector<CameraDevice> &devices);
    EXPORT static void clearStandIn();
};

} // namespace sources
