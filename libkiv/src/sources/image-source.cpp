/* "image_source": a picture file. Settings: "file"; "opacity" (0-100) when
 * present. The picture is decoded when the settings change. */
#include "builtin-sources.h"

#include "kiv-data.h"
#include "util/base.h"

#include <QPainter>

#include <mutex>
#include <string>

namespace {

// Decodes a picture file when the settings change, fits its size, applies the opacity and keeps
// the result for the size, picture and render callbacks. Decoding runs outside the mutex and only
// the finished picture is swapped in under it, so readers get the old picture or the new one and
// never wait for a file. When no file is set or loading fails, the picture is null and the source
// reports a size of zero.
struct ImageSource {
    std::mutex mutex;
    std::string file;
    QImage picture; /* premultiplied ARGB32, opacity applied */
};

void image_defaults(kiv_data_t *settings)
{
    kiv_data_set_default_string(settings, "file", "");
}

// Returns a null picture for an empty name or a failed load. image_update stores that result too,
// so a bad path clears the earlier picture rather than leaving it up.
QImage load_picture(const std::string &file, long long opacity)
{
    if (file.empty())
        return QImage();
    QImage picture;
    if (!picture.load(QString::fromStdString(file))) {
        blog(LOG_WARNING, "Image source: could not load '%s'", file.c_str());
        return QImage();
    }
    const QSize fitted = sources::fit_picture_size(picture.width(), picture.height());
    if (fitted != picture.size()) {
        blog(LOG_WARNING, "Image source: '%s' (%dx%d) shrunk to %dx%d", file.c_str(),
             picture.width(), picture.height(), fitted.width(), fitted.height());
        // The size from fit_picture_size is taken as it is, which is why the aspect ratio is not
        // adjusted again here. Shrinking comes first, so the later steps work on fewer pixels.
        picture = picture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A value of -1 stands for no opacity setting, and 100 or more changes nothing, so both skip
    // the extra copy. 0 does go through and gives a fully transparent picture of the same size.
    if (opacity >= 0 && opacity < 100) {
        QImage faded(picture.size(), QImage::Format_ARGB32_Premultiplied);
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        // Drawing onto a transparent image scales colour and alpha together, as premultiplied
        // pixels need: at 50 an opaque white pixel ends up near 128 in all four channels.
        painter.setOpacity(double(opacity) / 100.0);
        painter.drawImage(0, 0, picture);
        // The painter must let go of the image before it is shared by the assignment below.
        painter.end();
        picture = faded;
    }
    return picture;
}

void image_update(void *data, kiv_data_t *settings)
{
    auto *source = static_cast<ImageSource *>(data);
    const std::string file = kiv_data_get_string(settings, "file");
    // Asking whether the user set a value keeps a missing opacity apart from a stored 0, which
    // would hide the picture.
    const long long opacity =
        kiv_data_has_user_value(settings, "opacity") ? kiv_data_get_int(settings, "opacity") : -1;
    QImage picture = load_picture(file, opacity);
    std::lock_guard<std::mutex> lock(source->mutex);
    source->file = file;
    source->picture = picture;
}

void *image_create(kiv_data_t *settings, kiv_source_t *)
{
    auto *source = new ImageSource;
    // Decoding happens in the calling thread, so creation takes as long as the file needs and
    // returns with the picture ready.
    image_update(source, settings);
    return source;
}

void image_destroy(void *data)
{
    delete static_cast<ImageSource *>(data);
}

uint32_t image_width(void *data)
{
    auto *source = static_cast<ImageSource *>(data);
    std::lock_guard<std::mutex> lock(source->mutex);
    return uint32_t(source->picture.width());
}

uint32_t image_height(void *data)
{
    auto *source = static_cast<ImageSource *>(data);
    std::lock_guard<std::mutex> lock(source->mutex);
    return uint32_t(source->picture.height());
}

QImage image_picture(void *data)
{
    auto *source = static_cast<ImageSource *>(data);
    std::lock_guard<std::mutex> lock(source->mutex);
    return source->picture; /* shared copy: cheap */
}

void image_render(void *data, kiv_frame_canvas *canvas)
{
    sources::copy_to_canvas(image_picture(data), canvas);
}

} // namespace

namespace sources {

void image_source_info(kiv_source_info &info)
{
    info.create = image_create;
    info.destroy = image_destroy;
    info.get_defaults = image_defaults;
    info.update = image_update;
    info.get_width = image_width;
    info.get_height = image_height;
    info.video_render = image_render;
    set_picture_fn(image_render, image_picture);
}

} // namespace sources
