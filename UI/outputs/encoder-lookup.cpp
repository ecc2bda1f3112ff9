/*
 * Walks the engine's encoder types by index and compares codec names; a null name on either side
 * matches nothing.
 */
#include "encoder-lookup.h"

#include <kiv.h>

#include <cstring>

const char *FindAudioEncoderFromCodec(const char *codec)
{
    const char *id = nullptr;
    for (size_t i = 0; kiv_enum_encoder_types(i, &id); ++i) {
        const char *typeCodec = kiv_get_encoder_codec(id);
        if (typeCodec && codec && std::strcmp(typeCodec, codec) == 0)
            return id;
    }
    return nullptr;
}
