#pragma once

#include <string>
#include <vector>

// Registers engine encoder types under the named device encoder ids
// (comma-separated) while it lives, each encoding with FFmpeg's software
// encoder of its kind: the way to drive hardware encoder choices on a
// machine without the device. An id the machine already offers is left as it is.
class EncoderStandIns {
public:
    explicit EncoderStandIns(const char *ids);
    ~EncoderStandIns();
    EncoderStandIns(const EncoderStandIns &) = delete;
    EncoderStandIns &operator=(const EncoderStandIns &) = delete;

    static constexpr const char *kAllDevices =
        "kiv_qsv11,amd_amf_h264,ffmpeg_nvenc,yul_nvenc,mf_aac,libfdk_aac,CoreAudio_AAC";

private:
    std::vector<std::string> registered;
};
