/*
 * Implements the output objects of the C API. An output collects settings, encoders, a service and
 * media handles; kiv_output_start turns them into one SessionConfig and hands it to a new
 * OutputSession, which does the actual work. Stopping, pausing and the statistics are passed to
 * that session, which stays attached after it has ended until the next start replaces it. The
 * output's mutex guards the session pointer and the configuration, and calls that may take long
 * use a shared copy of the pointer with the mutex released.
 */
#include "EncoderInternal.h"
#include "OutputSession.h"
#include "RefControl.h"
#include "output-module.h"
#include "kiv-hotkey.h"

#include "engine-internal.h"

#include "callback/proc.h"
#include "callback/signal.h"
#include "kiv-data.h"
#include "kiv-output.h"
#include "kiv-service.h"
#include "util/base.h"
#include "util/bmem.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Selects the branch of buildConfig and so which settings, encoders and service an output needs. A
// new kind needs a case there and a row in kOutputTypes.
enum class OutputKind { Rtmp, Muxer, FFmpegOutput, EncodedOutput, Replay, Null };

// One row of the static type table. Outputs point straight at their row and the API returns its
// strings as they are, so both stay valid for the whole run of the program. audioCodecs is null
// where the type names no codec.
struct OutputType {
    const char *id;
    const char *displayName;
    uint32_t flags;
    OutputKind kind;
    const char *audioCodecs;
};

// The flags are what callers see and what kiv_output_can_pause and the supported codec query test.
// ffmpeg_output lacks KIV_OUTPUT_ENCODED because it takes codec names from its settings and not
// encoder objects.
const OutputType kOutputTypes[] = {
    {"rtmp_output", "RTMP Output", KIV_OUTPUT_AV | KIV_OUTPUT_ENCODED | KIV_OUTPUT_SERVICE,
     OutputKind::Rtmp, "aac"},
    {"ffmpeg_muxer", "File Output",
     KIV_OUTPUT_AV | KIV_OUTPUT_ENCODED | KIV_OUTPUT_MULTI_TRACK | KIV_OUTPUT_CAN_PAUSE,
     OutputKind::Muxer, "aac"},
    {"ffmpeg_output", "FFmpeg Output", KIV_OUTPUT_AV | KIV_OUTPUT_MULTI_TRACK,
     OutputKind::FFmpegOutput, nullptr},
    {"ffmpeg_encoded_output", "FFmpeg Encoded Output",
     KIV_OUTPUT_AV | KIV_OUTPUT_ENCODED | KIV_OUTPUT_SERVICE, OutputKind::EncodedOutput, "aac"},
    {"replay_buffer", "Replay Buffer",
     KIV_OUTPUT_AV | KIV_OUTPUT_ENCODED | KIV_OUTPUT_MULTI_TRACK, OutputKind::Replay, "aac"},
    {"null_output", "Null Output", KIV_OUTPUT_AV | KIV_OUTPUT_ENCODED, OutputKind::Null, "aac"},
};

// Signal declarations registered on every output. No count is passed along with the array, so the
// closing null has to stay last.
const char *kOutputSignals[] = {
    "void starting(ptr output)",
    "void start(ptr output)",
    "void stopping(ptr output)",
    "void stop(ptr output, int code, string last_error)",
    "void activate(ptr output)",
    "void deactivate(ptr output)",
    "void reconnect(ptr output, int timeout_sec)",
    "void reconnect_success(ptr output)",
    nullptr,
};

// Used until the engine has video set up; applyEngineVideo then replaces it.
constexpr AVRational kDefaultFps{30, 1};

const OutputType *findOutputType(const char *id)
{
    if (!id)
        return nullptr;
    for (const auto &type : kOutputTypes)
        if (strcmp(type.id, id) == 0)
            return &type;
    return nullptr;
}

// Returns a new object owned by the caller. Kinds without a branch here get an empty one, so their
// missing keys read as unset, which buildConfig reports for a missing recording path.
kiv_data_t *createDefaults(const OutputType &type)
{
    kiv_data_t *data = kiv_data_create();
    if (type.kind == OutputKind::Replay) {
        kiv_data_set_default_string(data, "format", "Replay %CCYY-%MM-%DD %hh-%mm-%ss");
        kiv_data_set_default_string(data, "extension", "mkv");
        kiv_data_set_default_bool(data, "allow_spaces", true);
        kiv_data_set_default_int(data, "max_time_sec", 20);
        kiv_data_set_default_int(data, "max_size_mb", 512);
    } else if (type.kind == OutputKind::FFmpegOutput) {
        kiv_data_set_default_int(data, "video_bitrate", 2500);
        kiv_data_set_default_int(data, "audio_bitrate", 160);
        kiv_data_set_default_int(data, "gop_size", 60);
    }
    return data;
}

// The engine's output size and frame rate once video is set up; otherwise
// the size of the first picture and 30 fps.
void applyEngineVideo(SessionConfig &cfg)
{
    struct kiv_video_info info;
    // Both parts of the rate must be set: the denominator is a divisor when the keyframe interval
    // is worked out.
    if (!kiv_get_video_info(&info) || !info.fps_num || !info.fps_den)
        return;
    VideoConfig &video = cfg.writer.video;
    video.fps = AVRational{int(info.fps_num), int(info.fps_den)};
    // The rate is always taken from the engine, but the size only when none was fixed before. An
    // encoder scaled to 1280x720 under a 1920x1080 engine thus stays at 1280x720.
    if (!cfg.fixedSize && info.output_width && info.output_height) {
        video.width = int(info.output_width);
        video.height = int(info.output_height);
        cfg.fixedSize = true;
    }
}

// Anything with a scheme other than file: counts as network, which turns on the retry settings in
// addFFmpegConfig. A plain path has no "://" and is local.
bool isNetworkAddress(const std::string &url)
{
    const size_t scheme = url.find("://");
    return scheme != std::string::npos && url.compare(0, 5, "file:") != 0;
}

void replayProcSave(void *data, calldata_t *cd);
void replayProcLastPath(void *data, calldata_t *cd);

} // namespace

// The object behind kiv_output_t. Encoders, service, settings and hotkey data are counted
// references that the destructor releases; video and audio are borrowed and must outlive their use
// here.
struct kiv_output {
    kiv_context_data context; // first, for kiv_obj_get_id
    RefControl *control;
    const OutputType *type = nullptr;
    std::string name;
    kiv_data_t *settings = nullptr;
    kiv_data_t *hotkeyData = nullptr;
    signal_handler_t *signals = nullptr;
    proc_handler_t *procs = nullptr;
    kiv_encoder_t *videoEncoder = nullptr;
    kiv_encoder_t *audioEncoders[MAX_OUTPUT_AUDIO_ENCODERS] = {};
    kiv_service_t *service = nullptr;
    video_t *video = nullptr;
    audio_t *audio = nullptr;
    // A bit mask with one bit per mixer, while mixer below is an index. The starting value 1 is
    // the mask for mixer 0.
    size_t mixers = 1;
    size_t mixer = 0;
    uint32_t delaySec = 0;
    uint32_t delayFlags = 0;
    // These two reach the session for service outputs, and for an FFmpeg output only when it
    // writes to a network address.
    int retryCount = 20;
    int retryDelaySec = 10;
    std::string lastError;
    std::string lastReplayPath;
    // Kept after the session ends so that its totals and last error can still be read;
    // kiv_output_start moves it out.
    std::shared_ptr<OutputSession> session;
    mutable std::mutex mutex;

    kiv_output() : control(new RefControl(this)) {}
    ~kiv_output();

    // Returns a shared copy, so a session stays alive for the length of a call even when another
    // thread starts the output anew meanwhile. It locks the mutex, which isn't recursive: code
    // that already holds it, such as buildConfig, must not call this.
    std::shared_ptr<OutputSession> currentSession() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return session;
    }
    bool buildConfig(SessionConfig &cfg, std::string &error);
    bool addEncoderConfig(SessionConfig &cfg, std::string &error);
    bool addServiceConfig(SessionConfig &cfg, std::string &error);
    void addFFmpegConfig(SessionConfig &cfg);
};

// The session was given this output and its raw signal handler, so it is told to stop by force and
// joined or detached before anything else is released. Handlers and control go last.
kiv_output::~kiv_output()
{
    kiv_hotkeys_unregister_registerer(this);
    if (session) {
        session->requestStop(true);
        session->joinOrDetach();
        session.reset();
    }
    kiv_encoder_release(videoEncoder);
    for (auto *encoder : audioEncoders)
        kiv_encoder_release(encoder);
    kiv_service_release(service);
    kiv_data_release(settings);
    kiv_data_release(hotkeyData);
    proc_handler_destroy(procs);
    signal_handler_destroy(signals);
    control->releaseWeak();
}

// Copies the encoders' values into the writer's configuration. Only the null output may go without
// a video encoder; it then runs with hasVideo false. Called with the output's mutex held, it takes
// each encoder's mutex in turn through the snapshot.
bool kiv_output::addEncoderConfig(SessionConfig &cfg, std::string &error)
{
    WriterConfig &writer = cfg.writer;
    if (!videoEncoder && type->kind != OutputKind::Null) {
        error = "No video encoder was set for this output";
        return false;
    }
    writer.hasVideo = videoEncoder != nullptr;
    if (videoEncoder) {
        EncoderSnapshot snap = kiv_encoder_snapshot(videoEncoder);
        VideoConfig &video = writer.video;
        video.codec = snap.ffmpegCodec;
        video.fps = kDefaultFps;
        if (snap.scaledWidth && snap.scaledHeight) {
            video.width = int(snap.scaledWidth);
            video.height = int(snap.scaledHeight);
            cfg.fixedSize = true;
        }
        // Has to come after the scaled size, which it respects because fixedSize is set, and
        // before gopFrames, which needs the final frame rate.
        applyEngineVideo(cfg);
        video.bitrateKbps = snap.bitrateKbps;
        video.rateControl = snap.rateControl;
        video.crf = snap.crf;
        video.cqp = snap.cqp;
        video.preset = snap.preset;
        video.profile = snap.profile;
        video.tune = snap.tune;
        video.x264opts = snap.x264opts;
        // Turns seconds into frames. With keyint_sec at 0 the interval is 2 seconds, so 30000/1001
        // fps gives 2 * 30000 / 1001 = 59 frames, rounded down. The lower bound of 1 covers rates
        // so low that the division gives 0.
        const int keyint = snap.keyintSec > 0 ? snap.keyintSec : 2;
        video.gopFrames = std::max(1, keyint * video.fps.num / video.fps.den);
        cfg.encoders.push_back(videoEncoder);
        cfg.videoEncoder = videoEncoder;
    }
    // These two kinds carry one audio track, so an encoder in a slot above 0 is left out without
    // an error.
    const bool singleTrack = type->kind == OutputKind::Rtmp ||
                             type->kind == OutputKind::EncodedOutput;
    const size_t slots = singleTrack ? 1 : MAX_OUTPUT_AUDIO_ENCODERS;
    // Empty slots are skipped and the tracks move up: encoders in slots 0 and 2 become tracks 0
    // and 1. cfg.encoders gets them in the same order, after the video encoder if there is one.
    for (size_t i = 0; i < slots; ++i) {
        if (!audioEncoders[i])
            continue;
        EncoderSnapshot snap = kiv_encoder_snapshot(audioEncoders[i]);
        AudioConfig audio;
        audio.codec = snap.ffmpegCodec;
        audio.bitrateKbps = snap.bitrateKbps;
        writer.audio.push_back(audio);
        cfg.encoders.push_back(audioEncoders[i]);
    }
    if (writer.audio.empty() && type->kind != OutputKind::Null)
        writer.audio.push_back(AudioConfig()); // a stream always carries an audio track
    return true;
}

// Adds the target and the reconnect and delay settings for outputs that stream to a service. Fails
// when there is no service or it has no address; an empty key is accepted and leaves the address
// as it is.
bool kiv_output::addServiceConfig(SessionConfig &cfg, std::string &error)
{
    if (!service) {
        error = "No streaming service was set for this output";
        return false;
    }
    std::string url = kiv_service_get_url(service);
    const std::string key = kiv_service_get_key(service);
    if (url.empty()) {
        error = "The streaming service has no server address";
        return false;
    }
    if (!key.empty()) {
        // Joins address and key with exactly one slash: "app" and "app/" with the key "k" both
        // give "app/k". back() may be called because an empty address has already returned above.
        if (url.back() != '/')
            url += '/';
        url += key;
    }
    cfg.writer.url = url;
    cfg.writer.network = true;
    cfg.secret = key;
    cfg.retryCount = retryCount;
    cfg.retryDelaySec = retryDelaySec;
    cfg.delaySec = delaySec;
    cfg.preserveDelay = (delayFlags & KIV_OUTPUT_DELAY_PRESERVE) != 0;
    return true;
}

// The counterpart of addEncoderConfig for the output that has no encoder objects: codecs, bitrates
// and options come from its own settings. It reports no errors; buildConfig checks the address
// afterwards.
void kiv_output::addFFmpegConfig(SessionConfig &cfg)
{
    WriterConfig &writer = cfg.writer;
    writer.url = kiv_data_get_string(settings, "url");
    writer.network = isNetworkAddress(writer.url);
    writer.formatName = kiv_data_get_string(settings, "format_name");
    VideoConfig &video = writer.video;
    video.codec = kiv_data_get_string(settings, "video_encoder");
    if (video.codec.empty())
        video.codec = kiv_encoder_ffmpeg_codec("kiv_x264");
    video.fps = kDefaultFps;
    video.bitrateKbps = int(kiv_data_get_int(settings, "video_bitrate"));
    // Counted in frames here, unlike an encoder's keyint_sec. The default 60 is 2 seconds at 30
    // fps.
    video.gopFrames = int(kiv_data_get_int(settings, "gop_size"));
    video.customOptions = kiv_data_get_string(settings, "video_settings");
    const int scaleWidth = int(kiv_data_get_int(settings, "scale_width"));
    const int scaleHeight = int(kiv_data_get_int(settings, "scale_height"));
    // Both sides must be above 0. A width alone is ignored, and the engine's output size is used
    // if it is known.
    if (scaleWidth > 0 && scaleHeight > 0) {
        video.width = scaleWidth;
        video.height = scaleHeight;
        cfg.fixedSize = true;
    }
    applyEngineVideo(cfg);
    AudioConfig audio;
    audio.codec = kiv_data_get_string(settings, "audio_encoder");
    if (audio.codec.empty())
        audio.codec = "aac";
    audio.bitrateKbps = int(kiv_data_get_int(settings, "audio_bitrate"));
    audio.customOptions = kiv_data_get_string(settings, "audio_settings");
    // One track for every mixer bit (the engine has a single mix to give).
    const size_t tracks = std::max<size_t>(1, std::bitset<6>(mixers & 0x3f).count());
    writer.audio.assign(tracks, audio);
    if (writer.network) {
        cfg.retryCount = retryCount;
        cfg.retryDelaySec = retryDelaySec;
    }
}

// Fills cfg for this output's kind, or returns false with a message in error. The caller holds the
// output's mutex, so settings, encoders and service can't change halfway through.
bool kiv_output::buildConfig(SessionConfig &cfg, std::string &error)
{
    WriterConfig &writer = cfg.writer;
    writer.muxerSettings = kiv_data_get_string(settings, "muxer_settings");
    switch (type->kind) {
    case OutputKind::Rtmp:
    case OutputKind::EncodedOutput:
        // Encoders are checked first, so an output that lacks both an encoder and a service
        // reports the missing encoder.
        return addEncoderConfig(cfg, error) && addServiceConfig(cfg, error);
    case OutputKind::Muxer:
        writer.url = kiv_data_get_string(settings, "path");
        if (writer.url.empty()) {
            error = "No file path was set for the recording";
            return false;
        }
        return addEncoderConfig(cfg, error);
    case OutputKind::FFmpegOutput:
        addFFmpegConfig(cfg);
        if (writer.url.empty()) {
            error = "No file path or address was set for this output";
            return false;
        }
        return true;
    case OutputKind::Replay: {
        // The replay buffer has no target to write to while it runs: files are named from these
        // settings when a save is asked for.
        writer.memoryOnly = true;
        cfg.replay = true;
        ReplayConfig &rc = cfg.replayConfig;
        rc.directory = kiv_data_get_string(settings, "directory");
        rc.format = kiv_data_get_string(settings, "format");
        rc.extension = kiv_data_get_string(settings, "extension");
        rc.allowSpaces = kiv_data_get_bool(settings, "allow_spaces");
        rc.maxTimeSec = int(kiv_data_get_int(settings, "max_time_sec"));
        rc.maxSizeMb = int(kiv_data_get_int(settings, "max_size_mb"));
        return addEncoderConfig(cfg, error);
    }
    case OutputKind::Null:
        writer.memoryOnly = true;
        // Nothing is kept, but the encoders are still configured, so the null output can run them
        // without a target.
        cfg.discard = true;
        return addEncoderConfig(cfg, error);
    }
    return false;
}

namespace {

// Handler of the "save" procedure. The session saves while the output's mutex is free, so other
// calls aren't held up by it; the lock is taken again just to store the path. With no session, or
// with a failure that gives no reason, the log says "not running" and the earlier path stays.
void replayProcSave(void *data, calldata_t *cd)
{
    auto *output = static_cast<kiv_output_t *>(data);
    auto session = output->currentSession();
    std::string path, error;
    if (!session || !session->saveReplay(path, error)) {
        blog(LOG_WARNING, "replay buffer '%s': nothing saved: %s", output->name.c_str(),
             error.empty() ? "not running" : error.c_str());
        return;
    }
    blog(LOG_INFO, "replay buffer '%s' saved to '%s'", output->name.c_str(), path.c_str());
    std::lock_guard<std::mutex> lock(output->mutex);
    output->lastReplayPath = path;
}

// Gives the path of the last successful save, or an empty string before the first one. The path
// outlives a restart of the output, as kiv_output_start doesn't clear it.
void replayProcLastPath(void *data, calldata_t *cd)
{
    auto *output = static_cast<kiv_output_t *>(data);
    std::lock_guard<std::mutex> lock(output->mutex);
    calldata_set_string(cd, "path", output->lastReplayPath.c_str());
}

} // namespace

kiv_output_t *kiv_output_create(const char *id, const char *name, kiv_data_t *settings,
                                kiv_data_t *hotkey_data)
{
    kiv_output_module_init();
    const OutputType *type = findOutputType(id);
    if (!type) {
        blog(LOG_WARNING, "Output type '%s' not found", id ? id : "");
        return nullptr;
    }
    auto *output = new kiv_output;
    output->type = type;
    output->context = {KIV_OBJ_TYPE_OUTPUT, type->id, false};
    output->name = name ? name : "";
    // Defaults first, then the caller's settings over them, so that a partial settings object is
    // enough.
    output->settings = createDefaults(*type);
    if (settings)
        kiv_data_apply(output->settings, settings);
    if (hotkey_data) {
        // The output keeps its own reference, which the destructor gives back, so the caller may
        // release its object right after this call.
        kiv_data_addref(hotkey_data);
        output->hotkeyData = hotkey_data;
    }
    output->signals = signal_handler_create();
    signal_handler_add_array(output->signals, kOutputSignals);
    output->procs = proc_handler_create();
    if (type->kind == OutputKind::Replay) {
        // The handlers get the plain output pointer without a reference. A counted one would keep
        // the output alive for good, since its procedures are destroyed only in its destructor.
        proc_handler_add(output->procs, "void save()", replayProcSave, output);
        proc_handler_add(output->procs, "void get_last_replay(out string path)",
                         replayProcLastPath, output);
    }
    blog(LOG_DEBUG, "output '%s' (%s) created", output->name.c_str(), id);
    return output;
}

void kiv_output_addref(kiv_output_t *output)
{
    refs::add_strong(output);
}

void kiv_output_release(kiv_output_t *output)
{
    refs::release_strong(output);
}

kiv_output_t *kiv_output_get_ref(kiv_output_t *output)
{
    return refs::get_ref(output);
}

kiv_weak_output_t *kiv_output_get_weak_output(kiv_output_t *output)
{
    return refs::weak_of<kiv_weak_output_t>(output);
}

void kiv_weak_output_addref(kiv_weak_output_t *weak)
{
    refs::add_weak(weak);
}

void kiv_weak_output_release(kiv_weak_output_t *weak)
{
    refs::release_weak(weak);
}

kiv_output_t *kiv_weak_output_get_output(kiv_weak_output_t *weak)
{
    return refs::strong_of<kiv_output_t>(weak);
}

// A weak handle is the output's RefControl under another type, so comparing the pointers answers
// this without taking a strong reference.
bool kiv_weak_output_references_output(kiv_weak_output_t *weak, kiv_output_t *output)
{
    return weak && output && reinterpret_cast<RefControl *>(weak) == output->control;
}

const char *kiv_output_get_name(const kiv_output_t *output)
{
    return output ? output->name.c_str() : nullptr;
}

const char *kiv_output_get_id(const kiv_output_t *output)
{
    return output ? output->type->id : nullptr;
}

const char *kiv_output_get_display_name(const char *id)
{
    const OutputType *type = findOutputType(id);
    return type ? type->displayName : nullptr;
}

// Merges into the stored settings. buildConfig reads them at a start, so the configuration already
// handed to a running session stays as it was.
void kiv_output_update(kiv_output_t *output, kiv_data_t *settings)
{
    if (!output || !settings)
        return;
    std::lock_guard<std::mutex> lock(output->mutex);
    kiv_data_apply(output->settings, settings);
}

// Returns the live object with a reference for the caller to release, so later updates are visible
// through it.
kiv_data_t *kiv_output_get_settings(const kiv_output_t *output)
{
    if (!output)
        return nullptr;
    kiv_data_addref(output->settings);
    return output->settings;
}

kiv_data_t *kiv_output_defaults(const char *id)
{
    const OutputType *type = findOutputType(id);
    return type ? createDefaults(*type) : nullptr;
}

// Works in two locked steps: the first refuses an active output and detaches the old session, the
// second builds and launches the new one. True means that the session was launched, not that it
// has connected or written anything; false for a bad configuration leaves the reason in lastError.
bool kiv_output_start(kiv_output_t *output)
{
    if (!output)
        return false;
    std::shared_ptr<OutputSession> previous;
    {
        std::lock_guard<std::mutex> lock(output->mutex);
        if (output->session && output->session->active()) {
            blog(LOG_WARNING, "output '%s' is already active", output->name.c_str());
            return false;
        }
        previous = std::move(output->session);
    }
    // The mutex is free during the wait, because a listener running on the old session's thread
    // may still call into the output, for instance for its last error. Waiting with the mutex held
    // could then block both threads.
    if (previous) // its "stop" has been raised; let its thread end
        previous->joinOrDetach();

    std::lock_guard<std::mutex> lock(output->mutex);
    // Cleared before buildConfig so that an error from the run before can't be taken for one of
    // this start.
    output->lastError.clear();
    SessionConfig cfg;
    std::string error;
    if (!output->buildConfig(cfg, error)) {
        output->lastError = error;
        blog(LOG_WARNING, "output '%s' cannot start: %s", output->name.c_str(), error.c_str());
        return false;
    }
    blog(LOG_INFO, "output '%s' (%s) starting", output->name.c_str(), output->type->id);
    output->session = std::make_shared<OutputSession>(output, output->signals, std::move(cfg));
    output->session->launch();
    return true;
}

// Only asks the session to stop and leaves it attached, so the output can still be active when
// this returns. Does nothing if the output was never started.
void kiv_output_stop(kiv_output_t *output)
{
    if (!output)
        return;
    if (auto session = output->currentSession())
        session->requestStop(false);
}

void kiv_output_force_stop(kiv_output_t *output)
{
    if (!output)
        return;
    if (auto session = output->currentSession())
        session->requestStop(true);
}

bool kiv_output_active(const kiv_output_t *output)
{
    if (!output)
        return false;
    auto session = output->currentSession();
    return session && session->active();
}

// A non-empty error of the session replaces the stored one, including one set by
// kiv_output_set_last_error; an empty one leaves it. The pointer leads into lastError and holds
// until that string next changes. Null means no error.
const char *kiv_output_get_last_error(kiv_output_t *output)
{
    if (!output)
        return nullptr;
    std::lock_guard<std::mutex> lock(output->mutex);
    if (output->session) {
        std::string error = output->session->lastError();
        if (!error.empty())
            output->lastError = error;
    }
    return output->lastError.empty() ? nullptr : output->lastError.c_str();
}

void kiv_output_set_last_error(kiv_output_t *output, const char *message)
{
    if (!output)
        return;
    std::lock_guard<std::mutex> lock(output->mutex);
    // Masked before it is stored, because the text is handed out again by
    // kiv_output_get_last_error.
    output->lastError = kivoutput::maskSecrets(message ? message : "");
}

uint32_t kiv_output_get_flags(const kiv_output_t *output)
{
    return output ? output->type->flags : 0;
}

uint32_t kiv_get_output_flags(const char *id)
{
    const OutputType *type = findOutputType(id);
    return type ? type->flags : 0;
}

const char *kiv_output_get_supported_video_codecs(const kiv_output_t *output)
{
    return output && (output->type->flags & KIV_OUTPUT_ENCODED) ? "h264" : nullptr;
}

const char *kiv_output_get_supported_audio_codecs(const kiv_output_t *output)
{
    return output ? output->type->audioCodecs : nullptr;
}

signal_handler_t *kiv_output_get_signal_handler(const kiv_output_t *output)
{
    return output ? output->signals : nullptr;
}

proc_handler_t *kiv_output_get_proc_handler(const kiv_output_t *output)
{
    return output ? output->procs : nullptr;
}

void kiv_output_set_media(kiv_output_t *output, video_t *video, audio_t *audio)
{
    if (!output)
        return;
    std::lock_guard<std::mutex> lock(output->mutex);
    output->video = video;
    output->audio = audio;
}

video_t *kiv_output_video(const kiv_output_t *output)
{
    return output ? output->video : nullptr;
}

audio_t *kiv_output_audio(const kiv_output_t *output)
{
    return output ? output->audio : nullptr;
}

void kiv_output_set_mixers(kiv_output_t *output, size_t mixers)
{
    if (!output)
        return;
    std::lock_guard<std::mutex> lock(output->mutex);
    output->mixers = mixers;
}

size_t kiv_output_get_mixers(const kiv_output_t *output)
{
    return output ? output->mixers : 0;
}

// Sets the index and the mask together, so index 2 gives the mask 4 and with it a single track.
// kiv_output_set_mixers changes the mask alone and leaves the index as it was.
void kiv_output_set_mixer(kiv_output_t *output, size_t mixer_idx)
{
    if (!output)
        return;
    std::lock_guard<std::mutex> lock(output->mutex);
    output->mixer = mixer_idx;
    output->mixers = size_t(1) << mixer_idx;
}

size_t kiv_output_get_mixer(const kiv_output_t *output)
{
    return output ? output->mixer : 0;
}

// The output holds its own reference to the encoder. A null encoder empties the slot; it has to be
// let through explicitly, since kiv_encoder_get_type reports null as audio.
void kiv_output_set_video_encoder(kiv_output_t *output, kiv_encoder_t *encoder)
{
    if (!output || (encoder && kiv_encoder_get_type(encoder) != KIV_ENCODER_VIDEO))
        return;
    std::lock_guard<std::mutex> lock(output->mutex);
    if (output->videoEncoder == encoder)
        return;
    // The new reference is taken before the old one is dropped, so the slot never names an encoder
    // that the output doesn't hold.
    kiv_encoder_addref(encoder);
    kiv_encoder_release(output->videoEncoder);
    output->videoEncoder = encoder;
}

// Slots may be filled in any order and with gaps, as addEncoderConfig closes them up. An index out
// of range or an encoder of the wrong type is ignored.
void kiv_output_set_audio_encoder(kiv_output_t *output, kiv_encoder_t *encoder, size_t idx)
{
    if (!output || idx >= MAX_OUTPUT_AUDIO_ENCODERS ||
        (encoder && kiv_encoder_get_type(encoder) != KIV_ENCODER_AUDIO))
        return;
    std::lock_guard<std::mutex> lock(output->mutex);
    if (output->audioEncoders[idx] == encoder)
        return;
    kiv_encoder_addref(encoder);
    kiv_encoder_release(output->audioEncoders[idx]);
    output->audioEncoders[idx] = encoder;
}

// Returns the pointer without adding a reference, so a caller who keeps it must take one with
// kiv_encoder_addref.
kiv_encoder_t *kiv_output_get_video_encoder(const kiv_output_t *output)
{
    return output ? output->videoEncoder : nullptr;
}

kiv_encoder_t *kiv_output_get_audio_encoder(const kiv_output_t *output, size_t idx)
{
    return output && idx < MAX_OUTPUT_AUDIO_ENCODERS ? output->audioEncoders[idx] : nullptr;
}

void kiv_output_set_service(kiv_output_t *output, kiv_service_t *service)
{
    if (!output)
        return;
    std::lock_guard<std::mutex> lock(output->mutex);
    if (output->service == service)
        return;
    kiv_service_addref(service);
    kiv_service_release(output->service);
    output->service = service;
}

kiv_service_t *kiv_output_get_service(const kiv_output_t *output)
{
    return output ? output->service : nullptr;
}

void kiv_output_set_delay(kiv_output_t *output, uint32_t delay_sec, uint32_t flags)
{
    if (!output)
        return;
    std::lock_guard<std::mutex> lock(output->mutex);
    output->delaySec = delay_sec;
    output->delayFlags = flags;
}

uint32_t kiv_output_get_delay(const kiv_output_t *output)
{
    return output ? output->delaySec : 0;
}

// The delay in force in the session, as opposed to the configured value from kiv_output_get_delay.
// 0 without a session.
uint32_t kiv_output_get_active_delay(const kiv_output_t *output)
{
    if (!output)
        return 0;
    auto session = output->currentSession();
    return session ? session->activeDelay() : 0;
}

// Negative values become 0. They are copied into the configuration at the next start.
void kiv_output_set_reconnect_settings(kiv_output_t *output, int retry_count, int retry_sec)
{
    if (!output)
        return;
    std::lock_guard<std::mutex> lock(output->mutex);
    output->retryCount = retry_count > 0 ? retry_count : 0;
    output->retryDelaySec = retry_sec > 0 ? retry_sec : 0;
}

bool kiv_output_can_pause(const kiv_output_t *output)
{
    return output && (output->type->flags & KIV_OUTPUT_CAN_PAUSE);
}

// A null output is refused as well, since kiv_output_can_pause returns false for it. Of the
// built-in types only ffmpeg_muxer has the pause flag.
bool kiv_output_pause(kiv_output_t *output, bool pause)
{
    if (!kiv_output_can_pause(output))
        return false;
    auto session = output->currentSession();
    return session && session->pause(pause);
}

bool kiv_output_paused(const kiv_output_t *output)
{
    if (!output)
        return false;
    auto session = output->currentSession();
    return session && session->active() && session->paused();
}

// Doesn't ask whether the session is active, so the total of a finished run can be read until the
// next start. The same goes for the frame counts and the connect time.
uint64_t kiv_output_get_total_bytes(const kiv_output_t *output)
{
    if (!output)
        return 0;
    auto session = output->currentSession();
    return session ? session->totalBytes() : 0;
}

int kiv_output_get_total_frames(const kiv_output_t *output)
{
    if (!output)
        return 0;
    auto session = output->currentSession();
    return session ? session->totalFrames() : 0;
}

int kiv_output_get_frames_dropped(const kiv_output_t *output)
{
    if (!output)
        return 0;
    auto session = output->currentSession();
    return session ? session->framesDropped() : 0;
}

// Unlike the totals this describes the present moment, so an ended session gives 0 and not its
// last value.
float kiv_output_get_congestion(kiv_output_t *output)
{
    if (!output)
        return 0.0f;
    auto session = output->currentSession();
    return session && session->active() ? session->congestion() : 0.0f;
}

bool kiv_output_reconnecting(const kiv_output_t *output)
{
    if (!output)
        return false;
    auto session = output->currentSession();
    return session && session->active() && session->reconnecting();
}

// -1 stands for no session, which keeps it apart from a measured time of 0.
int kiv_output_get_connect_time_ms(kiv_output_t *output)
{
    if (!output)
        return -1;
    auto session = output->currentSession();
    return session ? session->connectTimeMs() : -1;
}

// Call with rising idx until it returns false. The id points into the static table, so it needs no
// release.
bool kiv_enum_output_types(size_t idx, const char **id)
{
    if (idx >= sizeof(kOutputTypes) / sizeof(kOutputTypes[0]))
        return false;
    if (id)
        *id = kOutputTypes[idx].id;
    return true;
}

// Adds a reference that the caller must release, or returns null when the output was created
// without hotkey data.
kiv_data_t *kiv_output_get_hotkey_data_internal(kiv_output_t *output)
{
    if (!output || !output->hotkeyData)
        return nullptr;
    kiv_data_addref(output->hotkeyData);
    return output->hotkeyData;
}
