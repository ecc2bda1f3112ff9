/*
 * Ties the lifetime of engine objects and signal connections to C++ scope. KIVRef serves the
 * reference-counted types through the small kivref functions, unique_ptr with a deleter serves
 * objects with one owner, and KIVSignal undoes its connection. A raw pointer given to a KIVRef is
 * taken as a reference already owned, so a borrowed pointer has to go through FromBorrowed or it
 * is released once too often.
 */
#pragma once

// Reference holders for engine objects: each keeps one reference and releases
// it when it goes; copying adds a reference. Moving hands the reference over.

#include <kiv.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// Invariant: val is null or stands for exactly one reference owned by this holder. The two
// functions are template arguments, so a holder stores nothing but the pointer.
template<typename T, void addref(T *), void release(T *)> class KIVRef {
public:
    KIVRef() = default;
    // Takes over a reference the caller already owns.
    KIVRef(T *object) : val(object) {}
    KIVRef(const KIVRef &other) : val(other.val) { if (val) addref(val); }
    KIVRef(KIVRef &&other) noexcept : val(other.val) { other.val = nullptr; }
    // Runs for an empty holder too, so the release function has to accept null; addref is only
    // called with an object.
    ~KIVRef() { release(val); }

    // Takes over the caller's reference without adding one, like the pointer constructor.
    // Assigning null releases the held object and empties the holder.
    KIVRef &operator=(T *object)
    {
        if (object != val) {
            release(val);
            val = object;
        }
        return *this;
    }
    KIVRef &operator=(const KIVRef &other)
    {
        if (this != &other) {
            // The new reference is taken before the old one is released. If both holders share one
            // object, or the old object keeps the new one alive, the count cannot reach zero in
            // between.
            if (other.val)
                addref(other.val);
            release(val);
            val = other.val;
        }
        return *this;
    }
    KIVRef &operator=(KIVRef &&other) noexcept
    {
        if (this != &other) {
            release(val);
            val = other.val;
            // Emptied so that the reference is not released a second time by the other holder.
            other.val = nullptr;
        }
        return *this;
    }

    // Adds a reference to a borrowed object.
    static KIVRef FromBorrowed(T *object)
    {
        if (object)
            addref(object);
        return KIVRef(object);
    }

    T *Get() const { return val; }
    // Lets a holder be passed straight to engine calls. No reference is added, so the pointer is
    // good only while some holder keeps the object.
    operator T *() const { return val; }
    bool operator==(T *p) const { return val == p; }
    bool operator!=(T *p) const { return val != p; }

private:
    T *val = nullptr;
};

namespace kivref {
// These wrappers supply the exact void(T *) signature that KIVRef's template parameters require.
inline void DataAddref(kiv_data_t *d) { kiv_data_addref(d); }
inline void DataRelease(kiv_data_t *d) { kiv_data_release(d); }
inline void ArrayAddref(kiv_data_array_t *a) { kiv_data_array_addref(a); }
inline void ArrayRelease(kiv_data_array_t *a) { kiv_data_array_release(a); }
inline void SourceAddref(kiv_source_t *s) { kiv_source_addref(s); }
inline void SourceRelease(kiv_source_t *s) { kiv_source_release(s); }
inline void SceneAddref(kiv_scene_t *s) { kiv_scene_addref(s); }
inline void SceneRelease(kiv_scene_t *s) { kiv_scene_release(s); }
inline void ItemAddref(kiv_sceneitem_t *i) { kiv_sceneitem_addref(i); }
inline void ItemRelease(kiv_sceneitem_t *i) { kiv_sceneitem_release(i); }
inline void ServiceAddref(kiv_service_t *s) { kiv_service_addref(s); }
inline void ServiceRelease(kiv_service_t *s) { kiv_service_release(s); }
inline void WeakSourceAddref(kiv_weak_source_t *w) { kiv_weak_source_addref(w); }
inline void WeakSourceRelease(kiv_weak_source_t *w) { kiv_weak_source_release(w); }
} // namespace kivref

using KIVData = KIVRef<kiv_data_t, kivref::DataAddref, kivref::DataRelease>;
using KIVDataArray = KIVRef<kiv_data_array_t, kivref::ArrayAddref, kivref::ArrayRelease>;
using KIVSource = KIVRef<kiv_source_t, kivref::SourceAddref, kivref::SourceRelease>;
using KIVScene = KIVRef<kiv_scene_t, kivref::SceneAddref, kivref::SceneRelease>;
using KIVSceneItem = KIVRef<kiv_sceneitem_t, kivref::ItemAddref, kivref::ItemRelease>;
using KIVService = KIVRef<kiv_service_t, kivref::ServiceAddref, kivref::ServiceRelease>;

// Sole owners of engine objects that are released or destroyed, not shared.
struct KIVOutputDeleter {
    // unique_ptr calls its deleter only for a non-null pointer.
    void operator()(kiv_output_t *output) const { kiv_output_release(output); }
};
struct KIVEncoderDeleter {
    void operator()(kiv_encoder_t *encoder) const { kiv_encoder_release(encoder); }
};
struct KIVPropertiesDeleter {
    void operator()(kiv_properties_t *props) const { kiv_properties_destroy(props); }
};
using KIVOutputOwner = std::unique_ptr<kiv_output_t, KIVOutputDeleter>;
using KIVEncoderOwner = std::unique_ptr<kiv_encoder_t, KIVEncoderDeleter>;
using KIVPropertiesOwner = std::unique_ptr<kiv_properties_t, KIVPropertiesDeleter>;
using KIVWeakSource =
    KIVRef<kiv_weak_source_t, kivref::WeakSourceAddref, kivref::WeakSourceRelease>;

// One signal connection; disconnects when it goes. Not copyable.
class KIVSignal {
public:
    KIVSignal() = default;
    // A null handler makes an unconnected object. The name is kept as a copy because disconnecting
    // needs the same signal, callback and data again.
    KIVSignal(signal_handler_t *handler, const char *signal, signal_callback_t callback, void *data)
        : handler(handler), signal(signal), callback(callback), data(data)
    {
        if (handler)
            signal_handler_connect_ref(handler, signal, callback, data);
    }
    // A copy would disconnect the same connection twice.
    KIVSignal(const KIVSignal &) = delete;
    KIVSignal &operator=(const KIVSignal &) = delete;
    // The members start with their defaults, so the Disconnect inside the assignment finds no
    // handler and does nothing.
    KIVSignal(KIVSignal &&other) noexcept { *this = std::move(other); }
    KIVSignal &operator=(KIVSignal &&other) noexcept
    {
        if (this != &other) {
            Disconnect();
            handler = other.handler;
            signal = std::move(other.signal);
            callback = other.callback;
            data = other.data;
            // A null handler marks the source as unconnected; the connection itself is not
            // touched, only the duty to end it moves.
            other.handler = nullptr;
        }
        return *this;
    }
    ~KIVSignal() { Disconnect(); }

    void Disconnect()
    {
        if (handler)
            signal_handler_disconnect(handler, signal.c_str(), callback, data);
        // Makes a second call, such as the destructor's after an explicit one, do nothing.
        handler = nullptr;
    }

private:
    signal_handler_t *handler = nullptr;
    std::string signal;
    signal_callback_t callback = nullptr;
    void *data = nullptr;
};

// An object's reference together with the connections made on its signals;
// dropping the container disconnects them.
template<typename T> struct SignalContainer {
    // Declared before handlers on purpose: members are destroyed in reverse order, so the signals
    // are disconnected while the reference still holds the object. Copies share the connections,
    // which end with the last copy.
    T ref;
    std::vector<std::shared_ptr<KIVSignal>> handlers;
};
