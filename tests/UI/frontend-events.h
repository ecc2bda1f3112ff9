// Records the front-end events a plug-in would receive, from any thread.
#pragma once

#include <QList>

#include <mutex>

#include <kiv-frontend-api.h>

// Subscribes for its own lifetime and appends each delivered event to a list guarded by the mutex,
// so a test can read or clear the list while another thread is delivering.
class FrontendEvents {
public:
    FrontendEvents() { kiv_frontend_add_event_callback(&FrontendEvents::Receive, this); }
    ~FrontendEvents() { kiv_frontend_remove_event_callback(&FrontendEvents::Receive, this); }

    // Returns a copy taken under the lock, so later events don't change it.
    QList<int> Received()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.clear();
    }

private:
    static void Receive(kiv_frontend_event event, void *data)
    {
        auto *self = static_cast<FrontendEvents *>(data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->events << int(event);
    }

    std::mutex mutex;
    QList<int> events;
};
