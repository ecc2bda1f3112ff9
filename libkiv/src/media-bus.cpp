/*
 * Hands each pushed video frame or audio block to the callbacks subscribed to that kind, on the
 * pushing thread. Video and audio have separate lists and locks, so a slow video subscriber does
 * not hold up audio. The exported functions only forward to these two lists.
 */
#include "media-bus.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {

template<typename Callback> struct Subscribers {
    // Recursive, so a callback can subscribe or unsubscribe on its own thread. A callback must not
    // wait for another thread that is using the same list, or both block.
    std::recursive_mutex mutex; // held while delivering, so unsubscribe waits for in-flight calls
    std::vector<std::pair<Callback, void *>> list;

    void add(Callback cb, void *param)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        // Duplicates are kept: a pair added twice is called twice per frame and needs two
        // removals.
        list.emplace_back(cb, param);
    }
    void remove(Callback cb, void *param)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto it = std::find(list.begin(), list.end(), std::make_pair(cb, param));
        if (it != list.end())
            list.erase(it);
    }
    bool any()
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        return !list.empty();
    }
    template<typename Frame> void deliver(const Frame *frame)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        // Changing the list during the loop would invalidate its iterators. A subscriber added by
        // a callback gets its first call with the next frame.
        auto copy = list; // a subscriber may unsubscribe itself
        for (auto &entry : copy)
            entry.first(entry.second, frame);
    }
};

Subscribers<media_video_cb> &video_subscribers()
{
    static Subscribers<media_video_cb> subscribers;
    return subscribers;
}

Subscribers<media_audio_cb> &audio_subscribers()
{
    static Subscribers<media_audio_cb> subscribers;
    return subscribers;
}

} // namespace

// Visible outside the library so tests (and tools) can feed the bus directly.
#define MEDIA_BUS_API extern "C" __attribute__((visibility("default")))

MEDIA_BUS_API void media_bus_subscribe_video(media_video_cb cb, void *param) { video_subscribers().add(cb, param); }
MEDIA_BUS_API void media_bus_unsubscribe_video(media_video_cb cb, void *param) { video_subscribers().remove(cb, param); }
MEDIA_BUS_API void media_bus_subscribe_audio(media_audio_cb cb, void *param) { audio_subscribers().add(cb, param); }
MEDIA_BUS_API void media_bus_unsubscribe_audio(media_audio_cb cb, void *param) { audio_subscribers().remove(cb, param); }
MEDIA_BUS_API bool media_bus_has_video_subscribers(void) { return video_subscribers().any(); }
MEDIA_BUS_API bool media_bus_has_audio_subscribers(void) { return audio_subscribers().any(); }
MEDIA_BUS_API const uint8_t *media_video_frame_pixels(const struct media_video_frame *frame)
{
    // The fill must come before rgba is read, as the pixels may not be there yet.
    if (frame->fill_rgba)
        frame->fill_rgba(frame);
    return frame->rgba;
}
MEDIA_BUS_API void media_bus_push_video(const struct media_video_frame *frame) { video_subscribers().deliver(frame); }
MEDIA_BUS_API void media_bus_push_audio(const struct media_audio_block *block) { audio_subscribers().deliver(block); }
