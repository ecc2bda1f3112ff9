/* One run of an output, from start to "stop", on a thread of its own: it
 * connects, encodes the engine's picture and audio at a steady frame rate,
 * reconnects a dropped stream and raises the output's signals. */
#pragma once

#include "FrameSource.h"
#include "MediaWriter.h"
#include "VideoEncode.h"

#include "kiv-defs.h"

#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ReplayConfig {
    std::string directory;
    std::string format;
    std::string extension;
    bool allowSpaces = true;
    int maxTimeSec = 20;
    int maxSizeMb = 0;
};

struct SessionConfig {
    WriterConfig writer;
    bool fixedSize = false; // the video size is given; otherwise the picture's size is used
    bool replay = false;
    bool discard = false; // encode and drop the packets
    ReplayConfig replayConfig;
    int retryCount = 0;
    int retryDelaySec = 10;
    uint32_t delaySec = 0;
    bool preserveDelay = false;
    std::string secret; // stream key, masked in every message
    std::vector<kiv_encoder_t *> encoders; // referenced while the run lasts
    // Outputs given the same video encoder share its encode; none: one of its own.
    const kiv_encoder_t *videoEncoder = nullptr;
};

class OutputSession : public std::enable_shared_from_this<OutputSession> {
public:
    OutputSession(kiv_output_t *owner, signal_handler_t *signals, SessionConfig config);
    ~OutputSession();

    void launch();
    void requestStop(bool force);
    /* Waits for the thread, or lets it finish alone when called from it. */
    void joinOrDetach();

    bool active() const { return isActive.load(); }
    uint32_t activeDelay() const { return isActive.load() ? config.delaySec : 0; }
    bool pause(bool pause);
    bool paused() const { return isPaused.load(); }
    bool saveReplay(std::string &path, std::string &error);
    std::string lastError();

    uint64_t totalBytes() const;
    int totalFrames() const { return framesEncoded.load(); }
    int framesDropped() const { return framesSkipped.load(); }
    float congestion() const { return congestionLevel.load(); }
    bool reconnecting() const { return isReconnecting.load(); }
    int connectTimeMs() const { return connectMs.load(); }

private:
    void run();
    bool connect(int &code, std::string &error);
    bool joinEncode(MediaWriter &writer, int &code, std::string &error);
    void leaveEncode();
    int streamLoop(std::string &error);
    int audioOnlyLoop(std::string &error);
    bool handleDelivery(VideoEncode::Delivery &delivery, bool &ended, int &code,
                        std::string &error);
    bool writeAudioUpTo(int64_t pts, bool silent = false);
    bool reconnect();
    void drainDelay();
    void finish(int code, const std::string &error);
    bool waitUntil(int64_t deadlineNs);
    void storePacket(StoredPacket &&packet);
    int64_t replayKeepNs() const;
    int64_t replayStartNs(int64_t cutoffNs) const;
    void updateCongestion(int64_t now);
    /* "record", "stream" or "replay", for thread names and log lines. */
    std::string kind() const;
    void emit(const char *signal, int code = 0, const char *error = nullptr,
              long long timeoutSec = -1);
    void setError(const std::string &error);
    void releaseEncoders();

    kiv_output_t *owner; // only passed in signals, never dereferenced
    signal_handler_t *signals;
    SessionConfig config;
    FrameSource source;
    std::unique_ptr<MediaWriter> writer;
    std::shared_ptr<VideoEncode> encode;
    std::shared_ptr<VideoEncode::Member> member;
    std::thread thread;

    std::atomic<bool> isActive{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<int64_t> stopRequestNs{0};
    std::atomic<bool> forceStop{false};
    std::atomic<bool> connecting{false};
    std::atomic<int64_t> connectDeadlineNs{0};
    std::atomic<bool> isPaused{false};
    std::atomic<bool> isReconnecting{false};
    std::atomic<int> framesEncoded{0};
    std::atomic<int> framesSkipped{0};
    std::atomic<float> congestionLevel{0.0f};
    std::atomic<int> connectMs{0};
    std::atomic<uint64_t> bytesBefore{0}; // of writers replaced by reconnects
    mutable std::mutex writerMutex; // guards replacing the writer against counter reads

    std::mutex wakeMutex;
    std::condition_variable wake;
    std::mutex errorMutex;
    std::string errorText;

    std::mutex replayMutex;
    std::deque<StoredPacket> replayPackets;
    size_t replayBytes = 0;
    int64_t replayNewestNs = INT64_MIN;

    int64_t congestionSampleNs = 0;
    int64_t congestionBusyNs = 0;
    int framesRepeated = 0;
    std::vector<float> audioLeft, audioRight;
};
