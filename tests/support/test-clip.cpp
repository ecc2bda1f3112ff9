/*
 * Encodes a synthetic clip straight into a Matroska file, with pictures, a tone or both.
 * writeTestClip() sets up the encoders and streams, writes the header, then alternates between
 * sound and pictures in time order, flushes the encoders and writes the trailer. Writer owns the
 * FFmpeg objects that all these steps share and keeps the first error text, so an early return
 * frees everything through its destructor.
 */
#include "test-clip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

namespace kivtest {

namespace {

QString avError(const char *what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return QStringLiteral("%1: %2").arg(what, text);
}

// The members start as null and the FFmpeg free functions accept that, so a Writer can be
// destroyed after a setup that stopped halfway.
struct Writer {
    AVFormatContext *format = nullptr;
    AVCodecContext *video = nullptr;
    AVCodecContext *audio = nullptr;
    AVStream *videoStream = nullptr;
    AVStream *audioStream = nullptr;
    AVPacket *packet = av_packet_alloc();
    QString error;

    ~Writer()
    {
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            // The file handle is reached through format, so it is closed before format is freed.
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Returns false so that callers can record the error and leave in one statement.
    bool fail(const char *what, int code)
    {
        error = avError(what, code);
        return false;
    }

    // Expects a context allocated for its codec and fully configured, and has to run before the
    // header is written. On success stream points to an object that format owns.
    bool addStream(AVCodecContext *context, AVStream *&stream)
    {
        // Containers that keep codec setup data in their header need this flag, and the encoder
        // reads it while opening, so it comes before avcodec_open2().
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int r = avcodec_open2(context, context->codec, nullptr);
        if (r < 0)
            return fail("open encoder", r);
        stream = avformat_new_stream(format, nullptr);
        if (!stream)
            return fail("new stream", AVERROR(ENOMEM));
        stream->time_base = context->time_base;
        r = avcodec_parameters_from_context(stream->codecpar, context);
        return r >= 0 || fail("stream parameters", r);
    }

    // Sends one frame (NULL flushes) and writes what the encoder gives back.
    bool encode(AVCodecContext *context, AVStream *stream, AVFrame *frame)
    {
        int r = avcodec_send_frame(context, frame);
        if (r < 0)
            return fail("encode", r);
        // One frame may yield no packet, one or several. The packet is reused, since
        // av_interleaved_write_frame() takes over its contents and leaves it blank.
        while ((r = avcodec_receive_packet(context, packet)) >= 0) {
            // The muxer may replace the stream's time base when it writes the header, so encoder
            // times such as 1/25 s units are converted to whatever the stream now uses.
            av_packet_rescale_ts(packet, context->time_base, stream->time_base);
            packet->stream_index = stream->index;
            r = av_interleaved_write_frame(format, packet);
            if (r < 0)
                return fail("write", r);
        }
        // EAGAIN means the encoder wants more input and EOF that it is fully flushed; both are
        // normal ends of the loop.
        return r == AVERROR(EAGAIN) || r == AVERROR_EOF || fail("encode", r);
    }
};

// Limited-range grey, 8 luma steps a number: far apart after any conversion.
void fillNumbered(AVFrame *picture, int number)
{
    // Number 3 gives luma 40, which reads back as green 28, and clipFrameNumber() makes 3 of that.
    // The highest step, 26, gives 224, still below the limited-range white of 235; number 27
    // starts again at 16.
    const int luma = 16 + 8 * (number % kNumberedSteps);
    // Rows are filled one at a time because linesize may be larger than the width.
    for (int y = 0; y < picture->height; ++y)
        std::fill_n(picture->data[0] + y * picture->linesize[0], picture->width, uint8_t(luma));
    // 128 is neutral chroma, which keeps the picture grey. The halved sizes round up so that odd
    // dimensions are covered to the edge.
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < (picture->height + 1) / 2; ++y)
            std::fill_n(picture->data[plane] + y * picture->linesize[plane],
                        (picture->width + 1) / 2, uint8_t(128));
}

} // namespace

bool writeTestClip(const QString &path, const ClipOptions &options, QString *error)
{
    Writer w;
    auto done = [&](bool ok) {
        if (!ok && error)
            *error = w.error;
        return ok;
    };
    const QByteArray file = path.toUtf8();
    int r = avformat_alloc_output_context2(&w.format, nullptr, "matroska", file.constData());
    if (r < 0)
        return done(w.fail("output", r));

    if (options.withVideo) {
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
        w.video = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!w.video)
            return done(w.fail("video encoder", AVERROR_ENCODER_NOT_FOUND));
        w.video->width = options.width;
        w.video->height = options.height;
        w.video->pix_fmt = AV_PIX_FMT_YUV420P;
        w.video->time_base = AVRational{1, options.fps};
        w.video->framerate = AVRational{options.fps, 1};
        if (!w.addStream(w.video, w.videoStream))
            return done(false);
    }
    if (options.toneHz > 0) {
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        w.audio = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!w.audio)
            return done(w.fail("audio encoder", AVERROR_ENCODER_NOT_FOUND));
        w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        w.audio->sample_rate = 48000;
        av_channel_layout_default(&w.audio->ch_layout, 2);
        w.audio->time_base = AVRational{1, 48000};
        if (!w.addStream(w.audio, w.audioStream))
            return done(false);
    }

    // Both streams exist by now, as the header describes them; the file must be open before the
    // header can go out.
    r = avio_open(&w.format->pb, file.constData(), AVIO_FLAG_WRITE);
    if (r < 0)
        return done(w.fail("open file", r));
    r = avformat_write_header(w.format, nullptr);
    if (r < 0)
        return done(w.fail("header", r));

    AVFrame *picture = av_frame_alloc();
    AVFrame *sound = av_frame_alloc();
    bool ok = picture && sound;
    // The colour is drawn into the picture once and reused for all frames, unless numbered
    // pictures overwrite it.
    if (ok && w.video) {
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = options.width;
        picture->height = options.height;
        ok = av_frame_get_buffer(picture, 0) >= 0;
        // The colour, converted by the same library that reads it back.
        std::vector<uint8_t> rgba(size_t(options.width * options.height * 4));
        for (size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = uint8_t(options.color.red());
            rgba[i + 1] = uint8_t(options.color.green());
            rgba[i + 2] = uint8_t(options.color.blue());
            rgba[i + 3] = 255;
        }
        SwsContext *sws = sws_getContext(options.width, options.height, AV_PIX_FMT_RGBA, options.width,
                                         options.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                         nullptr, nullptr);
        const uint8_t *src[1] = {rgba.data()};
        const int srcLines[1] = {options.width * 4};
        if (ok && sws)
            sws_scale(sws, src, srcLines, 0, options.height, picture->data, picture->linesize);
        ok = ok && sws;
        sws_freeContext(sws);
    }
    const int chunk = 1024;
    if (ok && w.audio) {
        sound->format = AV_SAMPLE_FMT_S16;
        sound->sample_rate = 48000;
        sound->nb_samples = chunk;
        av_channel_layout_default(&sound->ch_layout, 2);
        ok = av_frame_get_buffer(sound, 0) >= 0;
    }

    const int frames = w.video ? int(std::lround(options.seconds * options.fps)) : 0;
    const int64_t samples = int64_t(std::lround(options.seconds * 48000));
    int64_t written = 0;
    // The loop takes one turn more than there are pictures, to write the remaining sound. Without
    // video frames is 0, so that single turn writes the whole tone.
    for (int i = 0; ok && i <= frames; ++i) {
        // Sound up to the end of this picture (all of it after the last one).
        const int64_t until = i < frames ? int64_t(i + 1) * 48000 / options.fps : samples;
        while (ok && w.audio && written < std::min(until, samples)) {
            // The encoder may still hold a reference to the buffer of the previous frame; this
            // copies it in that case, so that data already handed over isn't changed.
            ok = av_frame_make_writable(sound) >= 0;
            // The last chunk is cut to fit: one second is 46 chunks of 1024 and one of 896.
            const int n = int(std::min<int64_t>(chunk, samples - written));
            sound->nb_samples = n;
            auto *data = reinterpret_cast<int16_t *>(sound->data[0]);
            for (int s = 0; s < n; ++s) {
                // Time counts from the start of the clip and not of the chunk, so the sine runs on
                // without a jump between chunks. The amplitude has to stay within 0..1 for the
                // value to fit 16 bits.
                const double t = double(written + s) / 48000.0;
                const auto v = int16_t(std::lround(32767.0 * options.toneAmplitude *
                                                   std::sin(2.0 * M_PI * options.toneHz * t)));
                data[2 * s] = v;
                data[2 * s + 1] = v;
            }
            // Sound is timed in samples and pictures in frame numbers, matching the time bases of
            // their encoders.
            sound->pts = written;
            written += n;
            ok = ok && w.encode(w.audio, w.audioStream, sound);
        }
        if (ok && w.video && i < frames) {
            ok = av_frame_make_writable(picture) >= 0;
            if (ok && options.numbered)
                fillNumbered(picture, i);
            picture->pts = i;
            ok = ok && w.encode(w.video, w.videoStream, picture);
        }
    }
    // Packets still held in the encoders have to be written before the trailer closes the clip.
    if (ok && w.video)
        ok = w.encode(w.video, w.videoStream, nullptr);
    if (ok && w.audio)
        ok = w.encode(w.audio, w.audioStream, nullptr);
    av_frame_free(&picture);
    av_frame_free(&sound);
    if (!ok)
        return done(false);
    r = av_write_trailer(w.format);
    return done(r >= 0 || w.fail("trailer", r));
}

} // namespace kivtest
