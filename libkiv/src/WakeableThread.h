/* A worker thread that waits between rounds and is woken at once by a stop
 * request, so stopping never waits out a period. */
#pragma once

#include "thread-name.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace engine {

class WakeableThread {
public:
    /* name: a string literal, at most 15 characters. */
    template <typename Run> void start(const char *name, Run run)
    {
        stop_requested = false;
        thread = std::thread([name, run = std::move(run)]() mutable {
            name_current_thread(name);
            run();
        });
    }

    void stop()
    {
        if (!thread.joinable())
            return;
        request_stop();
        wake.notify_all();
        thread.join();
    }

    bool is_current_thread() const
    {
        return thread.joinable() && thread.get_id() == std::this_thread::get_id();
    }

    /* Both waits answer true when a stop was requested. */
    template <typename TimePoint> bool wait_until(const TimePoint &due)
    {
        std::unique_lock<std::mutex> lock(wake_mutex);
        return wake.wait_until(lock, due, [this] { return stop_requested; });
    }

    template <typename Duration> bool wait_for(const Duration &period)
    {
        std::unique_lock<std::mutex> lock(wake_mutex);
        return wake.wait_for(lock, period, [this] { return stop_requested; });
    }

private:
    void request_stop()
    {
        std::lock_guard<std::mutex> lock(wake_mutex);
        stop_requested = true;
    }

    std::thread thread;
    std::mutex wake_mutex;
    std::condition_variable wake;
    bool stop_requested = false;
};

} // namespace engine
