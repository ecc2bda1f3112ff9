// Shared helpers of the output tests: a test thread feeding the engine's frame
// bus, a thread-safe record of an output's signals, and a file prober.
#pragma once

#include "kiv.h"
#include "src/media-bus.h"

#include <atomic>
#include <cstdint>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <array>

namespace outtest {

// Pushes a 320x240 picture at 30 fps and, when asked, a 440 Hz tone in 10 ms
// blocks, paced by the wall clock, like the engine's render and audio threads.
class MediaFeed {
public:
    /* skipEvery > 0 leaves out every skipEvery-th picture, as a renderer
     * that cannot keep up does. */
    explicit MediaFeed(bool withAudio = true, uint32_t width = 320, uint32_t height = 240,
                       int skipEvery = 0)
        : audio(withAudio), width(width), height(height), skipEvery(skipEvery)
    {
        // Started in the constructor body, when all members, including stopping, are initialized
        // and run() may read them.
        worker = std::thread([this] { run(); });
    }
    // The flag is tested once per pass, so the join waits for the current pass, with its sleep, to
    // finish.
    ~MediaFeed()
    {
        stopping = true;
        worker.join();
    }

private:
    // Works out from the elapsed time how many pictures and blocks are due and pushes the missing
    // ones. At 0.25 s, int(7.5) gives 7 pictures and 25 blocks. After a stall the inner loops
    // catch up in a burst, so the average rate holds.
    void run()
    {
        using clock = std::chrono::steady_clock;
        std::vector<uint8_t> rgba(size_t(width) * height * 4);
        // 480 samples at 48000 Hz make one 10 ms block.
        std::vector<float> left(480), right(480);
        const auto begin = clock::now();
        int frames = 0, blocks = 0;
        double phase = 0;
        while (!stopping) {
            const auto now = clock::now();
            const double elapsed = std::chrono::duration<double>(now - begin).count();
            while (frames < int(elapsed * 30)) {
                // Wraps at 256: picture 36 has shade 252 and picture 37 has 3. Neighbouring
                // pictures therefore always differ, so the encoder gets changing content.
                const uint8_t shade = uint8_t(frames * 7);
                for (size_t i = 0; i < rgba.size(); i += 4) {
                    rgba[i] = shade;
                    // 1280 is the byte length of a 320-pixel RGBA row, so at the default width
                    // green equals the row number, 0 to 239.
                    rgba[i + 1] = uint8_t(i / 1280);
                    rgba[i + 2] = uint8_t(255 - shade);
                    rgba[i + 3] = 255;
                }
                // Timestamps come from the picture count, not the clock, so they stay evenly
                // spaced even when pictures are pushed late.
                media_video_frame frame{rgba.data(), width, height, width * 4,
                                        uint64_t(frames) * 33333333ull, MEDIA_PIXEL_RGBA, nullptr,
                                        nullptr};
                // With skipEvery 3, pictures 2, 5 and 8 are left out. They are still counted, so
                // the timestamps show a gap where each is missing.
                if (!skipEvery || frames % skipEvery != skipEvery - 1)
                    media_bus_push_video(&frame);
                ++frames;
            }
            while (audio && blocks < int(elapsed * 100)) {
                for (size_t i = 0; i < left.size(); ++i) {
                    left[i] = right[i] = float(0.2 * std::sin(phase));
                    // The phase carries on from block to block. A block holds 4.4 periods of the
                    // tone, so restarting at zero would make a jump at each block edge.
                    phase += 2 * M_PI * 440 / 48000;
                }
                media_audio_block block{};
                block.planes[0] = left.data();
                block.planes[1] = right.data();
                block.channels = 2;
                block.frames = uint32_t(left.size());
                block.sample_rate = 48000;
                block.timestamp_ns = uint64_t(blocks) * 10000000ull;
                media_bus_push_audio(&block);
                ++blocks;
            }
            // Shorter than the 10 ms block, so audio is normally pushed one block at a time.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    bool audio;
    uint32_t width, height;
    int skipEvery;
    // Atomic because the destroying thread writes it while the worker reads it.
    std::atomic<bool> stopping{false};
    std::thread worker;
};

// A copy of what one signal carried, usable after the call has ended. timeoutSec stays -1 when the
// signal has no such value, and hasLastError tells a missing text from an empty one.
struct SignalEvent {
    std::string name;
    long long code = 0;
    std::string lastError;
    bool hasLastError = false;
    long long timeoutSec = -1;
    std::thread::id thread;
};

// Records every signal of one output (connected globally to its handler).
class SignalLog {
public:
    explicit SignalLog(kiv_output_t *output) : handler(kiv_output_get_signal_handler(output))
    {
        signal_handler_addref(handler); // may outlive the output
        // Connected last, when the mutex and the list exist, because a signal may arrive from
        // another thread at once.
        signal_handler_connect_global(handler, onSignal, this);
    }
    ~SignalLog()
    {
        // Takes the same function and data pointer as the connect call, and must come before the
        // reference is released.
        signal_handler_disconnect_global(handler, onSignal, this);
        signal_handler_release(handler);
    }

    std::vector<std::string> names()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> list;
        for (const auto &event : events)
            list.push_back(event.name);
        return list;
    }
    int count(const std::string &name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const auto &event : events)
            n += event.name == name;
        return n;
    }
    // Takes no lock itself: count() locks the mutex, which is not recursive.
    bool has(const std::string &name) { return count(name) > 0; }
    // Searches from the newest event back. Without a match it returns a default event whose code 0
    // looks like a normal stop, so wait for has() before checking the code.
    SignalEvent last(const std::string &name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->name == name)
                return *it;
        return SignalEvent();
    }
    // Returns a copy, so the caller can walk it while new signals are still being recorded.
    std::vector<SignalEvent> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

private:
    // Runs on the thread that emits the signal and notes that thread's id. The event is filled in
    // before locking, so the mutex covers only the append.
    static void onSignal(void *data, const char *signal, calldata_t *cd)
    {
        auto *log = static_cast<SignalLog *>(data);
        SignalEvent event;
        event.name = signal;
        event.code = calldata_int(cd, "code");
        const char *error = calldata_string(cd, "last_error");
        event.hasLastError = error != nullptr;
        event.lastError = error ? error : "";
        // Read through calldata_get_data because its result tells whether the signal carries the
        // value at all.
        long long timeout = -1;
        if (calldata_get_data(cd, "timeout_sec", &timeout, sizeof(timeout)))
            event.timeoutSec = timeout;
        event.thread = std::this_thread::get_id();
        std::lock_guard<std::mutex> lock(log->mutex);
        log->events.push_back(event);
    }

    signal_handler_t *handler;
    std::mutex mutex;
    std::vector<SignalEvent> events;
};

// opened is true only when the file was opened and its stream information was read; otherwise the
// other fields keep their defaults. With several video streams the last one fills the video
// fields, while each audio stream adds an entry to audioCodecs.
struct ProbeResult {
    bool opened = false;
    std::string format;
    std::string videoCodec;
    std::vector<std::string> audioCodecs;
    int width = 0, height = 0;
    double fps = 0;
    double durationSec = 0;
};

inline ProbeResult probe(const std::string &path)
{
    ProbeResult result;
    AVFormatContext *ctx = nullptr;
    // On failure avformat_open_input leaves no context behind, so there is nothing to close.
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0)
        return result;
    if (avformat_find_stream_info(ctx, nullptr) >= 0) {
        result.opened = true;
        result.format = ctx->iformat->name;
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            const AVCodecParameters *par = ctx->streams[i]->codecpar;
            const char *name = avcodec_get_name(par->codec_id);
            if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
                result.videoCodec = name;
                result.width = par->width;
                result.height = par->height;
                result.fps = av_q2d(ctx->streams[i]->r_frame_rate);
            } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
                result.audioCodecs.push_back(name);
            }
        }
        // Duration is counted in microseconds, so 2500000 becomes 2.5 s. A file without a known
        // duration keeps 0.
        if (ctx->duration != AV_NOPTS_VALUE)
            result.durationSec = double(ctx->duration) / AV_TIME_BASE;
    }
    avformat_close_input(&ctx);
    return result;
}

// Y, U and V at the centre of each 4:2:0 picture of a file, at most limit
// of them from the start.
inline std::vector<std::array<int, 3>> pictureCentres(const std::string &path,
                                                      size_t limit = SIZE_MAX)
{
    std::vector<std::array<int, 3>> centres;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return centres;
    const AVCodec *codec = nullptr;
    // Stays negative when stream information, a video stream or a decoder for it is missing. The
    // context is then null, decoding is skipped and the list comes back empty.
    const int index = avformat_find_stream_info(format, nullptr) >= 0
                          ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)
                          : -1;
    AVCodecContext *context = index >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    // Takes every picture the decoder has ready, up to the limit. One packet may yield none or
    // several, so the loop runs until the decoder wants more input or has ended.
    const auto takeDecoded = [&] {
        while (centres.size() < limit && avcodec_receive_frame(context, frame) >= 0) {
            // Pictures in other pixel formats are passed over and do not count towards the limit.
            if (frame->format != AV_PIX_FMT_YUV420P)
                continue;
            // For 320x240 this is luma column 160, row 120. The chroma planes have half the size
            // each way, so U and V are read at column 80, row 60. Rows are stepped by linesize,
            // which may exceed the width because of padding.
            const int x = frame->width / 2, y = frame->height / 2;
            centres.push_back({frame->data[0][y * frame->linesize[0] + x],
                               frame->data[1][y / 2 * frame->linesize[1] + x / 2],
                               frame->data[2][y / 2 * frame->linesize[2] + x / 2]});
        }
    };
    if (context && avcodec_parameters_to_context(context, format->streams[index]->codecpar) >= 0 &&
        avcodec_open2(context, codec, nullptr) >= 0) {
        while (centres.size() < limit && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(context, packet) >= 0)
                takeDecoded();
            // Needed for packets of other streams too, since each successful read hands over a
            // reference.
            av_packet_unref(packet);
        }
        // A null packet marks the end of input and makes the decoder give out the pictures it
        // still holds back for reordering. Without it the last ones would be missing.
        if (centres.size() < limit && avcodec_send_packet(context, nullptr) >= 0)
            takeDecoded();
    }
    // These calls accept null pointers, so one cleanup path serves both success and failure.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return centres;
}

// Y, U and V at the centre of the first picture of a 4:2:0 file; -1 when
// there is none.
inline std::array<int, 3> firstPictureCentre(const std::string &path)
{
    // A limit of 1 stops reading once the first picture is decoded.
    const std::vector<std::array<int, 3>> centres = pictureCentres(path, 1);
    return centres.empty() ? std::array<int, 3>{-1, -1, -1} : centres.front();
}

// Encoders as the output handlers create them, at small bitrates.
struct Encoders {
    kiv_encoder_t *video = nullptr;
    kiv_encoder_t *audio = nullptr;

    // The settings go to the video encoder alone and are released once it is created; the audio
    // encoder is created without settings.
    explicit Encoders(const char *videoId = "kiv_x264", const char *audioId = "ffmpeg_aac")
    {
        kiv_data_t *settings = kiv_data_create();
        kiv_data_set_int(settings, "bitrate", 600);
        kiv_data_set_string(settings, "preset", "ultrafast");
        kiv_data_set_int(settings, "keyint_sec", 1);
        video = kiv_video_encoder_create(videoId, "test_h264", settings, nullptr);
        kiv_data_release(settings);
        audio = kiv_audio_encoder_create(audioId, "test_aac", nullptr, 0, nullptr);
    }
    ~Encoders()
    {
        kiv_encoder_release(video);
        kiv_encoder_release(audio);
    }
    // Leaves the duty to release the encoders with this struct. The audio encoder goes into slot
    // 0, the only one used.
    void attach(kiv_output_t *output) const
    {
        kiv_output_set_video_encoder(output, video);
        kiv_output_set_audio_encoder(output, audio, 0);
    }
};

} // namespace outtest
