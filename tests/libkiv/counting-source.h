// A source type whose picture, a 64x36 green patch, counts how often it is
// made: the renderer's cost in a figure the machine's load does not change.
#pragma once

#include <kiv.h>

#include <atomic>

struct CountingSource {
    static inline std::atomic<int> renders{0};
    static void *create(kiv_data_t *, kiv_source_t *) { return &renders; }
    static void destroy(void *) {}
    static const char *name(void *) { return "Counting"; }
    static uint32_t width(void *) { return 64; }
    static uint32_t height(void *) { return 36; }
    static void render(void *, kiv_frame_canvas *canvas)
    {
        ++renders;
        for (uint32_t y = 0; y < canvas->height; ++y)
            for (uint32_t x = 0; x < canvas->width; ++x) {
                uint8_t *pixel = canvas->rgba + y * canvas->linesize + x * 4;
                pixel[0] = 0, pixel[1] = 255, pixel[2] = 0, pixel[3] = 255;
            }
    }
    // Registers the type "test_counting_source".
    static bool registerType()
    {
        kiv_source_info info{};
        info.id = "test_counting_source";
        info.type = KIV_SOURCE_TYPE_INPUT;
        info.output_flags = KIV_SOURCE_VIDEO;
        info.get_name = name;
        info.create = create;
        info.destroy = destroy;
        info.get_width = width;
        info.get_height = height;
        info.video_render = render;
        return kiv_register_source(&info);
    }
};
