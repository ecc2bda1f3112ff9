/*
 * Provides what the output modes share: creating the stream and replay outputs, wiring their
 * signals, applying delay and reconnect settings, and stopping. Starts and stops are only
 * requested here; the outcome arrives as signals, whose callbacks update the handler's flags and
 * the global atomics and then call a slot on the main window by name. The callbacks hold a raw
 * pointer to the handler, so signals are connected after an output is created and disconnected
 * before it is replaced or the handler goes away. The helpers at the end mask stream keys, pick
 * AAC encoders and choose which handler to create.
 */
#include "BasicOutputHandler.h"

#include "AACEncoderBitrates.h"
#include "AACEncoderChoice.h"
#include "Auth.h"
#include "KIVBasic.h"
#include "KIVApp.h"
#include "RecordingNames.h"
#include "KIVMainWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QString>

#include <algorithm>
#include <vector>
#include <cstring>

// State for code that has no handler at hand. The signal callbacks below write it from output
// threads, which is why it is atomic.
std::atomic<bool> streaming_active{false};
std::atomic<bool> recording_active{false};
std::atomic<bool> recording_paused{false};
std::atomic<bool> replaybuf_active{false};

// Takes over the reference the caller holds without adding one; it is released when the last
// EncoderRef goes. Null gives an empty EncoderRef, so the release function is not called for it.
EncoderRef AdoptEncoder(kiv_encoder_t *encoder)
{
    if (!encoder)
        return EncoderRef();
    return EncoderRef(encoder, [](kiv_encoder_t *e) { kiv_encoder_release(e); });
}

// Each object holds one connection at most, so connecting again simply moves it to the new output.
void OutputSignal::Connect(kiv_output_t *output, const char *signal, signal_callback_t cb,
                           void *userData)
{
    // Has to come first: it needs the old handler, name, callback and data, which are overwritten
    // below.
    Disconnect();
    handler = kiv_output_get_signal_handler(output);
    // Without a signal handler the object stays disconnected, and a later Disconnect does nothing.
    if (!handler)
        return;
    // The extra reference keeps the signal handler alive even if the output is released before
    // Disconnect runs.
    signal_handler_addref(handler);
    name = signal;
    callback = cb;
    data = userData;
    signal_handler_connect(handler, signal, cb, userData);
}

// The same name, callback and data as in Connect are needed to find the connection. Clearing the
// handler at the end makes repeated calls harmless.
void OutputSignal::Disconnect()
{
    if (!handler)
        return;
    signal_handler_disconnect(handler, name.c_str(), callback, data);
    signal_handler_release(handler);
    handler = nullptr;
}

BasicOutputHandler::BasicOutputHandler(KIVMainWindow *main) : mainWindow(main) {}

BasicOutputHandler::~BasicOutputHandler()
{
    // Connections go before the outputs, so no callback reaches a handler
    // that is being taken apart.
    replayStoppingSignal.Disconnect();
    recordStoppingSignal.Disconnect();
    streamStoppingSignal.Disconnect();
    streamStartingSignal.Disconnect();
    streamStopSignal.Disconnect();
    streamStartSignal.Disconnect();
    replayStopSignal.Disconnect();
    replayStartSignal.Disconnect();
    recordStopSignal.Disconnect();
    recordStartSignal.Disconnect();
}

// The window is asked on each call, so nothing here holds on to an old profile pointer.
config_t *BasicOutputHandler::Config() const
{
    return mainWindow ? mainWindow->Config() : nullptr;
}

// Does nothing before the first stream start, when there is no output yet. The flags are not
// touched here; OnStreamOutputStop clears them once the output reports that it has stopped.
void BasicOutputHandler::StopStreaming(bool force)
{
    if (!streamOutput)
        return;
    if (force)
        kiv_output_force_stop(streamOutput.get());
    else
        kiv_output_stop(streamOutput.get());
}

void BasicOutputHandler::StopRecording(bool force)
{
    if (!recordOutput)
        return;
    if (force)
        kiv_output_force_stop(recordOutput.get());
    else
        kiv_output_stop(recordOutput.get());
}

void BasicOutputHandler::StopReplayBuffer(bool force)
{
    if (!replayOutput)
        return;
    if (force)
        kiv_output_force_stop(replayOutput.get());
    else
        kiv_output_stop(replayOutput.get());
}

// Asks the output itself rather than isStreaming, which changes only when a signal arrives and can
// lag behind.
bool BasicOutputHandler::StreamingActive() const
{
    return kiv_output_active(streamOutput.get());
}

bool BasicOutputHandler::RecordingActive() const
{
    return kiv_output_active(recordOutput.get());
}

bool BasicOutputHandler::ReplayBufferActive() const
{
    return kiv_output_active(replayOutput.get());
}

// Call this once recordOutput has been created. The handler goes in as a raw pointer, which the
// callbacks cast back, so these connections must not outlive it; the destructor sees to that.
void BasicOutputHandler::ConnectRecordSignals()
{
    kiv_output_t *output = recordOutput.get();
    recordStartSignal.Connect(output, "start", OnRecordOutputStart, this);
    recordStopSignal.Connect(output, "stop", OnRecordOutputStop, this);
    recordStoppingSignal.Connect(output, "stopping", OnRecordOutputStopping, this);
}

void BasicOutputHandler::ConnectReplaySignals()
{
    kiv_output_t *output = replayOutput.get();
    replayStartSignal.Connect(output, "start", OnReplayOutputStart, this);
    replayStopSignal.Connect(output, "stop", OnReplayOutputStop, this);
    replayStoppingSignal.Connect(output, "stopping", OnReplayOutputStopping, this);
}

// With "RecRB" off in the given section replayOutput stays null, and callers have to test for it.
// A failed creation throws a string literal, which leaves through the constructor of the handler
// that called this.
void BasicOutputHandler::CreateReplayOutput(const char *section)
{
    config_t *profile = Config();
    if (!config_get_bool(profile, section, "RecRB"))
        return;
    const char *hotkeyText = config_get_string(profile, "Hotkeys", "ReplayBuffer");
    // The saved hotkeys are JSON text. A missing or empty entry means the output is created with
    // null hotkeys.
    DataRef hotkeys(hotkeyText && *hotkeyText ? kiv_data_create_from_json(hotkeyText) : nullptr);
    replayOutput.reset(
        kiv_output_create("replay_buffer", LookupText("ReplayBuffer"), nullptr, hotkeys.get()));
    if (!replayOutput)
        throw "Failed to create replay buffer output (simple output)";
    ConnectReplaySignals();
}

// The caller supplies the values that depend on the output mode, while the prefix and suffix are
// read from "SimpleOutput" whichever handler calls. Needs an existing replayOutput.
void BasicOutputHandler::ApplyReplayBufferSettings(const std::string &folder,
                                                   const std::string &format,
                                                   const std::string &extension, bool allowSpaces,
                                                   int maxTimeSec, int maxSizeMb)
{
    config_t *profile = Config();
    const char *prefix = config_get_string(profile, "SimpleOutput", "RecRBPrefix");
    const char *suffix = config_get_string(profile, "SimpleOutput", "RecRBSuffix");
    // The prefix and suffix are worked into the name format here, so the output receives one
    // finished format string.
    const std::string named =
        ReplayBufferNameFormat(prefix ? prefix : "", format, suffix ? suffix : "");

    DataRef settings(kiv_data_create());
    kiv_data_set_string(settings.get(), "directory", folder.c_str());
    kiv_data_set_string(settings.get(), "format", named.c_str());
    kiv_data_set_string(settings.get(), "extension", extension.c_str());
    kiv_data_set_bool(settings.get(), "allow_spaces", allowSpaces);
    kiv_data_set_int(settings.get(), "max_time_sec", maxTimeSec);
    kiv_data_set_int(settings.get(), "max_size_mb", maxSizeMb);
    kiv_output_update(replayOutput.get(), settings.get());
}

// Runs once for each newly created stream output; a reused output keeps the connections it has.
void BasicOutputHandler::ConnectStreamSignals()
{
    kiv_output_t *output = streamOutput.get();
    streamStartingSignal.Connect(output, "starting", OnStreamOutputStarting, this);
    streamStoppingSignal.Connect(output, "stopping", OnStreamOutputStopping, this);
    streamStartSignal.Connect(output, "start", OnStreamOutputStart, this);
    streamStopSignal.Connect(output, "stop", OnStreamOutputStop, this);
}

void BasicOutputHandler::DisconnectStreamSignals()
{
    streamStartingSignal.Disconnect();
    streamStoppingSignal.Disconnect();
    streamStartSignal.Disconnect();
    streamStopSignal.Disconnect();
}

// The service's own choice wins; otherwise the URL decides. Anything starting with "rtmp", which
// includes "rtmps", or no URL at all gives "rtmp_output", while an "srt" address gives
// "ffmpeg_encoded_output".
static const char *StreamOutputTypeFor(kiv_service_t *service)
{
    const char *type = kiv_service_get_output_type(service);
    if (type && *type)
        return type;
    const char *url = kiv_service_get_url(service);
    if (!url || !*url || strncmp(url, "rtmp", 4) == 0)
        return "rtmp_output";
    return "ffmpeg_encoded_output";
}

// Makes sure streamOutput exists and fits the service, and may replace the caller's audio encoder
// on the way. It starts nothing: the caller attaches the encoders and the service afterwards.
bool BasicOutputHandler::PrepareStreamOutput(kiv_service_t *service, const char *name,
                                             EncoderRef &audioEncoder, size_t audioMixer,
                                             kiv_data_t *altAudioSettings)
{
    // The account integration in use gets its say before the stream starts.
    if (auto *window = qobject_cast<KIVBasic *>(mainWindow))
        if (const std::shared_ptr<Auth> &auth = window->GetAuth())
            auth->PrepareStream();

    const char *type = StreamOutputTypeFor(service);
    // An output of the right type is reused with its signals still connected, and the codec check
    // below is not repeated for it.
    if (streamOutput && streamOutputType == type)
        return true;

    // The callbacks are cut off before the reset below lets go of the old output.
    DisconnectStreamSignals();
    streamOutput.reset(kiv_output_create(type, name, nullptr, nullptr));
    if (!streamOutput) {
        blog(LOG_WARNING, "Creation of stream output type '%s' failed!", type);
        return false;
    }
    ConnectStreamSignals();

    // Only an output that takes encoded data dictates an audio codec. For the others the caller's
    // encoder is left alone.
    if (kiv_output_get_flags(streamOutput.get()) & KIV_OUTPUT_ENCODED) {
        const char *codec = kiv_output_get_supported_audio_codecs(streamOutput.get());
        if (!codec) {
            blog(LOG_WARNING, "Failed to load audio codec");
            return false;
        }
        // The encoders passed in are created as AAC, so a replacement is needed only when the
        // output asks for something else.
        if (strcmp(codec, "aac") != 0) {
            // Going through JSON gives the replacement encoder its own copy of the settings
            // instead of sharing the caller's object.
            DataRef settings(altAudioSettings ? kiv_data_create_from_json(
                                                    kiv_data_get_json(altAudioSettings))
                                              : kiv_data_create());
            const char *altId = nullptr;
            const char *candidate = nullptr;
            // The first encoder type listed for the codec is taken. If none matches, altId stays
            // null, alt is empty and the function returns false.
            for (size_t i = 0; kiv_enum_encoder_types(i, &candidate); ++i) {
                const char *candidateCodec = kiv_get_encoder_codec(candidate);
                if (candidateCodec && strcmp(candidateCodec, codec) == 0) {
                    altId = candidate;
                    break;
                }
            }
            EncoderRef alt = AdoptEncoder(
                altId ? kiv_audio_encoder_create(altId, "alt_audio_enc", nullptr, audioMixer,
                                                 nullptr)
                      : nullptr);
            if (!alt)
                return false;
            kiv_encoder_update(alt.get(), settings.get());
            kiv_encoder_set_audio(alt.get(), kiv_get_audio());
            // Writes through the reference into the caller's member. The caller must therefore
            // attach the encoder after this call, not before.
            audioEncoder = alt;
        }
    }
    // Stored as a copy and only after all checks have passed, since it is what the reuse test
    // above compares against.
    streamOutputType = type;
    return true;
}

// Pushes the network, delay and reconnect settings, all of which must be in place before the
// start. When the start fails, lastErrorText holds the masked reason, or is empty if the output
// gave none.
bool BasicOutputHandler::ApplyStreamSettingsAndStart(kiv_service_t *service, bool unsignedRetries)
{
    config_t *profile = Config();
    const bool reconnect = config_get_bool(profile, "Output", "Reconnect");
    int retryDelay = int(config_get_int(profile, "Output", "RetryDelay"));
    int maxRetries = int(config_get_int(profile, "Output", "MaxRetries"));
    // The same two keys are read again through the unsigned getter, and those values replace the
    // signed ones.
    if (unsignedRetries) {
        retryDelay = int(config_get_uint(profile, "Output", "RetryDelay"));
        maxRetries = int(config_get_uint(profile, "Output", "MaxRetries"));
    }
    const bool useDelay = config_get_bool(profile, "Output", "DelayEnable");
    const int delaySec = int(config_get_int(profile, "Output", "DelaySec"));
    const bool preserveDelay = config_get_bool(profile, "Output", "DelayPreserve");
    const char *bindIP = config_get_string(profile, "Output", "BindIP");
    const bool newSocketLoop = config_get_bool(profile, "Output", "NewSocketLoopEnable");
    const bool lowLatency = config_get_bool(profile, "Output", "LowLatencyEnable");
    const bool dynBitrate = config_get_bool(profile, "Output", "DynamicBitrate");

    kiv_output_t *output = streamOutput.get();
    DataRef settings(kiv_data_create());
    kiv_data_set_string(settings.get(), "bind_ip", bindIP ? bindIP : "");
    kiv_data_set_bool(settings.get(), "new_socket_loop_enabled", newSocketLoop);
    kiv_data_set_bool(settings.get(), "low_latency_mode_enabled", lowLatency);
    kiv_data_set_bool(settings.get(), "dyn_bitrate", dynBitrate);
    kiv_output_update(output, settings.get());

    // The delay is raised to at least 0 before the cast, because -5 would otherwise turn into
    // 4294967291 seconds. With the delay switched off, 0 is passed whatever DelaySec holds.
    kiv_output_set_delay(output, useDelay ? uint32_t(std::max(delaySec, 0)) : 0,
                         preserveDelay ? KIV_OUTPUT_DELAY_PRESERVE : 0);
    // Reconnecting is turned off by allowing zero retries; the retry delay is passed either way.
    kiv_output_set_reconnect_settings(output, reconnect ? maxRetries : 0, retryDelay);

    if (kiv_output_start(output))
        return true;

    const char *error = kiv_output_get_last_error(output);
    const bool hasError = error && *error;
    // The engine may quote the stream address with the key; keep the key out
    // of the log and of the message shown from this text.
    lastErrorText = hasError ? MaskStreamKey(error, service) : std::string();
    blog(LOG_WARNING, "Stream output type '%s' failed to start!%s%s", streamOutputType.c_str(),
         hasError ? "  Last Error: " : "", hasError ? lastErrorText.c_str() : "");
    return false;
}

// A null or empty error shows the generic text. It opens a modal Qt dialog, so it must be called
// on the GUI thread, unlike the callbacks below.
void BasicOutputHandler::ShowStartFailure(const char *titleKey, const char *error) const
{
    const QString text = (error && *error) ? QString::fromUtf8(error)
                                           : LookupQText("Output.StartFailedGeneric");
    QMessageBox::critical(mainWindow, LookupQText(titleKey), text);
}

/* ---------------- engine callbacks (output threads) ---------------- */

static void Post(BasicOutputHandler *handler, const char *slot)
{
    // Qt runs the slot directly when called on the window's own thread and queues it otherwise, so
    // output threads do not touch the window. The slot is looked up by name at run time: a
    // misspelled name still compiles and only produces a warning.
    QMetaObject::invokeMethod(static_cast<QObject *>(handler->mainWindow), slot,
                              Qt::AutoConnection);
}

// Only a delayed start is announced here. Without a delay there is nothing to count down, and the
// "start" signal does the rest.
void BasicOutputHandler::OnStreamOutputStarting(void *data, calldata_t *params)
{
    auto *handler = static_cast<BasicOutputHandler *>(data);
    auto *output = static_cast<kiv_output_t *>(calldata_ptr(params, "output"));
    const int sec = int(kiv_output_get_active_delay(output));
    if (sec == 0)
        return;
    // Set before the slot is invoked, so the window finds the flag already true.
    handler->isDelayActive = true;
    QMetaObject::invokeMethod(static_cast<QObject *>(handler->mainWindow),
                              "StreamDelayStarting", Qt::AutoConnection, Q_ARG(int, sec));
}

// With a delay active the window is told how many seconds it is; otherwise it gets the plain
// stopping notice. The flags stay as they are until the "stop" signal.
void BasicOutputHandler::OnStreamOutputStopping(void *data, calldata_t *params)
{
    auto *handler = static_cast<BasicOutputHandler *>(data);
    auto *output = static_cast<kiv_output_t *>(calldata_ptr(params, "output"));
    const int sec = int(kiv_output_get_active_delay(output));
    if (sec > 0)
        QMetaObject::invokeMethod(static_cast<QObject *>(handler->mainWindow),
                                  "StreamDelayStopping", Qt::AutoConnection, Q_ARG(int, sec));
    else
        Post(handler, "StreamStopping");
}

// The flags are changed before the window is told, so the slot sees the new state even when Qt
// calls it directly.
void BasicOutputHandler::OnStreamOutputStart(void *data, calldata_t *)
{
    auto *handler = static_cast<BasicOutputHandler *>(data);
    handler->isStreaming = true;
    streaming_active.exchange(true);
    Post(handler, "StreamingStart");
}

// Reports the end of a stream with its code and error text. A missing error becomes an empty
// string, so the slot need not deal with null.
void BasicOutputHandler::OnStreamOutputStop(void *data, calldata_t *params)
{
    auto *handler = static_cast<BasicOutputHandler *>(data);
    const int code = int(calldata_int(params, "code"));
    const char *error = calldata_string(params, "last_error");
    auto *output = static_cast<kiv_output_t *>(calldata_ptr(params, "output"));
    // The text may quote the stream address, so the key is masked before it leaves this function.
    // The service is taken from the output that stopped. The result is a copy, so the queued call
    // does not depend on the signal's parameters.
    const std::string masked =
        error ? MaskStreamKey(error, output ? kiv_output_get_service(output) : nullptr)
              : std::string();
    handler->isStreaming = false;
    handler->isDelayActive = false;
    streaming_active.exchange(false);
    QMetaObject::invokeMethod(static_cast<QObject *>(handler->mainWindow), "StreamingStop",
                              Qt::AutoConnection, Q_ARG(int, code),
                              Q_ARG(QString, QString::fromStdString(masked)));
}

void BasicOutputHandler::OnRecordOutputStart(void *data, calldata_t *)
{
    auto *handler = static_cast<BasicOutputHandler *>(data);
    handler->isRecording = true;
    recording_active.exchange(true);
    Post(handler, "RecordingStart");
}

// Clears the state before telling the window, in the same order as for streams.
void BasicOutputHandler::OnRecordOutputStop(void *data, calldata_t *params)
{
    auto *handler = static_cast<BasicOutputHandler *>(data);
    const int code = int(calldata_int(params, "code"));
    const char *error = calldata_string(params, "last_error");
    handler->isRecording = false;
    recording_active.exchange(false);
    // A recording can be stopped while it is paused, and the flag must not carry over into the
    // next one.
    recording_paused.exchange(false);
    QMetaObject::invokeMethod(static_cast<QObject *>(handler->mainWindow), "RecordingStop",
                              Qt::AutoConnection, Q_ARG(int, code),
                              Q_ARG(QString, QString::fromUtf8(error ? error : "")));
}

// Announces the wish to stop and nothing more: isRecording stays true until the "stop" signal,
// while the file is still being finished.
void BasicOutputHandler::OnRecordOutputStopping(void *data, calldata_t *)
{
    Post(static_cast<BasicOutputHandler *>(data), "RecordStopping");
}

void BasicOutputHandler::OnReplayOutputStart(void *data, calldata_t *)
{
    auto *handler = static_cast<BasicOutputHandler *>(data);
    handler->isReplayActive = true;
    replaybuf_active.exchange(true);
    Post(handler, "ReplayBufferStart");
}

// Passes on only the code; unlike the stream and recording stops, the slot receives no error text.
void BasicOutputHandler::OnReplayOutputStop(void *data, calldata_t *params)
{
    auto *handler = static_cast<BasicOutputHandler *>(data);
    const int code = int(calldata_int(params, "code"));
    handler->isReplayActive = false;
    replaybuf_active.exchange(false);
    QMetaObject::invokeMethod(static_cast<QObject *>(handler->mainWindow),
                              "ReplayBufferStop", Qt::AutoConnection, Q_ARG(int, code));
}

void BasicOutputHandler::OnReplayOutputStopping(void *data, calldata_t *)
{
    Post(static_cast<BasicOutputHandler *>(data), "ReplayBufferStopping");
}

/* ---------------- shared helpers ---------------- */

bool OutputModeIsAdvanced(config_t *profile)
{
    // The case of the letters does not matter, so "advanced" counts as well. A missing value or
    // any other text means the simple mode.
    const char *mode = config_get_string(profile, "Output", "Mode");
    return mode && QString::fromUtf8(mode).compare(QLatin1String("Advanced"),
                                                   Qt::CaseInsensitive) == 0;
}

// Returns the text unchanged when there is no service or no key. The test for an empty key is
// essential: an empty string is found at every position, so the loop would keep inserting
// asterisks without end.
std::string MaskStreamKey(const std::string &text, kiv_service_t *service)
{
    const char *key = service ? kiv_service_get_key(service) : nullptr;
    if (!key || !*key)
        return text;
    std::string result = text;
    const std::string needle = key;
    for (size_t pos = result.find(needle); pos != std::string::npos;
         pos = result.find(needle, pos + 4))
        result.replace(pos, needle.size(), "****");
    return result;
}

namespace outputseam {

AACBitrateMap GetAACEncoderBitrateMap()
{
    return AACEncoderBitrateMap();
}

// The first type listed for the codec wins, and null means that there is none.
const char *FindAudioEncoderFromCodec(const char *codec)
{
    const char *type = nullptr;
    for (size_t i = 0; kiv_enum_encoder_types(i, &type); ++i) {
        const char *typeCodec = kiv_get_encoder_codec(type);
        if (typeCodec && strcmp(typeCodec, codec) == 0)
            return type;
    }
    return nullptr;
}

int FindClosestAvailableAACBitrate(int bitrate)
{
    return ClosestAvailableAACBitrate(AACEncoderBitrateMap(), bitrate);
}

// Compares whole ids, case included.
bool EncoderAvailable(const char *id)
{
    const char *type = nullptr;
    for (size_t i = 0; kiv_enum_encoder_types(i, &type); ++i)
        if (strcmp(type, id) == 0)
            return true;
    return false;
}

// The id is both input and output: it tells which encoder type the caller already has and is
// updated when that changes. The bitrate only selects the type here; the bitrate setting itself is
// sent to the encoder later, by ApplyAudioTrackSettings in the advanced handler.
bool CreateAACEncoder(EncoderRef &encoder, std::string &id, int bitrate, const char *name,
                      size_t mixerIdx)
{
    const std::string wanted = AACEncoderForBitrate(AACEncoderBitrateMap(), bitrate);
    // No encoder type fits the bitrate. The id is cleared along with the encoder so that a later
    // call does not take the old one to be still in place.
    if (wanted.empty()) {
        id.clear();
        encoder.reset();
        return false;
    }
    // The type is already the right one, so the existing encoder is kept, along with whatever it
    // is attached to.
    if (wanted == id)
        return true;
    id = wanted;
    encoder = AdoptEncoder(kiv_audio_encoder_create(id.c_str(), name, nullptr, mixerIdx, nullptr));
    return bool(encoder);
}

bool MakeRecordingPath(const std::string &folder, const std::string &fileName, bool noSpace,
                       bool overwrite, std::string *path)
{
    // The leading colons are required: without them the name would resolve to this very function,
    // which would call itself without end.
    return ::MakeRecordingPath(folder, fileName, noSpace, overwrite, path);
}

} // namespace outputseam

// The window must not be null, as its profile is read at once. The mode is looked up only here, so
// switching it calls for a new handler. The caller owns the result.
BasicOutputHandler *CreateOutputHandler(KIVMainWindow *main)
{
    return OutputModeIsAdvanced(main->Config()) ? CreateAdvancedOutputHandler(main)
                                                : CreateSimpleOutputHandler(main);
}
