/* The connection to the PulseAudio server (PipeWire desktops serve the same
 * interface). One threaded main loop runs for the process; the context is
 * made on that loop's thread, with a bounded time-out, and made again after
 * the server went away while anyone still wants audio. Without a server the
 * device lists are empty and the outage is logged once. */
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

/* Capture and monitoring both speak the engine's stereo layout. */
constexpr uint32_t kPulseChannels = 2;

class PulseServer {
public:
    enum class Event { Ready, Lost, DevicesChanged, DefaultsChanged };
    /* Called on the loop thread with the loop locked. */
    using Listener = std::function<void(Event)>;

    struct Device {
        std::string id;   /* the server's name of the device */
        std::string name; /* its description */
    };

    static PulseServer &instance();
    ~PulseServer();
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    /* Starts an attempt when none runs and waits until the server answers,
     * at most the time-out. Never call on the loop thread. */
    bool wait_ready(std::chrono::milliseconds timeout);
    bool ready() const;

    /* Capture devices other than the sinks' monitors, and the sinks; empty
     * without a server. Never call on the loop thread. */
    std::vector<Device> sources();
    std::vector<Device> sinks();

    /* The loop lock, for the streams of this connection (BasicLockable).
     * Never taken on the loop thread, where callbacks run locked. */
    void lock();
    void unlock();
    /* Under the lock: the connected context, NULL otherwise. */
    pa_context *context() const;
    pa_mainloop_api *api() const;

    /* Listeners want the server: while any is registered, a lost connection
     * is tried again. Both take the lock. */
    int add_listener(Listener listener);
    void remove_listener(int id);

    /* Asks for an attempt (on the loop thread) unless one ran lately. */
    void request_connect();

private:
    PulseServer();

    static void connect_on_loop(pa_mainloop_api *, void *self);
    static void context_state_changed(pa_context *, void *self);
    static void subscription_event(pa_context *, pa_subscription_event_type_t type, uint32_t,
                                   void *self);
    static void attempt_timed_out(pa_mainloop_api *, pa_time_event *, const struct timeval *,
                                  void *self);
    static void retry_due(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self);

    void connect_now();
    void became_ready();
    void failed(const char *reason);
    void drop_context();
    void schedule_retry();
    pa_time_event *timer_in(std::chrono::milliseconds delay, pa_time_event_cb_t callback);
    void free_timer(pa_time_event *&timer);
    void notify(Event event);
    void set_attempt_state(bool attempting, bool ready);
    std::vector<Device> list_devices(bool sinks);

    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;             /* loop lock */
    pa_time_event *attempt_timer_ = nullptr;    /* loop lock */
    pa_time_event *retry_timer_ = nullptr;      /* loop lock */
    std::map<int, Listener> listeners_;         /* loop lock */
    int next_listener_ = 1;                     /* loop lock */
    bool was_ready_ = false;                    /* loop lock */
    bool outage_logged_ = false;                /* loop lock */
    std::chrono::steady_clock::time_point last_request_{}; /* loop lock */

    mutable std::mutex state_mutex_; /* taken after the loop lock, never before */
    std::condition_variable state_changed_;
    bool attempting_ = false;
    bool ready_ = false;
};
