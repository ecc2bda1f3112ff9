/*
 * Declares a C interface over opaque records, so callers need none of FFmpeg's own headers; codec
 * ids cross it as plain int. A caller takes a format from the muxer list, passes it on to list
 * matching encoders, and steps through either list with its next function.
 */
#pragma once

// The container formats (muxers) and encoders of the system's FFmpeg, for the
// custom FFmpeg output. Both lists are singly linked, owned by the caller and
// freed with their free function; every accessor accepts a null record.

#ifdef __cplusplus
extern "C" {
#endif

#include <stdbool.h>

enum ff_codec_type { FF_CODEC_AUDIO = 0, FF_CODEC_VIDEO = 1, FF_CODEC_UNKNOWN = 2 };

typedef struct ff_format_desc ff_format_desc;
typedef struct ff_codec_desc ff_codec_desc;

void ff_init(void);

const ff_format_desc *ff_format_supported(void);
const char *ff_format_desc_name(const ff_format_desc *format_desc);
const char *ff_format_desc_long_name(const ff_format_desc *format_desc);
const char *ff_format_desc_mime_type(const ff_format_desc *format_desc);
const char *ff_format_desc_extensions(const ff_format_desc *format_desc);
bool ff_format_desc_has_audio(const ff_format_desc *format_desc);
bool ff_format_desc_has_video(const ff_format_desc *format_desc);
int ff_format_desc_audio(const ff_format_desc *format_desc);
int ff_format_desc_video(const ff_format_desc *format_desc);
// Null for a type other than audio or video, and for a format without a default codec of that
// type.
const char *ff_format_desc_get_default_name(const ff_format_desc *format_desc,
                                            enum ff_codec_type codec_type);
const ff_format_desc *ff_format_desc_next(const ff_format_desc *format_desc);
void ff_format_desc_free(const ff_format_desc *format_desc);

// The format is only read while the list is built and no pointer to it is kept, so the two lists
// can be freed in either order. A null format gives encoders only when compatibility is ignored.
const ff_codec_desc *ff_codec_supported(const ff_format_desc *format_desc,
                                        bool ignore_compatability);
const char *ff_codec_desc_name(const ff_codec_desc *codec_desc);
const char *ff_codec_desc_long_name(const ff_codec_desc *codec_desc);
enum ff_codec_type ff_codec_desc_type(const ff_codec_desc *codec_desc);
bool ff_codec_desc_is_alias(const ff_codec_desc *codec_desc);
const char *ff_codec_desc_base_name(const ff_codec_desc *codec_desc);
int ff_codec_desc_id(const ff_codec_desc *codec_desc);
const ff_codec_desc *ff_codec_desc_next(const ff_codec_desc *codec_desc);
void ff_codec_desc_free(const ff_codec_desc *codec_desc);

// Null when FFmpeg has no encoder for the id.
const char *ff_codec_name_from_id(int codec_id);

#ifdef __cplusplus
}
#endif
