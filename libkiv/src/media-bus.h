/* Internal frame bus between the engine's render/audio threads and the
 * outputs. The graphics thread pushes the composed program picture each tick
 * and the audio thread pushes the mixed audio; encoders subscribe. The
 * outputs' pictures are converted on a thread of their own. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exported so that tests can subscribe. */
#pragma GCC visibility push(default)

/* Byte order of the 4 bytes of a pixel. BGRA is the renderer's own
 * premultiplied picture, handed over as it is; its alpha is always opaque. */
enum media_pixel_order {
    MEDIA_PIXEL_RGBA = 0,
    MEDIA_PIXEL_BGRA = 1,
};

struct AVFrame;

struct media_video_frame {
    const uint8_t *rgba; /* packed pixels, 4 bytes each, in pixel_order */
    uint32_t width;
    uint32_t height;
    uint32_t linesize;
    uint64_t timestamp_ns;
    enum media_pixel_order pixel_order;
    /* When not null, the decoded frame these pixels were converted from, at
     * the same size: an output encoding its format takes a reference to it
     * instead of converting the pixels back. Valid during the call. */
    const struct AVFrame *origin;
    /* When not null, the pixels may not be converted from the origin yet:
     * read them through media_video_frame_pixels. */
    void (*fill_rgba)(const struct media_video_frame *frame);
};

/* The frame's pixels (rgba) for a subscriber that reads them, during the call. */
const uint8_t *media_video_frame_pixels(const struct media_video_frame *frame);

struct media_audio_block {
    const float *planes[8]; /* planar float samples, one plane a channel */
    uint32_t channels;
    uint32_t frames;
    uint32_t sample_rate;
    uint64_t timestamp_ns;
};

typedef void (*media_video_cb)(void *param, const struct media_video_frame *frame);
typedef void (*media_audio_cb)(void *param, const struct media_audio_block *block);

/* Subscribers are called on the pushing thread; after unsubscribe returns no
 * call of that subscriber is running or will start. */
void media_bus_subscribe_video(media_video_cb cb, void *param);
void media_bus_unsubscribe_video(media_video_cb cb, void *param);
void media_bus_subscribe_audio(media_audio_cb cb, void *param);
void media_bus_unsubscribe_audio(media_audio_cb cb, void *param);

bool media_bus_has_video_subscribers(void);
bool media_bus_has_audio_subscribers(void);

void media_bus_push_video(const struct media_video_frame *frame);
void media_bus_push_audio(const struct media_audio_block *block);

/* Called on the converting thread after each conversion of a bus picture for
 * the outputs (an AVPixelFormat and size); for tests and benchmarks. NULL
 * stops the calls. */
typedef void (*media_conversion_cb)(void *param, int pixel_format, uint32_t width,
                                    uint32_t height, uint64_t timestamp_ns);
void media_bus_watch_conversions(media_conversion_cb cb, void *param);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif
