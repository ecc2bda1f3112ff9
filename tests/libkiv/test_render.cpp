// The software renderer: scenes composed from their items (transform, crop,
// visibility, order), the built-in picture sources and the program picture.
#include "counting-source.h"
#include "test_render_support.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <vector>

using namespace kivtest;

namespace {

// Chooses what the display shows. Both fields are atomic because a test changes them while draw is
// registered as a callback and may be called at any time. With mainTexture false and source null,
// nothing is drawn.
struct ProgramDrawer {
    std::atomic<kiv_source_t *> source{nullptr};
    std::atomic<bool> mainTexture{false};

    // Matches the display's draw callback; param is the ProgramDrawer registered in init, and the
    // two size arguments are not needed.
    static void draw(void *param, uint32_t, uint32_t)
    {
        auto *self = static_cast<ProgramDrawer *>(param);
        // The main texture takes priority over source. The pointer is loaded once, so the null
        // check and the render use the same value even if a test resets source in between. That
        // does not keep the source alive: tests that release what they show set source to null and
        // wait for a picture first.
        if (self->mainTexture)
            kiv_render_main_texture();
        else if (kiv_source_t *source = self->source.load())
            kiv_source_video_render(source);
    }
};

} // namespace

// Qt Test runs init and cleanup around each test slot and each of its data rows, so every case
// starts with its own library session, display and scene. A slot named X_data supplies the rows
// for X. Tests choose what is shown through drawer, then probe single pixels of the pictures that
// come back.
class TestRender : public QObject {
    Q_OBJECT

    PresentedPictures pictures;
    // init gives the display a pointer to this member, so it has to outlive the display's
    // callback.
    ProgramDrawer drawer;
    kiv_display_t *display = nullptr;
    kiv_scene_t *scene = nullptr;

    // Shows the test's scene directly and waits for a picture of it. It leaves mainTexture alone,
    // so it only shows the scene while that flag is false.
    QImage sceneRendering()
    {
        drawer.source = kiv_scene_get_source(scene);
        return pictures.nextPicture();
    }

    // Adds an 8x8 blue item at `from`, shows it there, moves it to `to` and
    // returns the picture drawn wholly after the move.
    QImage pictureAfterMovingBlue(kiv_source_t *blue, QPointF from, QPointF to)
    {
        kiv_sceneitem_t *item = kiv_scene_add(scene, blue);
        vec2 pos{float(from.x()), float(from.y())};
        kiv_sceneitem_set_pos(item, &pos);
        // The offset of 4 is the middle of the 8x8 item: from (40, 4) the probe is (44, 8). A null
        // image tells the caller that blue never appeared at its starting place, without which the
        // move would prove nothing.
        if (!isColor(sceneRendering(), int(from.x()) + 4, int(from.y()) + 4, Qt::blue))
            return QImage();
        pos = vec2{float(to.x()), float(to.y())};
        kiv_sceneitem_set_pos(item, &pos);
        // This picture may have been begun before the move, so it is dropped; the next one is
        // drawn wholly after it.
        pictures.nextPicture();
        return pictures.nextPicture();
    }

    // Counts pixels in the brighter half of the lightness range, which is enough to compare white
    // text on black. A null picture has no width or height and gives 0.
    static int litPixels(const QImage &picture)
    {
        int count = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                count += picture.pixelColor(x, y).lightness() > 128;
        return count;
    }

    // The test's scene holding a counting source, and `depth` levels above
    // it, each showing the one below twice, the second `shift` to the right.
    std::vector<kiv_scene_t *> nestCountingLevels(int depth, float shift, kiv_source_t **counting)
    {
        *counting = kiv_source_create("test_counting_source", "count", nullptr, nullptr);
        kiv_scene_add(scene, *counting);
        // Entry 0 is the test's own scene, which cleanup releases. The caller releases entries 1
        // to depth, and the counting source as well.
        std::vector<kiv_scene_t *> levels{scene};
        for (int level = 1; level <= depth; ++level) {
            kiv_scene_t *outer = kiv_scene_create(qPrintable(QString("Level %1").arg(level)));
            kiv_source_t *inner = kiv_scene_get_source(levels.back());
            // Each level doubles the places where the source appears: 3 levels give 8, 14 levels
            // give 16384. This first copy is left unmoved, so the source stays visible near the
            // top left corner at any depth.
            kiv_scene_add(outer, inner);
            const vec2 pos{shift, 0.0f};
            kiv_sceneitem_set_pos(kiv_scene_add(outer, inner), &pos);
            levels.push_back(outer);
        }
        return levels;
    }

private slots:
    void init()
    {
        // The library and display have to be up before the callback is registered and the scene is
        // created.
        display = startWithDisplay(pictures);
        QVERIFY(display);
        kiv_display_add_draw_callback(display, &ProgramDrawer::draw, &drawer);
        scene = kiv_scene_create("Scene");
    }

    void cleanup()
    {
        // The display goes first, because its callback still draws from drawer and the scene. Only
        // then are the drawer reset and the scene released, with the library shut down last. Qt
        // Test also calls this after a failed check, so later cases do not inherit a source or
        // flag.
        kiv_display_destroy(display);
        display = nullptr;
        drawer.source = nullptr;
        drawer.mainTexture = false;
        kiv_scene_release(scene);
        scene = nullptr;
        kiv_shutdown();
    }

    void itemTransform_data()
    {
        // The shared columns come first, so each row streams size, position, rotation, scale,
        // alignment, bounds type, bounds size and crop, then the two probe points. A row whose
        // values are in another order or of another type fails when it is added.
        addItemTransformColumns();
        QTest::addColumn<QPoint>("inside");
        QTest::addColumn<QPoint>("outside");

        const int lt = KIV_ALIGN_LEFT | KIV_ALIGN_TOP;
        // The 10x10 item at (5, 5) covers pixels 5 to 14 on both axes: 7 is inside and 3 is before
        // it.
        QTest::newRow("position") << QSize(10, 10) << QPointF(5, 5) << 0.0f << QPointF(1, 1) << lt
                                  << 0 << QSizeF() << 0 << QPoint(7, 7) << QPoint(3, 3);
        // Pixel 14 is the last one covered, so this row catches an item drawn one pixel short.
        QTest::newRow("position right edge") << QSize(10, 10) << QPointF(5, 5) << 0.0f
                                             << QPointF(1, 1) << lt << 0 << QSizeF() << 0
                                             << QPoint(14, 14) << QPoint(16, 7);
        // Doubling 10x10 gives 20x20, covering 0 to 19, so 18 is inside and 22 is past the edge.
        QTest::newRow("scale") << QSize(10, 10) << QPointF(0, 0) << 0.0f << QPointF(2, 2) << lt
                               << 0 << QSizeF() << 0 << QPoint(18, 18) << QPoint(22, 5);
        // Cropping 10 from the 20 wide source leaves 10, drawn at 0 to 9. Pixel 12 would be red if
        // the crop were ignored.
        QTest::newRow("crop") << QSize(20, 10) << QPointF(0, 0) << 0.0f << QPointF(1, 1) << lt
                              << 0 << QSizeF() << 10 << QPoint(8, 5) << QPoint(12, 5);
        // Turning about the top left corner at (20, 0) sends the item's width downwards and its
        // height to the left. The 10x4 item then covers x 16 to 20 and y 0 to 10, so (18, 5) is
        // red and (22, 5), which the unrotated width would span, is not.
        QTest::newRow("rotation") << QSize(10, 4) << QPointF(20, 0) << 90.0f << QPointF(1, 1)
                                  << lt << 0 << QSizeF() << 0 << QPoint(18, 5) << QPoint(22, 5);
        // Alignment 0 has no edge flag set and means centred: the item spans x 27 to 37 and y 13
        // to 23 around (32, 18).
        QTest::newRow("centre alignment") << QSize(10, 10) << QPointF(32, 18) << 0.0f
                                          << QPointF(1, 1) << 0 << 0 << QSizeF() << 0
                                          << QPoint(28, 14) << QPoint(25, 11);
        // The position is now the item's bottom right corner, so it spans x 22 to 32 and y 8 to
        // 18. Its two probes lie on either side of that corner.
        QTest::newRow("bottom-right alignment")
            << QSize(10, 10) << QPointF(32, 18) << 0.0f << QPointF(1, 1)
            << (KIV_ALIGN_RIGHT | KIV_ALIGN_BOTTOM) << 0 << QSizeF() << 0 << QPoint(25, 11)
            << QPoint(34, 20);
        // Stretching fills the 20x10 bounds without keeping the shape, so the square becomes twice
        // as wide.
        QTest::newRow("bounds stretch") << QSize(10, 10) << QPointF(0, 0) << 0.0f << QPointF(1, 1)
                                        << lt << int(KIV_BOUNDS_STRETCH) << QSizeF(20, 10) << 0
                                        << QPoint(18, 5) << QPoint(22, 5);
        // Fitting inside 30x10 keeps the square at 10x10, limited by the height, and centres it at
        // x 10 to 20. Pixel 5 lies within the bounds but beside the picture.
        QTest::newRow("bounds inner centred")
            << QSize(10, 10) << QPointF(0, 0) << 0.0f << QPointF(1, 1) << lt
            << int(KIV_BOUNDS_SCALE_INNER) << QSizeF(30, 10) << 0 << QPoint(15, 5)
            << QPoint(5, 5);
        // Flipping about the left edge alone would put the item at x -10 to 0, off the canvas. It
        // has to stay at 0 to 10 instead, so pixel 5 is red.
        QTest::newRow("mirrored stays in its box")
            << QSize(10, 10) << QPointF(0, 0) << 0.0f << QPointF(-1, 1) << lt << 0 << QSizeF()
            << 0 << QPoint(5, 5) << QPoint(12, 5);
    }

    // Only the probe points are fetched here; the item itself comes from addRowItem, which also
    // hands back the source to release at the end.
    void itemTransform()
    {
        QFETCH(QPoint, inside);
        QFETCH(QPoint, outside);

        kiv_source_t *red = nullptr;
        kiv_sceneitem_t *item = addRowItem(scene, "red", &red);
        QVERIFY(item);

        const QImage picture = sceneRendering();
        QCOMPARE(picture.size(), QSize(64, 36));
        QVERIFY2(isColor(picture, inside.x(), inside.y(), Qt::red),
                 qPrintable(picture.pixelColor(inside).name()));
        QVERIFY2(isColor(picture, outside.x(), outside.y(), Qt::black),
                 qPrintable(picture.pixelColor(outside).name()));
        kiv_source_release(red);
    }

    // Two sources of the same size lie on the same spot, so one pixel tells which is uppermost.
    // The later item starts on top.
    void visibilityAndOrder()
    {
        kiv_source_t *green = createColorSource("green", Qt::green, 10, 10);
        kiv_source_t *red = createColorSource("red", Qt::red, 10, 10);
        kiv_scene_add(scene, green);
        kiv_sceneitem_t *top = kiv_scene_add(scene, red);

        QVERIFY(isColor(sceneRendering(), 5, 5, Qt::red));
        kiv_sceneitem_set_visible(top, false);
        QVERIFY(isColor(sceneRendering(), 5, 5, Qt::green));
        kiv_sceneitem_set_visible(top, true);
        // Red is visible again but now lies under green, so the same green pixel here proves the
        // order and not the visibility.
        kiv_sceneitem_set_order(top, KIV_ORDER_MOVE_BOTTOM);
        QVERIFY(isColor(sceneRendering(), 5, 5, Qt::green));
        // This disables the source itself rather than its scene item; red below it must then show
        // through.
        kiv_source_set_enabled(green, false);
        QVERIFY(isColor(sceneRendering(), 5, 5, Qt::red));

        kiv_source_release(green);
        kiv_source_release(red);
    }

    void imageSource()
    {
        QTemporaryDir dir;
        QImage file(4, 2, QImage::Format_ARGB32);
        // Different halves show that the picture is neither mirrored nor filled with one colour.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                file.setPixelColor(x, y, x < 2 ? Qt::green : Qt::blue);
        const QString path = dir.filePath("picture.png");
        QVERIFY(file.save(path));

        kiv_data_t *settings = kiv_data_create();
        kiv_data_set_string(settings, "file", path.toUtf8().constData());
        kiv_source_t *image = kiv_source_create("image_source", "image", settings, nullptr);
        QCOMPARE(kiv_source_get_width(image), 4u);
        QCOMPARE(kiv_source_get_height(image), 2u);
        kiv_sceneitem_t *item = kiv_scene_add(scene, image);
        // The 4x2 picture scaled by 4 covers x 10 to 26 and y 10 to 18, with green up to x 18 and
        // blue after it. So (12, 12) is green, (24, 16) is blue and (28, 12) is past the right
        // edge.
        vec2 pos{10, 10}, scale{4, 4};
        kiv_sceneitem_set_pos(item, &pos);
        kiv_sceneitem_set_scale(item, &scale);

        const QImage picture = sceneRendering();
        QVERIFY(isColor(picture, 12, 12, Qt::green));
        QVERIFY(isColor(picture, 24, 16, Qt::blue));
        QVERIFY(isColor(picture, 28, 12, Qt::black));

        // A missing file: no picture, nothing drawn, no failure.
        kiv_data_set_string(settings, "file", dir.filePath("missing.png").toUtf8().constData());
        // The source has to drop the picture it already holds: its width falls to 0 and the pixel
        // that was green turns black.
        kiv_source_update(image, settings);
        QCOMPARE(kiv_source_get_width(image), 0u);
        QVERIFY(isColor(sceneRendering(), 12, 12, Qt::black));
        kiv_data_release(settings);
        kiv_source_release(image);
    }

    void textSource()
    {
        kiv_data_t *settings = kiv_data_create();
        kiv_data_set_string(settings, "text", "Hi");
        kiv_data_t *font = kiv_data_create();
        kiv_data_set_string(font, "face", "Sans Serif");
        kiv_data_set_int(font, "size", 24);
        kiv_data_set_obj(settings, "font", font);
        kiv_data_set_int(settings, "color1", packColor(255, 255, 255));
        kiv_source_t *text = kiv_source_create("text_ft2_source_v2", "text", settings, nullptr);
        QVERIFY(kiv_source_get_width(text) > 0);
        QVERIFY(kiv_source_get_height(text) > 0);
        kiv_scene_add(scene, text);

        const QImage picture = sceneRendering();
        int lit = 0;
        // The loop stops at the canvas size of 64x36, since the text picture may be larger than
        // the canvas.
        for (int y = 0; y < int(kiv_source_get_height(text)) && y < 36; ++y)
            for (int x = 0; x < int(kiv_source_get_width(text)) && x < 64; ++x)
                lit += picture.pixelColor(x, y).lightness() > 128;
        // The exact count depends on the font installed, so only a handful of bright pixels is
        // asked for.
        QVERIFY(lit > 5);

        // The text of a file.
        QTemporaryDir dir;
        QFile file(dir.filePath("text.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Hello there, a longer line");
        // Closing flushes the text to disk before the source is told to read it.
        file.close();
        // Taken before the update, so the file's longer line can be told from the "Hi" still held
        // in the "text" setting.
        const uint32_t shortWidth = kiv_source_get_width(text);
        kiv_data_set_bool(settings, "from_file", true);
        kiv_data_set_string(settings, "text_file", file.fileName().toUtf8().constData());
        kiv_source_update(text, settings);
        QVERIFY(kiv_source_get_width(text) > shortWidth);

        kiv_data_release(font);
        kiv_data_release(settings);
        kiv_source_release(text);
    }

    // A text that takes seconds to lay out holds up no frame: they keep
    // coming with the previous picture until the new one is ready.
    void longTextKeepsFramesComing()
    {
        kiv_data_t *settings = kiv_data_create();
        kiv_data_set_string(settings, "text", "Hi");
        kiv_data_set_int(settings, "color1", packColor(255, 255, 255));
        kiv_source_t *text = kiv_source_create("text_ft2_source_v2", "text", settings, nullptr);
        QVERIFY(kiv_source_get_width(text) > 0); // waits for the first picture
        kiv_scene_add(scene, text);
        // The number of bright pixels serves as a fingerprint of the short text, compared below
        // before and after the new picture arrives.
        const int shortTextLit = litPixels(sceneRendering());
        QVERIFY(shortTextLit > 5);

        // Twelve characters repeated 83334 times make a text of 1000008 characters.
        kiv_data_set_string(settings, "text", QByteArray("Hello world ").repeated(83334).constData());
        kiv_source_update(text, settings);
        // Counting starts right after the update, so a stall while the text is laid out shows up
        // as missing frames.
        const int framesBefore = pictures.frameCount();
        QCOMPARE(litPixels(pictures.nextPicture()), shortTextLit);
        QTest::qWait(1000);
        const int frames = pictures.frameCount() - framesBefore;
        QVERIFY2(frames >= 10, qPrintable(QString("%1 frames in a second").arg(frames)));
        QVERIFY(kiv_source_get_width(text) > 0); // waits for the new picture
        QVERIFY(litPixels(pictures.nextPicture()) != shortTextLit);

        kiv_data_release(settings);
        kiv_source_release(text);
    }

    // Sizes the settings allow but the software renderer cannot draw at the
    // frame rate: each picture is capped at 4096 a side and a 4K picture's
    // area, and frames go on.
    void oversizedPicturesAreCapped()
    {
        // The sides are checked before the area, so the product cannot overflow: 4096 * 4096 still
        // fits in 32 bits. The area limit is 8294400 pixels, which for a square means at most 2880
        // a side.
        const auto capped = [](kiv_source_t *source) {
            const uint32_t w = kiv_source_get_width(source), h = kiv_source_get_height(source);
            return w > 0 && h > 0 && w <= 4096 && h <= 4096 && w * h <= 3840u * 2160u;
        };
        kiv_source_t *colour = createColorSource("huge", Qt::red, 16384, 16384);
        QVERIFY(capped(colour));
        // The cap must shrink both sides alike, so a square stays square.
        QCOMPARE(kiv_source_get_width(colour), kiv_source_get_height(colour));
        // Only 163840 pixels in area, so here the side limit alone applies.
        kiv_source_t *strip = createColorSource("strip", Qt::red, 16384, 10);
        QCOMPARE(kiv_source_get_width(strip), 4096u);

        kiv_data_t *settings = kiv_data_create();
        // One wide line and four more below it, at a huge font size, make the picture large in
        // both directions.
        kiv_data_set_string(settings, "text", "WWWWWWWWWWWW\nW\nW\nW\nW");
        kiv_data_t *font = kiv_data_create();
        kiv_data_set_int(font, "size", 2047);
        kiv_data_set_obj(settings, "font", font);
        kiv_source_t *text = kiv_source_create("text_ft2_source_v2", "text", settings, nullptr);
        QVERIFY(capped(text));

        kiv_source_t *pad = kiv_source_create("crop_filter", "pad", nullptr, nullptr);
        kiv_data_t *padding = kiv_source_get_settings(pad);
        // Negative crop values add a border, here 16384 on each edge, so the filter's output has
        // to be capped as well as the source's own picture.
        for (const char *edge : {"left", "top", "right", "bottom"})
            kiv_data_set_int(padding, edge, -16384);
        kiv_source_update(pad, padding);
        kiv_source_filter_add(colour, pad);
        QVERIFY(capped(colour));

        kiv_source_t *scale = kiv_source_create("scale_filter", "scale", nullptr, nullptr);
        kiv_data_t *resolution = kiv_source_get_settings(scale);
        kiv_data_set_string(resolution, "resolution", "16384x16384");
        kiv_source_update(scale, resolution);
        // The text is already capped by itself; the filter asks to enlarge it again, and the size
        // reported afterwards must still be within the limits.
        kiv_source_filter_add(text, scale);
        QVERIFY(capped(text));

        kiv_scene_add(scene, colour);
        kiv_scene_add(scene, text);
        QElapsedTimer timer;
        timer.start();
        sceneRendering();
        sceneRendering();
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));

        // The settings returned by kiv_source_get_settings are released here like the ones created
        // above.
        for (kiv_data_t *data : {settings, font, padding, resolution})
            kiv_data_release(data);
        for (kiv_source_t *source : {pad, scale, colour, strip, text})
            kiv_source_release(source);
    }

    // A text taller than the largest picture is cut at the bottom, not
    // narrowed: its lines end where a one-line text of the same look ends.
    void tallTextKeepsItsWidth()
    {
        // The source is returned to the caller, who releases it; the settings are only needed
        // while it is created.
        const auto createText = [](const char *name, const QByteArray &text) {
            kiv_data_t *settings = kiv_data_create();
            kiv_data_set_string(settings, "text", text.constData());
            kiv_data_t *font = kiv_data_create();
            kiv_data_set_string(font, "face", "Sans Serif");
            kiv_data_set_int(font, "size", 100);
            kiv_data_set_obj(settings, "font", font);
            kiv_data_set_int(settings, "color1", packColor(255, 255, 255));
            kiv_source_t *source = kiv_source_create("text_ft2_source_v2", name, settings, nullptr);
            kiv_data_release(font);
            kiv_data_release(settings);
            return source;
        };
        kiv_source_t *line = createText("line", "WWWW");
        // Sixty lines at size 100 are far taller than 4096, so the height limit is certain to
        // apply.
        kiv_source_t *tall = createText("tall", QByteArray("WWWW\n").repeated(60));
        const uint32_t width = kiv_source_get_width(line);
        // The line must be wider than the canvas for its end to be placed at the right edge with a
        // negative position.
        QVERIFY(width > 64);
        QCOMPARE(kiv_source_get_width(tall), width);
        QCOMPARE(kiv_source_get_height(tall), 4096u);

        // The end of the first line, drawn at the canvas's right edge.
        const vec2 pos{64.0f - float(width), -40.0f};
        kiv_sceneitem_t *item = kiv_scene_add(scene, line);
        kiv_sceneitem_set_pos(item, &pos);
        const int lineLit = litPixels(sceneRendering());
        QVERIFY(lineLit > 20);
        // The one-line text has to go before the tall one takes its place, or both would be
        // counted.
        kiv_sceneitem_remove(item);
        kiv_sceneitem_set_pos(kiv_scene_add(scene, tall), &pos);
        // The first picture may still show the removed line, so it is dropped.
        pictures.nextPicture();
        QCOMPARE(litPixels(pictures.nextPicture()), lineLit);

        kiv_source_release(tall);
        kiv_source_release(line);
    }

    // Sources far larger than the canvas cost what their visible part costs:
    // frames keep their rate.
    void oversizedSourcesKeepFramesComing()
    {
        // Holds the colour sources at 0 to 5 and then the filters, so one loop releases them all.
        std::vector<kiv_source_t *> sources;
        // Released on a failed check too, so that the failure is what gets reported.
        const auto release = qScopeGuard([&sources] {
            for (kiv_source_t *source : sources)
                kiv_source_release(source);
        });
        for (int i = 0; i < 6; ++i) {
            // The blue part rises from 0 to 200 in steps of 40. The last source added lies on top,
            // which is why the final check expects 200.
            sources.push_back(createColorSource(qPrintable(QString("huge %1").arg(i)),
                                                QColor(0, 0, 40 * i), 16384, 16384));
            kiv_scene_add(scene, sources.back());
        }
        for (int i = 0; i < 3; ++i) {
            kiv_source_t *scale = kiv_source_create("scale_filter", "scale", nullptr, nullptr);
            kiv_data_t *resolution = kiv_source_get_settings(scale);
            kiv_data_set_string(resolution, "resolution", "16384x16384");
            kiv_source_update(scale, resolution);
            kiv_data_release(resolution);
            // Indexes 0 to 2 are still the colour sources, because the filters are appended after
            // the first six entries.
            kiv_source_filter_add(sources[size_t(i)], scale);
            sources.push_back(scale);
        }
        sceneRendering();
        const int framesBefore = pictures.frameCount();
        QTest::qWait(2000);
        const int frames = pictures.frameCount() - framesBefore;
        QVERIFY2(frames >= 20, qPrintable(QString("%1 frames in 2 s").arg(frames)));
        QVERIFY(isColor(pictures.picture(), 10, 10, QColor(0, 0, 200)));
    }

    // Positions, scales and bounds far beyond the canvas draw what lands on
    // it and nothing else, without overflow in the arithmetic.
    void extremeTransforms_data()
    {
        addItemTransformColumns();
        // True means the red item must leave the middle of the canvas uncovered. False asks for no
        // colour there, only that frames go on.
        QTest::addColumn<bool>("blueShows");
        const int lt = KIV_ALIGN_LEFT | KIV_ALIGN_TOP;
        const int none = KIV_BOUNDS_NONE, inner = KIV_BOUNDS_SCALE_INNER;
        const QSize size(10, 10);
        const QPointF one(1, 1);
        // 3e38 is just below the largest float, so adding a size or multiplying by a scale can
        // easily overflow.
        QTest::newRow("position 3e38") << size << QPointF(3e38, 3e38) << 0.0f << one << lt
                                        << none << QSizeF() << 0 << true;
        QTest::newRow("position -3e38") << size << QPointF(-3e38, -3e38) << 0.0f << one << lt
                                         << none << QSizeF() << 0 << true;
        // 1e308 fits the double in the row but not a float, so the item sees an infinite scale.
        QTest::newRow("scale 1e308 (infinite)") << size << QPointF(0, 0) << 0.0f << QPointF(1e308, 1e308)
                                     << lt << none << QSizeF() << 0 << false;
        QTest::newRow("scale -3e38 rotated") << size << QPointF(0, 0) << 30.0f
                                              << QPointF(-3e38, 3e38) << lt << none << QSizeF()
                                              << 0 << false;
        // The item shrinks to far less than a pixel and must not hide the blue behind it.
        QTest::newRow("scale 1e-30") << size << QPointF(0, 0) << 0.0f << QPointF(1e-30, 1e-30)
                                     << lt << none << QSizeF() << 0 << true;
        QTest::newRow("bounds 3e38")  << size << QPointF(0, 0) << 0.0f << one << lt << inner
                                      << QSizeF(3e38, 3e38) << 0 << false;
        // The crop is the largest 32-bit int, so adding two such edges would overflow; nothing of
        // the source is left to draw.
        QTest::newRow("crop beyond the source") << size << QPointF(0, 0) << 0.0f << one << lt
                                                << none << QSizeF() << 2147483647 << true;
    }

    void extremeTransforms()
    {
        QFETCH(bool, blueShows);
        // Blue fills the whole canvas and is added first, so it shows wherever the red item does
        // not cover it.
        kiv_source_t *blue = createColorSource("blue", Qt::blue, 64, 36);
        kiv_scene_add(scene, blue);
        kiv_source_t *red = nullptr;
        QVERIFY(addRowItem(scene, "red", &red));
        const QImage picture = sceneRendering();
        QVERIFY(!picture.isNull());
        if (blueShows)
            QVERIFY(isColor(picture, 32, 18, Qt::blue));
        const int framesBefore = pictures.frameCount();
        // A transform that made one frame very slow could still give a first picture, so the frame
        // rate is checked as well.
        QTest::qWait(500);
        QVERIFY(pictures.frameCount() - framesBefore >= 5);
        kiv_source_release(red);
        kiv_source_release(blue);
    }

    void capturePattern()
    {
        kiv_source_t *capture = kiv_source_create("display_capture", "screen", nullptr, nullptr);
        // The capture has the canvas's size, so it fills the scene unscaled; the camera is only
        // asked for its width and is never added.
        QCOMPARE(kiv_source_get_width(capture), 64u);
        QCOMPARE(kiv_source_get_height(capture), 36u);
        kiv_source_t *camera = kiv_source_create("dshow_input", "camera", nullptr, nullptr);
        QCOMPARE(kiv_source_get_width(camera), 1280u);
        kiv_scene_add(scene, capture);

        const QImage picture = sceneRendering();
        QVERIFY(isColor(picture, 2, 2, QColor(192, 192, 192)));
        QVERIFY(!isColor(picture, 62, 2, Qt::black));
        kiv_source_release(capture);
        kiv_source_release(camera);
    }

    // Canvases are kept between frames: what a moved item left behind is
    // cleared, also beside an opaque item that covers part of the scene.
    void movedItemLeavesNothing()
    {
        kiv_source_t *red = createColorSource("red", Qt::red, 32, 36);
        kiv_source_t *blue = createColorSource("blue", Qt::blue, 8, 8);
        kiv_scene_add(scene, red);
        // Red covers x 0 to 31 and blue moves down beside it. The old middle of blue at (44, 8)
        // must be black again, the new one at (44, 24) blue.
        const QImage moved = pictureAfterMovingBlue(blue, QPointF(40, 4), QPointF(40, 20));
        QVERIFY(isColor(moved, 44, 24, Qt::blue));
        QVERIFY(isColor(moved, 44, 8, Qt::black));
        QVERIFY(isColor(moved, 10, 10, Qt::red));
        // Hiding the opaque item tests the other half of the clearing: the place it used to cover
        // must be cleared too.
        kiv_sceneitem_set_visible(kiv_scene_find_source(scene, "red"), false);
        pictures.nextPicture();
        QVERIFY(isColor(pictures.nextPicture(), 10, 10, Qt::black));
        kiv_source_release(red);
        kiv_source_release(blue);
    }

    // An item scaled far beyond the canvas is drawn over all of it; one that
    // cannot be drawn at all leaves its place cleared, so that nothing of
    // the last frame stays (the blue item moved away).
    void hugeScaleDrawsOrClears_data()
    {
        QTest::addColumn<QPointF>("scale");
        QTest::addColumn<QColor>("left");
        QTest::newRow("1e12") << QPointF(1e12, 1e12) << QColor(Qt::red);
        QTest::newRow("3e38") << QPointF(3e38, 3e38) << QColor(Qt::red);
        QTest::newRow("-1e12 mirrored") << QPointF(-1e12, 1e12) << QColor(Qt::red);
        // The source is 10 high and its height is not scaled, so the probe at y 4 lies within it.
        QTest::newRow("1e12 wide, 1 high") << QPointF(1e12, 1) << QColor(Qt::red);
        // A height of 0 leaves no area to draw, however wide the item is.
        QTest::newRow("1e12 by 0") << QPointF(1e12, 0) << QColor(Qt::black);
        QTest::newRow("1e308 (infinite)") << QPointF(1e308, 1e308) << QColor(Qt::black);
    }

    void hugeScaleDrawsOrClears()
    {
        QFETCH(QPointF, scale);
        QFETCH(QColor, left);
        kiv_source_t *red = createColorSource("red", Qt::red, 10, 10);
        kiv_source_t *blue = createColorSource("blue", Qt::blue, 8, 8);
        // The huge item goes in first, so blue lies above it and can be seen in both places.
        kiv_sceneitem_t *huge = kiv_scene_add(scene, red);
        const vec2 scaled{float(scale.x()), float(scale.y())};
        kiv_sceneitem_set_scale(huge, &scaled);
        const QImage moved = pictureAfterMovingBlue(blue, QPointF(2, 2), QPointF(40, 2));
        QVERIFY(isColor(moved, 44, 4, Qt::blue));
        // (4, 4) lay under blue at its first place, (2, 2). It must now show the huge item, or
        // black if that cannot be drawn; blue here would be left over from an earlier frame.
        QVERIFY(isColor(moved, 4, 4, left));
        kiv_source_release(red);
        kiv_source_release(blue);
    }

    // A scene shown in several places is composed once a frame: levels that
    // each show the one below twice make the source's picture once, however
    // deep they go, and frames keep their rate.
    void nestedScenesComposeOnce_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("3 levels") << 3;
        QTest::newRow("14 levels") << 14;
    }

    void nestedScenesComposeOnce()
    {
        QFETCH(int, depth);
        // The type has to be registered before nestCountingLevels creates a source of it.
        QVERIFY(CountingSource::registerType());
        kiv_source_t *counting = nullptr;
        const std::vector<kiv_scene_t *> levels = nestCountingLevels(depth, 0.0f, &counting);
        // The top level is shown here, not the test's scene, which is what sceneRendering would
        // put on the display.
        drawer.source = kiv_scene_get_source(levels.back());
        // Lets the new source take effect before the counters are read.
        pictures.nextPicture();
        const int before = CountingSource::renders;
        const int framesBefore = pictures.frameCount();
        QVERIFY(isColor(pictures.nextPicture(), 10, 10, Qt::green));
        QTest::qWait(1000);
        const int frames = pictures.frameCount() - framesBefore;
        // The two counters are read one after the other while frames go on, so one render may
        // belong to a frame not yet counted.
        QVERIFY2(CountingSource::renders - before <= frames + 1,
                 qPrintable(QString("%1 pictures in %2 frames")
                                .arg(CountingSource::renders - before)
                                .arg(frames)));
        QVERIFY2(frames >= 10, qPrintable(QString("%1 frames in a second").arg(frames)));
        // Drawing stops and one more picture passes before the levels are released, so the
        // callback is no longer using the scene it was given.
        drawer.source = nullptr;
        pictures.nextPicture();
        for (size_t level = 1; level < levels.size(); ++level)
            kiv_scene_release(levels[level]);
        kiv_source_release(counting);
    }

    // The program as the application shows it, a transition holding the top
    // level, each level showing the one below twice: the deepest source's
    // picture is made once a frame, not once per place (2^15 at 15 levels),
    // and it still shows at the deepest level.
    void nestedScenesCostTheirScenes_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("8 levels") << 8;
        QTest::newRow("12 levels") << 12;
        QTest::newRow("15 levels") << 15;
    }

    void nestedScenesCostTheirScenes()
    {
        QFETCH(int, depth);
        QVERIFY(CountingSource::registerType());
        kiv_source_t *counting = nullptr;
        // A shift of 32 on a 64 wide canvas leaves few places in view: a copy shifted once starts
        // at 32, one shifted twice at 64, outside. At 15 levels only 16 of the 32768 places start
        // on the canvas.
        const std::vector<kiv_scene_t *> levels = nestCountingLevels(depth, 32.0f, &counting);
        kiv_source_t *fade = kiv_source_create_private("fade_transition", "Fade", nullptr);
        kiv_transition_set(fade, kiv_scene_get_source(levels.back()));
        kiv_set_output_source(0, fade);
        // The callback now draws the program picture from output 0, and not a scene directly.
        drawer.mainTexture = true;

        QVERIFY(isColor(pictures.nextPicture(), 10, 10, Qt::green));
        const int before = CountingSource::renders;
        const int framesBefore = pictures.frameCount();
        for (int i = 0; i < 10; ++i)
            pictures.nextPicture();
        const int renders = CountingSource::renders - before;
        const int frames = pictures.frameCount() - framesBefore;
        // The lower limit matters too: no renders at all would mean the deepest source was no
        // longer drawn in these frames.
        QVERIFY2(renders >= 1 && renders <= frames + 1,
                 qPrintable(QString("%1 pictures in %2 frames").arg(renders).arg(frames)));

        // The output lets go of the transition first, then a picture passes, and only then are the
        // transition and the levels it shows released.
        kiv_set_output_source(0, nullptr);
        pictures.nextPicture();
        kiv_source_release(fade);
        for (size_t level = 1; level < levels.size(); ++level)
            kiv_scene_release(levels[level]);
        kiv_source_release(counting);
    }

    // Transitions that show each other, each fading from the other to a
    // scene: the loop draws nothing where it closes, the scene shows through
    // and frames go on.
    void transitionLoopDrawsNothingWhereItCloses()
    {
        kiv_source_t *red = createColorSource("red", Qt::red, 64, 36);
        kiv_scene_add(scene, red);
        kiv_source_t *first = kiv_source_create_private("fade_transition", "First", nullptr);
        kiv_source_t *second = kiv_source_create_private("fade_transition", "Second", nullptr);
        // Each transition starts out showing the other, which closes the loop; starting both
        // towards the scene gives each a second input outside it.
        kiv_transition_set(first, second);
        kiv_transition_set(second, first);
        for (kiv_source_t *fade : {first, second})
            QVERIFY(kiv_transition_start(fade, KIV_TRANSITION_MODE_AUTO, 600000,
                                         kiv_scene_get_source(scene)));
        drawer.source = first;
        const QImage picture = pictures.nextPicture();
        QVERIFY(!picture.isNull());
        QVERIFY(!pictures.nextPicture().isNull());
        drawer.source = nullptr;
        pictures.nextPicture();
        // Releasing alone would not free them while each still refers to the other, so clearing
        // breaks the loop first.
        for (kiv_source_t *fade : {first, second}) // each holds the other
            kiv_transition_clear(fade);
        kiv_source_release(second);
        kiv_source_release(first);
        kiv_source_release(red);
    }

    void programPicture()
    {
        kiv_source_t *red = createColorSource("red", Qt::red, 64, 36);
        kiv_scene_add(scene, red);
        drawer.mainTexture = true;
        // Output 0 is still empty, so the program is black although the scene already holds a red
        // picture of the canvas's size.
        QVERIFY(isColor(pictures.nextPicture(), 30, 30, Qt::black));

        kiv_set_output_source(0, kiv_scene_get_source(scene));
        QVERIFY(isColor(pictures.nextPicture(), 30, 30, Qt::red));
        // Emptying the output must clear the picture and not leave the last red one standing.
        kiv_set_output_source(0, nullptr);
        QVERIFY(isColor(pictures.nextPicture(), 30, 30, Qt::black));
        kiv_source_release(red);
    }
};

QTEST_MAIN(TestRender)
#include "test_render.moc"
