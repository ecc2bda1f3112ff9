/* Start-up hooks and cross-module helpers of the output subsystem. */
#pragma once

#include "kiv-defs.h"

#include <string>

/* Registers the encoder, output and service types; idempotent. */
extern "C" void kiv_output_module_init(void);
extern "C" void kiv_output_module_shutdown(void);

/* +ref: the hotkey data an output or service was created with (NULL when none),
 * for the hotkey module's save functions. */
kiv_data_t *kiv_output_get_hotkey_data_internal(kiv_output_t *output);
kiv_data_t *kiv_service_get_hotkey_data_internal(kiv_service_t *service);

namespace kivoutput {

/* Stream keys of running outputs are masked ("****") in every text that
 * reaches the log or a caller. */
void addSecret(const std::string &secret);
void removeSecret(const std::string &secret);
std::string maskSecrets(std::string text);

/* Drops FFmpeg's messages logged on the calling thread while set; the
 * process-wide FFmpeg log level stays as it is for other threads. */
void setFFmpegLogQuiet(bool quiet);

} // namespace kivoutput
