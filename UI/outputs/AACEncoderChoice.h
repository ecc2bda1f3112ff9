#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

// Which AAC encoder type serves which bitrate. The map is built from what
// the registered encoder types offer; a requested bitrate is snapped to one
// that some encoder offers.

// Bitrate (kbit/s) → engine encoder type id, ascending.
using AACBitrateMap = std::map<int, std::string>;

// One registered encoder type as the map sees it.
struct AACEncoderOffer {
    std::string id;
    std::string codec;
    std::vector<int> bitrates;
};

// Channel count of the engine's speaker-layout number (0 for unknown ones).
int AACChannelsForSpeakerLayout(int layout);

// Values of an integer bitrate property. A step that is not positive offers
// the minimum only, so that a broken property cannot loop forever.
std::vector<int> AACIntegerPropertyBitrates(int minimum, int maximum, int step);

// One registered encoder type: its id and its codec.
struct AACEncoderType {
    std::string id;
    std::string codec;
};

// The bitrates one encoder type offers.
using AACBitrateReader = std::function<std::vector<int>(const std::string &id)>;

// Fills the map: "ffmpeg_aac" first (asked whether registered or not), then
// the other AAC encoders in the given order, then "mf_aac" (only for up to
// two channels), "libfdk_aac" and "CoreAudio_AAC"; for a bitrate the encoder
// added last wins. Only the encoders that take part are read.
AACBitrateMap FillAACBitrateMap(const std::vector<AACEncoderType> &registered, int channels,
                                const AACBitrateReader &bitratesOf);

// The same from offers known in advance.
AACBitrateMap BuildAACBitrateMap(const std::vector<AACEncoderOffer> &registered, int channels);

// The type offering exactly the bitrate, or an empty text.
std::string AACEncoderForBitrate(const AACBitrateMap &map, int bitrate);

// The bitrate itself when offered, else the next higher offered one below
// 10000, else the highest lower one, else 192.
int ClosestAvailableAACBitrate(const AACBitrateMap &map, int bitrate);
