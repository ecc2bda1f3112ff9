/*
 * Keeps one connection to the PulseAudio server on a loop thread of its own, tells listeners when
 * it comes, goes or its devices change, and lists devices for threads that can wait.
 * request_connect() hands the work to the loop thread, where an attempt ends in became_ready() or
 * failed(); the latter schedules another try while there are listeners. The loop lock guards the
 * context, timers and listeners. The ready and attempting flags have a separate mutex, so a thread
 * can wait for the outcome without stopping the loop that produces it.
 */
#include "PulseServer.h"

#include "util/base.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kAttemptTimeout{3000};
constexpr milliseconds kRetryInterval{3000};
// play() in the monitor asks for a connection with each block while there is none; this holds such
// requests to one attempt a second.
constexpr milliseconds kMinRequestInterval{1000};
/* A list asked for on the main thread waits at most this for the connection
 * and again for the answer; a slower attempt goes on in the background. */
constexpr milliseconds kQueryTimeout{1000};

/* One device list asked of the server; the callbacks fill it on the loop
 * thread, the asking thread waits for the end with a time-out. */
struct DeviceQuery {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::vector<PulseServer::Device> devices;

    void add(const char *id, const char *name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A device without a description is listed under its id, and a null id becomes empty
        // because std::string cannot be built from null.
        devices.push_back({id ? id : "", name && *name ? name : (id ? id : "")});
    }
    void finish()
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        // Signalled with the mutex held: the query lives on the waiting thread's stack and must
        // not go away before this call is done.
        finished.notify_all();
    }
};

void sink_listed(pa_context *, const pa_sink_info *info, int eol, void *data)
{
    auto *query = static_cast<DeviceQuery *>(data);
    // A negative eol reports an error and ends the query too, so the asking thread does not wait
    // out its time.
    if (eol)
        query->finish();
    else if (info)
        query->add(info->name, info->description);
}

void source_listed(pa_context *, const pa_source_info *info, int eol, void *data)
{
    auto *query = static_cast<DeviceQuery *>(data);
    if (eol)
        query->finish();
    else if (info && info->monitor_of_sink == PA_INVALID_INDEX)
        query->add(info->name, info->description);
}

} // namespace

PulseServer &PulseServer::instance()
{
    static PulseServer server;
    return server;
}

PulseServer::PulseServer()
{
    loop_ = pa_threaded_mainloop_new();
    if (loop_)
        pa_threaded_mainloop_set_name(loop_, "kiv-pulse");
    // Without a loop, loop_ stays null; locking and connecting then do nothing, and the program
    // runs on without sound devices.
    if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) {
        blog(LOG_ERROR, "Audio: the sound server loop could not start");
        if (loop_)
            pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
}

PulseServer::~PulseServer()
{
    if (!loop_)
        return;
    lock();
    listeners_.clear();
    free_timer(attempt_timer_);
    free_timer(retry_timer_);
    drop_context();
    // The lock is released before the stop, which waits for the loop thread to end and would
    // otherwise block for good.
    unlock();
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

// Not for the loop thread, which already holds the lock while it runs callbacks; those work on the
// members directly.
void PulseServer::lock()
{
    if (loop_)
        pa_threaded_mainloop_lock(loop_);
}

void PulseServer::unlock()
{
    if (loop_)
        pa_threaded_mainloop_unlock(loop_);
}

// Call with the lock held. A context still connecting counts as none, so callers need only the
// null check.
pa_context *PulseServer::context() const
{
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY ? context_ : nullptr;
}

pa_mainloop_api *PulseServer::api() const
{
    return loop_ ? pa_threaded_mainloop_get_api(loop_) : nullptr;
}

bool PulseServer::ready() const
{
    std::lock_guard<std::mutex> lock(state_mutex_);
    return ready_;
}

// A listener added while the connection is up gets no Ready event for it and has to look at
// context() itself.
int PulseServer::add_listener(Listener listener)
{
    std::lock_guard<PulseServer> lock(*this);
    int id = next_listener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

// Waits for a running callback to finish, so the owner of the listener may be destroyed once this
// returns.
void PulseServer::remove_listener(int id)
{
    std::lock_guard<PulseServer> lock(*this);
    listeners_.erase(id);
}

void PulseServer::request_connect()
{
    if (!loop_)
        return;
    std::lock_guard<PulseServer> lock(*this);
    const auto now = std::chrono::steady_clock::now();
    // A context exists during an attempt as well as after it, so this covers both.
    if (context_)
        return;
    const auto since = now - last_request_;
    // A zero time point means that nothing was asked yet. A request 400 ms after the last one is
    // put off by the remaining 600 ms if there are listeners, and dropped otherwise.
    if (last_request_.time_since_epoch().count() && since < kMinRequestInterval) {
        /* Too soon after the last attempt: those who wait get a later one. */
        if (!listeners_.empty() && !retry_timer_)
            retry_timer_ = timer_in(
                std::chrono::duration_cast<milliseconds>(kMinRequestInterval - since), retry_due);
        return;
    }
    last_request_ = now;
    // Marked before the loop thread begins, or wait_ready() could find no attempt under way and
    // give up at once.
    set_attempt_state(true, false);
    pa_mainloop_api_once(api(), connect_on_loop, this);
}

// Returns early when the attempt fails, or when the request came too soon and none is running. It
// must not run on the loop thread, which has to make the connection meanwhile.
bool PulseServer::wait_ready(milliseconds timeout)
{
    request_connect();
    std::unique_lock<std::mutex> lock(state_mutex_);
    state_changed_.wait_for(lock, timeout, [this] { return ready_ || !attempting_; });
    return ready_;
}

std::vector<PulseServer::Device> PulseServer::sources()
{
    return list_devices(false);
}

std::vector<PulseServer::Device> PulseServer::sinks()
{
    return list_devices(true);
}

std::vector<PulseServer::Device> PulseServer::list_devices(bool sinks)
{
    if (!wait_ready(kQueryTimeout))
        return {};
    DeviceQuery query;
    pa_operation *operation = nullptr;
    {
        std::lock_guard<PulseServer> lock(*this);
        if (pa_context *context = this->context())
            operation = sinks ? pa_context_get_sink_info_list(context, sink_listed, &query)
                              : pa_context_get_source_info_list(context, source_listed, &query);
    }
    if (!operation)
        return {};
    bool done;
    {
        std::unique_lock<std::mutex> lock(query.mutex);
        done = query.finished.wait_for(lock, kQueryTimeout, [&] { return query.done; });
    }
    {
        /* Once cancelled under the lock, no callback touches the query. */
        std::lock_guard<PulseServer> lock(*this);
        if (!done)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    // A list that did not end in time counts as empty; the part received so far is not returned.
    if (!done)
        return {};
    std::lock_guard<std::mutex> lock(query.mutex);
    return query.devices;
}

void PulseServer::set_attempt_state(bool attempting, bool ready)
{
    std::lock_guard<std::mutex> lock(state_mutex_);
    attempting_ = attempting;
    ready_ = ready;
    state_changed_.notify_all();
}

void PulseServer::connect_on_loop(pa_mainloop_api *, void *self)
{
    static_cast<PulseServer *>(self)->connect_now();
}

void PulseServer::connect_now()
{
    // This attempt replaces a retry still waiting.
    free_timer(retry_timer_);
    if (context_)
        return;
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "KIV Studio");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "kiv-studio");
    context_ = pa_context_new_with_proplist(api(), "KIV Studio", props);
    pa_proplist_free(props);
    if (!context_) {
        failed("no context");
        return;
    }
    // Set before connecting, so that no change of state is missed.
    pa_context_set_state_callback(context_, context_state_changed, this);
    /* Never start a server of our own: without one the devices stay silent. */
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        failed(pa_strerror(pa_context_errno(context_)));
        return;
    }
    attempt_timer_ = timer_in(kAttemptTimeout, attempt_timed_out);
}

void PulseServer::context_state_changed(pa_context *context, void *data)
{
    auto *self = static_cast<PulseServer *>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        self->became_ready();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        self->failed(pa_strerror(pa_context_errno(context)));
        break;
    // The states between connecting and ready need no action; the attempt timer limits how long
    // they last.
    default:
        break;
    }
}

void PulseServer::became_ready()
{
    free_timer(attempt_timer_);
    // Subscribed before the listeners hear Ready, so a device that appears while they start is
    // reported as well.
    pa_context_set_subscribe_callback(context_, subscription_event, this);
    pa_operation *subscribing = pa_context_subscribe(
        context_,
        pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                               PA_SUBSCRIPTION_MASK_SERVER),
        nullptr, nullptr);
    if (subscribing)
        pa_operation_unref(subscribing);
    blog(LOG_INFO, "Audio: connected to the sound server at %s",
         pa_context_get_server(context_) ? pa_context_get_server(context_) : "(unknown)");
    was_ready_ = true;
    outage_logged_ = false;
    // Published before notify(), so that ready() already answers true to whoever reacts to the
    // event.
    set_attempt_state(false, true);
    notify(Event::Ready);
}

// Ends a refused attempt, a time-out and a broken connection alike. The context is dropped before
// the listeners are told, so context() gives them null.
void PulseServer::failed(const char *reason)
{
    free_timer(attempt_timer_);
    drop_context();
    // One warning for each outage: the flag is cleared only by became_ready(), and retries in
    // between stay quiet.
    if (!outage_logged_) {
        if (was_ready_)
            blog(LOG_WARNING, "Audio: the sound server went away (%s); audio devices are silent",
                 reason);
        else
            blog(LOG_WARNING, "Audio: no sound server answers (%s); audio devices are silent",
                 reason);
        outage_logged_ = true;
    }
    // Kept aside because the flag is reset before it is used. Lost goes out only for a connection
    // that had been ready, not after each failed retry.
    const bool lost = was_ready_;
    was_ready_ = false;
    set_attempt_state(false, false);
    if (lost)
        notify(Event::Lost);
    if (!listeners_.empty())
        schedule_retry();
}

void PulseServer::drop_context()
{
    if (!context_)
        return;
    // Disconnecting changes the state to terminated, which with the callback still set would enter
    // failed() again.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseServer::attempt_timed_out(pa_mainloop_api *, pa_time_event *, const struct timeval *,
                                    void *data)
{
    auto *self = static_cast<PulseServer *>(data);
    self->free_timer(self->attempt_timer_);
    if (self->context_ && pa_context_get_state(self->context_) != PA_CONTEXT_READY)
        self->failed("time-out");
}

void PulseServer::schedule_retry()
{
    // A retry already due keeps its time, so repeated failures cannot push it back.
    if (!retry_timer_)
        retry_timer_ = timer_in(kRetryInterval, retry_due);
}

void PulseServer::retry_due(pa_mainloop_api *, pa_time_event *, const struct timeval *,
                            void *data)
{
    auto *self = static_cast<PulseServer *>(data);
    // Cleared first, since schedule_retry() sets no new timer while this one is still held.
    self->free_timer(self->retry_timer_);
    if (self->listeners_.empty() || self->context_)
        return;
    // Counts as a request, so one arriving just after it does not begin another attempt at once.
    self->last_request_ = std::chrono::steady_clock::now();
    self->set_attempt_state(true, false);
    self->connect_now();
}

// The loop wants a point in wall-clock time, not a delay: 3000 ms become now plus 3000000
// microseconds.
pa_time_event *PulseServer::timer_in(milliseconds delay, pa_time_event_cb_t callback)
{
    struct timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(delay.count()) * PA_USEC_PER_MSEC);
    return api()->time_new(api(), &when, callback, this);
}

// Takes the pointer by reference so that the member becomes null, which marks the timer as free to
// set again.
void PulseServer::free_timer(pa_time_event *&timer)
{
    if (timer)
        api()->time_free(timer);
    timer = nullptr;
}

void PulseServer::subscription_event(pa_context *, pa_subscription_event_type_t type, uint32_t,
                                     void *data)
{
    auto *self = static_cast<PulseServer *>(data);
    // The type packs what changed and how into one number, and the masks separate the two. A
    // removal or a change of a sink or source raises no event.
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER)
        self->notify(Event::DefaultsChanged);
    else if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW)
        self->notify(Event::DevicesChanged);
}

// Runs on the loop thread, so a listener must neither block nor call a method that takes the loop
// lock.
void PulseServer::notify(Event event)
{
    /* A listener may be removed by another thread only under the lock, which
     * this thread holds; a copy still guards against changes made inside. */
    auto listeners = listeners_;
    for (auto &entry : listeners)
        entry.second(event);
}
