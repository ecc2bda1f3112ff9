/* One running video encode on a thread of its own: it takes the engine's
 * converted pictures at a steady frame rate (repeating the last picture for
 * frames the renderer missed, leaving out those a busy encoder dropped) and
 * hands every packet to each output that uses it. Outputs given the same
 * encoder object share one encode; a joining output starts at a keyframe
 * asked for it, and the encode ends with the last output that leaves. */
#pragma once

#include "FrameSource.h"
#include "MediaWriter.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

class VideoEncode {
public:
    /* What an output receives, in order, on its own thread. */
    struct Delivery {
        enum Kind { Packet, Start, Frame, End } kind = End;
        AVPacket *packet = nullptr; // Packet: owned by the receiver, timestamps of the output
        int64_t pts = 0;            // Start: first frame of the output; Frame: frame encoded
        bool repeat = false;        // Frame: the picture before stood in for a missed one
        int code = 0;               // End: 0, or the stop code of a failed encode
        std::string error;
    };

    /* One output's place in the encode. Start comes as its keyframe is asked
     * for (its audio from then on belongs to its pts); Frame follows every
     * encoded frame of its timeline, Packet every packet it gets. */
    struct Member {
        std::function<void()> onStart;             // on the encode's thread, at the keyframe's time
        std::function<void(uint32_t)> onDropped;   // pictures dropped while it took part
        std::atomic<bool> paused{false};

        ~Member(); // frees packets the output never took

        /* Waits until deadlineNs (steady clock) for the next delivery. */
        bool take(Delivery &delivery, int64_t deadlineNs);

    private:
        friend class VideoEncode;
        void push(Delivery &&delivery);

        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<Delivery> inbox;
        // Owned by the encode (under its lock):
        bool started = false;      // frames of its timeline are being encoded
        bool awaitingKey = false;  // its packets start at the keyframe at startPts
        bool leaving = false;
        bool ended = false;
        uint64_t stopNs = 0;       // frames after this bus time are not its,
        int64_t stopPts = -1;      // nor those from this encode pts (the pictures queued at its stop)
        int64_t startPts = 0;      // encode pts of its first frame
        int64_t offset = 0;        // encode pts minus its pts
        int64_t nextPts = 0;       // its pts of the next frame it takes
        int64_t lastFramePts = -1; // encode pts of the last frame it took
        int64_t tailEnd = -1;      // after it stepped out, packets go to it until each
        int tailAwaited = 0;       // of its frames up to this encode pts has come out
        int64_t tailOffset = 0;
    };

    /* The running encode of the encoder object key, or a new one for it; a
     * null key gives an encode of its own, with global headers only when
     * globalHeader (a shared one always has them, for any joining muxer).
     * Opens the codec for a new one (null with error when it cannot). */
    static std::shared_ptr<VideoEncode> acquire(const void *key, const VideoConfig &video,
                                                bool globalHeader, std::string &error);

    ~VideoEncode();
    VideoEncode(const VideoEncode &) = delete;
    VideoEncode &operator=(const VideoEncode &) = delete;

    const AVCodecParameters *parameters() const { return params; }
    AVRational timeBase() const;
    AVRational frameRate() const { return config.fps; }

    /* Adds an output; its Start comes with the next encoded frame. False
     * when the encode is ending (acquire a new one). */
    bool join(const std::shared_ptr<Member> &member);
    /* The output leaves. Unless forced it still gets what was rendered up to
     * stopNs (bus time), then End; forced, it gets nothing more. */
    void leave(const std::shared_ptr<Member> &member, uint64_t stopNs, bool force);

private:
    explicit VideoEncode(const void *key);
    bool open(const VideoConfig &video, bool globalHeader, std::string &error);
    /* Opens the codec (telling opening the error, empty on success), then
     * encodes until the last output leaves. */
    void run(const VideoConfig &video, bool globalHeader, std::promise<std::string> &opening);
    void startPictures();
    bool allPaused() const;
    void encodeRenderedBeforeStop(uint64_t stopNs);
    bool encodeArrival(QueuedPicture &arrival);
    int64_t frameTimeNs(int64_t pts, int64_t guessNs) const;
    void countMissedFrame(int64_t guessNs);
    bool repeatLastPicture(int64_t guessNs);
    bool encodeFrame(const AVFrame *picture, int64_t guessNs, bool repeat = false);
    void prepareMembers(uint64_t frameNs, bool repeat, bool &forceKey);
    bool receivePackets();
    void route(Member &member, const AVPacket *packet);
    void deliver(Member &member, const AVPacket *packet, int64_t offset);
    void endMember(Member &member, int code = 0, const std::string &error = std::string());
    void finishMembers(int code, const std::string &error);
    void noteDropped(uint32_t pictures);
    bool onlyLeavingMembers() const;

    const void *key;
    VideoConfig config;
    AVCodecContext *codec = nullptr;
    AVCodecParameters *params = nullptr;
    AVFrame *black = nullptr;   // for frames before the first picture
    AVFrame *sending = nullptr; // a reference of the picture being sent
    AVPacket *received = nullptr;
    FrameSource source;
    std::thread thread;

    mutable std::mutex mutex; // guards members and closing
    std::condition_variable membersChanged;
    std::vector<std::shared_ptr<Member>> members;
    bool closing = false;
    std::atomic<bool> stopAll{false};

    AVFrame *lastPicture = nullptr;
    int64_t nextPts = 0;
    std::set<int64_t> inCodec; // pts of frames sent whose packet has not come out (mutex)
    bool anchored = false;
    uint64_t anchorTimestampNs = 0;
    int64_t anchorPts = 0;
    uint32_t droppedBefore = 0;
    uint32_t framesToLeaveOut = 0;
    size_t queueCapacity = 0;
    int framesRepeated = 0;
    int framesEncoded = 0;
};
