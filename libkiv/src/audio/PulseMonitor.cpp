/*
 * Plays planar float blocks on one stream that play() opens on demand and a timer on the loop
 * thread closes when blocks stop coming. Each block passes the connection and stream checks, is
 * interleaved, and is written as far as the server has room. The audio thread, device changes and
 * the timer meet on the server's loop lock, while the sink name has its own mutex so that sink()
 * does not wait for the loop.
 */
#include "PulseMonitor.h"

#include <algorithm>

namespace {

constexpr pa_usec_t kTargetLatencyUsec = 60 * PA_USEC_PER_MSEC;
constexpr std::chrono::seconds kIdleClose{1};
constexpr std::chrono::seconds kReopenPause{1};

struct timeval in_one_second()
{
    struct timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, PA_USEC_PER_SEC);
    return when;
}

} // namespace

PulseMonitor &PulseMonitor::instance()
{
    static PulseMonitor monitor;
    return monitor;
}

// Asking for the server here completes its static object first, so it is destroyed after the
// monitor, whose destructor still locks it.
PulseMonitor::PulseMonitor() : server_(PulseServer::instance()) {}

PulseMonitor::~PulseMonitor()
{
    std::lock_guard<PulseServer> lock(server_);
    close();
}

void PulseMonitor::set_device(const std::string &id)
{
    std::lock_guard<PulseServer> lock(server_);
    if (id == device_)
        return;
    device_ = id.empty() ? "default" : id;
    close();
    // A pause earned by the previous sink must not delay the new one, which the next play() opens.
    reopen_after_ = {};
    note_sink(nullptr);
}

void PulseMonitor::play(const float *const planes[], uint32_t channels, uint32_t frames,
                        uint32_t rate)
{
    // With zero channels, channels - 1 below would wrap around and a plane that does not exist
    // would be read.
    if (!channels || !frames)
        return;
    if (!server_.ready()) {
        server_.request_connect();
        return;
    }
    std::lock_guard<PulseServer> lock(server_);
    // Asked again under the lock, since the connection can be lost after ready() answered.
    pa_context *context = server_.context();
    if (!context)
        return;
    const auto now = std::chrono::steady_clock::now();
    /* A stream of a lost connection or of another rate is made anew; one the
     * server refused (a sink that is gone) not before a pause. */
    if (stream_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
        close();
        reopen_after_ = now + kReopenPause;
    }
    if (stream_ && rate != rate_)
        close();
    if (!stream_ && (now < reopen_after_ || !open(context, rate)))
        return;
    // Set even while the stream is still connecting, so the idle timer does not close it before it
    // has played.
    last_play_ = now;
    if (pa_stream_get_state(stream_) != PA_STREAM_READY)
        return;
    note_sink(pa_stream_get_device_name(stream_));

    interleaved_.resize(size_t(frames) * kPulseChannels);
    for (uint32_t c = 0; c < kPulseChannels; ++c) {
        // Mono plays on both sides: for channels = 1 and c = 1 the index is min(1, 0) = 0.
        const float *plane = planes[std::min(c, channels - 1)];
        for (uint32_t i = 0; i < frames; ++i)
            interleaved_[size_t(i) * kPulseChannels + c] = plane ? plane[i] : 0.0f;
    }
    /* What the server cannot take now is dropped, so the delay stays short. */
    const size_t writable = pa_stream_writable_size(stream_);
    if (writable == size_t(-1))
        return;
    const size_t frame_bytes = kPulseChannels * sizeof(float);
    // Rounded down to whole frames: with 8 bytes a frame, 1003 writable bytes allow 125 * 8 =
    // 1000.
    const size_t bytes = std::min(interleaved_.size() * sizeof(float), writable / frame_bytes * frame_bytes);
    if (bytes)
        pa_stream_write(stream_, interleaved_.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE);
}

std::string PulseMonitor::sink() const
{
    std::lock_guard<std::mutex> lock(sink_mutex_);
    return sink_;
}

void PulseMonitor::note_sink(const char *sink)
{
    std::lock_guard<std::mutex> lock(sink_mutex_);
    sink_ = sink ? sink : "";
}

bool PulseMonitor::open(pa_context *context, uint32_t rate)
{
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, rate, kPulseChannels};
    stream_ = pa_stream_new(context, "KIV monitoring", &format, nullptr);
    if (!stream_)
        return false;
    rate_ = rate;
    pa_buffer_attr attr;
    attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = uint32_t(-1);
    // At 48000 Hz, 60 ms are 2880 frames, or 23040 bytes of two-channel float.
    attr.tlength = uint32_t(pa_usec_to_bytes(kTargetLatencyUsec, &format));
    const char *device = device_ == "default" ? nullptr : device_.c_str();
    if (pa_stream_connect_playback(stream_, device, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) < 0) {
        close();
        return false;
    }
    // The timer lives exactly as long as the stream; close() frees both.
    const struct timeval when = in_one_second();
    idle_timer_ = server_.api()->time_new(server_.api(), &when, idle_check, this);
    return true;
}

void PulseMonitor::close()
{
    if (idle_timer_)
        server_.api()->time_free(idle_timer_);
    idle_timer_ = nullptr;
    if (!stream_)
        return;
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseMonitor::idle_check(pa_mainloop_api *api, pa_time_event *timer, const struct timeval *,
                              void *data)
{
    auto *self = static_cast<PulseMonitor *>(data);
    // Checked once a second, so the stream closes roughly one to two seconds after the last block.
    if (std::chrono::steady_clock::now() - self->last_play_ > kIdleClose) {
        self->close();
        return;
    }
    const struct timeval when = in_one_second();
    api->time_restart(timer, &when);
}
