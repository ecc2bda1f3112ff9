// Helpers of the renderer and display tests: an engine with video at a
// small base size and a display whose presented pictures are kept.
#pragma once

#include <QImage>
#include <QTest>
#include <kiv.h>

#include "test_video_support.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace kivtest {

inline kiv_video_info smallVideo(uint32_t cx = 64, uint32_t cy = 36)
{
    return videoInfo(cx, cy, cx, cy, 60, VIDEO_FORMAT_RGBA);
}

// Starts the engine with small video; false when either step fails.
inline bool startSmallVideo(uint32_t cx = 64, uint32_t cy = 36)
{
    if (!kiv_startup("en-US", nullptr, nullptr))
        return false;
    kiv_video_info ovi = smallVideo(cx, cy);
    return kiv_reset_video(&ovi) == 0;
}

// Keeps a copy of every picture a display presents.
class PresentedPictures {
public:
    static void present(void *param, const uint8_t *bgra, uint32_t cx, uint32_t cy,
                        uint32_t linesize)
    {
        auto *self = static_cast<PresentedPictures *>(param);
        QImage copy =
            QImage(bgra, int(cx), int(cy), int(linesize), QImage::Format_ARGB32_Premultiplied)
                .copy();
        std::lock_guard<std::mutex> lock(self->mutex);
        self->last = copy;
        self->thread = std::this_thread::get_id();
        ++self->frames;
    }

    gs_init_data initData(uint32_t cx, uint32_t cy)
    {
        gs_init_data data{};
        data.window.present = &PresentedPictures::present;
        data.window.param = this;
        data.cx = cx;
        data.cy = cy;
        data.format = GS_BGRA;
        data.zsformat = GS_ZS_NONE;
        return data;
    }

    int frameCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }

    // A picture of the caller's own, copied under the lock: one shared with
    // the presenting thread would be freed there through Qt's reference
    // count, which orders nothing a thread sanitizer can see.
    QImage picture()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return last.copy();
    }

    std::thread::id presentThread()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return thread;
    }

    // A picture drawn wholly after the call (two frames later).
    QImage nextPicture()
    {
        const int start = frameCount();
        bool ok = false;
        for (int i = 0; i < 500 && !ok; ++i) {
            ok = frameCount() >= start + 2;
            if (!ok)
                QTest::qWait(10);
        }
        return ok ? picture() : QImage();
    }

private:
    std::mutex mutex;
    QImage last;
    int frames = 0;
    std::thread::id thread;
};

// Starts the engine with small video and a black display of the same size
// presenting into the pictures; NULL when a step fails.
inline kiv_display_t *startWithDisplay(PresentedPictures &pictures, uint32_t cx = 64,
                                       uint32_t cy = 36)
{
    if (!startSmallVideo(cx, cy))
        return nullptr;
    gs_init_data data = pictures.initData(cx, cy);
    return kiv_display_create(&data, 0xff000000);
}

// A display draw callback that renders one source (none while NULL).
struct SourceDrawer {
    std::atomic<kiv_source_t *> source{nullptr};
    static void draw(void *param, uint32_t, uint32_t)
    {
        if (kiv_source_t *source = static_cast<SourceDrawer *>(param)->source.load())
            kiv_source_video_render(source);
    }
};

// A display of the engine's size drawing the source the test shows.
struct SourceDisplay {
    PresentedPictures pictures;
    SourceDrawer drawer;
    kiv_display_t *display = nullptr;

    // Starts the engine and the display; false when a step fails.
    bool start(uint32_t cx = 64, uint32_t cy = 36)
    {
        display = startWithDisplay(pictures, cx, cy);
        if (display)
            kiv_display_add_draw_callback(display, &SourceDrawer::draw, &drawer);
        return display != nullptr;
    }

    void destroy()
    {
        kiv_display_destroy(display);
        display = nullptr;
        drawer.source = nullptr;
    }

    // A picture drawn wholly after the call, with the source in it.
    QImage rendering(kiv_source_t *source)
    {
        drawer.source = source;
        return pictures.nextPicture();
    }
};

// The display's next picture with the source drawn in it. Afterwards no draw
// uses the source any more: removing the callback waits for one still
// running on the graphics thread, so the caller may release the source.
inline QImage renderedPicture(kiv_display_t *display, PresentedPictures &pictures,
                              SourceDrawer &drawer, kiv_source_t *source)
{
    drawer.source = source;
    QImage picture = pictures.nextPicture();
    drawer.source = nullptr;
    kiv_display_remove_draw_callback(display, &SourceDrawer::draw, &drawer);
    kiv_display_add_draw_callback(display, &SourceDrawer::draw, &drawer);
    return picture;
}

// Colour packed as the engine stores it: red in bits 0-7 ... alpha 24-31.
inline long long packColor(int r, int g, int b, int a = 255)
{
    return (long long)(uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24);
}

inline kiv_source_t *createColorSource(const char *name, QColor color, int cx, int cy)
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_int(settings, "color", packColor(color.red(), color.green(), color.blue()));
    kiv_data_set_int(settings, "width", cx);
    kiv_data_set_int(settings, "height", cy);
    kiv_source_t *source = kiv_source_create("color_source", name, settings, nullptr);
    kiv_data_release(settings);
    return source;
}

// Colours compare with some slack: sampling blurs edges and colour conversion rounds.
inline bool nearColor(QColor actual, QColor expected)
{
    return qAbs(actual.red() - expected.red()) < 40 && qAbs(actual.green() - expected.green()) < 40 &&
           qAbs(actual.blue() - expected.blue()) < 40;
}

inline bool isColor(const QImage &picture, int x, int y, QColor expected)
{
    return nearColor(picture.pixelColor(x, y), expected);
}

// Gives the item a whole transform record and a crop at its left side.
inline void setItemTransform(kiv_sceneitem_t *item, QPointF pos, float rot, QPointF scale,
                             int alignment, int boundsType, QSizeF bounds, int cropLeft)
{
    kiv_transform_info info{};
    info.pos = {float(pos.x()), float(pos.y())};
    info.rot = rot;
    info.scale = {float(scale.x()), float(scale.y())};
    info.alignment = uint32_t(alignment);
    info.bounds_type = kiv_bounds_type(boundsType);
    info.bounds = {float(bounds.width()), float(bounds.height())};
    kiv_sceneitem_set_info(item, &info);
    kiv_sceneitem_crop crop{cropLeft, 0, 0, 0};
    kiv_sceneitem_set_crop(item, &crop);
}

// The columns an item transform table starts with: the source's size, the
// item's transform record and a crop at its left side.
inline void addItemTransformColumns()
{
    QTest::addColumn<QSize>("sourceSize");
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<float>("rot");
    QTest::addColumn<QPointF>("scale");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("boundsType");
    QTest::addColumn<QSizeF>("bounds");
    QTest::addColumn<int>("cropLeft");
}

// Adds a red source of the current row's size to the scene, with the row's
// transform; the caller releases *source.
inline kiv_sceneitem_t *addRowItem(kiv_scene_t *scene, const char *name, kiv_source_t **source)
{
    QFETCH(QSize, sourceSize);
    QFETCH(QPointF, pos);
    QFETCH(float, rot);
    QFETCH(QPointF, scale);
    QFETCH(int, alignment);
    QFETCH(int, boundsType);
    QFETCH(QSizeF, bounds);
    QFETCH(int, cropLeft);
    *source = createColorSource(name, Qt::red, sourceSize.width(), sourceSize.height());
    kiv_sceneitem_t *item = kiv_scene_add(scene, *source);
    if (item)
        setItemTransform(item, pos, rot, scale, alignment, boundsType, bounds, cropLeft);
    return item;
}

// The exact bilinear value of a channel of a picture drawn at place, at
// (x, y) on the target: pixel centres mapped to pixel centres, the edges
// repeated.
inline double exactBilinear(const QImage &program, const QRect &place, int x, int y, int channel)
{
    auto source = [&](double at, int pixels, int from, int to) {
        const double scaled = (at - from + 0.5) * pixels / (to - from) - 0.5;
        return std::min(double(pixels - 1), std::max(0.0, scaled));
    };
    const double sx = source(x, program.width(), place.left(), place.right() + 1);
    const double sy = source(y, program.height(), place.top(), place.bottom() + 1);
    const int x0 = int(sx), y0 = int(sy);
    const int x1 = std::min(x0 + 1, program.width() - 1);
    const int y1 = std::min(y0 + 1, program.height() - 1);
    auto at = [&](int px, int py) { return double(program.constScanLine(py)[px * 4 + channel]); };
    const double fx = sx - x0, fy = sy - y0;
    return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
           (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

} // namespace kivtest
