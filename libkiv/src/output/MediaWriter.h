/* Muxes the packets of a video encode and stereo float audio, which it
 * encodes itself, into a file or a network stream (or hands the packets to a
 * sink). */
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct AVBSFContext;
struct AVCodecContext;
struct AVCodecParameters;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

struct VideoConfig {
    std::string codec; // FFmpeg encoder name
    int width = 1280;
    int height = 720;
    AVRational fps{30, 1};
    int bitrateKbps = 2500;
    std::string rateControl = "CBR";
    int crf = 23;
    int cqp = 23;
    std::string preset, profile, tune, x264opts;
    int gopFrames = 60;
    std::string customOptions; // "key=value key=value"
};

struct AudioConfig {
    std::string codec = "aac";
    int bitrateKbps = 160;
    int sampleRate = 48000;
    std::string customOptions;
};

struct WriterConfig {
    std::string url;        // file path or network address
    std::string formatName; // empty: guessed from the address
    std::string muxerSettings;
    bool network = false;
    bool memoryOnly = false; // packets only go to the sink
    bool hasVideo = true;
    VideoConfig video;
    std::vector<AudioConfig> audio;
};

/* A packet copy with the stream it belongs to, for replay buffers. */
struct StoredPacket {
    AVPacket *packet = nullptr;
    int stream = 0;
    bool keyframe = false;
    int64_t ptsNs = 0;
};

class MediaWriter {
public:
    /* interrupt() returning true aborts blocking network calls. */
    explicit MediaWriter(std::function<bool()> interrupt);
    ~MediaWriter();
    MediaWriter(const MediaWriter &) = delete;
    MediaWriter &operator=(const MediaWriter &) = delete;

    /* The video stream's codec and time base, given before open when the
     * config has video (the encode lives elsewhere). */
    void setVideoStream(const AVCodecParameters *params, AVRational timeBase);
    /* Whether the container of config keeps the codec headers apart. */
    static bool wantsGlobalHeader(const WriterConfig &config);
    /* Opens audio encoders, connection or file, writes the header. On
     * failure gives an engine stop code and a message without the address. */
    bool open(const WriterConfig &config, int &code, std::string &error);
    /* Both false on a write failure (see lastWriteError). */
    /* A packet of the video encode, in its time base. */
    bool writeVideoPacket(AVPacket *packet);
    bool writeAudio(const float *left, const float *right, int frames);
    int audioFrameSize() const { return audioFrameSamples; }
    int64_t audioSamplesWritten() const { return audioSamples; }
    /* Packets wait this long before they are written (stream delay). */
    void setDelayNs(int64_t delay) { delayNs = delay; }
    /* Writes delayed packets that are due; all of them when flushAll. */
    bool pumpDelayed(bool flushAll);
    bool hasDelayedPackets() const { return !delayed.empty(); }
    /* Flushes the audio encoders (when drain) and finishes the file or stream. */
    bool finish(bool drain);

    void setPacketSink(std::function<void(StoredPacket &&)> sink) { packetSink = std::move(sink); }
    /* Writes stored packets of this writer's streams to a file. */
    bool saveStored(const std::string &path, const std::vector<StoredPacket> &packets,
                    std::string &error) const;

    int lastWriteCode() const { return writeCode; }
    const std::string &lastWriteError() const { return writeError; }

    std::atomic<uint64_t> bytesWritten{0};
    std::atomic<int64_t> busyNs{0}; // time spent blocked in writes

private:
    struct DelayedPacket {
        AVPacket *packet;
        int64_t dueNs;
    };

    bool addVideoStream(std::string &error);
    bool openAudioEncoder(const AudioConfig &audio, bool globalHeader, std::string &error);
    bool encode(AVCodecContext *ctx, AVFrame *frame, int stream);
    bool deliver(AVPacket *packet, int stream);
    bool hasVideo() const { return config.hasVideo && videoParams; }
    int firstAudioStream() const { return hasVideo() ? 1 : 0; }
    bool mux(AVPacket *packet);
    void failWrite(int err);
    void closeAll();

    std::function<bool()> interrupt;
    std::function<void(StoredPacket &&)> packetSink;
    WriterConfig config;
    AVFormatContext *format = nullptr;
    AVCodecParameters *videoParams = nullptr; // of the encode, when there is video
    AVRational videoTimeBase{1, 30};
    AVBSFContext *headerFilter = nullptr; // puts the headers in front of keyframes
    std::vector<AVCodecContext *> audioCtx;
    std::vector<AVCodecParameters *> streamParams;
    std::vector<AVRational> streamTimeBases;
    SwrContext *audioConverter = nullptr;
    AVFrame *audioFrame = nullptr;
    AVPacket *scratch = nullptr;
    int audioFrameSamples = 1024;
    int64_t audioSamples = 0;
    int64_t delayNs = 0;
    std::deque<DelayedPacket> delayed;
    bool headerWritten = false;
    int writeCode = 0;
    std::string writeError;
};

/* FFmpeg error text of an error number. */
std::string ffmpegErrorText(int err);
int64_t steadyNowNs();
