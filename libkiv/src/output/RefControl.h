/* Strong and weak reference counts shared by outputs, encoders and services.
 * The weak handle handed out to callers is the control block itself. */
#pragma once

#include <atomic>

struct RefControl {
    std::atomic<long> strong{1};
    std::atomic<long> weak{1}; // the strong side together holds one weak count
    void *object = nullptr;

    explicit RefControl(void *owner) : object(owner) {}

    void addStrong() { strong.fetch_add(1); }
    // A weak holder may only revive an object that still has owners.
    bool tryAddStrong()
    {
        long count = strong.load();
        while (count > 0) {
            if (strong.compare_exchange_weak(count, count + 1))
                return true;
        }
        return false;
    }
    // true when the caller dropped the last strong reference.
    bool releaseStrong() { return strong.fetch_sub(1) == 1; }
    void addWeak() { weak.fetch_add(1); }
    void releaseWeak()
    {
        if (weak.fetch_sub(1) == 1)
            delete this;
    }
};
