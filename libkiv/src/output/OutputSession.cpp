/*
 * Runs one output on a thread of its own: run() connects a writer, joins a video encode, passes
 * its packets and matching audio to the writer until a stop or an error, then raises the closing
 * signals. connect() and joinEncode() serve both the first start and each retry made by
 * reconnect(). Other threads reach the run only through atomics and short locks: requestStop()
 * sets flags and wakes the waits, while pause() sets a flag the loops read. In replay mode the
 * writer's packets land in a trimmed queue from which saveReplay() copies a span into a file.
 * finish() ends every run, also one that never connected.
 */
#include "OutputSession.h"
#include "EncoderInternal.h"
#include "output-module.h"

#include "callback/signal.h"
#include "engine-internal.h"
#include "thread-name.h"
#include "kiv-output.h"
#include "util/base.h"
#include "util/bmem.h"
#include "util/platform.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

constexpr int64_t kSecondNs = 1000000000;
// Limit on the wait for a first picture in connect(); after it the size already in the
// configuration is used.
constexpr int kPictureWaitMs = 1000;
// Applies only to opening the writer, through the interrupt callback made in connect().
constexpr int64_t kConnectTimeoutNs = 15 * kSecondNs;
// How often the output looks at its stop, pause and delayed packets.
constexpr int64_t kPollNs = 20000000;

// Full path of a replay file in the configured folder, named by the engine's
// file-name rules; a file saved earlier within the same second is kept.
std::string replayFilePath(const ReplayConfig &rc)
{
    const char *format = rc.format.empty() ? "Replay %CCYY-%MM-%DD %hh-%mm-%ss" : rc.format.c_str();
    const char *extension = rc.extension.empty() ? "mkv" : rc.extension.c_str();
    char *name = os_generate_formatted_filename(extension, rc.allowSpaces, format);
    std::string folder = rc.directory;
    // An empty folder stays empty, so the name is then relative to the working directory.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::string first = folder + name;
    bfree(name);
    // The mark goes before the extension: "Replay.mkv" becomes "Replay (2).mkv", or "Replay_2.mkv"
    // when spaces are not allowed.
    const size_t dot = first.rfind('.');
    std::string path = first;
    for (int n = 2; os_file_exists(path.c_str()); ++n) {
        const std::string mark = rc.allowSpaces ? " (" + std::to_string(n) + ")"
                                                : "_" + std::to_string(n);
        // Built from the first name each time, so a third file gets "(3)" and not "(2) (3)".
        path = first.substr(0, dot) + mark + first.substr(dot);
    }
    return path;
}

} // namespace

OutputSession::OutputSession(kiv_output_t *output, signal_handler_t *handler, SessionConfig cfg)
    : owner(output), signals(handler), config(std::move(cfg))
{
    // The handler and the encoders are referenced here and given back by the destructor or
    // releaseEncoders(), so they outlive the signals and the encode that use them.
    signal_handler_addref(signals);
    for (kiv_encoder_t *encoder : config.encoders) {
        kiv_encoder_addref(encoder);
        kiv_encoder_mark_active(encoder, true);
    }
    if (!config.secret.empty())
        kivoutput::addSecret(config.secret);
}

OutputSession::~OutputSession()
{
    // The thread's own reference may be the last one, so this can run on that very thread, where a
    // join is impossible. Destroying a std::thread that is still joinable would end the process.
    if (thread.joinable())
        thread.detach();
    for (auto &stored : replayPackets)
        av_packet_free(&stored.packet);
    // The member's callbacks capture this session, so it has to leave the encode before the
    // session's fields go away.
    leaveEncode();
    releaseEncoders();
    if (!config.secret.empty())
        kivoutput::removeSecret(config.secret);
    signal_handler_release(signals);
}

// Clearing the list makes a second call harmless: finish() releases the encoders at the end of a
// run, and the destructor calls this again for a session that was never launched.
void OutputSession::releaseEncoders()
{
    for (kiv_encoder_t *encoder : config.encoders) {
        kiv_encoder_mark_active(encoder, false);
        kiv_encoder_release(encoder);
    }
    config.encoders.clear();
}

void OutputSession::launch()
{
    // Set before the thread exists, so active() and pause() already answer for a run that is still
    // connecting.
    isActive = true;
    // Needs a session owned by a shared_ptr; otherwise shared_from_this() has nothing to share.
    auto self = shared_from_this(); // the thread keeps the session alive
    thread = std::thread([self] { self->run(); });
}

void OutputSession::requestStop(bool force)
{
    {
        // The flags change under the mutex of the waits; without it a stop could fall between a
        // wait's check of the flag and its sleep, and the notification would be lost.
        std::lock_guard<std::mutex> lock(wakeMutex);
        // Only the first request sets the time, and it does so before the flag, so the loop that
        // sees the flag reads a valid time. A later forced stop leaves the cut-off where it was.
        if (!stopRequested.load())
            stopRequestNs = steadyNowNs();
        stopRequested = true;
        if (force)
            forceStop = true;
    }
    wake.notify_all();
    // The frame source has waits of its own that the condition variable does not reach, such as
    // the one for the first picture.
    source.wake();
}

void OutputSession::joinOrDetach()
{
    if (!thread.joinable())
        return;
    // A thread that joins itself would deadlock, so a call from the session's own thread lets it
    // run out alone.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

// Returns true when the deadline passed and false when a stop came first, at once if it was
// already requested. The deadline is a steady clock time in nanoseconds, as steadyNowNs() gives.
bool OutputSession::waitUntil(int64_t deadlineNs)
{
    std::unique_lock<std::mutex> lock(wakeMutex);
    const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs));
    wake.wait_until(lock, deadline, [this] { return stopRequested.load(); });
    return !stopRequested.load();
}

std::string OutputSession::kind() const
{
    return config.writer.network ? "stream" : config.writer.memoryOnly ? "replay" : "record";
}

// Only "stop" carries a code and, if there is one, an error text; a negative timeout, the default,
// leaves "timeout_sec" out.
void OutputSession::emit(const char *signal, int code, const char *error, long long timeoutSec)
{
    calldata_t cd;
    calldata_init(&cd);
    calldata_set_ptr(&cd, "output", owner);
    if (strcmp(signal, "stop") == 0) {
        calldata_set_int(&cd, "code", code);
        if (error && *error)
            calldata_set_string(&cd, "last_error", error);
    }
    if (timeoutSec >= 0)
        calldata_set_int(&cd, "timeout_sec", timeoutSec);
    signal_handler_signal(signals, signal, &cd);
    calldata_free(&cd);
}

void OutputSession::setError(const std::string &error)
{
    std::lock_guard<std::mutex> lock(errorMutex);
    // Masked on the way in, so lastError() hands out the text as stored.
    errorText = kivoutput::maskSecrets(error);
}

std::string OutputSession::lastError()
{
    std::lock_guard<std::mutex> lock(errorMutex);
    return errorText;
}

// Adds the bytes of replaced writers to the current one's, so the total does not fall back to zero
// at a reconnect.
uint64_t OutputSession::totalBytes() const
{
    std::lock_guard<std::mutex> lock(writerMutex);
    return bytesBefore.load() + (writer ? writer->bytesWritten.load() : 0);
}

bool OutputSession::pause(bool pause)
{
    if (!isActive.load())
        return false;
    // Only a flag: the loops pick it up on their next round, streamLoop() also passing it to the
    // encode's member.
    isPaused = pause;
    return true;
}

void OutputSession::run()
{
    engine::name_current_thread(("kiv-" + kind()).c_str());
    // Paired with the call in finish(), which tests the same hasVideo flag; both must run once per
    // run.
    if (config.writer.hasVideo)
        engine::video_add_user();
    emit("starting");
    source.subscribe();
    int code = KIV_OUTPUT_SUCCESS;
    std::string error;
    if (!connect(code, error)) {
        if (stopRequested.load()) // stopped while connecting: not a failure
            code = KIV_OUTPUT_SUCCESS, error.clear();
        finish(code, error);
        return;
    }
    emit("start");
    blog(LOG_INFO, "output (%s): started; since the video reset %u frames rendered, %u missed "
         "for rendering lag", kind().c_str(), kiv_get_total_frames(), kiv_get_lagged_frames());
    code = streamLoop(error);
    // A run that broke off goes to "stop" without a "stopping" before it.
    if (code == KIV_OUTPUT_SUCCESS)
        emit("stopping");
    drainDelay();
    // A stream stopped on request ends well even when its connection was
    // already gone; a file that cannot be finished is a real failure.
    const bool finished = writer->finish(!forceStop.load());
    if (code == KIV_OUTPUT_SUCCESS && !finished && !forceStop.load() && !config.writer.network) {
        code = writer->lastWriteCode();
        error = writer->lastWriteError();
    }
    finish(code, error);
}

// Opens a new writer and joins it to an encode. Returns false with code and error set, or with
// both untouched when a stop arrives during the wait for a picture; run() turns any failure after
// a stop into success.
bool OutputSession::connect(int &code, std::string &error)
{
    // A reference, not a copy: the size and frame rate found here stay in the configuration for
    // the audio timing and for later reconnects.
    WriterConfig &cfg = config.writer;
    if (cfg.hasVideo && !config.fixedSize) {
        uint32_t width = 0, height = 0;
        if (source.waitForPicture(kPictureWaitMs, width, height)) {
            cfg.video.width = int(width);
            cfg.video.height = int(height);
        }
        // Stopped while waiting: the encoder is not worth opening (and closing).
        if (stopRequested.load())
            return false;
    }
    // Sizes are rounded down to even numbers of at least 2: 1921 becomes 1920, and 1 becomes 0 and
    // then 2.
    cfg.video.width = std::max(2, cfg.video.width & ~1);
    cfg.video.height = std::max(2, cfg.video.height & ~1);

    // Only network calls can block; a file is always finished properly.
    auto fresh = std::make_unique<MediaWriter>([this] {
        // Polled by the writer to break off blocking calls. While connecting, any stop or the
        // deadline ends them; afterwards only a forced stop of a network output does, so a normal
        // stop can still send what is left.
        return (config.writer.network && forceStop.load()) ||
               (connecting.load() && (stopRequested.load() || steadyNowNs() > connectDeadlineNs));
    });
    if (config.replay || config.discard)
        fresh->setPacketSink([this](StoredPacket &&packet) { storePacket(std::move(packet)); });
    fresh->setDelayNs(int64_t(config.delaySec) * kSecondNs);
    // A retry that failed after acquiring its encode still holds it; it is given back before
    // another is asked for.
    leaveEncode();
    if (cfg.hasVideo) {
        // Comes before open(), since the writer needs the stream's parameters by then.
        encode = VideoEncode::acquire(config.videoEncoder, cfg.video,
                                      MediaWriter::wantsGlobalHeader(cfg), error);
        if (!encode) {
            code = KIV_OUTPUT_ENCODE_ERROR;
            return false;
        }
        // A joining output takes the running encode as it is.
        fresh->setVideoStream(encode->parameters(), encode->timeBase());
        // The shared encode may run at another rate than this output was configured with, and the
        // audio length is computed from this rate.
        cfg.video.fps = encode->frameRate();
    }
    const int64_t begin = steadyNowNs();
    connectDeadlineNs = begin + kConnectTimeoutNs;
    connecting = true;
    bool ok = fresh->open(cfg, code, error);
    connecting = false;
    // The interrupted call reports a plain connection failure, so the passed deadline is what
    // tells a timeout apart.
    if (!ok && code == KIV_OUTPUT_CONNECT_FAILED && steadyNowNs() > connectDeadlineNs)
        error = "Timed out connecting to the server";
    connectMs = int((steadyNowNs() - begin) / 1000000);
    {
        // Adding the old count and replacing the writer form one step for totalBytes(); between
        // them the old bytes would be counted twice.
        std::lock_guard<std::mutex> lock(writerMutex);
        if (writer)
            bytesBefore += writer->bytesWritten.load();
        // Kept even when opening failed, so that reconnect() has a writer to finish before its
        // next try.
        writer = std::move(fresh);
    }
    // Joined only once the writer is open, so the first packets have somewhere to go.
    if (ok && cfg.hasVideo)
        ok = joinEncode(*writer, code, error);
    else if (ok)
        source.clearAudio(); // audio queued before the start would lag behind the picture
    return ok;
}

// Audio queued before the encode's keyframe for this output would lag behind
// the picture: it is dropped right at that frame.
bool OutputSession::joinEncode(MediaWriter &opened, int &code, std::string &error)
{
    // Filled in completely before join(), as the encode may use the callbacks from then on.
    member = std::make_shared<VideoEncode::Member>();
    member->onStart = [this] { source.clearAudio(); };
    member->onDropped = [this](uint32_t pictures) { framesSkipped += int(pictures); };
    member->paused = isPaused.load();
    if (encode->join(member))
        return true;
    // The encode ended meanwhile: a new one for the same settings has the
    // same stream headers, so the opened writer suits it.
    const AVCodecParameters *before = encode->parameters();
    // Copied because the next assignment may free the old encode, and these bytes with it.
    std::vector<uint8_t> headers(before->extradata, before->extradata + before->extradata_size);
    encode = VideoEncode::acquire(config.videoEncoder, config.writer.video,
                                  MediaWriter::wantsGlobalHeader(config.writer), error);
    // The writer was opened with the old headers; packets of an encode with other headers would
    // not match them, so any difference in size or content ends the attempt.
    if (encode && encode->parameters()->extradata_size == int(headers.size()) &&
        std::equal(headers.begin(), headers.end(), encode->parameters()->extradata) &&
        encode->join(member))
        return true;
    opened.finish(false);
    code = KIV_OUTPUT_ENCODE_ERROR;
    if (error.empty())
        error = "The video encoder was restarted while the output started";
    return false;
}

// Safe to repeat: without an encode and a member it only resets empty pointers. connect(), the
// loop's exits, finish() and the destructor all rely on that.
void OutputSession::leaveEncode()
{
    if (encode && member)
        encode->leave(member, 0, true);
    member.reset();
    encode.reset();
}

// The encode hands over this output's packets and frame times; its audio
// follows that picture clock. A stop waits for what was rendered before it.
int OutputSession::streamLoop(std::string &error)
{
    if (!config.writer.hasVideo)
        return audioOnlyLoop(error);
    // Restarts the measurement, so time spent connecting does not count as load.
    congestionSampleNs = steadyNowNs();
    congestionBusyNs = 0;
    bool leaving = false;
    while (true) {
        if (forceStop.load()) {
            leaveEncode();
            break;
        }
        if (stopRequested.load() && !leaving) {
            // Leaves as of the moment of the request and keeps looping: the remaining packets
            // still arrive, and the End delivery finishes the loop. The flag keeps this from being
            // sent twice.
            encode->leave(member, uint64_t(stopRequestNs.load()), false);
            leaving = true;
        }
        member->paused = isPaused.load();
        if (isPaused.load())
            source.clearAudio();
        const int64_t now = steadyNowNs();
        VideoEncode::Delivery delivery;
        bool ended = false;
        int code = KIV_OUTPUT_SUCCESS;
        bool ok = true;
        // Waits at most one poll interval, so stop, pause and delayed packets get their turn even
        // when nothing is delivered.
        if (member->take(delivery, now + kPollNs))
            ok = handleDelivery(delivery, ended, code, error);
        if (ok)
            ok = writer->pumpDelayed(false);
        // Looked at before a failed write, so the encode's own code and error win.
        if (ended) {
            leaveEncode();
            return code;
        }
        if (!ok) {
            leaveEncode();
            // Only a network output that nobody has stopped is worth reconnecting. After a stop
            // the error text is kept but the code is success.
            if (!config.writer.network || stopRequested.load()) {
                error = writer->lastWriteError();
                return stopRequested.load() ? KIV_OUTPUT_SUCCESS : writer->lastWriteCode();
            }
            if (!reconnect()) {
                error = "The connection to the server was lost";
                return stopRequested.load() ? KIV_OUTPUT_SUCCESS : KIV_OUTPUT_DISCONNECTED;
            }
            // The busy time belongs to the writer, which reconnect() has just replaced, so the old
            // sample cannot be compared with it.
            congestionSampleNs = steadyNowNs();
            congestionBusyNs = 0;
            leaving = false;
            continue;
        }
        updateCongestion(now);
    }
    return KIV_OUTPUT_SUCCESS;
}

bool OutputSession::handleDelivery(VideoEncode::Delivery &delivery, bool &ended, int &code,
                                   std::string &error)
{
    switch (delivery.kind) {
    case VideoEncode::Delivery::Packet: {
        // Read first, because the packet is freed before the audio is written. It is freed here
        // whether or not the write succeeded.
        const int64_t pts = delivery.packet->pts;
        bool ok = writer->writeVideoPacket(delivery.packet);
        av_packet_free(&delivery.packet);
        if (ok)
            ++framesEncoded;
        // The last packets after a stop may show frames just beyond it; the
        // audio goes on as far as they do.
        return ok && writeAudioUpTo(pts);
    }
    case VideoEncode::Delivery::Start:
        // Frames of its timeline the encode skipped (a pause) are silent.
        return writeAudioUpTo(delivery.pts - 1, true);
    case VideoEncode::Delivery::Frame:
        framesRepeated += delivery.repeat ? 1 : 0;
        return writeAudioUpTo(delivery.pts);
    case VideoEncode::Delivery::End:
        ended = true;
        code = delivery.code;
        error = delivery.error;
        return true;
    }
    return true;
}

// Without video (a null output) the audio is paced by the clock alone.
int OutputSession::audioOnlyLoop(std::string &error)
{
    const AVRational fps = config.writer.video.fps;
    // At 30 frames per second this is 33333333 ns.
    const int64_t frameNs = kSecondNs * fps.den / fps.num;
    int64_t startNs = steadyNowNs();
    int64_t nextPts = 0;
    while (!stopRequested.load()) {
        // Waits for the end of the frame, since its audio has to be captured before it can be
        // taken. Deadlines are counted from startNs and not from the last wake-up, so late
        // wake-ups do not add up.
        waitUntil(startNs + (nextPts + 1) * frameNs);
        if (stopRequested.load())
            break;
        if (isPaused.load()) {
            source.clearAudio();
            // Moves the start so that the next frame begins now: with 90 frames done it lies 90
            // frame lengths back. The paused time thus leaves no gap in the timestamps.
            startNs = steadyNowNs() - nextPts * frameNs;
            continue;
        }
        bool ok = writeAudioUpTo(nextPts);
        ++nextPts;
        if (ok)
            ok = writer->pumpDelayed(false);
        if (!ok) {
            error = writer->lastWriteError();
            return writer->lastWriteCode();
        }
        updateCongestion(steadyNowNs());
    }
    return KIV_OUTPUT_SUCCESS;
}

// Audio up to the end of the frame at pts; silent writes zeros without
// taking what is queued.
bool OutputSession::writeAudioUpTo(int64_t pts, bool silent)
{
    if (config.writer.audio.empty())
        return true;
    // Audio follows the picture clock; missing audio is filled with silence.
    const AVRational fps = config.writer.video.fps;
    // Counted from the start of the stream, so rounding does not build up: at 30 frames per
    // second, pts 29 asks for exactly one second of samples.
    const int64_t needed = (pts + 1) * FrameSource::kSampleRate * fps.den / fps.num;
    const int frameSize = writer->audioFrameSize();
    audioLeft.assign(size_t(frameSize), 0.0f);
    audioRight.assign(size_t(frameSize), 0.0f);
    // Only whole audio frames are written. With 1600 samples needed and frames of 1024, one is
    // written and the other 576 wait for a later call.
    while (writer->audioSamplesWritten() + frameSize <= needed) {
        // Cleared on each pass, so samples the source cannot supply stay silent instead of
        // repeating the previous frame.
        std::fill(audioLeft.begin(), audioLeft.end(), 0.0f);
        std::fill(audioRight.begin(), audioRight.end(), 0.0f);
        if (!silent)
            source.takeAudio(audioLeft.data(), audioRight.data(), frameSize);
        if (!writer->writeAudio(audioLeft.data(), audioRight.data(), frameSize))
            return false;
    }
    return true;
}

// Returns false when the tries run out, at once with a retry count of 0, or when a stop interrupts
// the wait. The error of each try is only logged; streamLoop() sets the one that is reported.
bool OutputSession::reconnect()
{
    isReconnecting = true;
    for (int attempt = 0; attempt < config.retryCount; ++attempt) {
        blog(LOG_WARNING, "output: connection lost, reconnecting in %d s (attempt %d)",
             config.retryDelaySec, attempt + 1);
        emit("reconnect", 0, nullptr, config.retryDelaySec);
        if (!waitUntil(steadyNowNs() + int64_t(config.retryDelaySec) * kSecondNs))
            break;
        writer->finish(false);
        int code = 0;
        std::string error;
        if (connect(code, error)) {
            isReconnecting = false;
            blog(LOG_INFO, "output: reconnected");
            emit("reconnect_success");
            return true;
        }
        blog(LOG_WARNING, "output: reconnect failed: %s",
             kivoutput::maskSecrets(error).c_str());
    }
    isReconnecting = false;
    return false;
}

void OutputSession::drainDelay()
{
    // A delayed stream keeps sending what viewers have not seen yet.
    while (writer->hasDelayedPackets() && !forceStop.load() && writer->lastWriteCode() == 0) {
        if (!writer->pumpDelayed(false))
            break;
        std::unique_lock<std::mutex> lock(wakeMutex);
        // Looks at the forced stop alone: a normal stop is usually already requested here and
        // would end every wait immediately.
        wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return forceStop.load(); });
    }
}

// The order matters: the encode and the encoders are given back and the session marked inactive
// before "stop" is raised, so a handler finds the run already over.
void OutputSession::finish(int code, const std::string &error)
{
    leaveEncode();
    source.unsubscribe();
    if (!error.empty())
        setError(error);
    if (code != KIV_OUTPUT_SUCCESS)
        blog(LOG_WARNING, "output: stopped with code %d: %s", code,
             kivoutput::maskSecrets(error).c_str());
    // A run that ended well raises "stop" without a text, even if lastError() now holds one from a
    // write that failed after the stop.
    const std::string masked = code != KIV_OUTPUT_SUCCESS ? kivoutput::maskSecrets(error) : "";
    if (config.writer.hasVideo) {
        blog(LOG_INFO,
             "output (%s): %d frames written, %d of them repeated, %d skipped; since the "
             "video reset %u frames rendered, %u missed for rendering lag",
             kind().c_str(), framesEncoded.load(), framesRepeated, framesSkipped.load(), kiv_get_total_frames(),
             kiv_get_lagged_frames());
        engine::video_remove_user();
    }
    releaseEncoders();
    isActive = false;
    isPaused = false;
    emit("stop", code, masked.c_str());
    emit("deactivate");
}

void OutputSession::updateCongestion(int64_t now)
{
    const int64_t elapsed = now - congestionSampleNs;
    // Samples span at least half a second, so a single slow write does not swing the level.
    if (elapsed < kSecondNs / 2)
        return;
    const int64_t busy = writer->busyNs.load();
    float level = float(busy - congestionBusyNs) / float(elapsed);
    level = std::min(1.0f, std::max(0.0f, level));
    // Half old, half new: with 250 ms busy out of 500, a level of 0 goes to 0.25 and then to
    // 0.375.
    congestionLevel = congestionLevel.load() * 0.5f + level * 0.5f;
    congestionSampleNs = now;
    congestionBusyNs = busy;
}

// Takes over the packet: it is freed here when packets are only discarded, otherwise kept until
// trimming or the destructor frees it.
void OutputSession::storePacket(StoredPacket &&packet)
{
    if (!config.replay) {
        av_packet_free(&packet.packet);
        return;
    }
    std::lock_guard<std::mutex> lock(replayMutex);
    replayBytes += size_t(packet.packet->size);
    // One encoder may lag the other, so the last packet to arrive is not the newest.
    replayNewestNs = std::max(replayNewestNs, packet.ptsNs);
    replayPackets.push_back(std::move(packet));
    const int64_t keepNs = replayKeepNs();
    // A limit of 0 or less means no size limit.
    const size_t maxBytes = size_t(std::max(0, config.replayConfig.maxSizeMb)) * 1024 * 1024;
    // With 20 s kept and the newest packet at 60 s, packets at the front older than 40 s go. The
    // last packet stays, even if it alone is over the size limit.
    while (replayPackets.size() > 1 &&
           (replayNewestNs - replayPackets.front().ptsNs > keepNs ||
            (maxBytes && replayBytes > maxBytes))) {
        replayBytes -= size_t(replayPackets.front().packet->size);
        av_packet_free(&replayPackets.front().packet);
        replayPackets.pop_front();
    }
}

int64_t OutputSession::replayKeepNs() const
{
    return int64_t(std::max(1, config.replayConfig.maxTimeSec)) * kSecondNs;
}

// The saved span starts at a video keyframe: the first one inside the kept
// time, or the last one before it when none is inside yet.
int64_t OutputSession::replayStartNs(int64_t cutoffNs) const
{
    int64_t before = INT64_MIN;
    int64_t inside = INT64_MAX;
    for (const auto &stored : replayPackets) {
        if (stored.stream != 0 || !stored.keyframe)
            continue;
        if (stored.ptsNs >= cutoffNs)
            inside = std::min(inside, stored.ptsNs);
        else
            before = std::max(before, stored.ptsNs);
    }
    return inside != INT64_MAX ? inside : before;
}

// Callable while the run goes on: packets are cloned under the replay lock and written after it is
// released, so a slow disk does not hold up storePacket().
bool OutputSession::saveReplay(std::string &path, std::string &error)
{
    if (!config.replay || !isActive.load()) {
        error = "The replay buffer is not running";
        return false;
    }
    std::vector<StoredPacket> copy;
    {
        std::lock_guard<std::mutex> lock(replayMutex);
        const int64_t startNs = replayStartNs(replayNewestNs - replayKeepNs());
        for (const auto &stored : replayPackets) {
            if (stored.ptsNs < startNs)
                continue;
            StoredPacket clone = stored;
            // The struct copy still points at the queue's packet; the clone gets a reference of
            // its own, so trimming cannot free the data during the save.
            clone.packet = av_packet_clone(stored.packet);
            copy.push_back(clone);
        }
    }
    path = replayFilePath(config.replayConfig);
    bool ok;
    {
        // Keeps connect() from replacing the writer during the save; totalBytes() waits for it
        // too.
        std::lock_guard<std::mutex> lock(writerMutex);
        ok = writer && writer->saveStored(path, copy, error);
    }
    for (auto &stored : copy)
        av_packet_free(&stored.packet);
    return ok;
}
