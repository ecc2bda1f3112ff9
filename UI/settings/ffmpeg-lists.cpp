/*
 * Copies FFmpeg's registries into two linked lists, one of muxers and one of encoders, and reads
 * them back through small accessors. A muxer record passed to ff_codec_supported narrows the
 * encoders to those whose codec has a tag in that muxer's tables. The records come from FFmpeg's
 * allocator, but their strings and tag tables are borrowed from its static data. Freeing a list
 * therefore releases the records alone, and a name fetched earlier stays valid.
 */
#include "ffmpeg-lists.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cstring>

struct ff_format_desc {
    const char *name;
    const char *long_name;
    const char *mime_type;
    const char *extensions;
    enum AVCodecID audio_codec;
    enum AVCodecID video_codec;
    // Null for a muxer that declares no tag tables; format_stores_codec then says no to each
    // codec, so its encoders appear only when compatibility is ignored.
    const struct AVCodecTag *const *codec_tags;
    const ff_format_desc *next;
};

// One encoder. Several records can share an id, since FFmpeg may have more than one encoder for a
// codec.
struct ff_codec_desc {
    const char *name;
    const char *long_name;
    int id;
    // True when looking up an encoder by this id yields one with another name. If the lookup gives
    // libx264, a record for h264_nvenc is an alias with base_name libx264.
    bool alias;
    // Set only together with alias, otherwise null.
    const char *base_name;
    enum ff_codec_type type;
    const ff_codec_desc *next;
};

void ff_init(void)
{
    // Prepares the network libraries used by FFmpeg's protocols. The muxer and codec iterators
    // below need no registration beforehand.
    avformat_network_init();
}

/* ---------------- encoders ---------------- */

const char *ff_codec_name_from_id(int codec_id)
{
    // The lookup covers encoders only, so an id that can merely be decoded gives null.
    const AVCodec *codec = avcodec_find_encoder(AVCodecID(codec_id));
    return codec ? codec->name : nullptr;
}

static bool format_stores_codec(const ff_format_desc *format, enum AVCodecID id)
{
    // av_codec_get_tag answers 0 when no table has the id, so 0 is read as not storable. A null
    // format is refused as well.
    return format && format->codec_tags && av_codec_get_tag(format->codec_tags, id) != 0;
}

static ff_codec_type codec_type_of(const AVCodec *codec)
{
    switch (codec->type) {
    case AVMEDIA_TYPE_VIDEO:
        return FF_CODEC_VIDEO;
    case AVMEDIA_TYPE_AUDIO:
        return FF_CODEC_AUDIO;
    // Subtitle encoders and other kinds end up here; they stay in the list with the unknown type.
    default:
        return FF_CODEC_UNKNOWN;
    }
}

static ff_codec_desc *new_codec_desc(const AVCodec *codec)
{
    // Zeroed memory supplies the defaults: alias false, base_name null and next null, which also
    // ends the list.
    auto *desc = static_cast<ff_codec_desc *>(av_mallocz(sizeof(ff_codec_desc)));
    if (!desc)
        return nullptr;
    desc->name = codec->name;
    desc->long_name = codec->long_name;
    desc->id = codec->id;
    // Lookup by id returns the encoder FFmpeg prefers for that codec. An encoder with a different
    // name is marked as an alias of it, while the preferred one keeps the zeroed defaults.
    const AVCodec *preferred = avcodec_find_encoder(codec->id);
    if (preferred && strcmp(preferred->name, codec->name) != 0) {
        desc->alias = true;
        desc->base_name = preferred->name;
    }
    desc->type = codec_type_of(codec);
    return desc;
}

// Appends every encoder of the id, in registration order, that the format can
// store (or every one when compatibility is ignored).
static void append_encoders_of(enum AVCodecID id, const ff_format_desc *format, bool ignore,
                               ff_codec_desc **first, ff_codec_desc **last)
{
    // The iterator keeps its position in opaque, which must start as null. Each call walks the
    // whole registry from the beginning.
    void *opaque = nullptr;
    const AVCodec *codec;
    while ((codec = av_codec_iterate(&opaque)) != nullptr) {
        if (codec->id != id || !av_codec_is_encoder(codec))
            continue;
        // The test depends on the id alone, so either all encoders of a codec pass or none do.
        if (!ignore && !format_stores_codec(format, id))
            continue;
        ff_codec_desc *desc = new_codec_desc(codec);
        // Out of memory ends this id only. The chain built so far stays intact, and the caller
        // goes on with the next id.
        if (!desc)
            return;
        // The caller keeps first and last across calls, so the encoders of successive ids join
        // into one chain.
        if (*last)
            (*last)->next = desc;
        else
            *first = desc;
        *last = desc;
    }
}

const ff_codec_desc *ff_codec_supported(const ff_format_desc *format_desc,
                                        bool ignore_compatability)
{
    int count = 0;
    // The first pass only counts, to size the array for the second.
    for (const AVCodecDescriptor *d = avcodec_descriptor_next(nullptr); d;
         d = avcodec_descriptor_next(d))
        count++;

    auto **sorted = static_cast<const AVCodecDescriptor **>(
        av_calloc(size_t(count), sizeof(AVCodecDescriptor *)));
    if (!sorted) {
        av_log(nullptr, AV_LOG_ERROR, "unable to allocate sorted codec array with size %d",
               count);
        return nullptr;
    }
    int i = 0;
    // The array keeps FFmpeg's descriptor order. The finished list is thus grouped by codec in
    // that order, and within a codec by encoder registration.
    for (const AVCodecDescriptor *d = avcodec_descriptor_next(nullptr); d && i < count;
         d = avcodec_descriptor_next(d))
        sorted[i++] = d;

    ff_codec_desc *first = nullptr;
    ff_codec_desc *last = nullptr;
    for (i = 0; i < count; i++)
        append_encoders_of(sorted[i]->id, format_desc, ignore_compatability, &first, &last);

    // Frees the array of pointers; the descriptors themselves belong to FFmpeg.
    av_free(sorted);
    // Null when no encoder fits, which callers cannot tell apart from the failed allocation above.
    return first;
}

const char *ff_codec_desc_name(const ff_codec_desc *codec_desc)
{
    return codec_desc ? codec_desc->name : nullptr;
}

const char *ff_codec_desc_long_name(const ff_codec_desc *codec_desc)
{
    return codec_desc ? codec_desc->long_name : nullptr;
}

enum ff_codec_type ff_codec_desc_type(const ff_codec_desc *codec_desc)
{
    return codec_desc ? codec_desc->type : FF_CODEC_UNKNOWN;
}

bool ff_codec_desc_is_alias(const ff_codec_desc *codec_desc)
{
    return codec_desc ? codec_desc->alias : false;
}

const char *ff_codec_desc_base_name(const ff_codec_desc *codec_desc)
{
    // Null for a null record and also for an encoder that is not an alias.
    return codec_desc ? codec_desc->base_name : nullptr;
}

int ff_codec_desc_id(const ff_codec_desc *codec_desc)
{
    // 0 equals AV_CODEC_ID_NONE, so a null record reads as no codec.
    return codec_desc ? codec_desc->id : 0;
}

const ff_codec_desc *ff_codec_desc_next(const ff_codec_desc *codec_desc)
{
    return codec_desc ? codec_desc->next : nullptr;
}

// Frees the given record and those after it, so pass the head of the list. Accepts null.
void ff_codec_desc_free(const ff_codec_desc *codec_desc)
{
    while (codec_desc) {
        // The link is read before its record is freed; afterwards it would be a read of released
        // memory.
        const ff_codec_desc *next = codec_desc->next;
        av_free(const_cast<ff_codec_desc *>(codec_desc));
        codec_desc = next;
    }
}

/* ---------------- muxers ---------------- */

static bool is_output_device(const AVClass *priv_class)
{
    // A muxer without a private class has no category to check and counts as an ordinary format.
    if (!priv_class)
        return false;
    switch (priv_class->category) {
    case AV_CLASS_CATEGORY_DEVICE_VIDEO_OUTPUT:
    case AV_CLASS_CATEGORY_DEVICE_AUDIO_OUTPUT:
    case AV_CLASS_CATEGORY_DEVICE_OUTPUT:
        return true;
    default:
        return false;
    }
}

const ff_format_desc *ff_format_supported(void)
{
    ff_format_desc *first = nullptr;
    ff_format_desc *last = nullptr;
    void *opaque = nullptr;
    const AVOutputFormat *format;
    while ((format = av_muxer_iterate(&opaque)) != nullptr) {
        // Screens and sound cards are registered as muxers too, but they are playback devices and
        // not file or stream formats.
        if (is_output_device(format->priv_class))
            continue;
        auto *desc = static_cast<ff_format_desc *>(av_mallocz(sizeof(ff_format_desc)));
        // When memory runs out, the formats gathered so far are still returned.
        if (!desc)
            break;
        desc->name = format->name;
        desc->long_name = format->long_name;
        desc->mime_type = format->mime_type;
        desc->extensions = format->extensions;
        desc->audio_codec = format->audio_codec;
        desc->video_codec = format->video_codec;
        // The table pointer is borrowed, and format_stores_codec searches it later when encoders
        // are listed for this format.
        desc->codec_tags = format->codec_tag;
        if (last)
            last->next = desc;
        else
            first = desc;
        last = desc;
    }
    return first;
}

const char *ff_format_desc_name(const ff_format_desc *format_desc)
{
    return format_desc ? format_desc->name : nullptr;
}

const char *ff_format_desc_long_name(const ff_format_desc *format_desc)
{
    return format_desc ? format_desc->long_name : nullptr;
}

const char *ff_format_desc_mime_type(const ff_format_desc *format_desc)
{
    return format_desc ? format_desc->mime_type : nullptr;
}

const char *ff_format_desc_extensions(const ff_format_desc *format_desc)
{
    return format_desc ? format_desc->extensions : nullptr;
}

bool ff_format_desc_has_audio(const ff_format_desc *format_desc)
{
    return format_desc && format_desc->audio_codec != AV_CODEC_ID_NONE;
}

bool ff_format_desc_has_video(const ff_format_desc *format_desc)
{
    return format_desc && format_desc->video_codec != AV_CODEC_ID_NONE;
}

int ff_format_desc_audio(const ff_format_desc *format_desc)
{
    // The AVCodecID goes out as a plain int, the same form that ff_codec_desc_id gives, so the two
    // can be compared.
    return format_desc ? format_desc->audio_codec : 0;
}

int ff_format_desc_video(const ff_format_desc *format_desc)
{
    return format_desc ? format_desc->video_codec : 0;
}

// With a default codec that FFmpeg cannot encode the codec's own name is
// shown and saved, so that the entry stays recognisable.
const char *ff_format_desc_get_default_name(const ff_format_desc *format_desc,
                                            enum ff_codec_type codec_type)
{
    enum AVCodecID id;
    if (codec_type == FF_CODEC_VIDEO)
        id = format_desc->video_codec;
    else if (codec_type == FF_CODEC_AUDIO)
        id = format_desc->audio_codec;
    else
        return nullptr;

    // The encoder's name comes first and the codec's name is the fallback. For H.264 this gives
    // libx264 if that is the preferred encoder, and h264 if there is no encoder at all.
    const AVCodec *codec = avcodec_find_encoder(id);
    if (codec)
        return codec->name;
    // Checked before the fallback, because avcodec_get_name would return a text even for no codec.
    if (id == AV_CODEC_ID_NONE)
        return nullptr;
    return avcodec_get_name(id);
}

const ff_format_desc *ff_format_desc_next(const ff_format_desc *format_desc)
{
    return format_desc ? format_desc->next : nullptr;
}

void ff_format_desc_free(const ff_format_desc *format_desc)
{
    while (format_desc) {
        // Taken before the record is freed, as in ff_codec_desc_free.
        const ff_format_desc *next = format_desc->next;
        av_free(const_cast<ff_format_desc *>(format_desc));
        format_desc = next;
    }
}
