#include "MediaPlayback.h"
#include "FramePictureConverter.h"
#include "render/PictureOrigins.h"
#include "builtin-sources.h"
#include "thread-name.h"

#include "util/base.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace sources {

using Clock = std::chrono::steady_clock;

struct MediaPlayback::State {
    Options options;
    Sinks sinks;
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> stopping{false};
    std::atomic<bool> looping{false};
    std::atomic<bool> finished{false};
};

namespace {

/* Sound is handed over this much before it is due, so that the mixer never
 * runs dry between two deliveries. */
constexpr double kSoundLeadSeconds = 0.1;
constexpr double kFallbackFrameSeconds = 1.0 / 25.0;

std::string error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

const AVInputFormat *device_format(const std::string &name)
{
    static std::once_flag registered;
    std::call_once(registered, [] { avdevice_register_all(); });
    return av_find_input_format(name.c_str());
}

int interrupted(void *opaque)
{
    return static_cast<MediaPlayback::State *>(opaque)->stopping.load() ? 1 : 0;
}

struct Decoder {
    int index = -1;
    AVStream *stream = nullptr;
    AVCodecContext *context = nullptr;
};

/* Everything one playback thread owns; freed when the thread ends. */
struct Session {
    explicit Session(std::shared_ptr<MediaPlayback::State> state) : state(std::move(state)) {}
    ~Session()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        av_channel_layout_uninit(&resamplerLayout);
        avcodec_free_context(&video.context);
        avcodec_free_context(&audio.context);
        avformat_close_input(&format);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    std::shared_ptr<MediaPlayback::State> state;
    AVFormatContext *format = nullptr;
    Decoder video, audio;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;

    FramePictureConverter converter;
    /* Room for the pictures handed over ahead, the one shown and those
     * still being drawn. */
    std::array<QImage, 6> keptPictures;
    size_t nextKept = 0;
    SwrContext *resampler = nullptr;
    int resamplerRate = 0;
    int resamplerFormat = -1;
    AVChannelLayout resamplerLayout{};
    std::vector<float> left, right;

    double speed = 1.0;
    double startSeconds = 0.0; /* media time of the clip's start */
    bool haveStart = false;
    Clock::time_point wallStart; /* wall time of media time 0 of the first pass */
    bool clockRunning = false;
    double loopOffset = 0.0; /* media seconds played in earlier passes */
    double passEnd = 0.0;    /* end of the latest frame of this pass, from the start */
    bool passDelivered = false;
    /* A looping clip goes back to its start ahead of time; the restart is
     * told when the pass ends. */
    bool restartPending = false;
    Clock::time_point restartAt;

    bool stopping() const { return state->stopping.load(); }

    /* Sleeps until the wall time; false when playback is being stopped. */
    bool waitUntil(Clock::time_point when)
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->wake.wait_until(lock, when, [this] { return state->stopping.load(); });
        return !state->stopping.load();
    }

    /* Like waitUntil, telling a pending restart at its time on the way;
     * false when playback must end. */
    bool paceTo(Clock::time_point when)
    {
        if (restartPending && restartAt <= when) {
            if (!waitUntil(restartAt))
                return false;
            restartPending = false;
            if (!announce(MediaPlayback::Event::Restarted))
                return false;
        }
        return waitUntil(when);
    }

    Clock::duration toDuration(double seconds) const
    {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    Clock::time_point due(double seconds)
    {
        if (!clockRunning) {
            wallStart = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>((loopOffset + seconds) / speed));
            clockRunning = true;
        }
        return wallStart + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>((loopOffset + seconds) / speed));
    }

    void warn(const char *what, int code = 0)
    {
        /* Network addresses may carry credentials: only local paths and
         * devices are named. */
        const MediaPlayback::Options &options = state->options;
        const char *input = options.local || !options.format.empty() ? options.input.c_str()
                                                                      : "(network input)";
        if (code)
            blog(LOG_WARNING, "Media source: %s '%s': %s", what, input, error_text(code).c_str());
        else
            blog(LOG_WARNING, "Media source: %s '%s'", what, input);
    }

    bool open()
    {
        const MediaPlayback::Options &options = state->options;
        speed = std::min(200, std::max(1, options.speedPercent)) / 100.0;
        format = avformat_alloc_context();
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!format || !packet || !frame)
            return false;
        format->interrupt_callback.callback = interrupted;
        format->interrupt_callback.opaque = state.get();

        /* A local path is always a file: names with a colon or a protocol
         * prefix are not handed to other protocols. */
        AVDictionary *dict = nullptr;
        std::string url = options.input;
        const AVInputFormat *inputFormat = nullptr;
        if (!options.format.empty()) {
            inputFormat = device_format(options.format);
            if (!inputFormat) {
                warn("no input format for");
                return false;
            }
            for (const auto &option : options.formatOptions)
                av_dict_set(&dict, option.first.c_str(), option.second.c_str(), 0);
        } else if (options.local) {
            url = "file:" + url;
            av_dict_set(&dict, "protocol_whitelist", "file", 0);
        }
        int result = avformat_open_input(&format, url.c_str(), inputFormat, &dict);
        av_dict_free(&dict);
        if (result < 0) {
            format = nullptr; /* freed by the failed open */
            if (!stopping())
                warn("could not open", result);
            return false;
        }
        result = avformat_find_stream_info(format, nullptr);
        if (result < 0 && !stopping())
            warn("could not read the streams of", result);

        openDecoder(video, AVMEDIA_TYPE_VIDEO);
        openDecoder(audio, AVMEDIA_TYPE_AUDIO);
        if (!video.context && !audio.context) {
            if (!stopping())
                warn("nothing playable in");
            return false;
        }
        if (format->start_time != AV_NOPTS_VALUE) {
            startSeconds = format->start_time / double(AV_TIME_BASE);
            haveStart = true;
        }
        return true;
    }

    void openDecoder(Decoder &decoder, AVMediaType type)
    {
        const int index = av_find_best_stream(format, type, -1, -1, nullptr, 0);
        if (index < 0)
            return;
        AVStream *stream = format->streams[index];
        const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) {
            warn(type == AVMEDIA_TYPE_VIDEO ? "no decoder for the pictures of"
                                            : "no decoder for the sound of");
            return;
        }
        AVCodecContext *context = avcodec_alloc_context3(codec);
        if (!context)
            return;
        int result = avcodec_parameters_to_context(context, stream->codecpar);
        if (result >= 0) {
            context->pkt_timebase = stream->time_base;
            context->thread_count = 2;
            result = avcodec_open2(context, codec, nullptr);
        }
        if (result < 0) {
            warn("could not start the decoder for", result);
            avcodec_free_context(&context);
            return;
        }
        decoder.index = index;
        decoder.stream = stream;
        decoder.context = context;
    }

    /* Seconds of the current frame from the clip's start. */
    double frameSeconds(const Decoder &decoder)
    {
        const int64_t ts = frame->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE)
            return passEnd;
        const double seconds = ts * av_q2d(decoder.stream->time_base);
        if (!haveStart) {
            startSeconds = seconds;
            haveStart = true;
        }
        return std::max(0.0, seconds - startSeconds);
    }

    void noteFrame(double end)
    {
        passEnd = std::max(passEnd, end);
        passDelivered = true;
    }

    double pictureSeconds()
    {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
        const int64_t duration = frame->duration;
#else
        const int64_t duration = frame->pkt_duration;
#endif
        if (duration > 0)
            return duration * av_q2d(video.stream->time_base);
        const AVRational rate = av_guess_frame_rate(format, video.stream, nullptr);
        return rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : kFallbackFrameSeconds;
    }

    /* A picture nobody holds any more is filled again instead of allocating
     * (and faulting in) a new one for every frame. Taken out of its slot so
     * that filling it does not copy it; keepPicture puts it back. */
    QImage reusablePicture(int width, int height, QImage::Format format)
    {
        for (size_t i = 0; i < keptPictures.size(); ++i) {
            QImage &kept = keptPictures[(nextKept + i) % keptPictures.size()];
            if (kept.isDetached() && kept.width() == width && kept.height() == height &&
                kept.format() == format) {
                QImage picture;
                picture.swap(kept);
                return picture;
            }
        }
        return QImage(width, height, format);
    }

    void keepPicture(const QImage &picture)
    {
        keptPictures[nextKept] = picture;
        nextKept = (nextKept + 1) % keptPictures.size();
    }

    void showPicture()
    {
        const int width = frame->width, height = frame->height;
        if (width <= 0 || height <= 0)
            return;
        /* Larger frames are shrunk to what the renderer draws at the frame rate. */
        const QSize shown = sources::fit_picture_size(width, height);
        const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
        if (!desc)
            return;
        const bool alpha = desc->flags & AV_PIX_FMT_FLAG_ALPHA;
        /* Without alpha the picture says so, and is drawn as a plain copy. */
        const QImage::Format format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
        const bool exact = showsFrameExactly(shown, alpha);
        QImage picture = exact && picturesGoUnread() ? deferredPicture(shown)
                                                     : convertedPicture(shown, format);
        if (picture.isNull())
            return;
        if (alpha)
            picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);

        const double start = frameSeconds(video);
        noteFrame(start + pictureSeconds());
        const Clock::time_point when = due(start);
        if (!paceTo(when - toDuration(state->options.pictureLeadSeconds)))
            return;
        const int64_t dueNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
        state->sinks.picture(picture, dueNs, exact ? frame : nullptr);
    }

    QImage convertedPicture(const QSize &size, QImage::Format format)
    {
        QImage picture = reusablePicture(size.width(), size.height(), format);
        if (picture.isNull() || !converter.convert(*frame, picture))
            return QImage();
        keepPicture(picture);
        return picture;
    }

    /* A new picture, so that its key is its own: one taken from the kept
     * ones would keep the key it had when it showed an earlier frame. */
    QImage deferredPicture(const QSize &size)
    {
        QImage picture(size, QImage::Format_RGB32);
        if (picture.isNull() || !PictureOrigins::defer(picture, frame))
            return convertedPicture(size, QImage::Format_RGB32);
        return picture;
    }

    bool picturesGoUnread() const
    {
        return state->sinks.picturesGoUnread && state->sinks.picturesGoUnread();
    }

    /* The picture is the frame itself converted at its own size, from the
     * limited-range 4:2:0 that outputs encode, so the frame can stand in
     * for it there. */
    bool showsFrameExactly(const QSize &shown, bool alpha) const
    {
        return !alpha && FramePictureConverter::convertsDirectly(*frame, shown.width(), shown.height());
    }

    bool prepareResampler(AVChannelLayout &layout, int rate)
    {
        if (resampler && resamplerRate == rate && resamplerFormat == frame->format &&
            av_channel_layout_compare(&resamplerLayout, &layout) == 0)
            return true;
        swr_free(&resampler);
        av_channel_layout_uninit(&resamplerLayout);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        const int outRate = int(state->options.sampleRate ? state->options.sampleRate : 48000);
        if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLTP, outRate, &layout,
                                AVSampleFormat(frame->format), rate, 0, nullptr) < 0 ||
            swr_init(resampler) < 0) {
            swr_free(&resampler);
            return false;
        }
        av_channel_layout_copy(&resamplerLayout, &layout);
        resamplerRate = rate;
        resamplerFormat = frame->format;
        return true;
    }

    void playSound()
    {
        const int channels = frame->ch_layout.nb_channels;
        if (frame->nb_samples <= 0 || frame->sample_rate <= 0 || channels <= 0)
            return;
        AVChannelLayout layout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
            av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
            av_channel_layout_default(&layout, channels);
        /* Playing faster or slower: the sound is declared at a scaled rate. */
        const int rate = std::max(1, int(std::lround(frame->sample_rate * speed)));
        const bool ready = prepareResampler(layout, rate);
        av_channel_layout_uninit(&layout);
        if (!ready)
            return;

        const int capacity = swr_get_out_samples(resampler, frame->nb_samples);
        if (capacity <= 0)
            return;
        left.resize(size_t(capacity));
        right.resize(size_t(capacity));
        uint8_t *out[2] = {reinterpret_cast<uint8_t *>(left.data()),
                           reinterpret_cast<uint8_t *>(right.data())};
        const int got = swr_convert(resampler, out, capacity,
                                    const_cast<const uint8_t **>(frame->extended_data),
                                    frame->nb_samples);

        const double start = frameSeconds(audio);
        noteFrame(start + frame->nb_samples / double(frame->sample_rate));
        if (got <= 0)
            return;
        if (!paceTo(due(start) - toDuration(kSoundLeadSeconds)))
            return;
        const float *planes[2] = {left.data(), right.data()};
        state->sinks.sound(planes, uint32_t(got));
    }

    /* Decodes one packet (NULL drains) and plays what comes out. */
    void decode(Decoder &decoder, const AVPacket *pkt)
    {
        if (!decoder.context)
            return;
        int result = avcodec_send_packet(decoder.context, pkt);
        if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_EOF)
            return; /* a damaged packet: skip it */
        while (!stopping()) {
            result = avcodec_receive_frame(decoder.context, frame);
            if (result < 0)
                break;
            if (&decoder == &video)
                showPicture();
            else
                playSound();
            av_frame_unref(frame);
        }
    }

    /* Back to the clip's start for the next pass; false when that fails. */
    bool rewind()
    {
        const int64_t start = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
        if (av_seek_frame(format, -1, start, AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(format, -1, INT64_MIN, start, start, 0) < 0)
            return false;
        for (Decoder *decoder : {&video, &audio})
            if (decoder->context)
                avcodec_flush_buffers(decoder->context);
        loopOffset += passEnd;
        passEnd = 0.0;
        passDelivered = false;
        return true;
    }

    /* Tells the owner; false when playback must end now (the sink may have
     * stopped it, even destroyed its owner). */
    bool announce(MediaPlayback::Event event)
    {
        if (stopping())
            return false;
        state->sinks.event(event);
        return !stopping();
    }

    void play()
    {
        if (!open()) {
            state->finished = true;
            announce(MediaPlayback::Event::Failed);
            return;
        }
        if (!announce(MediaPlayback::Event::Started))
            return;

        while (!stopping()) {
            const int result = av_read_frame(format, packet);
            if (result == AVERROR(EAGAIN)) {
                waitUntil(Clock::now() + std::chrono::milliseconds(10));
                continue;
            }
            if (result >= 0) {
                if (packet->stream_index == video.index)
                    decode(video, packet);
                else if (packet->stream_index == audio.index)
                    decode(audio, packet);
                av_packet_unref(packet);
                continue;
            }

            /* The end of this pass: play out what the decoders hold. */
            decode(video, nullptr);
            decode(audio, nullptr);
            if (state->looping.load() && passDelivered) {
                /* The next pass is decoded as far ahead as the pictures are. */
                const Clock::time_point end = due(passEnd);
                if (!paceTo(end - toDuration(state->options.pictureLeadSeconds)))
                    return;
                if (state->looping.load() && rewind()) {
                    restartPending = true;
                    restartAt = end;
                    if (!paceTo(Clock::now()))
                        return;
                    continue;
                }
            }
            if (!paceTo(due(passEnd)))
                return;
            state->sinks.picture(QImage(), 0, nullptr);
            state->finished = true;
            announce(MediaPlayback::Event::Ended);
            return;
        }
    }
};

void run(std::shared_ptr<MediaPlayback::State> state)
{
    engine::name_current_thread("kiv-media");
    Session session(std::move(state));
    session.play();
}

} // namespace

MediaPlayback::MediaPlayback(const Options &options, const Sinks &sinks)
    : state(std::make_shared<State>())
{
    state->options = options;
    state->sinks = sinks;
    state->looping = options.looping;
    worker = std::thread(run, state);
}

MediaPlayback::~MediaPlayback()
{
    stop();
}

void MediaPlayback::setLooping(bool looping)
{
    state->looping = looping;
}

bool MediaPlayback::finished() const
{
    return state->finished.load();
}

void MediaPlayback::stop()
{
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->stopping = true;
    }
    state->wake.notify_all();
    if (!worker.joinable())
        return;
    if (worker.get_id() == std::this_thread::get_id())
        worker.detach(); /* stopped from a sink: the thread ends by itself */
    else
        worker.join();
}

} // namespace sources
