/* One record stream of an audio device source: a microphone records a
 * capture device, desktop audio records a sink's monitor. "default" follows
 * the server's default device as it changes; a default capture device that
 * is itself a sink's monitor counts as no microphone. Without a server, or
 * while the device is missing, the source stays silent; the stream comes
 * back when the server or the device does. */
#pragma once

#include "PulseServer.h"

#include <memory>
#include <string>
#include <vector>

namespace audio {
struct SourceAudio;
}

class PulseCapture {
public:
    enum class Kind { Microphone, Desktop };

    PulseCapture(std::shared_ptr<audio::SourceAudio> target, Kind kind, std::string device);
    ~PulseCapture();
    PulseCapture(const PulseCapture &) = delete;
    PulseCapture &operator=(const PulseCapture &) = delete;

    void set_device(const std::string &device);

private:
    /* Everything below runs with the loop locked. */
    void on_event(PulseServer::Event event);
    void start();
    void look_up_sink(const char *sink);
    void open(const char *source_name);
    void close();
    void set_captured_sink(const char *sink);
    /* The engine's rate changed: the stream is made anew once its callback
     * has returned. */
    void restart_later();
    void drop_restart();
    /* After the last answer of a look-up: true, the look-up dropped. */
    bool lookup_ended(int eol);
    void follow(pa_operation *next);
    void cancel_lookup();
    void deliver(const float *interleaved, size_t frames);

    static void server_info_received(pa_context *, const pa_server_info *info, void *self);
    static void source_info_received(pa_context *, const pa_source_info *info, int eol,
                                     void *self);
    static void sink_info_received(pa_context *, const pa_sink_info *info, int eol, void *self);
    static void stream_state_changed(pa_stream *stream, void *self);
    static void data_ready(pa_stream *stream, size_t, void *self);
    static void restart_due(pa_mainloop_api *, pa_defer_event *, void *self);

    PulseServer &server_;
    const std::shared_ptr<audio::SourceAudio> target_;
    const Kind kind_;
    std::string device_;
    std::string opened_; /* the capture device the stream records */
    pa_stream *stream_ = nullptr;
    pa_operation *lookup_ = nullptr;
    pa_defer_event *restart_ = nullptr;
    uint32_t rate_ = 0; /* of the stream */
    std::vector<float> planes_[2];
    int listener_ = 0;
};
