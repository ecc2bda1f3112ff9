/* "color_source": a rectangle of one colour. Settings: "color" (red in bits
 * 0-7 ... alpha in 24-31), "width", "height" (the base size by default). */
#include "builtin-sources.h"

#include "kiv-data.h"

#include <QColor>
#include <QImage>

#include <atomic>
#include <mutex>
#include <cstring>

namespace {

// Fills a rectangle with a single colour, either straight into a canvas or as a cached QImage.
// Updates store colour and size in atomics, which the size, render and picture callbacks read
// without a lock. The mutex guards just the cached image and the colour it was filled with.
// Creation runs an update before handing the object out, so the settings are in place for the
// first callback.
struct ColorSource {
    std::atomic<uint32_t> color{0xffffffff};
    std::atomic<uint32_t> width{0};
    std::atomic<uint32_t> height{0};
    std::mutex mutex;
    QImage picture; /* filled with picture_color */
    uint32_t picture_color = 0;
};

void color_defaults(kiv_data_t *settings)
{
    uint32_t width, height;
    sources::base_size(width, height);
    // All four bytes are set, which is opaque white.
    kiv_data_set_default_int(settings, "color", 0xffffffff);
    kiv_data_set_default_int(settings, "width", width);
    kiv_data_set_default_int(settings, "height", height);
}

void color_update(void *data, kiv_data_t *settings)
{
    auto *source = static_cast<ColorSource *>(data);
    // The cast keeps the low 32 bits, so a stored -1 also becomes 0xffffffff.
    source->color = uint32_t(kiv_data_get_int(settings, "color"));
    const QSize size = sources::fit_picture_size(kiv_data_get_int(settings, "width"),
                                                 kiv_data_get_int(settings, "height"));
    source->width = uint32_t(size.width());
    source->height = uint32_t(size.height());
}

void *color_create(kiv_data_t *settings, kiv_source_t *)
{
    auto *source = new ColorSource;
    color_update(source, settings);
    return source;
}

void color_destroy(void *data)
{
    delete static_cast<ColorSource *>(data);
}

uint32_t color_width(void *data)
{
    return static_cast<ColorSource *>(data)->width;
}

uint32_t color_height(void *data)
{
    return static_cast<ColorSource *>(data)->height;
}

void color_render(void *data, kiv_frame_canvas *canvas)
{
    /* The canvas is RGBA in memory: the packed value's bytes in order. */
    const uint32_t color = static_cast<ColorSource *>(data)->color;
    // For example 0x80ff0010 becomes the bytes 10 00 ff 80: red 16, green 0, blue 255, alpha 128.
    const uint8_t pixel[4] = {uint8_t(color & 0xff), uint8_t((color >> 8) & 0xff),
                              uint8_t((color >> 16) & 0xff), uint8_t((color >> 24) & 0xff)};
    for (uint32_t y = 0; y < canvas->height; ++y) {
        // Lines are linesize bytes apart, which need not equal width * 4. The canvas decides the
        // filled area, not the source's own width and height.
        uint8_t *line = canvas->rgba + size_t(y) * canvas->linesize;
        for (uint32_t x = 0; x < canvas->width; ++x)
            std::memcpy(line + size_t(x) * 4, pixel, 4);
    }
}

QImage color_picture(void *data)
{
    auto *source = static_cast<ColorSource *>(data);
    // Each atomic is read once, so the size check, the fill and the remembered colour agree even
    // if an update runs meanwhile.
    const uint32_t color = source->color, width = source->width, height = source->height;
    if (!width || !height)
        return QImage();
    std::lock_guard<std::mutex> lock(source->mutex);
    // The remembered colour starts at 0, which is also a valid setting (transparent black). The
    // size comparison is what forces the first fill in that case, as a null picture has width 0.
    if (source->picture.width() != int(width) || source->picture.height() != int(height) ||
        source->picture_color != color) {
        source->picture = QImage(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
        // QColor takes unmultiplied channels and fill converts them to the image's format: red 255
        // with alpha 128 is stored as red 128, alpha 128.
        source->picture.fill(QColor(int(color & 0xff), int((color >> 8) & 0xff),
                                    int((color >> 16) & 0xff), int((color >> 24) & 0xff)));
        source->picture_color = color;
    }
    return source->picture;
}

} // namespace

namespace sources {

void color_source_info(kiv_source_info &info)
{
    info.create = color_create;
    info.destroy = color_destroy;
    info.get_defaults = color_defaults;
    info.update = color_update;
    info.get_width = color_width;
    info.get_height = color_height;
    info.video_render = color_render;
    set_picture_fn(color_render, color_picture);
}

} // namespace sources
