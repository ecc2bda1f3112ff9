#pragma once

#include "AACEncoderChoice.h"

#include <kiv.h>

// The engine-facing side of the AAC bitrate map: what each registered AAC
// encoder type offers, read from its own "bitrate" property.

// The bitrates the list's "bitrate" property offers: every step of an integer
// range, or every enabled item of an integer list. Anything else offers
// nothing and is logged as an error naming the encoder.
std::vector<int> AACBitratesOfProperties(kiv_properties_t *props, const char *displayName,
                                         const char *id);

// The bitrates one encoder type offers; when its list has a "samplerate",
// the profile's sample rate is applied first, since the list follows it.
std::vector<int> AACEncoderBitrates(const std::string &id);

// The map over the registered encoders, filled on first use and then kept
// for the process; logged once as it was filled.
const AACBitrateMap &AACEncoderBitrateMap();
