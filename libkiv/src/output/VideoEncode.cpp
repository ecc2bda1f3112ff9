#include "VideoEncode.h"

#include "engine-internal.h"
#include "kiv-output.h"
#include "thread-name.h"
#include "util/base.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
// A picture this many frames late is given up for the one before it.
constexpr int64_t kLateFrames = 3;
// A jump of the bus time beyond this is a new start, not a gap to fill.
constexpr int64_t kMaxGapFrames = 120;
// Pictures waiting for the encoder: up to two seconds, within this memory.
constexpr size_t kMaxQueueBytes = size_t(128) << 20;
// An output resuming while others kept encoding skips this many frames of its
// timeline, so the packets still due from before its pause (reordered by the
// encoder) stay in front of its new keyframe.
constexpr int64_t kResumeGapFrames = 8;

constexpr const char *kX264Presets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                        "medium",    "slow",      "slower",   "veryslow", "placebo"};
constexpr const char *kX264Tunes[] = {"film", "animation", "grain", "stillimage", "psnr",
                                      "ssim", "fastdecode", "zerolatency"};
constexpr const char *kH264Profiles[] = {"baseline", "main", "high"};

template<size_t N> bool oneOf(const std::string &value, const char *const (&list)[N])
{
    for (const char *item : list)
        if (value == item)
            return true;
    return false;
}

void setRateControl(AVCodecContext *ctx, AVDictionary **opts, const VideoConfig &video)
{
    const int64_t bitrate = int64_t(video.bitrateKbps > 0 ? video.bitrateKbps : 2500) * 1000;
    std::string rc = video.rateControl;
    for (auto &c : rc)
        c = char(toupper((unsigned char)c));
    if (rc == "CRF" || rc == "ICQ") {
        av_dict_set_int(opts, "crf", video.crf > 0 ? video.crf : 23, 0);
    } else if (rc == "CQP") {
        av_dict_set_int(opts, "qp", video.cqp > 0 ? video.cqp : 23, 0);
    } else {
        ctx->bit_rate = bitrate;
        if (rc == "CBR") {
            ctx->rc_max_rate = bitrate;
            ctx->rc_buffer_size = int(bitrate);
        }
    }
}

void setTuning(AVDictionary **opts, const VideoConfig &video)
{
    if (video.codec == "libx264") {
        av_dict_set(opts, "preset",
                    oneOf(video.preset, kX264Presets) ? video.preset.c_str() : "veryfast", 0);
        if (oneOf(video.tune, kX264Tunes))
            av_dict_set(opts, "tune", video.tune.c_str(), 0);
        if (oneOf(video.profile, kH264Profiles))
            av_dict_set(opts, "profile", video.profile.c_str(), 0);
        if (!video.x264opts.empty()) {
            std::string params = video.x264opts;
            for (auto &c : params)
                if (c == ' ')
                    c = ':';
            av_dict_set(opts, "x264-params", params.c_str(), 0);
        }
    }
    if (!video.customOptions.empty())
        av_dict_parse_string(opts, video.customOptions.c_str(), "=", " ", 0);
}

std::mutex &registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Running encodes by encoder object.
std::map<const void *, std::weak_ptr<VideoEncode>> &registry()
{
    static std::map<const void *, std::weak_ptr<VideoEncode>> encodes;
    return encodes;
}

// A copy with data of its own: each output writes (and frees) its packets on
// its own thread, apart from the codec's buffers.
AVPacket *ownCopy(const AVPacket *packet)
{
    AVPacket *copy = av_packet_alloc();
    if (!copy || av_new_packet(copy, packet->size) < 0 || av_packet_copy_props(copy, packet) < 0) {
        av_packet_free(&copy);
        return nullptr;
    }
    memcpy(copy->data, packet->data, size_t(packet->size));
    return copy;
}

} // namespace

VideoEncode::Member::~Member()
{
    for (Delivery &left : inbox)
        av_packet_free(&left.packet);
}

bool VideoEncode::Member::take(Delivery &delivery, int64_t deadlineNs)
{
    std::unique_lock<std::mutex> lock(mutex);
    const auto deadline =
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs));
    arrived.wait_until(lock, deadline, [this] { return !inbox.empty(); });
    if (inbox.empty())
        return false;
    delivery = std::move(inbox.front());
    inbox.pop_front();
    return true;
}

void VideoEncode::Member::push(Delivery &&delivery)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        inbox.push_back(std::move(delivery));
    }
    arrived.notify_all();
}

std::shared_ptr<VideoEncode> VideoEncode::acquire(const void *key, const VideoConfig &video,
                                                  bool globalHeader, std::string &error)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    if (key) {
        auto found = registry().find(key);
        if (found != registry().end()) {
            if (auto running = found->second.lock()) {
                std::lock_guard<std::mutex> encodeLock(running->mutex);
                if (!running->closing)
                    return running;
            }
            registry().erase(found);
        }
    }
    // The codec opens on the encode's thread, so that the codec's own threads
    // carry its name.
    std::shared_ptr<VideoEncode> fresh(new VideoEncode(key));
    std::promise<std::string> opening;
    std::future<std::string> opened = opening.get_future();
    fresh->thread = std::thread([encode = fresh.get(), &video, globalHeader, &opening] {
        encode->run(video, globalHeader, opening);
    });
    error = opened.get();
    if (!error.empty())
        return nullptr;
    if (key)
        registry()[key] = fresh;
    return fresh;
}

VideoEncode::VideoEncode(const void *encoderKey) : key(encoderKey) {}

VideoEncode::~VideoEncode()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
        stopAll = true;
    }
    membersChanged.notify_all();
    source.wake();
    if (thread.joinable())
        thread.join();
    av_frame_free(&lastPicture);
    av_frame_free(&black);
    av_frame_free(&sending);
    av_packet_free(&received);
    avcodec_parameters_free(&params);
    avcodec_free_context(&codec);
}

AVRational VideoEncode::timeBase() const
{
    return codec->time_base;
}

// A shared encode has global headers, so that every muxer can take its
// packets; those that want the headers in the stream get them from the writer.
bool VideoEncode::open(const VideoConfig &video, bool globalHeader, std::string &error)
{
    config = video;
    const AVCodec *found = avcodec_find_encoder_by_name(video.codec.c_str());
    if (!found || found->type != AVMEDIA_TYPE_VIDEO) {
        error = "Video encoder '" + video.codec + "' is not available";
        return false;
    }
    // Retry once without the tuning options, so a bad custom option set
    // still gives a working encode.
    int ret = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        avcodec_free_context(&codec);
        codec = avcodec_alloc_context3(found);
        codec->width = video.width & ~1;
        codec->height = video.height & ~1;
        codec->time_base = av_inv_q(video.fps);
        codec->framerate = video.fps;
        codec->pix_fmt = found->pix_fmts ? found->pix_fmts[0] : AV_PIX_FMT_YUV420P;
        codec->gop_size = video.gopFrames > 0 ? video.gopFrames : 60;
        if (globalHeader)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary *opts = nullptr;
        setRateControl(codec, &opts, video);
        if (attempt == 0)
            setTuning(&opts, video);
        else if (video.codec == "libx264")
            av_dict_set(&opts, "preset", "veryfast", 0);
        if (video.codec == "libx264") // a joining output starts at a real IDR frame
            av_dict_set(&opts, "forced-idr", "1", 0);
        ret = avcodec_open2(codec, found, &opts);
        av_dict_free(&opts);
        if (ret >= 0)
            break;
    }
    if (ret < 0) {
        error = "Could not open the video encoder: " + ffmpegErrorText(ret);
        return false;
    }
    blog(LOG_INFO, "video encode: %s opened, %dx%d at %d/%d fps", video.codec.c_str(),
         codec->width, codec->height, video.fps.num, video.fps.den);
    params = avcodec_parameters_alloc();
    avcodec_parameters_from_context(params, codec);
    black = av_frame_alloc();
    black->format = codec->pix_fmt;
    black->width = codec->width;
    black->height = codec->height;
    av_frame_get_buffer(black, 0);
    ptrdiff_t lines[4];
    for (int i = 0; i < 4; ++i)
        lines[i] = black->linesize[i];
    av_image_fill_black(black->data, lines, codec->pix_fmt, AVCOL_RANGE_MPEG, codec->width,
                        codec->height);
    sending = av_frame_alloc();
    received = av_packet_alloc();
    return true;
}

bool VideoEncode::join(const std::shared_ptr<Member> &member)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closing)
            return false;
        members.push_back(member);
    }
    membersChanged.notify_all();
    return true;
}

void VideoEncode::leave(const std::shared_ptr<Member> &member, uint64_t stopNs, bool force)
{
    bool wakeEncoder = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = std::find(members.begin(), members.end(), member);
        if (found == members.end())
            return;
        if (force) {
            members.erase(found);
        } else {
            member->leaving = true;
            member->stopNs = stopNs;
            // Without frames of its own in the encoder it has nothing to wait for.
            if (!member->started && member->tailEnd < 0)
                endMember(*member);
        }
        // Nobody joins an encode that is ending.
        wakeEncoder = members.empty() || onlyLeavingMembers();
        if (wakeEncoder)
            closing = true;
    }
    if (wakeEncoder) {
        source.wake();
        membersChanged.notify_all();
    }
}

bool VideoEncode::onlyLeavingMembers() const
{
    for (const auto &member : members)
        if (!member->leaving && !member->ended)
            return false;
    return true;
}

bool VideoEncode::allPaused() const
{
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &member : members)
        if (!member->paused.load() || member->leaving)
            return false;
    return true;
}

// Frames of the bus are encoded in order of arrival, placed by their time on
// the bus; gaps (a late renderer) repeat the last picture, so the encode has
// every frame of its rate. A picture is dropped only when the queue is full.
void VideoEncode::run(const VideoConfig &video, bool globalHeader,
                      std::promise<std::string> &opening)
{
    engine::name_current_thread("kiv-video-enc");
    std::string openError;
    // A shared encode always has global headers: any muxer may join it.
    if (!open(video, globalHeader || key, openError)) {
        opening.set_value(openError.empty() ? "Could not open the video encoder" : openError);
        return;
    }
    opening.set_value(std::string());
    {
        std::unique_lock<std::mutex> lock(mutex);
        membersChanged.wait(lock, [this] { return !members.empty() || stopAll.load(); });
    }
    const int64_t frameNs = kNsPerSecond * config.fps.den / config.fps.num;
    int64_t startNs = steadyNowNs();
    startPictures();
    int code = 0;
    std::string error;
    while (!stopAll.load()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (members.empty() || onlyLeavingMembers()) {
                closing = true;
                break;
            }
        }
        const int64_t deadline = startNs + (nextPts + kLateFrames) * frameNs;
        QueuedPicture arrival;
        const bool got = source.takePicture(arrival, deadline);
        const int64_t now = steadyNowNs();
        if (allPaused()) {
            av_frame_free(&arrival.frame);
            anchored = false;
            startNs = now - nextPts * frameNs;
            continue;
        }
        const uint32_t dropped = source.droppedPictures();
        if (dropped != droppedBefore) {
            noteDropped(dropped - droppedBefore);
            framesToLeaveOut += dropped - droppedBefore;
            droppedBefore = dropped;
        }
        bool ok = true;
        if (got) {
            startNs = now - nextPts * frameNs;
            ok = encodeArrival(arrival);
        } else if (now >= deadline && !stopAll.load()) {
            ok = repeatLastPicture(now - kLateFrames * frameNs);
        }
        if (!ok) {
            code = KIV_OUTPUT_ENCODE_ERROR;
            error = "Encoding failed";
            break;
        }
    }
    finishMembers(code, error);
    source.stopQueue();
    blog(LOG_INFO, "video encode: %d frames encoded, %d of them repeated", framesEncoded,
         framesRepeated);
}

// Outputs that left on request get what was rendered before their stop and
// the frames still inside the codec; then every output is told the end.
void VideoEncode::finishMembers(int code, const std::string &error)
{
    uint64_t stopNs = 0;
    bool drain = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto &member : members)
            if (member->leaving && !member->ended) {
                drain = true;
                stopNs = std::max(stopNs, member->stopNs);
                member->stopPts = INT64_MAX; // the queue is taken up to the stop below
            }
        closing = true;
    }
    if (drain && code == 0) {
        source.awaitConverted();
        encodeRenderedBeforeStop(stopNs);
        if (avcodec_send_frame(codec, nullptr) >= 0)
            receivePackets();
    }
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &member : members)
        if (!member->ended)
            endMember(*member, code, error);
    members.clear();
}

void VideoEncode::endMember(Member &member, int code, const std::string &error)
{
    member.ended = true;
    member.started = false;
    member.tailEnd = -1;
    Delivery end;
    end.kind = Delivery::End;
    end.code = code;
    end.error = error;
    member.push(std::move(end));
}

void VideoEncode::noteDropped(uint32_t pictures)
{
    engine::video_count_encoded_frames(0, pictures);
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &member : members)
        if (member->started && member->onDropped)
            member->onDropped(pictures);
}

// What was rendered before the stop still goes out, and only that: the
// renderer keeps queueing, and an encoder slower than it would never catch up.
void VideoEncode::encodeRenderedBeforeStop(uint64_t stopNs)
{
    QueuedPicture rest;
    bool ok = true;
    for (size_t left = queueCapacity; left > 0 && source.takeQueued(rest); --left) {
        const bool before = rest.timestampNs <= stopNs;
        if (before && ok && !allPaused())
            ok = encodeArrival(rest);
        av_frame_free(&rest.frame);
        if (!before)
            break;
    }
}

void VideoEncode::startPictures()
{
    droppedBefore = source.droppedPictures();
    framesToLeaveOut = 0;
    const size_t frameBytes = size_t(
        std::max(1, av_image_get_buffer_size(codec->pix_fmt, codec->width, codec->height, 1)));
    const size_t twoSeconds =
        size_t(std::max(1, 2 * config.fps.num / std::max(1, config.fps.den)));
    queueCapacity = std::max<size_t>(2, std::min(twoSeconds, kMaxQueueBytes / frameBytes));
    source.startQueue(codec->width, codec->height, codec->pix_fmt, queueCapacity);
}

// Places an arrived picture on the encode's timeline by its bus time.
bool VideoEncode::encodeArrival(QueuedPicture &arrival)
{
    const int64_t frameNs = kNsPerSecond * config.fps.den / config.fps.num;
    int64_t pts = nextPts;
    if (anchored) {
        const int64_t since = int64_t(arrival.timestampNs - anchorTimestampNs);
        pts = anchorPts + (since + frameNs / 2) / frameNs;
        // A clock jump (or a frame from before a restart) starts a new anchor.
        if (since < 0 || pts > nextPts + kMaxGapFrames)
            pts = nextPts, anchored = false;
    }
    if (!anchored) {
        anchored = true;
        anchorTimestampNs = arrival.timestampNs;
        anchorPts = pts;
    }
    bool ok = true;
    // Frames missed by the renderer are filled with the picture before them.
    // Frames the queue dropped for a busy encoder are left out of the
    // timeline instead: encoding them again would only put it further behind.
    while (ok && nextPts < pts) {
        if (framesToLeaveOut > 0) {
            --framesToLeaveOut;
            countMissedFrame(0);
            ++nextPts;
        } else {
            ok = repeatLastPicture(0);
        }
    }
    av_frame_free(&lastPicture);
    lastPicture = arrival.frame;
    arrival.frame = nullptr;
    if (!ok || pts < nextPts) // a faster source than the output rate: superseded
        return ok;
    return encodeFrame(lastPicture, 0);
}

// Bus time of the frame at pts: from the anchor; before any picture came,
// from the clock (guessNs).
int64_t VideoEncode::frameTimeNs(int64_t pts, int64_t guessNs) const
{
    const int64_t frameNs = kNsPerSecond * config.fps.den / config.fps.num;
    return anchored ? int64_t(anchorTimestampNs) + (pts - anchorPts) * frameNs : guessNs;
}

void VideoEncode::countMissedFrame(int64_t guessNs)
{
    const int64_t timeNs = frameTimeNs(nextPts, guessNs);
    if (timeNs > 0)
        engine::video_count_missed_frame(uint64_t(timeNs));
}

// The frame at nextPts never came in time: the picture before it stands in.
bool VideoEncode::repeatLastPicture(int64_t guessNs)
{
    countMissedFrame(guessNs);
    ++framesRepeated;
    return encodeFrame(lastPicture, guessNs, true);
}

// Settles which outputs this frame belongs to: those that stopped before it
// keep only the packets of their own frames, a paused one steps out until it
// resumes, and a new or resuming one starts here at a keyframe.
void VideoEncode::prepareMembers(uint64_t frameNs, bool repeat, bool &forceKey)
{
    for (const auto &member : members) {
        Member &m = *member;
        if (m.ended)
            continue;
        if (m.leaving && m.stopPts < 0)
            m.stopPts = nextPts + int64_t(source.queuedPictures()) + 1;
        const bool out =
            m.paused.load() || (m.leaving && (frameNs > m.stopNs || nextPts >= m.stopPts));
        if (m.started && out) {
            m.started = false;
            // With B-frames, some of its frames come out after frames beyond
            // its last one: it waits for each of them.
            const auto awaited = m.awaitingKey || m.lastFramePts < 0
                                     ? 0
                                     : std::distance(inCodec.begin(),
                                                     inCodec.upper_bound(m.lastFramePts));
            if (awaited > 0) {
                m.tailEnd = m.lastFramePts;
                m.tailAwaited = int(awaited);
                m.tailOffset = m.offset;
            }
            m.nextPts = m.lastFramePts - m.offset + 1 + kResumeGapFrames;
            if (m.leaving && m.tailEnd < 0)
                endMember(m);
        } else if (!m.started && !out && !m.leaving) {
            m.started = true;
            m.awaitingKey = true;
            m.startPts = nextPts;
            m.offset = nextPts - m.nextPts;
            forceKey = true;
            if (m.onStart)
                m.onStart();
            Delivery start;
            start.kind = Delivery::Start;
            start.pts = m.nextPts;
            m.push(std::move(start));
        }
        if (m.started) {
            m.lastFramePts = nextPts;
            Delivery frame;
            frame.kind = Delivery::Frame;
            frame.pts = nextPts - m.offset;
            frame.repeat = repeat;
            m.push(std::move(frame));
        }
    }
}

bool VideoEncode::encodeFrame(const AVFrame *picture, int64_t guessNs, bool repeat)
{
    bool forceKey = false;
    const int64_t pts = nextPts;
    {
        std::lock_guard<std::mutex> lock(mutex);
        prepareMembers(uint64_t(std::max<int64_t>(0, frameTimeNs(pts, guessNs))), repeat,
                       forceKey);
        inCodec.insert(pts);
    }
    // A reference, not a copy: the encoder may keep it beyond this call.
    if (av_frame_ref(sending, picture ? picture : black) < 0)
        return false;
    sending->pts = pts;
    ++nextPts;
    sending->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const int ret = avcodec_send_frame(codec, sending);
    av_frame_unref(sending);
    if (ret < 0) {
        blog(LOG_WARNING, "video encode: encoding failed: %s", ffmpegErrorText(ret).c_str());
        std::lock_guard<std::mutex> lock(mutex);
        inCodec.erase(pts);
        return false;
    }
    ++framesEncoded;
    engine::video_count_encoded_frames(1, 0);
    return receivePackets();
}

bool VideoEncode::receivePackets()
{
    int ret;
    while ((ret = avcodec_receive_packet(codec, received)) >= 0) {
        std::lock_guard<std::mutex> lock(mutex);
        inCodec.erase(received->pts);
        for (const auto &member : members)
            route(*member, received);
        av_packet_unref(received);
    }
    return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF;
}

// A packet goes to an output that took its frame, shifted to its timeline.
// Packets are in decoding order: after an output stepped out, every packet
// goes to it until each frame up to the last one it shows has come out.
void VideoEncode::route(Member &m, const AVPacket *packet)
{
    if (m.ended)
        return;
    if (m.tailEnd >= 0) {
        deliver(m, packet, m.tailOffset);
        if (packet->pts > m.tailEnd) {
            // A frame beyond its last one, which its own frames refer to: it
            // is shown too, and so must each frame before it be.
            m.tailAwaited += int(std::distance(inCodec.upper_bound(m.tailEnd),
                                               inCodec.lower_bound(packet->pts)));
            m.tailEnd = packet->pts;
        } else {
            --m.tailAwaited;
        }
        if (m.tailAwaited <= 0) {
            m.tailEnd = -1;
            if (m.leaving && !m.started)
                endMember(m);
        }
        return;
    }
    if (!m.started)
        return;
    if (m.awaitingKey) {
        if (!(packet->flags & AV_PKT_FLAG_KEY) || packet->pts < m.startPts)
            return;
        m.awaitingKey = false;
    }
    if (packet->pts < m.startPts)
        return;
    deliver(m, packet, m.offset);
}

void VideoEncode::deliver(Member &m, const AVPacket *packet, int64_t offset)
{
    Delivery delivery;
    delivery.kind = Delivery::Packet;
    delivery.packet = ownCopy(packet);
    if (!delivery.packet)
        return;
    delivery.packet->pts -= offset;
    if (delivery.packet->dts != AV_NOPTS_VALUE)
        delivery.packet->dts -= offset;
    m.push(std::move(delivery));
}
