#pragma once

#include <kiv.h>

// Brings every profile's "basic.ini" and encoder settings up to date before
// anything reads them.
void upgrade_profile_settings();

// An old custom-FFmpeg output that named a file becomes a file output.
bool upgrade_ffmpeg_file_output(config_t *config);
// Reconnect settings move from the output-mode sections into "Output".
bool upgrade_reconnect_keys(config_t *config);
// A stored boolean "cbr" becomes "rate_control".
void upgrade_encoder_rate_control(const char *encoder, const char *file);
