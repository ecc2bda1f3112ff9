#include "AACEncoderChoice.h"

#include <algorithm>

namespace {

const char *const kFallback = "ffmpeg_aac";
const char *const kPreferred[] = { "mf_aac", "libfdk_aac", "CoreAudio_AAC" };
const char *const kAACCodec = "AAC";
constexpr int kCeiling = 10000;
constexpr int kDefaultBitrate = 192;

bool isKnownId(const std::string &id)
{
    return id == kFallback
        || std::find(std::begin(kPreferred), std::end(kPreferred), id) != std::end(kPreferred);
}

void addBitrates(AACBitrateMap &map, const AACEncoderOffer &offer)
{
    for (int bitrate : offer.bitrates)
        map[bitrate] = offer.id;
}

const AACEncoderOffer *findOffer(const std::vector<AACEncoderOffer> &registered, const char *id)
{
    for (const AACEncoderOffer &offer : registered)
        if (offer.id == id)
            return &offer;
    return nullptr;
}

} // namespace

int AACChannelsForSpeakerLayout(int layout)
{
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
    for (long long value = minimum; value <= maximum; value += step)
        values.push_back(static_cast<int>(value));
    return values;
}

AACBitrateMap BuildAACBitrateMap(const std::vector<AACEncoderOffer> &registered, int channels)
{
    AACBitrateMap map;
    // The fallback is always asked, registered or not (an unregistered
    // fallback simply offers nothing).
    if (const AACEncoderOffer *fallback = findOffer(registered, kFallback))
        addBitrates(map, *fallback);
    for (const AACEncoderOffer &offer : registered)
        if (!isKnownId(offer.id) && offer.codec == kAACCodec)
            addBitrates(map, offer);
    for (const char *id : kPreferred) {
        const AACEncoderOffer *offer = findOffer(registered, id);
        if (!offer || offer->codec != kAACCodec)
            continue;
        if (offer->id == "mf_aac" && channels > 2)
            continue;
        addBitrates(map, *offer);
    }
    return map;
}

std::string AACEncoderForBitrate(const AACBitrateMap &map, int bitrate)
{
    auto it = map.find(bitrate);
    return it == map.end() ? std::string() : it->second;
}

int ClosestAvailableAACBitrate(const AACBitrateMap &map, int bitrate)
{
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
    return lower != 0 ? lower : kDefaultBitrate;
}
