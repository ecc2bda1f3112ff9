// Filter chains: attaching, detaching, order, look-up, copying, their
// signals, the camera-item look-up, and what the filters do to the picture.
#include "test_core_support.h"
#include "test_render_support.h"

#include <atomic>
#include <string>
#include <vector>

using namespace kivtest;

namespace {

// Creates a filter with the given numbers as its settings, all stored as doubles; an empty list
// leaves the filter at its defaults. The caller owns the returned reference and has to release it
// even after adding the filter to a source.
kiv_source_t *makeFilter(const char *id, const char *name,
                         std::initializer_list<std::pair<const char *, double>> values = {})
{
    kiv_data_t *settings = kiv_data_create();
    for (const auto &value : values)
        kiv_data_set_double(settings, value.first, value.second);
    kiv_source_t *filter = kiv_source_create(id, name, settings, nullptr);
    kiv_data_release(settings);
    return filter;
}

// Changes one setting and leaves the others, since it edits the filter's current settings instead
// of building new ones. The change is applied by kiv_source_update, and the fetched settings are a
// reference of their own that must be released.
void setValue(kiv_source_t *filter, const char *name, double value)
{
    kiv_data_t *settings = kiv_source_get_settings(filter);
    kiv_data_set_double(settings, name, value);
    kiv_source_update(filter, settings);
    kiv_data_release(settings);
}

// Names in chain order, which is what the order tests compare. The lambda captures nothing so that
// it converts to the C callback type; the vector reaches it through param.
std::vector<std::string> filterNames(kiv_source_t *source)
{
    std::vector<std::string> names;
    kiv_source_enum_filters(
        source,
        [](kiv_source_t *, kiv_source_t *filter, void *param) {
            static_cast<std::vector<std::string> *>(param)->push_back(kiv_source_get_name(filter));
        },
        &names);
    return names;
}

} // namespace

// Tests of filters on a source that is drawn to a small display and read back as an image. Each
// test starts with a plain red source of 20 by 10 pixels, and many replace it with a scene so that
// several sources can be seen through one filter. Pixel checks rely on sources lying at the top
// left corner of a 64 by 36 canvas unless they are moved.
class TestFilters : public QObject {
    Q_OBJECT

    SourceDisplay shown;
    // Holds one owned reference, which cleanup() releases. A test that puts another source here
    // must release the old one first and hand over a reference of its own, or set this to null
    // once it has released the source itself.
    kiv_source_t *source = nullptr;

    // Draws whatever source points to at the time of the call, so a test can swap the source
    // between two pictures.
    QImage rendering() { return shown.rendering(source); }

private slots:
    void init()
    {
        // Has to come before the first source is created; if it fails, QVERIFY returns and source
        // stays null.
        QVERIFY(shown.start());
        source = createColorSource("red", Qt::red, 20, 10);
    }

    void cleanup()
    {
        // The display goes first because it draws the source, and the engine is shut down last,
        // after the source has been released.
        shown.destroy();
        kiv_source_release(source);
        source = nullptr;
        // Gives the real clock back; otherwise the frozen time of the scrolling test would carry
        // over into the tests that follow it.
        os_set_gettime_override(false, 0);
        kiv_shutdown();
    }

    void filterTypesAreListed()
    {
        std::vector<std::string> ids;
        const char *id = nullptr;
        // The index runs upwards until the call returns false, which marks the end of the list.
        for (size_t i = 0; kiv_enum_filter_types(i, &id); ++i)
            ids.push_back(id);
        for (const char *expected : {"noise_suppress_filter", "scroll_filter", "color_key_filter",
                                     "chroma_key_filter", "crop_filter", "sharpness_filter",
                                     "scale_filter"})
            QVERIFY2(std::find(ids.begin(), ids.end(), expected) != ids.end(), expected);
        QVERIFY(std::find(ids.begin(), ids.end(), "color_source") == ids.end());
    }

    void addRemoveOrderAndSignals()
    {
        // Connected before the first filter is added, so that the counts below include every
        // signal of the chain.
        SignalRecorder recorder(kiv_source_get_signal_handler(source));
        kiv_source_t *a = makeFilter("crop_filter", "a");
        kiv_source_t *b = makeFilter("scroll_filter", "b");
        kiv_source_t *c = makeFilter("color_key_filter", "c");
        QCOMPARE(kiv_source_get_type(a), KIV_SOURCE_TYPE_FILTER);

        // Filters are no public sources: neither found by name nor listed.
        QVERIFY(!kiv_get_source_by_name("a"));

        // The second a is refused as a duplicate: the chain keeps three names and the signal is
        // sent three times, not four.
        for (kiv_source_t *filter : {a, b, c, a})
            kiv_source_filter_add(source, filter);
        QCOMPARE(filterNames(source), (std::vector<std::string>{"a", "b", "c"}));
        QCOMPARE(recorder.count("filter_add"), 3);
        QCOMPARE(recorder.named("filter_add")[1].filter, (void *)b);
        QCOMPARE(kiv_filter_get_parent(b), source);

        // Up means towards the front of the list: a, b, c becomes a, c, b.
        kiv_source_filter_set_order(source, c, KIV_ORDER_MOVE_UP);
        QCOMPARE(filterNames(source), (std::vector<std::string>{"a", "c", "b"}));
        kiv_source_filter_set_order(source, a, KIV_ORDER_MOVE_BOTTOM);
        QCOMPARE(filterNames(source), (std::vector<std::string>{"c", "b", "a"}));
        kiv_source_filter_set_order(source, c, KIV_ORDER_MOVE_TOP); // already first
        kiv_source_filter_set_order(source, a, KIV_ORDER_MOVE_DOWN); // already last
        // Only the two moves that changed something are signalled; moving the first to the top or
        // the last down is silent.
        QCOMPARE(recorder.count("reorder_filters"), 2);

        // The look-up returns a new reference, released separately from the one the test holds in
        // b.
        kiv_source_t *found = kiv_source_get_filter_by_name(source, "b");
        QCOMPARE(found, b);
        kiv_source_release(found);
        QVERIFY(!kiv_source_get_filter_by_name(source, "missing"));

        // A filter of one source cannot join another one.
        kiv_source_t *other = createColorSource("other", Qt::blue, 4, 4);
        // b still has source as its parent, so the chain of the other source stays empty.
        kiv_source_filter_add(other, b);
        QVERIFY(filterNames(other).empty());

        kiv_source_filter_remove(source, b);
        // Removing a filter that is no longer in the chain does nothing and sends no second
        // signal.
        kiv_source_filter_remove(source, b);
        QCOMPARE(filterNames(source), (std::vector<std::string>{"c", "a"}));
        QCOMPARE(recorder.count("filter_remove"), 1);
        QCOMPARE(recorder.named("filter_remove")[0].filter, (void *)b);
        QVERIFY(!kiv_filter_get_parent(b));

        // A non-filter is refused.
        kiv_source_filter_add(source, other);
        QCOMPARE(filterNames(source).size(), size_t(2));

        // Releases only the test's own references; a and c stay in the chain until cleanup()
        // releases the source.
        for (kiv_source_t *held : {a, b, c, other})
            kiv_source_release(held);
    }

    void chainKeepsFiltersAliveUntilSourceGoes()
    {
        std::atomic<int> destroyed{0};
        kiv_source_t *filter = makeFilter("sharpness_filter", "sharp");
        // Connected while the test still holds the filter. The counter is a local variable, so the
        // filter has to be destroyed before the test ends, which releasing the source below does.
        signal_handler_connect(
            kiv_source_get_signal_handler(filter), "destroy",
            [](void *param, calldata_t *) { ++*static_cast<std::atomic<int> *>(param); },
            &destroyed);
        kiv_source_filter_add(source, filter);
        // The chain now holds the only reference, so the filter must live on; it is destroyed when
        // the source goes.
        kiv_source_release(filter);
        QCOMPARE(destroyed.load(), 0);
        kiv_source_release(source);
        // Keeps cleanup() from releasing the same source a second time.
        source = nullptr;
        QCOMPARE(destroyed.load(), 1);
    }

    void copyFilters()
    {
        kiv_source_t *crop = makeFilter("crop_filter", "crop", {{"left", 3}});
        kiv_source_t *key = makeFilter("color_key_filter", "key");
        // Disabled on purpose, so that the copy can show that the enabled state is carried over
        // too.
        kiv_source_set_enabled(key, false);
        kiv_source_filter_add(source, crop);
        kiv_source_filter_add(source, key);

        kiv_source_t *target = createColorSource("target", Qt::blue, 4, 4);
        // Has the same name as the filter to be copied but another left margin, to provoke the
        // name clash.
        kiv_source_t *own = makeFilter("crop_filter", "crop", {{"left", 1}});
        kiv_source_filter_add(target, own);
        // The destination is the first argument, the source of the filters the second.
        kiv_source_copy_filters(target, source);

        QCOMPARE(filterNames(target), (std::vector<std::string>{"crop", "key"}));
        kiv_source_t *kept = kiv_source_get_filter_by_name(target, "crop");
        QCOMPARE(kept, own); // a name already there is not copied over
        kiv_source_t *copy = kiv_source_get_filter_by_name(target, "key");
        // A separate filter and not a second reference to key, so that changing one leaves the
        // other alone.
        QVERIFY(copy && copy != key);
        QVERIFY(!kiv_source_enabled(copy));
        QCOMPARE(filterNames(source).size(), size_t(2));

        // own and kept are the same filter and both are in the list, because the look-up took a
        // reference besides the one from makeFilter.
        for (kiv_source_t *held : {crop, key, target, own, kept, copy})
            kiv_source_release(held);
    }

    void cropChangesSizeAndPicture_data()
    {
        QTest::addColumn<bool>("relative");
        QTest::addColumn<QSize>("size");
        QTest::newRow("margins") << true << QSize(12, 7);
        QTest::newRow("absolute size") << false << QSize(5, 4);
    }

    void cropChangesSizeAndPicture()
    {
        QFETCH(bool, relative);
        QFETCH(QSize, size);
        // Left half of the source green, right half red.
        kiv_source_release(source);
        source = createColorSource("red", Qt::red, 20, 10);
        kiv_source_t *green = createColorSource("green", Qt::green, 10, 10);
        kiv_source_t *crop = makeFilter("crop_filter", "crop",
                                        {{"left", 8}, {"top", 2}, {"right", 0}, {"bottom", 1},
                                         {"cx", 5}, {"cy", 4}});
        kiv_data_t *settings = kiv_source_get_settings(crop);
        // Chooses how the crop is measured: when true, right and bottom are margins; when false,
        // cx and cy give the size. In both cases left and top set where it begins.
        kiv_data_set_bool(settings, "relative", relative);
        kiv_data_set_int(settings, "left", 8);
        kiv_source_update(crop, settings);
        kiv_data_release(settings);

        kiv_scene_t *scene = kiv_scene_create("composite");
        kiv_scene_add(scene, source);
        // Added second, so green covers the left 10 columns of the red source.
        kiv_scene_add(scene, green);
        kiv_source_t *sceneSource = kiv_scene_get_source(scene);
        kiv_source_filter_add(sceneSource, crop);

        // The scene's item keeps the red source alive, so the test can give up its own reference
        // and let source take over the scene's.
        kiv_source_release(source);
        source = sceneSource; // the drawer shows the scene
        // The scene is as large as the canvas, 64 by 36, so the margins leave 56 by 33. The bound
        // of 99 by 99 does not touch that, while the absolute row is cut to 5 by 4.
        QCOMPARE(QSize(int(kiv_source_get_width(source)), int(kiv_source_get_height(source))),
                 QSize(64 - 8, 36 - 2 - 1).boundedTo(relative ? QSize(99, 99) : size));

        const QImage picture = rendering();
        // Left 2 columns were green (8..9), then red until 20, nothing past.
        QVERIFY2(nearColor(picture.pixelColor(1, 1), Qt::green), qPrintable(picture.pixelColor(1, 1).name()));
        // Picture pixel (3, 1) shows scene pixel (11, 3), just right of the green part, which ends
        // at column 9.
        QVERIFY(nearColor(picture.pixelColor(3, 1), Qt::red));
        QVERIFY(nearColor(picture.pixelColor(3, 9), Qt::black)); // below the source rows
        kiv_source_set_enabled(crop, false);
        // A disabled filter has no say in the size, so the width is that of the canvas again.
        QCOMPARE(kiv_source_get_width(source), 64u);

        kiv_source_release(crop);
        kiv_source_release(green);
    }

    void scrollMovesPixelsOverTime()
    {
        kiv_source_t *green = createColorSource("green", Qt::green, 10, 10);
        kiv_scene_t *scene = kiv_scene_create("ticker");
        kiv_scene_add(scene, green);
        kiv_source_t *scroll = makeFilter("scroll_filter", "scroll", {{"speed_x", 10}});
        kiv_source_filter_add(kiv_scene_get_source(scene), scroll);
        // From here on source owns the scene's reference, and cleanup() releases the scene through
        // it.
        kiv_source_release(source);
        source = kiv_scene_get_source(scene);

        const uint64_t start = 1000000000000ULL;
        // With the clock held by the test, the distance scrolled between two pictures depends only
        // on the times set here.
        os_set_gettime_override(true, start);
        QImage picture = rendering();
        QVERIFY(nearColor(picture.pixelColor(2, 2), Qt::green));
        QVERIFY(nearColor(picture.pixelColor(62, 2), Qt::black));

        // One second at 10 pixels a second: the picture moved 10 pixels left
        // and the green part wrapped around to the right edge.
        os_set_gettime_override(true, start + 1000000000ULL);
        // Green columns 0 to 9 move to -10 to -1 and wrap around the 64 pixel width to 54 to 63.
        // Column 62 is therefore green, and column 2 shows the black of scene column 12.
        picture = rendering();
        QVERIFY2(nearColor(picture.pixelColor(2, 2), Qt::black), qPrintable(picture.pixelColor(2, 2).name()));
        QVERIFY(nearColor(picture.pixelColor(62, 2), Qt::green));

        // Without looping the picture leaves the edge.
        kiv_data_t *settings = kiv_source_get_settings(scroll);
        kiv_data_set_bool(settings, "loop", false);
        kiv_source_update(scroll, settings);
        kiv_data_release(settings);
        os_set_gettime_override(true, start + 2000000000ULL);
        picture = rendering();
        QVERIFY(nearColor(picture.pixelColor(62, 2), Qt::black));

        kiv_source_release(scroll);
        kiv_source_release(green);
    }

    void colorKeyOpacityAndBrightness()
    {
        kiv_source_t *key = makeFilter("color_key_filter", "key", {{"opacity", 0}});
        kiv_source_filter_add(source, key);
        QVERIFY(nearColor(rendering().pixelColor(5, 5), Qt::black)); // fully transparent over black

        setValue(key, "opacity", 100);
        QVERIFY(nearColor(rendering().pixelColor(5, 5), Qt::red));
        // Brightness is added to every channel, so 1.0 lifts the green and blue of pure red from 0
        // to full and the result is white.
        setValue(key, "brightness", 1.0);
        QVERIFY(nearColor(rendering().pixelColor(5, 5), Qt::white));
        kiv_source_release(key);
    }

    void scaleFilterResizes()
    {
        kiv_source_t *scale = makeFilter("scale_filter", "scale");
        kiv_data_t *settings = kiv_source_get_settings(scale);
        kiv_data_set_string(settings, "resolution", "40x20");
        kiv_source_update(scale, settings);
        kiv_data_release(settings);
        kiv_source_filter_add(source, scale);
        QCOMPARE(kiv_source_get_width(source), 40u);
        QCOMPARE(kiv_source_get_height(source), 20u);
        // Column 35 and row 15 lie outside the original 20 by 10 pixels, so red there shows that
        // the picture was enlarged and not just reported as larger.
        QVERIFY(nearColor(rendering().pixelColor(35, 15), Qt::red));
        kiv_source_release(scale);
    }

    // The beauty slider writes brightness f/3 and gamma f; other pairs cover
    // darkening gamma and clipping.
    void brightnessAndGammaCurves_data()
    {
        QTest::addColumn<double>("brightness");
        QTest::addColumn<double>("gamma");
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("expected");
        QTest::newRow("neutral") << 0.0 << 0.0 << 128 << 128;
        // A positive gamma g raises the input to the power 1 / (1 + g), then brightness is added:
        // (128 / 255)^0.8 is 0.576, plus 0.083 makes 0.659, or 168 of 255.
        QTest::newRow("slider 25") << 0.25 / 3 << 0.25 << 128 << 168;
        QTest::newRow("slider 80 on dark") << 0.8 / 3 << 0.8 << 64 << 186;
        // Gamma leaves 0 at 0, so only the brightness shows: 0.1667 * 255 is about 42.
        QTest::newRow("slider 50 lifts black") << 0.5 / 3 << 0.5 << 0 << 42;
        // The root of 0.502 is 0.708, plus 0.333 makes 1.04, which is cut off at 1.
        QTest::newRow("slider 100 clips") << 1.0 / 3 << 1.0 << 128 << 255;
        // A negative gamma g uses the power 1 - g instead: 0.502^1.5 is 0.356, or 91 of 255.
        QTest::newRow("negative gamma darkens") << 0.0 << -0.5 << 128 << 91;
    }

    void brightnessAndGammaCurves()
    {
        QFETCH(double, brightness);
        QFETCH(double, gamma);
        QFETCH(int, input);
        QFETCH(int, expected);
        kiv_source_release(source);
        source = createColorSource("grey", QColor(input, input, input), 64, 36);
        kiv_source_t *key = makeFilter("color_key_filter", "key",
                                       {{"brightness", brightness}, {"gamma", gamma}});
        kiv_source_filter_add(source, key);
        const QColor out = rendering().pixelColor(10, 10);
        // Two levels of tolerance absorb the rounding to 8 bits. Blue is checked beside red
        // because a grey has to stay grey.
        QVERIFY2(qAbs(out.red() - expected) <= 2 && qAbs(out.blue() - expected) <= 2,
                 qPrintable(out.name()));
        kiv_source_release(key);
    }

    void sharpnessRaisesEdgeContrast()
    {
        // Dark grey left half, light grey right half of the canvas.
        kiv_source_t *dark = createColorSource("dark", QColor(64, 64, 64), 32, 36);
        kiv_source_t *light = createColorSource("light", QColor(192, 192, 192), 32, 36);
        kiv_scene_t *scene = kiv_scene_create("edge");
        kiv_scene_add(scene, dark);
        kiv_sceneitem_t *right = kiv_scene_add(scene, light);
        // Moves the light half to column 32, so the edge runs exactly between columns 31 and 32,
        // the two that are read below.
        vec2 pos{32.0f, 0.0f};
        kiv_sceneitem_set_pos(right, &pos);
        kiv_source_t *sharp = makeFilter("sharpness_filter", "sharp", {{"sharpness", 0.0}});
        kiv_source_filter_add(kiv_scene_get_source(scene), sharp);
        kiv_source_release(source);
        source = kiv_scene_get_source(scene); // the scene's reference moves to source

        QImage picture = rendering();
        // With sharpness 0 the filter has to pass the picture through unchanged, hence the exact
        // compare.
        QCOMPARE(picture.pixelColor(31, 10).red(), 64);
        QCOMPARE(picture.pixelColor(32, 10).red(), 192);

        setValue(sharp, "sharpness", 0.6);
        picture = rendering();
        // The two sides are pushed apart: the dark one falls by more than 24 levels from 64 and
        // the light one rises by more than 24 from 192.
        QVERIFY2(picture.pixelColor(31, 10).red() < 40, qPrintable(picture.pixelColor(31, 10).name()));
        QVERIFY2(picture.pixelColor(32, 10).red() > 216, qPrintable(picture.pixelColor(32, 10).name()));
        QCOMPARE(picture.pixelColor(10, 10).red(), 64); // flat areas stay as they were
        QCOMPARE(picture.pixelColor(50, 10).red(), 192);
        kiv_source_release(sharp);
        kiv_source_release(dark);
        kiv_source_release(light);
    }

    // A green square over red: keyed out it shows the red beneath.
    void chromaKeyRemovesTheKeyColour_data()
    {
        QTest::addColumn<QString>("keyType");
        QTest::addColumn<int>("similarity");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QColor>("square");
        QTest::newRow("green key") << "green" << 400 << true << QColor(Qt::red);
        // key_color is set to green in every row but counts only for the custom type; otherwise
        // the magenta row would lose its green square as well.
        QTest::newRow("custom green key") << "custom" << 400 << true << QColor(Qt::red);
        QTest::newRow("magenta key keeps green") << "magenta" << 400 << true << QColor(Qt::green);
        QTest::newRow("disabled filter") << "green" << 400 << false << QColor(Qt::green);
        QTest::newRow("similarity 1 still keys the exact colour") << "green" << 1 << true
                                                                  << QColor(Qt::red);
    }

    void chromaKeyRemovesTheKeyColour()
    {
        QFETCH(QString, keyType);
        QFETCH(int, similarity);
        QFETCH(bool, enabled);
        QFETCH(QColor, square);
        kiv_source_t *green = createColorSource("green", Qt::green, 20, 10);
        kiv_source_t *chroma = kiv_source_create("chroma_key_filter", "chroma", nullptr, nullptr);
        kiv_data_t *settings = kiv_source_get_settings(chroma);
        kiv_data_set_string(settings, "key_color_type", keyType.toUtf8().constData());
        kiv_data_set_int(settings, "key_color", packColor(0, 255, 0));
        kiv_data_set_int(settings, "similarity", similarity);
        kiv_source_update(chroma, settings);
        kiv_data_release(settings);
        kiv_source_set_enabled(chroma, enabled);
        // The filter sits on the square and not on the scene, so only the square becomes
        // transparent and the red source below is not keyed.
        kiv_source_filter_add(green, chroma);

        kiv_source_t *red = createColorSource("red", Qt::red, 64, 36);
        kiv_scene_t *scene = kiv_scene_create("keyed");
        // Items added later are drawn on top, so red has to come before green.
        kiv_scene_add(scene, red);
        kiv_scene_add(scene, green);
        kiv_source_release(source);
        source = kiv_scene_get_source(scene); // the scene's reference moves to source

        const QImage picture = rendering();
        QVERIFY2(nearColor(picture.pixelColor(5, 5), square), qPrintable(picture.pixelColor(5, 5).name()));
        // Outside the 20 by 10 square, where every row must show the plain red background.
        QVERIFY(nearColor(picture.pixelColor(40, 20), Qt::red));
        kiv_source_release(chroma);
        kiv_source_release(green);
        kiv_source_release(red);
    }

    void cameraItems()
    {
        kiv_scene_t *scene = kiv_scene_create("cams");
        kiv_source_t *cam1 = kiv_source_create("av_capture_input", "cam1", nullptr, nullptr);
        kiv_source_t *cam2 = kiv_source_create("dshow_input", "cam2", nullptr, nullptr);
        // A scene without a camera gives null, not an error.
        QVERIFY(!kiv_find_dshow_item(scene));
        // The plain source is placed before and between the cameras, so the look-up has to skip
        // items that are not cameras.
        kiv_scene_add(scene, source);
        kiv_sceneitem_t *first = kiv_scene_add(scene, cam1);
        kiv_scene_add(scene, source);
        kiv_sceneitem_t *second = kiv_scene_add(scene, cam2);

        QCOMPARE(kiv_find_dshow_item(scene), first);
        // The search goes on after the item passed in and steps over the colour source to the next
        // camera; after the last camera it returns null.
        QCOMPARE(kiv_get_next_sceneitem(scene, first), second);
        QVERIFY(!kiv_get_next_sceneitem(scene, second));

        kiv_source_release(cam1);
        kiv_source_release(cam2);
        // Released here because this test leaves source as it was, so cleanup() does not release
        // the scene.
        kiv_scene_release(scene);
    }
};

QTEST_MAIN(TestFilters)
#include "test_filters.moc"
