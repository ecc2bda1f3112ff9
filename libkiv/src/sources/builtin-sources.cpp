/* Dispatch of the built-in types to their implementations and helpers they
 * share. */
#include "builtin-sources.h"
#include "capture-sources.h"

#include "kiv-core.h"
#include "render/PictureOrigins.h"
#include "util/base.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace sources {

// Picks the function that fills in a built-in type's callbacks and provides helpers the types
// share for sizing, text checks and drawing. Ids are compared first; transitions and filters are
// matched by type only when no id fits, and a record that matches nothing gets no type callbacks.
// Types with a direct picture register it under their render function in one locked map, where
// find_picture_fn finds it.
void builtin_source_behaviour(kiv_source_info &info)
{
    const char *id = info.id;
    if (!id)
        return;
    // Runs before the type functions, so a callback they set themselves, as audio_device_info does
    // with get_properties, wins.
    builtin_properties_info(info);
    if (std::strcmp(id, "color_source") == 0)
        color_source_info(info);
    else if (std::strcmp(id, "image_source") == 0)
        image_source_info(info);
    else if (std::strcmp(id, "text_ft2_source") == 0 || std::strcmp(id, "text_ft2_source_v2") == 0)
        text_source_info(info);
    else if (std::strcmp(id, "display_capture") == 0)
        display_capture_info(info);
    else if (std::strcmp(id, "window_capture") == 0)
        window_capture_info(info);
    else if (std::strcmp(id, "ffmpeg_source") == 0)
        media_source_info(info);
    else if (std::strcmp(id, "browser_source") == 0)
        browser_source_info(info);
    else if (std::strcmp(id, "av_capture_input") == 0)
        camera_source_info(info);
    else if (std::strcmp(id, "dshow_input") == 0)
        capture_pattern_info(info);
    else if (std::strcmp(id, "coreaudio_input_capture") == 0 ||
             std::strcmp(id, "coreaudio_output_capture") == 0)
        audio_device_info(info);
    else if (info.type == KIV_SOURCE_TYPE_TRANSITION)
        transition_info(info);
    else if (info.type == KIV_SOURCE_TYPE_FILTER)
        video_filter_info(info);
}

namespace {

struct PictureFns {
    std::mutex mutex;
    std::map<video_render_fn, picture_fn> fns;
};

PictureFns &picture_fns()
{
    // Built on first use, so registration does not depend on the order in which static objects are
    // initialised.
    static PictureFns p;
    return p;
}

} // namespace

void set_picture_fn(video_render_fn render, picture_fn picture)
{
    std::lock_guard<std::mutex> lock(picture_fns().mutex);
    picture_fns().fns[render] = picture;
}

picture_fn find_picture_fn(video_render_fn render)
{
    std::lock_guard<std::mutex> lock(picture_fns().mutex);
    auto it = picture_fns().fns.find(render);
    // Uses find rather than indexing, which would insert an empty entry for an unknown function.
    return it == picture_fns().fns.end() ? nullptr : it->second;
}

QSize fit_picture_size(long long width, long long height)
{
    // Working in double keeps the area of very large sides from overflowing.
    const double w = double(std::max(0LL, width)), h = double(std::max(0LL, height));
    double factor = std::min({1.0, max_picture_side / std::max(w, 1.0),
                              max_picture_side / std::max(h, 1.0)});
    // 7680x4320 first gets the factor 4096/7680, about 0.533, which still exceeds the area limit;
    // the square root then gives 0.5 and the result is 3840x2160.
    if (w * h * factor * factor > double(max_picture_area))
        factor = std::sqrt(double(max_picture_area) / (w * h));
    if (factor >= 1.0)
        return QSize(int(w), int(h));
    // Truncation could turn a thin side into 0, as with 10000x1, so a non-zero side keeps at least
    // 1 pixel.
    return QSize(std::max(w > 0 ? 1 : 0, int(w * factor)), std::max(h > 0 ? 1 : 0, int(h * factor)));
}

void base_size(uint32_t &width, uint32_t &height)
{
    kiv_video_info ovi;
    // A zero base size counts as no video, so callers never get an empty canvas size.
    if (kiv_get_video_info(&ovi) && ovi.base_width && ovi.base_height) {
        width = ovi.base_width;
        height = ovi.base_height;
    } else {
        width = 1920;
        height = 1080;
    }
}

bool can_draw_text()
{
    // A plain QCoreApplication fails the cast, as does having no application at all.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

void copy_to_canvas(const QImage &picture, kiv_frame_canvas *canvas)
{
    if (picture.isNull() || !canvas || !canvas->rgba)
        return;
    PictureOrigins::fill(picture);
    // Wraps the canvas memory without copying, so the painter writes straight into it; linesize is
    // its row length in bytes.
    QImage target(canvas->rgba, int(canvas->width), int(canvas->height), int(canvas->linesize),
                  QImage::Format_RGBA8888);
    QPainter painter(&target);
    // Replaces the canvas pixels, alpha included, instead of blending with what was there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretches the picture to the whole canvas without keeping its aspect when the sizes differ.
    painter.drawImage(QRectF(0, 0, canvas->width, canvas->height), picture);
}

} // namespace sources
