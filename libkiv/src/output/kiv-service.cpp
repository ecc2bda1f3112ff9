/*
 * Keeps the streaming target an output publishes to: a service type, a server address, a key and
 * login texts. Creation looks the type id up in a fixed table, builds that type's defaults, lays
 * the caller's settings over them and then copies the texts out into strings. Getters hand out
 * pointers into those strings, while updates rewrite them under the service's mutex. Lifetime goes
 * through the reference helpers in refs, and the destructor gives back what the service holds.
 */
#include "kiv-service.h"
#include "RefControl.h"
#include "output-module.h"
#include "kiv-hotkey.h"

#include "engine-internal.h"

#include "kiv-data.h"
#include "util/base.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

// One row of the fixed type table. Services keep a pointer to their row, and id strings are handed
// out from it, so rows must live as long as the program.
struct ServiceType {
    const char *id;
    const char *displayName;
    int maxVideoKbps; // 0 = no limit
    int maxAudioKbps;
};

// Common services follow the usual ingest limits; a custom server has none.
const ServiceType kServiceTypes[] = {
    {"rtmp_common", "Streaming Services", 6000, 320},
    {"rtmp_custom", "Custom", 0, 0},
};

// Walks the table with an exact, case-sensitive match. A null, empty or unknown id gives nullptr,
// so callers must test the result before they use the row.
const ServiceType *findServiceType(const char *id)
{
    if (!id || !*id)
        return nullptr;
    for (const auto &type : kServiceTypes)
        if (strcmp(type.id, id) == 0)
            return &type;
    return nullptr;
}

// Builds a new settings object that the caller owns and must release. Values go in as defaults,
// separate from values set explicitly, and the keys differ by type: login keys exist only for the
// custom one.
kiv_data_t *createDefaults(const ServiceType &type)
{
    kiv_data_t *data = kiv_data_create();
    kiv_data_set_default_string(data, "server", "");
    kiv_data_set_default_string(data, "key", "");
    if (strcmp(type.id, "rtmp_common") == 0) {
        kiv_data_set_default_string(data, "service", "");
        kiv_data_set_default_bool(data, "show_all", false);
    } else {
        kiv_data_set_default_bool(data, "use_auth", false);
        kiv_data_set_default_string(data, "username", "");
        kiv_data_set_default_string(data, "password", "");
    }
    return data;
}

// Caps the bitrate and never raises it. With a limit of 6000, a value of 8000 becomes 6000 while
// 4500 stays. A limit of 0 means no cap, and null settings are skipped.
void lowerBitrate(kiv_data_t *settings, int limit)
{
    if (!settings || limit <= 0)
        return;
    if (kiv_data_get_int(settings, "bitrate") > limit)
        kiv_data_set_int(settings, "bitrate", limit);
}

} // namespace

// The object behind the service handle. The type and settings pointers have no initial value, so
// kiv_service_create must fill both before anything reads them or the destructor runs.
struct kiv_service {
    kiv_context_data context; // first, for kiv_obj_get_id
    RefControl *control;
    const ServiceType *type;
    std::string name;
    kiv_data_t *settings;
    // Holds a reference of its own when set; null when the service was created without hotkey
    // data.
    kiv_data_t *hotkeyData = nullptr;
    // Copies of the settings' texts, so the borrowed pointers stay valid.
    std::string url, key, username, password;
    mutable std::mutex mutex;

    kiv_service() : control(new RefControl(this)) {}
    ~kiv_service()
    {
        // Hotkeys registered under this pointer go first, while the object's members still exist.
        kiv_hotkeys_unregister_registerer(this);
        kiv_data_release(settings);
        kiv_data_release(hotkeyData);
        control->releaseWeak();
    }

    // Must run after every change to settings, as the text getters read only these copies.
    // Assigning to the strings can move their buffers, so pointers fetched earlier should not be
    // used after an update.
    void refreshTexts()
    {
        url = kiv_data_get_string(settings, "server");
        key = kiv_data_get_string(settings, "key");
        username = kiv_data_get_string(settings, "username");
        password = kiv_data_get_string(settings, "password");
    }
};

// Returns a new service, or nullptr with a warning when the id is unknown. The type is checked
// before anything is allocated, so that failure has nothing to clean up.
kiv_service_t *kiv_service_create(const char *id, const char *name, kiv_data_t *settings,
                                  kiv_data_t *hotkey_data)
{
    kiv_output_module_init();
    const ServiceType *type = findServiceType(id);
    if (!type) {
        blog(LOG_WARNING, "Service type '%s' not found", id ? id : "");
        return nullptr;
    }
    auto *service = new kiv_service;
    service->type = type;
    // Takes the id from the table row, not from the caller's argument, whose string may be gone
    // after this call.
    service->context = {KIV_OBJ_TYPE_SERVICE, type->id, false};
    service->name = name ? name : "";
    // Defaults come first and the caller's settings second, so keys the caller leaves out keep
    // their default. The service holds this object of its own instead of the caller's.
    service->settings = createDefaults(*type);
    if (settings)
        kiv_data_apply(service->settings, settings);
    if (hotkey_data) {
        // The extra reference keeps the data alive if the caller releases its own; the destructor
        // drops it.
        kiv_data_addref(hotkey_data);
        service->hotkeyData = hotkey_data;
    }
    service->refreshTexts();
    return service;
}

void kiv_service_addref(kiv_service_t *service)
{
    refs::add_strong(service);
}

void kiv_service_release(kiv_service_t *service)
{
    refs::release_strong(service);
}

kiv_service_t *kiv_service_get_ref(kiv_service_t *service)
{
    return refs::get_ref(service);
}

kiv_weak_service_t *kiv_service_get_weak_service(kiv_service_t *service)
{
    return refs::weak_of<kiv_weak_service_t>(service);
}

void kiv_weak_service_addref(kiv_weak_service_t *weak)
{
    refs::add_weak(weak);
}

void kiv_weak_service_release(kiv_weak_service_t *weak)
{
    refs::release_weak(weak);
}

kiv_service_t *kiv_weak_service_get_service(kiv_weak_service_t *weak)
{
    return refs::strong_of<kiv_service_t>(weak);
}

const char *kiv_service_get_type(const kiv_service_t *service)
{
    return service ? service->type->id : nullptr;
}

const char *kiv_service_get_id(const kiv_service_t *service)
{
    return kiv_service_get_type(service);
}

const char *kiv_service_get_name(const kiv_service_t *service)
{
    return service ? service->name.c_str() : nullptr;
}

// The text belongs to the service: don't free it, and copy it if it must outlast the service or
// its next update. The key, username and password getters work the same way.
const char *kiv_service_get_url(const kiv_service_t *service)
{
    return service ? service->url.c_str() : nullptr;
}

const char *kiv_service_get_key(const kiv_service_t *service)
{
    return service ? service->key.c_str() : nullptr;
}

const char *kiv_service_get_username(const kiv_service_t *service)
{
    return service ? service->username.c_str() : nullptr;
}

const char *kiv_service_get_password(const kiv_service_t *service)
{
    return service ? service->password.c_str() : nullptr;
}

// Returns the live settings object, not a copy, with a reference added that the caller must
// release. Changes made through it don't reach the copied texts until kiv_service_update runs.
kiv_data_t *kiv_service_get_settings(const kiv_service_t *service)
{
    if (!service)
        return nullptr;
    kiv_data_addref(service->settings);
    return service->settings;
}

kiv_data_t *kiv_service_defaults(const char *id)
{
    const ServiceType *type = findServiceType(id);
    return type ? createDefaults(*type) : nullptr;
}

const char *kiv_service_get_display_name(const char *id)
{
    const ServiceType *type = findServiceType(id);
    return type ? type->displayName : nullptr;
}

const char *kiv_service_get_output_type(const kiv_service_t *service)
{
    return nullptr; // both types publish over RTMP
}

// Applies the new values on top of the present ones instead of starting again from the defaults.
// The lock spans both steps, so two updates can't interleave between the settings and the texts
// copied from them.
void kiv_service_update(kiv_service_t *service, kiv_data_t *settings)
{
    if (!service || !settings)
        return;
    std::lock_guard<std::mutex> lock(service->mutex);
    kiv_data_apply(service->settings, settings);
    service->refreshTexts();
}

// Edits the given encoder settings in place. Either may be null and is then skipped; a custom
// service leaves both alone because its limits are 0.
void kiv_service_apply_encoder_settings(kiv_service_t *service,
                                        kiv_data_t *video_encoder_settings,
                                        kiv_data_t *audio_encoder_settings)
{
    if (!service)
        return;
    lowerBitrate(video_encoder_settings, service->type->maxVideoKbps);
    lowerBitrate(audio_encoder_settings, service->type->maxAudioKbps);
}

// Call with idx counting up from 0 until it returns false, which here happens at 2. A false return
// leaves *id untouched, and a null id just tests whether the index exists.
bool kiv_enum_service_types(size_t idx, const char **id)
{
    if (idx >= sizeof(kServiceTypes) / sizeof(kServiceTypes[0]))
        return false;
    if (id)
        *id = kServiceTypes[idx].id;
    return true;
}

kiv_data_t *kiv_service_get_hotkey_data_internal(kiv_service_t *service)
{
    if (!service || !service->hotkeyData)
        return nullptr;
    kiv_data_addref(service->hotkeyData);
    return service->hotkeyData;
}
