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

/* The reference calls of outputs, encoders and services, whose objects keep
 * their RefControl in `control` and whose weak handles are the control block. */
namespace refs {

template <typename T> void add_strong(T *object)
{
    if (object)
        object->control->addStrong();
}

template <typename T> void release_strong(T *object)
{
    if (object && object->control->releaseStrong())
        delete object;
}

template <typename T> T *get_ref(T *object)
{
    return object && object->control->tryAddStrong() ? object : nullptr;
}

template <typename Weak, typename T> Weak *weak_of(T *object)
{
    if (!object)
        return nullptr;
    object->control->addWeak();
    return reinterpret_cast<Weak *>(object->control);
}

template <typename Weak> void add_weak(Weak *weak)
{
    if (weak)
        reinterpret_cast<RefControl *>(weak)->addWeak();
}

template <typename Weak> void release_weak(Weak *weak)
{
    if (weak)
        reinterpret_cast<RefControl *>(weak)->releaseWeak();
}

template <typename T, typename Weak> T *strong_of(Weak *weak)
{
    auto *control = reinterpret_cast<RefControl *>(weak);
    if (!control || !control->tryAddStrong())
        return nullptr;
    return static_cast<T *>(control->object);
}

} // namespace refs
