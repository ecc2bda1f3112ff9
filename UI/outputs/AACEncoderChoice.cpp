/*
 * Settles by overwriting which encoder serves a bitrate: encoders are added in rising order of
 * preference, so a later one replaces an earlier one where both offer the same value. The engine
 * is not called directly; bitrates come through the reader passed in. Callers usually snap a
 * request with ClosestAvailableAACBitrate and then look up the result with AACEncoderForBitrate,
 * which still finds nothing if the map is empty.
 */
#include "AACEncoderChoice.h"

#include <algorithm>

namespace {

const char *const kFallback = "ffmpeg_aac";
const char *const kPreferred[] = { "mf_aac", "libfdk_aac", "CoreAudio_AAC" };
const char *const kAACCodec = "AAC";
constexpr int kCeiling = 10000;
constexpr int kDefaultBitrate = 192;

// Keeps the four named encoders out of the middle pass, so that each is added only at its own
// rank.
bool isKnownId(const std::string &id)
{
    return id == kFallback
        || std::find(std::begin(kPreferred), std::end(kPreferred), id) != std::end(kPreferred);
}

// An unregistered id gives an empty text, so one comparison with "AAC" checks both registration
// and codec.
std::string codecOf(const std::vector<AACEncoderType> &registered, const char *id)
{
    for (const AACEncoderType &type : registered)
        if (type.id == id)
            return type.codec;
    return std::string();
}

} // namespace

int AACChannelsForSpeakerLayout(int layout)
{
    // Indexed by layout number: 6 gives 6 channels and 8 gives 8, while 7 yields 0 like a number
    // out of range.
    static const int channels[] = { 0, 1, 2, 3, 4, 5, 6, 0, 8 };
    if (layout < 0 || layout > 8)
        return 0;
    return channels[layout];
}

std::vector<int> AACIntegerPropertyBitrates(int minimum, int maximum, int step)
{
    std::vector<int> values;
    if (step <= 0) {
        if (minimum <= maximum)
            values.push_back(minimum);
        return values;
    }
    // From 64 to 200 in steps of 64 this gives 64, 128 and 192; the maximum appears only if a step
    // lands on it. The counter is wider than int because the last addition may pass the int limit.
    for (long long value = minimum; value <= maximum; value += step)
        values.push_back(static_cast<int>(value));
    return values;
}

AACBitrateMap FillAACBitrateMap(const std::vector<AACEncoderType> &registered, int channels,
                                const AACBitrateReader &bitratesOf)
{
    AACBitrateMap map;
    auto add = [&](const std::string &id) {
        // If "ffmpeg_aac" offers 128 and 160 and "libfdk_aac" then adds 128, 128 moves to the
        // latter and 160 stays.
        for (int bitrate : bitratesOf(id))
            map[bitrate] = id;
    };
    add(kFallback);
    for (const AACEncoderType &type : registered)
        if (!isKnownId(type.id) && type.codec == kAACCodec)
            add(type.id);
    for (const char *id : kPreferred) {
        if (codecOf(registered, id) != kAACCodec)
            continue;
        // The conversion makes this compare text; two plain character pointers would compare
        // addresses. When skipped, its bitrates stay with the encoders added before.
        if (std::string(id) == "mf_aac" && channels > 2)
            continue;
        add(id);
    }
    return map;
}

AACBitrateMap BuildAACBitrateMap(const std::vector<AACEncoderOffer> &registered, int channels)
{
    std::vector<AACEncoderType> types;
    for (const AACEncoderOffer &offer : registered)
        types.push_back({ offer.id, offer.codec });
    // Capturing by reference is fine because the reader is used only during this call.
    // "ffmpeg_aac" is asked for even without an offer and then gets an empty list.
    return FillAACBitrateMap(types, channels, [&](const std::string &id) {
        for (const AACEncoderOffer &offer : registered)
            if (offer.id == id)
                return offer.bitrates;
        return std::vector<int>();
    });
}

std::string AACEncoderForBitrate(const AACBitrateMap &map, int bitrate)
{
    auto it = map.find(bitrate);
    return it == map.end() ? std::string() : it->second;
}

int ClosestAvailableAACBitrate(const AACBitrateMap &map, int bitrate)
{
    // With 64, 128 and 192 offered, a request for 100 sets lower to 64 and higher to 128 and
    // returns 128; a request for 256 leaves higher at the ceiling and returns 192.
    int higher = kCeiling;
    int lower = 0;
    for (const auto &entry : map) {
        const int offered = entry.first;
        if (offered >= higher)
            continue;
        if (offered == bitrate)
            return bitrate;
        if (offered > bitrate)
            higher = offered;
        else if (offered > lower)
            lower = offered;
    }
    if (higher < kCeiling)
        return higher;
    // Zero means no lower bitrate was found, as with an empty map; the default is then returned
    // although no encoder offers it.
    return lower != 0 ? lower : kDefaultBitrate;
}
