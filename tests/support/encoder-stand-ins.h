#pragma once

#include <QByteArray>
#include <QtGlobal>

// Makes the engine report the named device encoder ids (comma-separated) as
// present, served by the software encoder of their kind, while it lives:
// the way to drive hardware encoder choices on a machine without the device.
class EncoderStandIns {
public:
    explicit EncoderStandIns(const char *ids)
        : previous(qgetenv(kVariable)), hadPrevious(qEnvironmentVariableIsSet(kVariable))
    {
        qputenv(kVariable, ids);
    }
    ~EncoderStandIns()
    {
        if (hadPrevious)
            qputenv(kVariable, previous);
        else
            qunsetenv(kVariable);
    }
    EncoderStandIns(const EncoderStandIns &) = delete;
    EncoderStandIns &operator=(const EncoderStandIns &) = delete;

    static constexpr const char *kAllDevices =
        "kiv_qsv11,amd_amf_h264,ffmpeg_nvenc,yul_nvenc,mf_aac,libfdk_aac,CoreAudio_AAC";

private:
    static constexpr const char *kVariable = "KIV_TEST_ENCODER_STAND_INS";
    QByteArray previous;
    bool hadPrevious;
};
