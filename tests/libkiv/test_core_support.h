// Helpers shared by the engine core tests: a recorder of every signal raised
// on one signal handler.
#pragma once

#include <kiv.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivtest {

// Keeps a plain copy of each signal raised on one handler, so that a test can query it later by
// name and order. The handler calls record on the thread that raised the signal, and record
// appends the copy under the recorder's mutex; the query methods take the same mutex and return
// copies, so a test can walk them while signals keep arriving. The object pointers are stored
// without a reference: compare them, but do not follow them.
struct RecordedSignal {
    std::string name;
    void *source = nullptr;
    void *scene = nullptr;
    void *item = nullptr;
    void *filter = nullptr;
    std::string new_name;
    std::string prev_name;
    long long channel = -1;
    bool visible = false;
    bool locked = false;
    bool enabled = false;
    long long flags = 0;
    std::thread::id thread;
};

// Records the signals of a handler (held for the recorder's lifetime).
class SignalRecorder {
public:
    explicit SignalRecorder(signal_handler_t *handler) : handler(handler)
    {
        signal_handler_addref(handler);
        signal_handler_connect_global(handler, &SignalRecorder::record, this);
    }
    ~SignalRecorder()
    {
        // Disconnects before giving up the reference, since the handler may go with it.
        signal_handler_disconnect_global(handler, &SignalRecorder::record, this);
        signal_handler_release(handler);
    }
    // The handler knows the recorder by its address, so a copy would receive nothing and would
    // release the one reference a second time.
    SignalRecorder(const SignalRecorder &) = delete;
    SignalRecorder &operator=(const SignalRecorder &) = delete;

    std::vector<RecordedSignal> named(const std::string &name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<RecordedSignal> result;
        for (const auto &event : events)
            if (event.name == name)
                result.push_back(event);
        return result;
    }
    int count(const std::string &name) { return int(named(name).size()); }
    std::vector<std::string> names()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> result;
        for (const auto &event : events)
            result.push_back(event.name);
        return result;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.clear();
    }

private:
    static void record(void *param, const char *signal, calldata_t *cd)
    {
        auto *self = static_cast<SignalRecorder *>(param);
        RecordedSignal event;
        event.name = signal;
        event.source = calldata_ptr(cd, "source");
        event.scene = calldata_ptr(cd, "scene");
        event.item = calldata_ptr(cd, "item");
        event.filter = calldata_ptr(cd, "filter");
        const char *text = calldata_string(cd, "new_name");
        event.new_name = text ? text : "";
        text = calldata_string(cd, "prev_name");
        event.prev_name = text ? text : "";
        // -1 marks a signal without a channel, since 0 is a real channel.
        long long channel = -1;
        if (calldata_get_data(cd, "channel", &channel, sizeof(channel)))
            event.channel = channel;
        event.visible = calldata_bool(cd, "visible");
        event.locked = calldata_bool(cd, "locked");
        event.enabled = calldata_bool(cd, "enabled");
        event.flags = calldata_int(cd, "flags");
        event.thread = std::this_thread::get_id();
        // Taken only now, so that the call data is read outside the lock.
        std::lock_guard<std::mutex> lock(self->mutex);
        self->events.push_back(event);
    }

    signal_handler_t *handler;
    std::mutex mutex;
    std::vector<RecordedSignal> events;
};

} // namespace kivtest
