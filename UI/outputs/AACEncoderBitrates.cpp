/*
 * Asks the engine which bitrates its AAC encoders offer and keeps the answer for the process. The
 * first call of AACEncoderBitrateMap collects the registered types and the channel count, then
 * passes AACEncoderBitrates to FillAACBitrateMap, which calls it back for the encoders that take
 * part. A failing encoder is logged and yields an empty list, so the others still fill the map.
 * Encoders have to be registered before that first call, since later ones are not picked up.
 */
#include "AACEncoderBitrates.h"

#include "KIVApp.h"
#include "KIVMainWindow.h"

#include <util/base.h>

#include <cstdio>
#include <mutex>

namespace {

const char *DisplayNameOf(const std::string &id)
{
    const char *name = kiv_encoder_get_display_name(id.c_str());
    // The result goes into "%s" formats and string concatenation, where a null pointer would be
    // undefined behaviour.
    return name ? name : "";
}

// Acts as if the user had picked the profile's rate: the encoder's defaults serve as settings, the
// rate is overwritten in them, and the property is reported as modified so that dependent
// properties can adapt.
void ApplyProfileSampleRate(kiv_property_t *sampleRate, const std::string &id)
{
    const char *name = DisplayNameOf(id);
    kiv_data_t *defaults = kiv_encoder_defaults(id.c_str());
    if (!defaults) {
        blog(LOG_ERROR,
             "Failed to get defaults for encoder '%s' (%s) while populating bitrate map", name,
             id.c_str());
        return;
    }
    // Without a main window there is no profile to read; the bitrates are then still read, from
    // the properties as they stand.
    KIVMainWindow *main = App() ? App()->GetMainWindow() : nullptr;
    if (main) {
        kiv_data_set_int(defaults, "samplerate",
                         config_get_uint(main->Config(), "Audio", "SampleRate"));
        kiv_property_modified(sampleRate, defaults);
    } else {
        blog(LOG_ERROR, "Failed to get main window while populating bitrate map");
    }
    kiv_data_release(defaults);
}

std::vector<AACEncoderType> RegisteredEncoderTypes()
{
    std::vector<AACEncoderType> types;
    const char *id = nullptr;
    for (size_t i = 0; kiv_enum_encoder_types(i, &id); ++i) {
        const char *codec = kiv_get_encoder_codec(id);
        // A missing codec becomes an empty text, which never equals "AAC", so the type stays out
        // of the preference passes.
        types.push_back({id, codec ? codec : ""});
    }
    return types;
}

int AudioChannels()
{
    kiv_audio_info info{};
    // Stereo is assumed when audio is not set up. An unknown layout gives 0, which also passes the
    // two-channel limit on "mf_aac".
    return kiv_get_audio_info(&info) ? AACChannelsForSpeakerLayout(int(info.speakers)) : 2;
}

void LogMap(const AACBitrateMap &map)
{
    if (map.empty()) {
        blog(LOG_ERROR, "Could not enumerate any AAC encoder bitrates");
        return;
    }
    std::string entries;
    for (const auto &entry : map) {
        // An int needs at most 11 characters plus the terminator, so 16 bytes always suffice.
        char bitrate[16];
        snprintf(bitrate, sizeof(bitrate), "%3d", entry.first);
        entries += std::string("\n\t") + bitrate + " kbit/s: '" + DisplayNameOf(entry.second) +
                   "' (" + entry.second + ")";
    }
    blog(LOG_DEBUG, "AAC encoder bitrate mapping:%s", entries.c_str());
}

} // namespace

std::vector<int> AACBitratesOfProperties(kiv_properties_t *props, const char *displayName,
                                         const char *id)
{
    kiv_property_t *bitrate = kiv_properties_get(props, "bitrate");
    // A missing property is treated as type 0 and ends in the unhandled-type error below.
    const int type = bitrate ? int(kiv_property_get_type(bitrate)) : 0;
    if (type == KIV_PROPERTY_INT)
        return AACIntegerPropertyBitrates(kiv_property_int_min(bitrate),
                                          kiv_property_int_max(bitrate),
                                          kiv_property_int_step(bitrate));
    if (type != KIV_PROPERTY_LIST) {
        blog(LOG_ERROR, "Encoder '%s' (%s) returned bitrate property of unhandled type %d",
             displayName, id, type);
        return {};
    }
    const int format = int(kiv_property_list_format(bitrate));
    if (format != KIV_COMBO_FORMAT_INT) {
        blog(LOG_ERROR,
             "Encoder '%s' (%s) returned bitrate KIV_PROPERTY_LIST property of unhandled "
             "format %d",
             displayName, id, format);
        return {};
    }
    // Items 96, 128 (disabled) and 160 give 96 and 160. List order is kept, as the map sorts by
    // bitrate anyway.
    std::vector<int> bitrates;
    for (size_t i = 0; i < kiv_property_list_item_count(bitrate); ++i)
        if (!kiv_property_list_item_disabled(bitrate, i))
            bitrates.push_back(int(kiv_property_list_item_int(bitrate, i)));
    return bitrates;
}

std::vector<int> AACEncoderBitrates(const std::string &id)
{
    const char *name = DisplayNameOf(id);
    kiv_properties_t *props = kiv_get_encoder_properties(id.c_str());
    if (!props) {
        blog(LOG_ERROR, "Failed to get properties for encoder '%s' (%s)", name, id.c_str());
        return {};
    }
    // Must come before the bitrates are read, or they would describe the encoder's default rate.
    if (kiv_property_t *sampleRate = kiv_properties_get(props, "samplerate"))
        ApplyProfileSampleRate(sampleRate, id);
    std::vector<int> bitrates = AACBitratesOfProperties(props, name, id.c_str());
    // The bitrates are plain integers by now, so nothing returned refers to the destroyed
    // properties.
    kiv_properties_destroy(props);
    return bitrates;
}

const AACBitrateMap &AACEncoderBitrateMap()
{
    static AACBitrateMap map;
    // Concurrent first callers wait until the map is complete; afterwards it is only read, so
    // callers need no lock. An empty result is kept as well and not retried.
    static std::once_flag filled;
    std::call_once(filled, [] {
        map = FillAACBitrateMap(RegisteredEncoderTypes(), AudioChannels(), AACEncoderBitrates);
        LogMap(map);
    });
    return map;
}
