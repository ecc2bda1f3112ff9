#pragma once

#include "BasicOutputHandler.h"

#include <string>

// The output handler of every mode but "Advanced": one stream encoder pair
// chosen by short names in the profile's "SimpleOutput" section, and a
// recording that shares it, records losslessly or has encoders of its own.
class SimpleOutput : public BasicOutputHandler {
public:
    explicit SimpleOutput(KIVMainWindow *main);
    ~SimpleOutput() override;

    bool StartStreaming(kiv_service_t *service) override;
    bool StartRecording() override;
    bool StartReplayBuffer() override;
    void Update() override;

    void LoadRecordingPreset();
    void LoadRecordingPreset_Lossless();
    void LoadStreamingPreset_h264(const char *encoderId);
    void LoadRecordingPreset_h264(const char *encoderId);
    void UpdateRecordingSettings();
    void UpdateRecordingSettings_x264_crf(int crf);
    void UpdateRecordingSettings_qsv11(int crf);
    void UpdateRecordingSettings_nvenc(int cqp);
    void UpdateRecordingSettings_amd_cqp(int cqp);
    void UpdateRecordingAudioSettings();
    void UpdateStreamingSettings_amd(kiv_data_t *settings, int bitrate);
    void UpdateRecording();
    void SetupOutputs();
    int CalcCRF(int crf) const;
    int GetAudioBitrate() const;
    // Sets the file path of the recording (or the replay buffer's file
    // settings); false when the folder is unusable.
    bool ConfigureRecording(bool replayBuffer);

    EncoderRef streamAudioEncoder;
    EncoderRef streamVideoEncoder;
    EncoderRef recordAudioEncoder;
    EncoderRef recordVideoEncoder;

    std::string recordAudioEncoderId;
    std::string streamAudioEncoderId;
    std::string recordEncoderChoice;
    std::string recordQuality;
    bool usesRecordingEncoders = false;
    bool recordingConfigured = false;
    bool losslessRecording = false;
    bool lowCpuX264 = false;
};

// Engine encoder type of a short encoder name; empty for an unknown one.
std::string SimpleEncoderType(const std::string &shortName);
