/*
 * Turns a device setting into a recordable source name, records it on one stream and queues the
 * samples into the shared target. Server events and new settings lead to start(), which opens a
 * named microphone directly and otherwise goes through asynchronous look-ups whose answers call
 * open(). From then on data_ready() pulls fragments and deliver() splits them into planes. The
 * state is guarded by the server's loop lock, taken by the public methods and already held when a
 * callback runs.
 */
#include "PulseCapture.h"

#include "audio-internal.h"

namespace {

constexpr pa_usec_t kFragmentUsec = 10 * PA_USEC_PER_MSEC;
/* Queued ahead of the mixer against the uneven arrival of fragments. */
constexpr uint32_t kJitterMs = 20;

uint32_t engine_rate()
{
    uint32_t rate = audio_output_get_sample_rate(kiv_get_audio());
    return rate ? rate : 48000;
}

bool is_default(const std::string &device)
{
    return device.empty() || device == "default";
}

} // namespace

PulseCapture::PulseCapture(std::shared_ptr<audio::SourceAudio> target, Kind kind,
                           std::string device)
    : server_(PulseServer::instance()), target_(std::move(target)), kind_(kind),
      device_(std::move(device))
{
    // Listening begins before the first start(), so a connection that comes up in between is not
    // missed. A second start() does no harm, since open() keeps a stream that already records the
    // same device.
    listener_ = server_.add_listener([this](PulseServer::Event event) { on_event(event); });
    {
        std::lock_guard<PulseServer> lock(server_);
        start();
    }
    server_.request_connect();
}

PulseCapture::~PulseCapture()
{
    // Once the listener is gone no event can start a new stream, and the steps below then withdraw
    // the callbacks that still hold this pointer.
    server_.remove_listener(listener_);
    std::lock_guard<PulseServer> lock(server_);
    cancel_lookup();
    drop_restart();
    close();
}

void PulseCapture::set_device(const std::string &device)
{
    {
        std::lock_guard<PulseServer> lock(server_);
        if (device == device_)
            return;
        device_ = device;
        start();
    }
    server_.request_connect();
}

void PulseCapture::on_event(PulseServer::Event event)
{
    switch (event) {
    case PulseServer::Event::Ready:
        start();
        break;
    case PulseServer::Event::Lost:
        cancel_lookup();
        close();
        break;
    case PulseServer::Event::DevicesChanged:
        if (!stream_)
            start();
        break;
    case PulseServer::Event::DefaultsChanged:
        if (is_default(device_))
            start();
        break;
    }
}

// Takes the shortest way to a source name. Desktop with "default" goes through
// server_info_received(), look_up_sink() and sink_info_received() to open(), while a named
// microphone is opened at once. An earlier look-up is cancelled first, so its late answer cannot
// override the newer choice.
void PulseCapture::start()
{
    cancel_lookup();
    pa_context *context = server_.context();
    if (!context)
        return;
    if (!is_default(device_) && kind_ == Kind::Microphone)
        open(device_.c_str());
    else if (!is_default(device_))
        look_up_sink(device_.c_str());
    else
        follow(pa_context_get_server_info(context, server_info_received, this));
}

void PulseCapture::server_info_received(pa_context *context, const pa_server_info *info,
                                        void *data)
{
    auto *self = static_cast<PulseCapture *>(data);
    // Server info is answered once, without an end marker, so the operation is released here
    // before the next look-up takes its place.
    self->follow(nullptr);
    const char *device = !info                           ? nullptr
                         : self->kind_ == Kind::Desktop ? info->default_sink_name
                                                          : info->default_source_name;
    if (!device)
        self->close();
    else if (self->kind_ == Kind::Desktop)
        self->look_up_sink(device);
    else
        self->follow(pa_context_get_source_info_by_name(context, device, source_info_received,
                                                        self));
}

void PulseCapture::source_info_received(pa_context *, const pa_source_info *info, int eol,
                                        void *data)
{
    auto *self = static_cast<PulseCapture *>(data);
    if (self->lookup_ended(eol))
        return;
    /* The default capture device of a machine without a microphone is a
     * sink's monitor: recording it would put the desktop sound in twice. */
    if (info && info->monitor_of_sink == PA_INVALID_INDEX)
        self->open(info->name);
    else
        self->close();
}

void PulseCapture::look_up_sink(const char *sink)
{
    if (pa_context *context = server_.context())
        follow(pa_context_get_sink_info_by_name(context, sink, sink_info_received, this));
}

void PulseCapture::sink_info_received(pa_context *, const pa_sink_info *info, int eol, void *data)
{
    auto *self = static_cast<PulseCapture *>(data);
    if (self->lookup_ended(eol))
        return;
    if (!info || !info->monitor_source_name)
        return;
    self->open(info->monitor_source_name);
    // Noted only after open(), because the close() inside it empties the name again.
    if (self->stream_)
        self->set_captured_sink(info->name);
}

void PulseCapture::set_captured_sink(const char *sink)
{
    std::lock_guard<std::mutex> lock(target_->buffer_mutex);
    target_->captured_sink = sink;
}

// A name that is found answers twice, with eol 0 and the info, then with eol 1; an unknown one
// answers once with a negative eol, which also ends the running stream.
bool PulseCapture::lookup_ended(int eol)
{
    if (eol < 0) /* no such device */
        close();
    if (eol)
        follow(nullptr);
    return eol != 0;
}

// Takes over the reference to next, which may be null, and releases the previous one. Releasing
// does not cancel: an operation still under way has to go through cancel_lookup().
void PulseCapture::follow(pa_operation *next)
{
    if (lookup_)
        pa_operation_unref(lookup_);
    lookup_ = next;
}

void PulseCapture::cancel_lookup()
{
    if (lookup_)
        pa_operation_cancel(lookup_);
    follow(nullptr);
}

void PulseCapture::open(const char *source_name)
{
    // A change of defaults that leads to the same name keeps the stream, so the recording has no
    // gap.
    if (stream_ && opened_ == source_name)
        return;
    close();
    pa_context *context = server_.context();
    if (!context)
        return;
    const uint32_t rate = engine_rate();
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, rate, kPulseChannels};
    stream_ = pa_stream_new(context, "KIV capture", &format, nullptr);
    if (!stream_)
        return;
    pa_stream_set_state_callback(stream_, stream_state_changed, this);
    pa_stream_set_read_callback(stream_, data_ready, this);
    pa_buffer_attr attr;
    // The value -1 leaves a size to the server; only fragsize matters for recording.
    attr.maxlength = uint32_t(-1);
    attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(pa_usec_to_bytes(kFragmentUsec, &format));
    /* A named device that goes away ends the stream rather than moving it. */
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, source_name, &attr, flags) < 0) {
        close();
        return;
    }
    opened_ = source_name;
    rate_ = rate;
    // At 48000 Hz this is 48000 * 20 / 1000 = 960 frames, the length of two fragments.
    target_->jitter_frames = rate * kJitterMs / 1000;
}

void PulseCapture::close()
{
    if (!stream_)
        return;
    // The callbacks come off before the disconnect, so the end of the stream cannot call back into
    // an object that may be gone by then.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    opened_.clear();
    set_captured_sink("");
}

void PulseCapture::stream_state_changed(pa_stream *stream, void *data)
{
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        static_cast<PulseCapture *>(data)->close();
}

void PulseCapture::data_ready(pa_stream *stream, size_t, void *data)
{
    auto *self = static_cast<PulseCapture *>(data);
    // Samples of the old rate would play at the wrong speed, so they stay unread until the stream
    // is replaced.
    if (engine_rate() != self->rate_) {
        self->restart_later();
        return;
    }
    while (pa_stream_readable_size(stream) > 0) {
        const void *samples = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &samples, &bytes) < 0 || bytes == 0)
            break;
        /* No data but a length: a hole in the recording, heard as silence. */
        self->deliver(static_cast<const float *>(samples), bytes / (kPulseChannels * sizeof(float)));
        // The samples point into the fragment and are valid only until this call, so it has to
        // follow deliver().
        pa_stream_drop(stream);
    }
}

void PulseCapture::restart_later()
{
    if (!restart_)
        restart_ = server_.api()->defer_new(server_.api(), restart_due, this);
}

void PulseCapture::drop_restart()
{
    if (restart_)
        server_.api()->defer_free(restart_);
    restart_ = nullptr;
}

void PulseCapture::restart_due(pa_mainloop_api *, pa_defer_event *, void *data)
{
    auto *self = static_cast<PulseCapture *>(data);
    // A deferred event fires again on each round of the loop until it is freed.
    self->drop_restart();
    // Needed before start(), as open() compares only the device name and would keep the stream
    // with the old rate.
    self->close();
    self->start();
}

// Sample i of channel c lies at i * kPulseChannels + c, so with two channels frame 3 of the second
// one is at index 7. A null pointer fills the planes with silence of the same length, which keeps
// the timing intact.
void PulseCapture::deliver(const float *interleaved, size_t frames)
{
    for (uint32_t c = 0; c < kPulseChannels; ++c) {
        planes_[c].resize(frames);
        for (size_t i = 0; i < frames; ++i)
            planes_[c][i] = interleaved ? interleaved[i * kPulseChannels + c] : 0.0f;
    }
    const float *planes[kPulseChannels] = {planes_[0].data(), planes_[1].data()};
    audio::queue_input(*target_, planes, kPulseChannels, uint32_t(frames));
}
