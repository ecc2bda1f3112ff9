/* Property lists of types and live objects: sources (from their type
 * records), encoders, outputs and services (described here from their ids). */
#include "engine-internal.h"

#include "kiv-encoder.h"
#include "kiv-properties.h"
#include "kiv-service.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

/* --- sources ------------------------------------------------------------------ */

kiv_properties_t *type_list(const kiv_source_info &info, void *data, kiv_data_t *settings)
{
    // Null tells the caller that the type has no properties at all, unlike the empty list made
    // below for a type whose function returns none.
    if (!info.get_properties)
        return nullptr;
    kiv_properties_t *props = info.get_properties(data);
    if (!props)
        props = kiv_properties_create(); /* configurable, nothing to show */
    kiv_properties_set_param(props, data);
    kiv_properties_apply_settings(props, settings);
    return props;
}

/* --- encoders ----------------------------------------------------------------- */

bool has_prefix(const char *text, const char *prefix)
{
    // Compares only as many characters as the prefix has; a shorter text differs at its
    // terminating zero and does not match.
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void add_strings(kiv_property_t *list, std::initializer_list<const char *> values)
{
    // Label and stored value are the same text, so an empty string adds an entry with an empty
    // label that stores an empty value.
    for (const char *value : values)
        kiv_property_list_add_string(list, value, value);
}

/* Shows the bitrate only for rate controls that use one. */
bool rate_control_changed(kiv_properties_t *props, kiv_property_t *, kiv_data_t *settings)
{
    const std::string mode = kiv_data_get_string(settings, "rate_control");
    // A mode that is not set counts as one with a bitrate. "ICQ" and "lossless" match none of the
    // three tests, so they hide the bitrate, crf and cqp fields alike.
    const bool bitrate = mode == "CBR" || mode == "VBR" || mode == "ABR" || mode.empty();
    kiv_property_set_visible(kiv_properties_get(props, "bitrate"), bitrate);
    kiv_property_set_visible(kiv_properties_get(props, "crf"), mode == "CRF");
    kiv_property_set_visible(kiv_properties_get(props, "cqp"), mode == "CQP");
    return true;
}

// Adds the fields the video encoders share, with empty lists for rate control, preset and profile,
// then fills these by id. An id that matches no branch gets the NVENC choices, so a new kind of
// video encoder needs its own branch before the last one.
kiv_properties_t *video_encoder_list(const char *id)
{
    kiv_properties_t *props = kiv_properties_create();
    kiv_property_t *rate = kiv_properties_add_list(props, "rate_control", "Rate Control",
                                                   KIV_COMBO_TYPE_LIST, KIV_COMBO_FORMAT_STRING);
    // The callback finds its fields by name when it runs, so it can be set before the crf or cqp
    // field is added.
    kiv_property_set_modified_callback(rate, rate_control_changed);
    kiv_property_t *bitrate = kiv_properties_add_int(props, "bitrate", "Bitrate", 50, 100000, 50);
    kiv_property_int_set_suffix(bitrate, " Kbps");
    kiv_properties_add_int(props, "keyint_sec", "Keyframe Interval (seconds, 0=auto)", 0, 20, 1);
    kiv_property_t *preset = kiv_properties_add_list(props, "preset", "Preset",
                                                     KIV_COMBO_TYPE_LIST, KIV_COMBO_FORMAT_STRING);
    kiv_property_t *profile = kiv_properties_add_list(props, "profile", "Profile",
                                                      KIV_COMBO_TYPE_LIST, KIV_COMBO_FORMAT_STRING);

    if (std::strcmp(id, "kiv_x264") == 0) {
        add_strings(rate, {"CBR", "ABR", "VBR", "CRF"});
        // Only this branch adds "crf" and only the NVENC branch adds "cqp"; the names must match
        // those in rate_control_changed, which shows and hides them.
        kiv_properties_add_int(props, "crf", "CRF", 0, 51, 1);
        add_strings(preset, {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium",
                             "slow", "slower"});
        add_strings(profile, {"", "baseline", "main", "high"});
        kiv_properties_add_text(props, "x264opts", "x264 Options (separated by space)",
                                KIV_TEXT_DEFAULT);
    } else if (std::strcmp(id, "kiv_qsv11") == 0) {
        add_strings(rate, {"CBR", "VBR", "CQP", "ICQ"});
        add_strings(preset, {"speed", "balanced", "quality"});
        add_strings(profile, {"baseline", "main", "high"});
    } else if (has_prefix(id, "amd_")) {
        add_strings(rate, {"CBR", "VBR", "CQP"});
        add_strings(preset, {"speed", "balanced", "quality"});
        add_strings(profile, {"baseline", "main", "high"});
    } else { /* NVENC */
        add_strings(rate, {"CBR", "CQP", "VBR", "lossless"});
        kiv_properties_add_int(props, "cqp", "CQ Level", 1, 30, 1);
        // Label first, stored value second: choosing "Low-Latency" stores "ll".
        static const std::pair<const char *, const char *> presets[] = {
            {"Default", "default"}, {"Quality", "hq"},          {"Performance", "hp"},
            {"Max Quality", "mq"},  {"Low-Latency", "ll"},      {"Low-Latency Quality", "llhq"},
            {"Low-Latency Performance", "llhp"}};
        for (const auto &entry : presets)
            kiv_property_list_add_string(preset, entry.first, entry.second);
        add_strings(profile, {"high", "main", "baseline"});
    }
    return props;
}

// One fixed list serves each audio encoder id. Values are stored as integers with their digits as
// label, 160 as "160".
kiv_properties_t *audio_encoder_list()
{
    kiv_properties_t *props = kiv_properties_create();
    kiv_property_t *bitrate = kiv_properties_add_list(props, "bitrate", "Bitrate",
                                                      KIV_COMBO_TYPE_LIST, KIV_COMBO_FORMAT_INT);
    for (int rate : {32, 48, 64, 80, 96, 112, 128, 160, 192, 224, 256, 288, 320})
        kiv_property_list_add_int(bitrate, std::to_string(rate).c_str(), rate);
    return props;
}

/* --- services ------------------------------------------------------------------ */

struct Service {
    // Serves both as the label and as the value stored in the "service" setting, so renaming an
    // entry stops settings that hold the old name from matching in service_changed.
    const char *name;
    // Listed even while "show_all" is off.
    bool common;
    // Label and stored value of each server. The value is normally a URL, but Twitch's first entry
    // stores the word "auto", which whoever reads the setting has to handle.
    std::vector<std::pair<const char *, const char *>> servers;
};

// The table is built on the first call and lives until the program ends, so references to its
// entries stay valid.
const std::vector<Service> &services()
{
    static const std::vector<Service> list = {
        {"Twitch",
         true,
         {{"Auto (Recommended)", "auto"},
          {"US East: New York, NY", "rtmp://live-jfk.twitch.tv/app"},
          {"EU: Frankfurt, DE", "rtmp://live-fra.twitch.tv/app"},
          {"Asia: Tokyo, JP", "rtmp://live-tyo.twitch.tv/app"}}},
        {"YouTube / YouTube Gaming",
         true,
         {{"Primary YouTube ingest server", "rtmp://a.rtmp.youtube.com/live2"},
          {"Backup YouTube ingest server", "rtmp://b.rtmp.youtube.com/live2?backup=1"}}},
        {"Facebook Live", true, {{"Default", "rtmps://live-api-s.facebook.com:443/rtmp/"}}},
        {"Restream.io", false, {{"Autodetect", "rtmp://live.restream.io/live"}}},
        {"Mixcloud", false, {{"Default", "rtmp://rtmp.mixcloud.com/broadcast"}}},
    };
    return list;
}

// Refills the service list from the table: three entries with "show_all" off, all five with it on.
// The server list is left as it is.
bool show_all_changed(kiv_properties_t *props, kiv_property_t *, kiv_data_t *settings)
{
    const bool all = kiv_data_get_bool(settings, "show_all");
    kiv_property_t *list = kiv_properties_get(props, "service");
    // Cleared first, as the callback can run many times on the same list and would otherwise add
    // its entries again.
    kiv_property_list_clear(list);
    for (const Service &service : services())
        if (all || service.common)
            kiv_property_list_add_string(list, service.name, service.name);
    return true;
}

// Fills the server list for the chosen service. A name that is not in the table leaves the list
// empty: "Mixcloud" gives one server, an unset service none.
bool service_changed(kiv_properties_t *props, kiv_property_t *, kiv_data_t *settings)
{
    const char *name = kiv_data_get_string(settings, "service");
    kiv_property_t *list = kiv_properties_get(props, "server");
    kiv_property_list_clear(list);
    for (const Service &service : services()) {
        if (std::strcmp(service.name, name) != 0)
            continue;
        for (const auto &server : service.servers)
            kiv_property_list_add_string(list, server.first, server.second);
    }
    return true;
}

// Builds the list for "rtmp_common". Two callbacks tie the fields together: "show_all" decides
// which services are offered, and "service" decides which servers are. The server list starts
// empty and is filled when service_changed runs with a service set.
kiv_properties_t *common_service_list()
{
    kiv_properties_t *props = kiv_properties_create();
    kiv_property_t *all = kiv_properties_add_bool(props, "show_all", "Show all services");
    kiv_property_set_modified_callback(all, show_all_changed);
    kiv_property_t *service = kiv_properties_add_list(props, "service", "Service",
                                                      KIV_COMBO_TYPE_LIST, KIV_COMBO_FORMAT_STRING);
    kiv_property_set_modified_callback(service, service_changed);
    kiv_properties_add_list(props, "server", "Server", KIV_COMBO_TYPE_LIST,
                            KIV_COMBO_FORMAT_STRING);
    kiv_properties_add_text(props, "key", "Stream key", KIV_TEXT_PASSWORD);
    /* The common services before the user chose to see them all. */
    kiv_data_t *none = kiv_data_create();
    // Called by hand because the service list has no entries until this callback has run. It looks
    // "service" up by name, so that property must have been added before.
    show_all_changed(props, all, none);
    kiv_data_release(none);
    return props;
}

// Shows the user name and password fields only while authentication is on. Their settings are not
// touched, so switching it off does not erase what was typed.
bool use_auth_changed(kiv_properties_t *props, kiv_property_t *, kiv_data_t *settings)
{
    const bool auth = kiv_data_get_bool(settings, "use_auth");
    kiv_property_set_visible(kiv_properties_get(props, "username"), auth);
    kiv_property_set_visible(kiv_properties_get(props, "password"), auth);
    return true;
}

// Here "server" is free text, whereas the common service offers it as a list; the setting has the
// same name in both. This function does not set the visibility of the login fields itself, which
// is left to use_auth_changed.
kiv_properties_t *custom_service_list()
{
    kiv_properties_t *props = kiv_properties_create();
    kiv_properties_add_text(props, "server", "URL", KIV_TEXT_DEFAULT);
    kiv_properties_add_text(props, "key", "Stream key", KIV_TEXT_PASSWORD);
    kiv_property_t *auth = kiv_properties_add_bool(props, "use_auth", "Use authentication");
    kiv_property_set_modified_callback(auth, use_auth_changed);
    kiv_properties_add_text(props, "username", "Username", KIV_TEXT_DEFAULT);
    kiv_properties_add_text(props, "password", "Password", KIV_TEXT_PASSWORD);
    return props;
}

// Walks the registered encoder types by index until the enumeration ends. A null id skips the loop
// and counts as unknown.
bool known_encoder(const char *id)
{
    const char *known = nullptr;
    for (size_t i = 0; id && kiv_enum_encoder_types(i, &known); ++i)
        if (std::strcmp(known, id) == 0)
            return true;
    return false;
}

} // namespace

kiv_properties_t *kiv_source_properties(const kiv_source_t *source)
{
    if (!source || source->context.invalid)
        return nullptr;
    // Passes the live object's data, so the type can describe the state of this very source, such
    // as the windows its open session sees.
    return type_list(source->info, source->data, source->settings);
}

// Describes a type without creating a source, filled with the type's defaults. An unknown id gives
// null.
kiv_properties_t *kiv_get_source_properties(const char *id)
{
    kiv_source_info info{};
    if (!engine::find_source_type(id, &info))
        return nullptr;
    kiv_data_t *defaults = kiv_data_create();
    if (info.get_defaults)
        info.get_defaults(defaults);
    // There is no object, so get_properties receives null data, and each source type that has one
    // must cope with that, as window_properties does by opening a session of its own.
    kiv_properties_t *props = type_list(info, nullptr, defaults);
    kiv_data_release(defaults);
    return props;
}

kiv_properties_t *kiv_get_encoder_properties(const char *id)
{
    // Without this check an unknown id would still get a list, since the functions below fall back
    // to the NVENC or the audio fields.
    if (!known_encoder(id))
        return nullptr;
    kiv_properties_t *props = kiv_get_encoder_type(id) == KIV_ENCODER_VIDEO
                                  ? video_encoder_list(id)
                                  : audio_encoder_list();
    kiv_data_t *defaults = kiv_encoder_defaults(id);
    kiv_properties_apply_settings(props, defaults);
    kiv_data_release(defaults);
    return props;
}

kiv_properties_t *kiv_encoder_properties(const kiv_encoder_t *encoder)
{
    if (!encoder)
        return nullptr;
    // This list already has the type's defaults applied; the encoder's own settings are applied
    // after them and so have the last word.
    kiv_properties_t *props = kiv_get_encoder_properties(kiv_encoder_get_id(encoder));
    kiv_data_t *settings = kiv_encoder_get_settings(encoder);
    kiv_properties_apply_settings(props, settings);
    kiv_data_release(settings);
    return props;
}

// Only "rtmp_output" has properties; null or another id gives null. The loopback address is a
// fixed entry, as the machine's network interfaces are not queried.
kiv_properties_t *kiv_get_output_properties(const char *id)
{
    if (!id || std::strcmp(id, "rtmp_output") != 0)
        return nullptr;
    kiv_properties_t *props = kiv_properties_create();
    kiv_property_t *bind = kiv_properties_add_list(props, "bind_ip", "Bind to IP",
                                                   KIV_COMBO_TYPE_LIST, KIV_COMBO_FORMAT_STRING);
    kiv_property_list_add_string(bind, "Default", "default");
    kiv_property_list_add_string(bind, "lo: 127.0.0.1", "127.0.0.1");
    return props;
}

// Picks the list by id, null for an unknown one. Unlike the encoder lists, it comes back without
// defaults or settings applied; that is left to the caller.
kiv_properties_t *kiv_get_service_properties(const char *id)
{
    if (!id)
        return nullptr;
    if (std::strcmp(id, "rtmp_common") == 0)
        return common_service_list();
    if (std::strcmp(id, "rtmp_custom") == 0)
        return custom_service_list();
    return nullptr;
}
