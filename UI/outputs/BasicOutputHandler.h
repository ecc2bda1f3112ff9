#pragma once

#include "AACEncoderChoice.h"

#include <kiv.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class KIVMainWindow;

// Process-wide output state, written by the engine callbacks on output threads
// and read by the front-end interface.
extern std::atomic<bool> streaming_active;
extern std::atomic<bool> recording_active;
extern std::atomic<bool> recording_paused;
extern std::atomic<bool> replaybuf_active;

struct OutputReleaser {
    void operator()(kiv_output_t *output) const { kiv_output_release(output); }
};
struct EncoderReleaser {
    void operator()(kiv_encoder_t *encoder) const { kiv_encoder_release(encoder); }
};
struct DataReleaser {
    void operator()(kiv_data_t *data) const { kiv_data_release(data); }
};
using OutputRef = std::unique_ptr<kiv_output_t, OutputReleaser>;
using EncoderRef = std::shared_ptr<kiv_encoder_t>;
using DataRef = std::unique_ptr<kiv_data_t, DataReleaser>;

// Takes over an encoder reference the caller owns (null stays empty).
EncoderRef AdoptEncoder(kiv_encoder_t *encoder);

// One connection to a signal of an output; disconnects when replaced or gone.
class OutputSignal {
public:
    OutputSignal() = default;
    OutputSignal(const OutputSignal &) = delete;
    OutputSignal &operator=(const OutputSignal &) = delete;
    ~OutputSignal() { Disconnect(); }

    void Connect(kiv_output_t *output, const char *signal, signal_callback_t callback, void *data);
    void Disconnect();

private:
    signal_handler_t *handler = nullptr;
    std::string name;
    signal_callback_t callback = nullptr;
    void *data = nullptr;
};

// Drives the engine's stream, recording and replay-buffer outputs for the main
// window. The engine callbacks record the new state here and in the flags
// above, then post the main window's slot of the same event by name.
class BasicOutputHandler {
public:
    explicit BasicOutputHandler(KIVMainWindow *main);
    virtual ~BasicOutputHandler();

    BasicOutputHandler(const BasicOutputHandler &) = delete;
    BasicOutputHandler &operator=(const BasicOutputHandler &) = delete;

    virtual bool StartStreaming(kiv_service_t *service) = 0;
    virtual bool StartRecording() = 0;
    virtual bool StartReplayBuffer() = 0;
    virtual void StopStreaming(bool force = false);
    virtual void StopRecording(bool force = false);
    virtual void StopReplayBuffer(bool force = false);
    virtual bool StreamingActive() const;
    virtual bool RecordingActive() const;
    virtual bool ReplayBufferActive() const;
    virtual void Update() = 0;

    bool AnyOutputActive() const
    {
        return isStreaming || isRecording || isDelayActive || isReplayActive;
    }

    OutputRef recordOutput;
    OutputRef streamOutput;
    OutputRef replayOutput;

    // Written on engine output threads, read on the main thread.
    std::atomic<bool> isStreaming{false};
    std::atomic<bool> isRecording{false};
    std::atomic<bool> isDelayActive{false};
    std::atomic<bool> isReplayActive{false};

    KIVMainWindow *mainWindow;
    std::string streamOutputType;
    std::string lastErrorText;

    OutputSignal recordStartSignal;
    OutputSignal recordStopSignal;
    OutputSignal replayStartSignal;
    OutputSignal replayStopSignal;
    OutputSignal streamStartSignal;
    OutputSignal streamStopSignal;
    OutputSignal streamStartingSignal;
    OutputSignal streamStoppingSignal;
    OutputSignal recordStoppingSignal;
    OutputSignal replayStoppingSignal;

    std::string lastRecordingPath;

    // The main window's current streaming service, read when the encoder
    // settings are limited by the service outside a stream start.
    std::function<kiv_service_t *()> currentService;

protected:
    config_t *Config() const;
    kiv_service_t *CurrentService() const { return currentService ? currentService() : nullptr; }

    void ConnectRecordSignals();
    void ConnectReplaySignals();
    // Creates the replay buffer when section/"RecRB" asks for it; throws
    // when the engine refuses it.
    void CreateReplayOutput(const char *section);
    // Where and how long the replay buffer keeps its recording: the file
    // name format gets the profile's replay prefix and suffix.
    void ApplyReplayBufferSettings(const std::string &folder, const std::string &format,
                                   const std::string &extension, bool allowSpaces,
                                   int maxTimeSec, int maxSizeMb);
    void ConnectStreamSignals();
    void DisconnectStreamSignals();

    // Reads the "Output" stream keys and starts the stream output (the steps
    // shared by both handlers after the output and its encoders are set).
    bool ApplyStreamSettingsAndStart(kiv_service_t *service, bool unsignedRetries);
    // Creates the stream output for the service when its type changed;
    // false when the engine refuses it.
    bool PrepareStreamOutput(kiv_service_t *service, const char *name, EncoderRef &audioEncoder,
                             size_t audioMixer, kiv_data_t *altAudioSettings);

    // Critical box on the main window; used for start failures.
    void ShowStartFailure(const char *titleKey, const char *error) const;

private:
    static void OnStreamOutputStarting(void *data, calldata_t *params);
    static void OnStreamOutputStopping(void *data, calldata_t *params);
    static void OnStreamOutputStart(void *data, calldata_t *params);
    static void OnStreamOutputStop(void *data, calldata_t *params);
    static void OnRecordOutputStart(void *data, calldata_t *params);
    static void OnRecordOutputStop(void *data, calldata_t *params);
    static void OnRecordOutputStopping(void *data, calldata_t *params);
    static void OnReplayOutputStart(void *data, calldata_t *params);
    static void OnReplayOutputStop(void *data, calldata_t *params);
    static void OnReplayOutputStopping(void *data, calldata_t *params);
};

BasicOutputHandler *CreateSimpleOutputHandler(KIVMainWindow *main);
BasicOutputHandler *CreateAdvancedOutputHandler(KIVMainWindow *main);

// "Output"/"Mode" names the advanced handler (any letter case).
bool OutputModeIsAdvanced(config_t *profile);

// The text with every occurrence of the service's stream key replaced, so that
// an engine error quoting the key can be logged and shown.
std::string MaskStreamKey(const std::string &text, kiv_service_t *service);

// The engine-facing side of the AAC encoder choice and the recording path
// rule, as the handlers use them.
namespace outputseam {
// Bitrate (kbit/s) → the AAC encoder type serving it, ascending.
AACBitrateMap GetAACEncoderBitrateMap();
int FindClosestAvailableAACBitrate(int bitrate);
// The first registered encoder type of the codec, or null.
const char *FindAudioEncoderFromCodec(const char *codec);
bool EncoderAvailable(const char *id);
// Puts an encoder of the AAC type offering exactly the bitrate into the
// holder, keeping the one there when its type (id) is the same. False, with
// the holder and id emptied, when no type offers the bitrate; false too when
// the engine refuses the encoder.
bool CreateAACEncoder(EncoderRef &encoder, std::string &id, int bitrate, const char *name,
                      size_t mixerIdx);
// folder + "/" + fileName with the folder created and, unless overwriting,
// the name made unique; false for an empty or unusable folder.
bool MakeRecordingPath(const std::string &folder, const std::string &fileName, bool noSpace,
                       bool overwrite, std::string *path);
} // namespace outputseam

// The handler the profile's "Output"/"Mode" asks for; throws the constructor's
// text when the engine refuses one of its objects.
BasicOutputHandler *CreateOutputHandler(KIVMainWindow *main);
