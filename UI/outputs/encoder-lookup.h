#pragma once

// The first registered encoder type, in the engine's order, whose codec name
// is exactly `codec`; null when none is.
const char *FindAudioEncoderFromCodec(const char *codec);
