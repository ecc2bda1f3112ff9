/* The encoder types callers can use: the built-in ones this machine can
 * encode with, and those registered with kiv_register_encoder. */
#pragma once

#include "kiv-encoder.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

/* Texts live as long as the process, so that ids and names handed out stay
 * valid after a type is withdrawn. */
struct EncoderType {
    const char *id;
    const char *displayName;
    const char *codec;
    kiv_encoder_type kind;
    const char *ffmpegCodec; // the FFmpeg encoder that does the work
};

class EncoderTypeRegistry {
public:
    static EncoderTypeRegistry &instance();

    std::optional<EncoderType> find(const char *id);
    std::optional<EncoderType> at(size_t index);
    bool add(const kiv_encoder_info &info);
    void remove(const char *id);

private:
    EncoderTypeRegistry() = default;
    const EncoderType *findLocked(const char *id);

    std::mutex mutex;
    std::vector<EncoderType> registered;
};
