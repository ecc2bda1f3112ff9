#pragma once

#include "BasicOutputHandler.h"

#include <array>
#include <string>

// The output handler of the "Advanced" mode: encoders and outputs built from
// the profile's "AdvOut" section and the profile's encoder settings files.
class AdvancedOutput : public BasicOutputHandler {
public:
    explicit AdvancedOutput(KIVMainWindow *main);
    ~AdvancedOutput() override;

    bool StartStreaming(kiv_service_t *service) override;
    bool StartRecording() override;
    bool StartReplayBuffer() override;
    void Update() override;

    void SetupOutputs();
    int GetAudioBitrate(size_t i) const;

    void ApplyStreamEncoderSettings();
    void ApplyAudioTrackSettings();
    void ConfigureStreamOutput();
    void ConfigureFFmpegOutput();
    void ConfigureRecordOutput();

    EncoderRef streamAudioEncoder;
    std::array<EncoderRef, 6> trackAudioEncoders;
    EncoderRef streamVideoEncoder;
    EncoderRef recordVideoEncoder;

    bool useFFmpegOutput = false;
    bool ffmpegToFile = false;
    bool shareStreamEncoder = false;
    bool bitrateRateControl = false;

    std::array<std::string, 6> trackEncoderIds;

private:
    // Sets an encoder's scaled size unless the encoder is already at work.
    void SetScaledSizeWhenIdle(kiv_encoder_t *encoder, unsigned cx, unsigned cy);
    // Steps shared by the recording and replay-buffer starts: encoder
    // settings, and the outputs set up when nothing runs.
    void PrepareRecordingEncoders();
    // Builds the recording path from the profile; false for a bad folder.
    bool BuildRecordingPath(std::string *path, bool *toUrl);
};

// Reads one of the profile's JSON files as encoder settings; an empty object
// when it is missing or unreadable.
kiv_data_t *LoadProfileJsonData(KIVMainWindow *main, const char *file);
