/* The built-in filter types. Those that change the picture:
 * - "crop_filter": "left", "top", "right", "bottom" cut pixels away at each
 *   edge (negative values pad with transparency); with "relative" false,
 *   "cx"/"cy" (when positive) give the width and height kept from left/top.
 * - "scroll_filter": "speed_x", "speed_y" in pixels a second (positive moves
 *   the picture left/up); "loop" (default true) wraps the picture around.
 * - "color_key_filter": "opacity" 0-100 (default 100), "brightness" -1..1
 *   added to each colour, "gamma" -1..1 (positive lightens).
 * - "scale_filter": "resolution" "<width>x<height>" scales the picture.
 * - "sharpness_filter": "sharpness" 0..1, an unsharp mask.
 * - "chroma_key_filter": "key_color_type" ("green", "blue", "magenta" or
 *   "custom" with "key_color" 0xAABBGGRR), "similarity", "smoothness" and
 *   "spill" 1..1000 (picture-filters.h).
 * The others keep the picture as it is. */
#include "builtin-sources.h"
#include "picture-filters.h"

#include "../engine-internal.h"
#include "kiv-data.h"
#include "util/platform.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Changes pictures according to a filter's settings and tells what size the result will have. The
// kind is fixed from the type id at creation, and the later switches go by it. filter_update turns
// settings into limited numbers in FilterData; filter_picture and filter_size read them under the
// same mutex. Crop and scale take their size from output_size, as filter_size does, so the
// announced size and the drawn one come from one calculation. Scrolling alone carries state from
// picture to picture. An id without a kind of its own becomes Pass and leaves picture and size
// alone.
enum class Kind { Pass, Crop, Scroll, ColorKey, Scale, Sharpness, ChromaKey };

// The state of one filter, with a group of fields for each kind; the groups of other kinds stay at
// their initial values. The kind is set once in filter_create and doesn't change afterwards. The
// mutex also guards the scroll position, which filter_picture writes.
struct FilterData {
    Kind kind = Kind::Pass;
    std::mutex mutex; /* settings are written on the caller's thread, read on the graphics thread */

    int left = 0, top = 0, right = 0, bottom = 0;
    bool relative = true;
    int cx = 0, cy = 0;

    double speed_x = 0.0, speed_y = 0.0;
    bool loop = true;
    // How far the picture has scrolled, in pixels. New settings don't reset it, so a changed speed
    // goes on from the current position.
    double offset_x = 0.0, offset_y = 0.0;
    // Time of the previous picture; 0 means there was none yet.
    uint64_t last_ns = 0;

    int opacity = 100;
    double brightness = 0.0, gamma = 0.0;

    // Either both are positive or both are 0, which stands for no scaling.
    int scale_width = 0, scale_height = 0;

    double sharpness = 0.0;
    sources::ChromaKey chroma;
};

// Compares exactly and needs a non-null id. Unknown ids aren't an error: they give Pass.
Kind kind_of(const char *id)
{
    if (std::strcmp(id, "crop_filter") == 0)
        return Kind::Crop;
    if (std::strcmp(id, "scroll_filter") == 0)
        return Kind::Scroll;
    if (std::strcmp(id, "color_key_filter") == 0)
        return Kind::ColorKey;
    if (std::strcmp(id, "scale_filter") == 0)
        return Kind::Scale;
    if (std::strcmp(id, "sharpness_filter") == 0)
        return Kind::Sharpness;
    if (std::strcmp(id, "chroma_key_filter") == 0)
        return Kind::ChromaKey;
    return Kind::Pass;
}

// Limits the value while it is still 64 bits wide, so 5000000000 becomes 16384 instead of some
// truncated number. The limit also keeps the sums in output_size far from integer overflow.
// Negative results are possible for "cx" and "cy" too, and count there as unset.
int clamp_margin(long long value)
{
    return int(std::max(-16384LL, std::min(16384LL, value)));
}

void parse_resolution(const char *text, int &width, int &height)
{
    // Cleared first, so that text which doesn't parse removes an earlier size. "1280x720" gives
    // 1280 and 720; "none", "0x720" and a null text all leave 0x0. Text after the second number is
    // ignored.
    width = height = 0;
    int w = 0, h = 0;
    if (text && std::sscanf(text, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 &&
        w <= 16384 && h <= 16384) {
        width = w;
        height = h;
    }
}

// Reads just the settings of the filter's own kind. It also runs from filter_create, so it must
// not rely on an earlier update.
void filter_update(void *data, kiv_data_t *settings)
{
    auto *filter = static_cast<FilterData *>(data);
    std::lock_guard<std::mutex> lock(filter->mutex);
    switch (filter->kind) {
    case Kind::Crop:
        filter->left = clamp_margin(kiv_data_get_int(settings, "left"));
        filter->top = clamp_margin(kiv_data_get_int(settings, "top"));
        filter->right = clamp_margin(kiv_data_get_int(settings, "right"));
        filter->bottom = clamp_margin(kiv_data_get_int(settings, "bottom"));
        filter->relative = kiv_data_get_bool(settings, "relative");
        filter->cx = clamp_margin(kiv_data_get_int(settings, "cx"));
        filter->cy = clamp_margin(kiv_data_get_int(settings, "cy"));
        break;
    case Kind::Scroll:
        filter->speed_x = kiv_data_get_double(settings, "speed_x");
        filter->speed_y = kiv_data_get_double(settings, "speed_y");
        filter->loop = kiv_data_get_bool(settings, "loop");
        break;
    case Kind::ColorKey:
        filter->opacity = int(std::max(0LL, std::min(100LL, kiv_data_get_int(settings, "opacity"))));
        filter->brightness = std::max(-1.0, std::min(1.0, kiv_data_get_double(settings, "brightness")));
        filter->gamma = std::max(-1.0, std::min(1.0, kiv_data_get_double(settings, "gamma")));
        break;
    case Kind::Scale:
        parse_resolution(kiv_data_get_string(settings, "resolution"), filter->scale_width,
                         filter->scale_height);
        break;
    case Kind::Sharpness:
        filter->sharpness = std::max(0.0, std::min(1.0, kiv_data_get_double(settings, "sharpness")));
        break;
    case Kind::ChromaKey:
        // The key is worked out here once per change, not for every picture. The cast keeps the
        // low 32 bits, which hold the packed colour.
        filter->chroma = sources::chroma_key_from(
            kiv_data_get_string(settings, "key_color_type"),
            uint32_t(kiv_data_get_int(settings, "key_color")),
            int(kiv_data_get_int(settings, "similarity")),
            int(kiv_data_get_int(settings, "smoothness")), int(kiv_data_get_int(settings, "spill")));
        break;
    case Kind::Pass:
        break;
    }
}

// The initial value in FilterData can't serve as the default, because filter_update overwrites it
// during creation. It has to be in the settings.
void crop_defaults(kiv_data_t *settings)
{
    kiv_data_set_default_bool(settings, "relative", true);
}

void scroll_defaults(kiv_data_t *settings)
{
    kiv_data_set_default_bool(settings, "loop", true);
}

void color_key_defaults(kiv_data_t *settings)
{
    kiv_data_set_default_int(settings, "opacity", 100);
}

void chroma_key_defaults(kiv_data_t *settings)
{
    kiv_data_set_default_string(settings, "key_color_type", "green");
    // Opaque green in the 0xAABBGGRR order: alpha ff, blue 00, green ff, red 00.
    kiv_data_set_default_int(settings, "key_color", 0xff00ff00);
    kiv_data_set_default_int(settings, "similarity", 400);
    kiv_data_set_default_int(settings, "smoothness", 80);
    kiv_data_set_default_int(settings, "spill", 100);
}

void *filter_create(kiv_data_t *settings, kiv_source_t *source)
{
    auto *filter = new FilterData;
    // The kind must be known before the update, which chooses the settings to read by it.
    filter->kind = kind_of(kiv_source_get_id(source));
    filter_update(filter, settings);
    return filter;
}

void filter_destroy(void *data)
{
    delete static_cast<FilterData *>(data);
}

/* Marks the types whose pictures this file makes; never called. */
void filter_video_render(void *, kiv_frame_canvas *) {}

// Compares the create function before casting, so the data of another source type is never taken
// for FilterData. Returns null for a null filter, a foreign type or missing data.
FilterData *filter_data(kiv_source_t *filter)
{
    if (!filter || filter->info.create != filter_create || !filter->data)
        return nullptr;
    return static_cast<FilterData *>(filter->data);
}

/* --- pictures ------------------------------------------------------------ */

QSize output_size(const FilterData &filter, QSize input)
{
    switch (filter.kind) {
    case Kind::Crop: {
        // With a 1920 wide input, left 100 and right 20 give 1800, and left -50 alone gives 1970.
        // With "relative" off and cx 640 the width is 640 and "right" has no effect.
        int width = filter.relative || filter.cx <= 0 ? input.width() - filter.left - filter.right
                                                      : filter.cx;
        int height = filter.relative || filter.cy <= 0
                         ? input.height() - filter.top - filter.bottom
                         : filter.cy;
        /* Padding grows the picture only up to what the renderer serves. */
        return sources::fit_picture_size(width, height);
    }
    case Kind::Scale:
        // Testing the width is enough, since parse_resolution sets both sides or neither.
        if (filter.scale_width > 0)
            return sources::fit_picture_size(filter.scale_width, filter.scale_height);
        return input;
    default:
        return input;
    }
}

QImage blank(QSize size)
{
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before anything is drawn over part
    // of it.
    canvas.fill(Qt::transparent);
    return canvas;
}

/* The pixels of an area inside the picture without copying them: the view
 * keeps the picture alive and copies only if written to. */
QImage view_of(const QImage &picture, const QRect &area)
{
    // This copy of the QImage shares the pixels and holds them for as long as the view needs them.
    // constBits matters: bits would detach and copy the whole picture.
    auto *kept = new QImage(picture);
    const uchar *start = kept->constBits() + qsizetype(area.y()) * kept->bytesPerLine() +
                         qsizetype(area.x()) * (kept->depth() / 8);
    // The view keeps the full picture's line length, because its rows lie that far apart in
    // memory. The cleanup function deletes the held QImage once the last user of the view is gone.
    return QImage(
        start, area.width(), area.height(), kept->bytesPerLine(), kept->format(),
        [](void *held) { delete static_cast<QImage *>(held); }, kept);
}

QImage crop_picture(const FilterData &filter, const QImage &input)
{
    const QSize size = output_size(filter, input.size());
    // Nothing is left to show, so the result is a null picture, which filter_picture passes
    // through unchanged in any filter after this one.
    if (size.isEmpty())
        return QImage();
    /* A region capture crops a whole screen each frame: inside the picture
     * a view does, with no copy and the picture's own (opaque) format. */
    const QRect area(QPoint(filter.left, filter.top), size);
    // RGB32 is opaque, so its colours are the same premultiplied or not. Pictures in other formats
    // are drawn onto a premultiplied canvas below.
    const bool premultiplied = input.format() == QImage::Format_RGB32 ||
                               input.format() == QImage::Format_ARGB32_Premultiplied;
    // A negative margin puts the area partly outside the picture, so padding always takes the
    // drawing path.
    if (premultiplied && input.rect().contains(area))
        return view_of(input, area);
    QImage canvas = blank(size);
    QPainter painter(&canvas);
    // Left 100 draws the picture at x -100 and so cuts 100 columns; left -50 draws it at 50 and
    // leaves 50 transparent columns before it.
    painter.drawImage(QPoint(-filter.left, -filter.top), input);
    return canvas;
}

/* Advances the scroll offset by the time since the last picture. */
void advance_scroll(FilterData &filter, QSize size)
{
    const uint64_t now = os_gettime_ns();
    // The first picture, or a clock that hasn't moved on, counts as no time. The comparison also
    // keeps the unsigned subtraction from wrapping round.
    const double seconds = filter.last_ns && now > filter.last_ns
                               ? double(now - filter.last_ns) / 1e9
                               : 0.0;
    filter.last_ns = now;
    filter.offset_x += filter.speed_x * seconds;
    filter.offset_y += filter.speed_y * seconds;
    // Brings the offset back into the picture's size. fmod keeps the sign, so at width 1920 an
    // offset of -30 stays -30 and needs the width added, giving 1890. The sides aren't 0, because
    // filter_picture returns null pictures earlier.
    if (filter.loop) {
        filter.offset_x = std::fmod(filter.offset_x, double(size.width()));
        filter.offset_y = std::fmod(filter.offset_y, double(size.height()));
        if (filter.offset_x < 0)
            filter.offset_x += size.width();
        if (filter.offset_y < 0)
            filter.offset_y += size.height();
    }
}

// Each call moves the stored offset, hence the non-const filter. The step depends on elapsed time,
// so the speed doesn't change with the frame rate.
QImage scroll_picture(FilterData &filter, const QImage &input)
{
    advance_scroll(filter, input.size());
    const int dx = int(std::lround(filter.offset_x));
    const int dy = int(std::lround(filter.offset_y));
    if (dx == 0 && dy == 0)
        return input;
    QImage canvas = blank(input.size());
    QPainter painter(&canvas);
    // Without looping the picture simply moves away, and the area it leaves is transparent.
    if (!filter.loop) {
        painter.drawImage(QPoint(-dx, -dy), input);
        return canvas;
    }
    const int w = input.width(), h = input.height();
    // Up to four copies fill the canvas. At width 1920 and dx 500 they start at -500 and 1420, so
    // columns 0 to 1419 come from the first and the rest from the second. An offset that rounds up
    // to the full width still works: the second copy then starts at 0.
    for (int x : {-dx, w - dx})
        for (int y : {-dy, h - dy})
            painter.drawImage(QPoint(x, y), input);
    return canvas;
}

QImage color_picture(const FilterData &filter, const QImage &input)
{
    // Neutral settings skip both format conversions and the pixel loop.
    if (filter.opacity == 100 && filter.brightness == 0.0 && filter.gamma == 0.0)
        return input;
    // The curve must see the real colours. Premultiplied values are already scaled by alpha, so
    // the same colour would change differently where it is half transparent.
    QImage picture = input.convertToFormat(QImage::Format_ARGB32);
    // Gamma 1 gives exponent 0.5, which lifts 0.25 to 0.5; gamma -1 gives exponent 2, which lowers
    // it to 0.0625. Both branches give 1 at gamma 0.
    const double exponent = filter.gamma >= 0 ? 1.0 / (1.0 + filter.gamma) : 1.0 - filter.gamma;
    uint8_t table[256];
    // One entry per possible channel value saves a pow call for each pixel. With gamma 0 and
    // brightness 0.2, 128 becomes 179, and 230 is held at 255.
    for (int i = 0; i < 256; ++i) {
        double value = std::pow(i / 255.0, exponent) + filter.brightness;
        table[i] = uint8_t(std::lround(std::max(0.0, std::min(1.0, value)) * 255.0));
    }
    for (int y = 0; y < picture.height(); ++y) {
        // scanLine detaches shared pixels, so the input stays as it was even if the conversion had
        // nothing to do.
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = line[x];
            // The alpha is rounded down: 255 at 50 percent becomes 127.
            line[x] = qRgba(table[qRed(pixel)], table[qGreen(pixel)], table[qBlue(pixel)],
                            qAlpha(pixel) * filter.opacity / 100);
        }
    }
    return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage scale_picture(const FilterData &filter, const QImage &input)
{
    const QSize size = output_size(filter, input.size());
    // Also covers a filter without a resolution, for which output_size returns the input's size.
    if (size == input.size())
        return input;
    // The aspect ratio is ignored so that the result has exactly the computed size: 640x480 scaled
    // to 1280x720 is stretched twice in width and 1.5 times in height.
    return input.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

namespace sources {

// Needs a non-null info.id, which decides the defaults. Kinds without a case here leave
// get_defaults as it was.
void video_filter_info(kiv_source_info &info)
{
    // Other than creating filters, this pointer is the mark by which filter_data recognises them.
    info.create = filter_create;
    info.destroy = filter_destroy;
    info.update = filter_update;
    info.video_render = filter_video_render;
    switch (kind_of(info.id)) {
    case Kind::Crop:
        info.get_defaults = crop_defaults;
        break;
    case Kind::Scroll:
        info.get_defaults = scroll_defaults;
        break;
    case Kind::ColorKey:
        info.get_defaults = color_key_defaults;
        break;
    case Kind::ChromaKey:
        info.get_defaults = chroma_key_defaults;
        break;
    default:
        break;
    }
}

// Returns the input itself when the filter isn't one of these types or the picture is null, so
// callers can pass any filter.
QImage filter_picture(kiv_source_t *filter, const QImage &input)
{
    FilterData *data = filter_data(filter);
    if (!data || input.isNull())
        return input;
    // Held until the picture is done, so a settings change waits and can't mix old and new values
    // in one picture.
    std::lock_guard<std::mutex> lock(data->mutex);
    switch (data->kind) {
    case Kind::Crop:
        return crop_picture(*data, input);
    case Kind::Scroll:
        return scroll_picture(*data, input);
    case Kind::ColorKey:
        return color_picture(*data, input);
    case Kind::Scale:
        return scale_picture(*data, input);
    case Kind::Sharpness:
        return data->sharpness > 0.0 ? sources::sharpen_picture(input, data->sharpness) : input;
    case Kind::ChromaKey:
        return sources::chroma_key_picture(input, data->chroma);
    case Kind::Pass:
        break;
    }
    return input;
}

// Takes the input size in width and height and replaces it with the filter's output size. For a
// filter of another type both stay untouched.
void filter_size(kiv_source_t *filter, uint32_t &width, uint32_t &height)
{
    FilterData *data = filter_data(filter);
    if (!data)
        return;
    std::lock_guard<std::mutex> lock(data->mutex);
    const QSize size = output_size(*data, QSize(int(width), int(height)));
    width = uint32_t(size.width());
    height = uint32_t(size.height());
}

} // namespace sources
