/*
 * Turns encoded video packets and raw stereo audio into one muxed output. setVideoStream comes
 * before open, which builds the audio encoders, the streams and the container header; after that
 * writeVideoPacket and writeAudio both end in deliver, which copies packets to the sink and then
 * muxes them at once or parks them in the delay queue for pumpDelayed. finish flushes and closes
 * the output, while closeAll frees the rest on the next open or on destruction. Stream indexes are
 * shared state: video is stream 0 when present, audio follows, and streamParams and
 * streamTimeBases use the same numbering.
 */
#include "MediaWriter.h"

#include <chrono>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "kiv-output.h"

namespace {

// FFmpeg polls this during blocking I/O and aborts on a nonzero result. opaque points at the
// writer's interrupt member; an empty function means no interruption.
int interruptCallback(void *opaque)
{
    auto *check = static_cast<std::function<bool()> *>(opaque);
    return (*check && (*check)()) ? 1 : 0;
}

// An explicit format name wins, then the rtmp prefix (which rtmps shares) selects flv, then the
// ending of the address decides. Network outputs still without a match fall back to mpegts; a file
// without one yields null, which open reports as unsupported.
const AVOutputFormat *guessContainer(const WriterConfig &config)
{
    const AVOutputFormat *container = nullptr;
    if (!config.formatName.empty())
        container = av_guess_format(config.formatName.c_str(), nullptr, nullptr);
    else if (config.network && config.url.rfind("rtmp", 0) == 0)
        container = av_guess_format("flv", nullptr, nullptr);
    else
        container = av_guess_format(nullptr, config.url.c_str(), nullptr);
    if (!container && config.network)
        container = av_guess_format("mpegts", nullptr, nullptr);
    return container;
}

} // namespace

std::string ffmpegErrorText(int err)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof(text));
    return text;
}

// The steady clock does not jump when the system time is set, so due times and measured durations
// stay valid.
int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

MediaWriter::MediaWriter(std::function<bool()> interruptCheck)
    : interrupt(std::move(interruptCheck))
{
}

MediaWriter::~MediaWriter()
{
    closeAll();
    // Freed here and not in closeAll, because open calls closeAll after setVideoStream has already
    // stored these parameters.
    avcodec_parameters_free(&videoParams);
}

bool MediaWriter::wantsGlobalHeader(const WriterConfig &config)
{
    // Has to agree with globalHeader in open, which likewise treats an output without a container
    // as wanting separate headers.
    if (config.memoryOnly)
        return true;
    const AVOutputFormat *container = guessContainer(config);
    return container && (container->flags & AVFMT_GLOBALHEADER);
}

void MediaWriter::setVideoStream(const AVCodecParameters *params, AVRational timeBase)
{
    avcodec_parameters_free(&videoParams);
    videoParams = avcodec_parameters_alloc();
    avcodec_parameters_copy(videoParams, params);
    videoTimeBase = timeBase;
}

// Also cleans up after an open that failed halfway: the FFmpeg free functions used here accept
// null pointers and reset them. The order of streams starts afresh with the emptied vectors.
void MediaWriter::closeAll()
{
    for (auto &entry : delayed)
        av_packet_free(&entry.packet);
    delayed.clear();
    if (format) {
        // Muxers with AVFMT_NOFILE do their own I/O, so pb is closed only for the others.
        if (format->pb && !(format->oformat->flags & AVFMT_NOFILE))
            avio_closep(&format->pb);
        avformat_free_context(format);
        format = nullptr;
    }
    av_bsf_free(&headerFilter);
    for (auto *ctx : audioCtx)
        avcodec_free_context(&ctx);
    audioCtx.clear();
    for (auto *par : streamParams)
        avcodec_parameters_free(&par);
    streamParams.clear();
    streamTimeBases.clear();
    swr_free(&audioConverter);
    av_frame_free(&audioFrame);
    av_packet_free(&scratch);
    headerWritten = false;
}

// The encode keeps its headers apart; a muxer that wants them in the stream
// gets them in front of every keyframe.
bool MediaWriter::addVideoStream(std::string &error)
{
    // Recorded even without a container, since saveStored later rebuilds the streams from these
    // lists.
    streamParams.push_back(avcodec_parameters_alloc());
    avcodec_parameters_copy(streamParams.back(), videoParams);
    streamTimeBases.push_back(videoTimeBase);
    if (!format)
        return true;
    AVStream *stream = avformat_new_stream(format, nullptr);
    avcodec_parameters_copy(stream->codecpar, videoParams);
    stream->time_base = videoTimeBase;
    // No filter is needed when the container stores the headers itself or when there are none to
    // insert.
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) || videoParams->extradata_size == 0)
        return true;
    const AVBitStreamFilter *dumpExtra = av_bsf_get_by_name("dump_extra");
    if (!dumpExtra || av_bsf_alloc(dumpExtra, &headerFilter) < 0) {
        error = "Could not set up the video headers";
        return false;
    }
    avcodec_parameters_copy(headerFilter->par_in, videoParams);
    headerFilter->time_base_in = videoTimeBase;
    if (av_bsf_init(headerFilter) < 0) {
        error = "Could not set up the video headers";
        return false;
    }
    return true;
}

bool MediaWriter::openAudioEncoder(const AudioConfig &audio, bool globalHeader, std::string &error)
{
    const AVCodec *codec = avcodec_find_encoder_by_name(audio.codec.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_AUDIO) {
        error = "Audio encoder '" + audio.codec + "' is not available";
        return false;
    }
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    // Stored before it is opened, so that closeAll frees it if a later step fails.
    audioCtx.push_back(ctx);
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = audio.sampleRate;
    av_channel_layout_default(&ctx->ch_layout, 2);
    ctx->bit_rate = int64_t(audio.bitrateKbps > 0 ? audio.bitrateKbps : 160) * 1000;
    // One tick is one sample, which lets writeAudio use its running sample count as the timestamp.
    ctx->time_base = AVRational{1, audio.sampleRate};
    if (globalHeader)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *opts = nullptr;
    if (!audio.customOptions.empty())
        av_dict_parse_string(&opts, audio.customOptions.c_str(), "=", " ", 0);
    int ret = avcodec_open2(ctx, codec, &opts);
    av_dict_free(&opts);
    if (ret < 0) {
        error = "Could not open the audio encoder: " + ffmpegErrorText(ret);
        return false;
    }
    return true;
}

bool MediaWriter::open(const WriterConfig &cfg, int &code, std::string &error)
{
    // Makes the writer reusable. The delay, the sink and the byte and busy counters carry over
    // from an earlier run.
    closeAll();
    config = cfg;
    writeCode = 0;
    writeError.clear();
    audioSamples = 0;

    const AVOutputFormat *container = nullptr;
    if (!config.memoryOnly) {
        container = guessContainer(config);
        if (!container) {
            code = KIV_OUTPUT_UNSUPPORTED;
            error = "Unknown container format";
            return false;
        }
        avformat_alloc_output_context2(&format, container, nullptr, nullptr);
        if (!format) {
            code = KIV_OUTPUT_ERROR;
            error = "Could not create the container";
            return false;
        }
        format->interrupt_callback.callback = interruptCallback;
        format->interrupt_callback.opaque = &interrupt;
    }

    const bool globalHeader = !container || (container->flags & AVFMT_GLOBALHEADER);
    // Shared by the failures from here through the audio conversion setup, which set only a
    // message.
    code = KIV_OUTPUT_ENCODE_ERROR;
    if (config.hasVideo && !videoParams) {
        error = "No video encode was given";
        return false;
    }
    for (const auto &audio : config.audio)
        if (!openAudioEncoder(audio, globalHeader, error))
            return false;

    // Video is added before audio because firstAudioStream and writeVideoPacket count on it being
    // stream 0.
    if (hasVideo() && !addVideoStream(error))
        return false;
    for (AVCodecContext *ctx : audioCtx) {
        AVCodecParameters *par = avcodec_parameters_alloc();
        avcodec_parameters_from_context(par, ctx);
        streamParams.push_back(par);
        streamTimeBases.push_back(ctx->time_base);
        if (format) {
            AVStream *stream = avformat_new_stream(format, nullptr);
            avcodec_parameters_copy(stream->codecpar, par);
            stream->time_base = ctx->time_base;
        }
    }

    scratch = av_packet_alloc();
    if (!audioCtx.empty()) {
        AVCodecContext *first = audioCtx.front();
        // A frame_size of 0 means the codec accepts any length, so 1024 is used. writeAudio passes
        // the same frame to each encoder, so its format, rate and length follow the first one.
        audioFrameSamples = first->frame_size > 0 ? first->frame_size : 1024;
        audioFrame = av_frame_alloc();
        audioFrame->format = first->sample_fmt;
        av_channel_layout_copy(&audioFrame->ch_layout, &first->ch_layout);
        audioFrame->sample_rate = first->sample_rate;
        audioFrame->nb_samples = audioFrameSamples;
        av_frame_get_buffer(audioFrame, 0);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        // The input side is fixed at 48000 Hz planar float stereo, the form in which FrameSource
        // queues audio.
        swr_alloc_set_opts2(&audioConverter, &first->ch_layout, first->sample_fmt,
                            first->sample_rate, &stereo, AV_SAMPLE_FMT_FLTP, 48000, 0, nullptr);
        if (!audioConverter || swr_init(audioConverter) < 0) {
            error = "Could not set up the audio conversion";
            return false;
        }
    }

    if (!format)
        return true;

    if (!(format->oformat->flags & AVFMT_NOFILE)) {
        AVDictionary *ioOpts = nullptr;
        // The value is in microseconds, so a stalled read or write fails after 10 seconds.
        if (config.network)
            av_dict_set(&ioOpts, "rw_timeout", "10000000", 0);
        int ret = avio_open2(&format->pb, config.url.c_str(), AVIO_FLAG_WRITE,
                             &format->interrupt_callback, &ioOpts);
        av_dict_free(&ioOpts);
        if (ret < 0) {
            if (config.network) {
                code = KIV_OUTPUT_CONNECT_FAILED;
                error = "Could not connect to the server: " + ffmpegErrorText(ret);
            } else {
                code = ret == AVERROR(ENOSPC) ? KIV_OUTPUT_NO_SPACE : KIV_OUTPUT_BAD_PATH;
                error = "Could not open the file for writing: " + ffmpegErrorText(ret);
            }
            return false;
        }
    }
    AVDictionary *muxOpts = nullptr;
    if (!config.muxerSettings.empty())
        av_dict_parse_string(&muxOpts, config.muxerSettings.c_str(), "=", " ", 0);
    int ret = avformat_write_header(format, &muxOpts);
    av_dict_free(&muxOpts);
    if (ret < 0) {
        code = config.network ? KIV_OUTPUT_CONNECT_FAILED : KIV_OUTPUT_ERROR;
        error = "Could not start the stream: " + ffmpegErrorText(ret);
        return false;
    }
    headerWritten = true;
    // Writing the header may replace the time bases asked for, so the final ones are read back.
    // With mpegts, one frame at 1/30 becomes 3000 ticks of 1/90000.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        streamTimeBases[i] = format->streams[i]->time_base;
    code = KIV_OUTPUT_SUCCESS;
    return true;
}

// The caller's packet is changed: its timestamps are rescaled or its data moves into the filter,
// and direct muxing takes over its reference.
bool MediaWriter::writeVideoPacket(AVPacket *packet)
{
    if (!hasVideo())
        return true;
    if (!headerFilter) {
        av_packet_rescale_ts(packet, videoTimeBase, streamTimeBases[0]);
        packet->stream_index = 0;
        return deliver(packet, 0);
    }
    int ret = av_bsf_send_packet(headerFilter, packet);
    // The filter can return no packet or several for one input; the loop ends once it wants more
    // input.
    while (ret >= 0 && (ret = av_bsf_receive_packet(headerFilter, scratch)) >= 0) {
        av_packet_rescale_ts(scratch, videoTimeBase, streamTimeBases[0]);
        scratch->stream_index = 0;
        const bool ok = deliver(scratch, 0);
        // A delayed packet was cloned in deliver, so scratch can be emptied for the next one.
        av_packet_unref(scratch);
        if (!ok)
            return false;
    }
    return true;
}

bool MediaWriter::writeAudio(const float *left, const float *right, int frames)
{
    if (audioCtx.empty())
        return true;
    // An encoder may still hold a reference to the last frame's buffer; this gives the frame its
    // own copy in that case.
    if (av_frame_make_writable(audioFrame) < 0)
        return false;
    const uint8_t *src[2] = {reinterpret_cast<const uint8_t *>(left),
                             reinterpret_cast<const uint8_t *>(right)};
    // Output is capped at one frame. Input that does not fit stays in the converter and comes out
    // with later calls, and a call that yields nothing is no error.
    int got = swr_convert(audioConverter, audioFrame->data, audioFrameSamples, src, frames);
    if (got <= 0)
        return true;
    audioFrame->nb_samples = got;
    // Timestamps count the samples produced: with frames of 1024 they run 0, 1024, 2048, whatever
    // the time between calls.
    audioFrame->pts = audioSamples;
    audioSamples += got;
    for (size_t i = 0; i < audioCtx.size(); ++i)
        if (!encode(audioCtx[i], audioFrame, firstAudioStream() + int(i)))
            return false;
    return true;
}

// A null frame starts the flush, after which the encoder returns what it held back. AVERROR_EOF on
// sending means the flush has already begun and is tolerated. The packets share scratch, so each
// is delivered before the next is received.
bool MediaWriter::encode(AVCodecContext *ctx, AVFrame *frame, int stream)
{
    int ret = avcodec_send_frame(ctx, frame);
    if (ret < 0 && ret != AVERROR_EOF) {
        writeCode = KIV_OUTPUT_ENCODE_ERROR;
        writeError = "Encoding failed: " + ffmpegErrorText(ret);
        return false;
    }
    while ((ret = avcodec_receive_packet(ctx, scratch)) >= 0) {
        av_packet_rescale_ts(scratch, ctx->time_base, streamTimeBases[stream]);
        scratch->stream_index = stream;
        bool ok = deliver(scratch, stream);
        av_packet_unref(scratch);
        if (!ok)
            return false;
    }
    return true;
}

// The sink gets its own clone and has to free it. It is called right away, even when a stream
// delay holds the same packet back from the container.
bool MediaWriter::deliver(AVPacket *packet, int stream)
{
    if (packetSink) {
        StoredPacket stored;
        stored.packet = av_packet_clone(packet);
        stored.stream = stream;
        stored.keyframe = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        // Despite its name, ptsNs holds the decode time when there is one, which follows the order
        // of the packets even with B-frames. A dts of 3000 at 1/90000 becomes 33333333 ns.
        const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        stored.ptsNs = av_rescale_q(dts, streamTimeBases[stream], AVRational{1, 1000000000});
        packetSink(std::move(stored));
    }
    if (!format)
        return true;
    if (delayNs > 0) {
        // Only the moment of writing is shifted; the packet's timestamps stay as they are.
        delayed.push_back({av_packet_clone(packet), steadyNowNs() + delayNs});
        return true;
    }
    return mux(packet);
}

bool MediaWriter::mux(AVPacket *packet)
{
    // Read beforehand, because av_interleaved_write_frame takes over the reference and leaves the
    // packet blank. bytesWritten thus counts packet data without container overhead.
    const int size = packet->size;
    const int64_t before = steadyNowNs();
    int ret = av_interleaved_write_frame(format, packet);
    busyNs += steadyNowNs() - before;
    if (ret < 0) {
        failWrite(ret);
        return false;
    }
    bytesWritten += uint64_t(size);
    return true;
}

// On a network any write error counts as a lost connection; for files a full disk gets its own
// code. The code stays set until the next open and keeps finish from draining.
void MediaWriter::failWrite(int err)
{
    if (config.network) {
        writeCode = KIV_OUTPUT_DISCONNECTED;
        writeError = "The connection to the server was lost: " + ffmpegErrorText(err);
    } else {
        writeCode = err == AVERROR(ENOSPC) ? KIV_OUTPUT_NO_SPACE : KIV_OUTPUT_ERROR;
        writeError = "Writing the file failed: " + ffmpegErrorText(err);
    }
}

bool MediaWriter::pumpDelayed(bool flushAll)
{
    const int64_t now = steadyNowNs();
    // Stops at the first packet that is not due yet, so packets leave in the order they came in.
    while (!delayed.empty() && (flushAll || delayed.front().dueNs <= now)) {
        AVPacket *packet = delayed.front().packet;
        // Removed from the queue before writing, so closeAll cannot free it a second time if the
        // write fails.
        delayed.pop_front();
        bool ok = mux(packet);
        av_packet_free(&packet);
        if (!ok)
            return false;
    }
    return true;
}

bool MediaWriter::finish(bool drain)
{
    bool ok = writeCode == 0;
    if (drain && ok) {
        // The encoders are flushed before the delay queue, because with a delay their last packets
        // land in that queue.
        for (size_t i = 0; ok && i < audioCtx.size(); ++i)
            ok = encode(audioCtx[i], nullptr, firstAudioStream() + int(i));
        if (ok)
            ok = pumpDelayed(true);
    }
    // A file gets its trailer even after a failed write, to finish what was written; a broken
    // connection is left alone. An error at this point is recorded only if none came before it.
    if (headerWritten && (ok || !config.network)) {
        int ret = av_write_trailer(format);
        if (ret < 0 && ok) {
            failWrite(ret);
            ok = false;
        }
    }
    if (format && format->pb && !(format->oformat->flags & AVFMT_NOFILE))
        avio_closep(&format->pb);
    headerWritten = false;
    return ok;
}

// Works on a separate container, so it leaves a running output untouched. It relies on
// streamParams and streamTimeBases, which survive finish but not closeAll.
bool MediaWriter::saveStored(const std::string &path, const std::vector<StoredPacket> &packets,
                             std::string &error) const
{
    // Start at the first video keyframe so the file plays from its beginning.
    size_t first = 0;
    while (first < packets.size() && !(packets[first].stream == 0 && packets[first].keyframe))
        ++first;
    if (first == packets.size()) {
        error = "Nothing to save yet";
        return false;
    }
    const int64_t startNs = packets[first].ptsNs;
    AVFormatContext *out = nullptr;
    avformat_alloc_output_context2(&out, nullptr, nullptr, path.c_str());
    if (!out) {
        error = "Unknown container format";
        return false;
    }
    for (size_t i = 0; i < streamParams.size(); ++i) {
        AVStream *stream = avformat_new_stream(out, nullptr);
        avcodec_parameters_copy(stream->codecpar, streamParams[i]);
        // The tag belongs to the first container; 0 lets the new muxer choose one that fits it.
        stream->codecpar->codec_tag = 0;
        stream->time_base = streamTimeBases[i];
    }
    bool ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
              avformat_write_header(out, nullptr) >= 0;
    for (size_t i = first; ok && i < packets.size(); ++i) {
        const StoredPacket &stored = packets[i];
        // Audio can be stored after the keyframe and still be older; it would get a negative time.
        if (stored.ptsNs < startNs)
            continue;
        // A clone is shifted, so the stored packets can be saved again later.
        AVPacket *packet = av_packet_clone(stored.packet);
        const AVRational from = streamTimeBases[stored.stream];
        // The start is converted to the stream's own ticks and taken from pts and dts alike, which
        // keeps their distance. At 1/1000 with a start of 5 s the offset is 5000, and a dts of
        // 5033 becomes 33.
        const int64_t offset = av_rescale_q(startNs, AVRational{1, 1000000000}, from);
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts -= offset;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= offset;
        // Uses the time base the new muxer settled on while writing its header, which may differ
        // from the one requested above.
        av_packet_rescale_ts(packet, from, out->streams[stored.stream]->time_base);
        packet->stream_index = stored.stream;
        ok = av_interleaved_write_frame(out, packet) >= 0;
        av_packet_free(&packet);
    }
    if (ok)
        ok = av_write_trailer(out) >= 0;
    if (!ok)
        error = "Writing the replay file failed";
    // Reached after success and failure alike, so the file is closed and the container freed
    // either way.
    if (out->pb)
        avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}
