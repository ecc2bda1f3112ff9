/* Audio monitoring: the mix of the monitored sources plays on one stream
 * to the chosen sink ("default": the server's default sink). The stream
 * opens with the first monitored block and closes after a second without
 * any; without a server the blocks are dropped. */
#pragma once

#include "PulseServer.h"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

class PulseMonitor {
public:
    static PulseMonitor &instance();
    ~PulseMonitor();
    PulseMonitor(const PulseMonitor &) = delete;
    PulseMonitor &operator=(const PulseMonitor &) = delete;

    void set_device(const std::string &id);
    /* The sink the monitoring plays into, known once a stream to the chosen
     * device ran; empty before. */
    std::string sink() const;
    /* Audio thread: one block, planar float; the first two channels play. */
    void play(const float *const planes[], uint32_t channels, uint32_t frames, uint32_t rate);

private:
    PulseMonitor();
    /* With the loop locked. */
    bool open(pa_context *context, uint32_t rate);
    void close();
    void note_sink(const char *sink);
    static void idle_check(pa_mainloop_api *, pa_time_event *, const struct timeval *,
                           void *self);

    PulseServer &server_;
    std::string device_ = "default";
    pa_stream *stream_ = nullptr;
    uint32_t rate_ = 0;
    pa_time_event *idle_timer_ = nullptr;
    std::chrono::steady_clock::time_point last_play_{};
    std::chrono::steady_clock::time_point reopen_after_{};
    std::vector<float> interleaved_;
    mutable std::mutex sink_mutex_;
    std::string sink_; /* sink_mutex_ */
};
