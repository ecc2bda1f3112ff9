// Scene-item geometry as the renderer draws it (box and draw transforms, box
// size) and the repeating-texture effect of the software renderer.
#include "test_render_support.h"

using namespace kivtest;

namespace {

// The point is taken in the z = 0 plane and the transformed z is dropped, so the same helper
// serves unit corners and source pixels.
QPointF Map(const matrix4 &m, float x, float y)
{
    vec3 in, out;
    vec3_set(&in, x, y, 0.0f);
    vec3_transform(&out, &in, &m);
    return QPointF(out.x, out.y);
}

// Each axis may be off by up to 0.01. The transforms are computed in floats, and a quarter turn
// does not give exact zeros, so comparing for equality would be too strict.
bool Near(const QPointF &a, const QPointF &b)
{
    return qAbs(a.x() - b.x()) < 0.01 && qAbs(a.y() - b.y()) < 0.01;
}

// Draws a texture repeated over the whole display with the repeat effect.
struct RepeatDrawer {
    // Stays null until the test has created the texture, which happens after the callback is
    // registered. It is atomic because draw() may run on another thread while the test stores the
    // pointer.
    std::atomic<gs_texture_t *> texture{nullptr};
    static void draw(void *param, uint32_t cx, uint32_t cy)
    {
        gs_texture_t *texture = static_cast<RepeatDrawer *>(param)->texture.load();
        if (!texture)
            return;
        gs_effect_t *repeat = kiv_get_base_effect(KIV_EFFECT_REPEAT);
        gs_effect_set_texture(gs_effect_get_param_by_name(repeat, "image"), texture);
        // Four repeats across and one down.
        vec2 scale;
        vec2_set(&scale, 4.0f, 1.0f);
        gs_effect_set_vec2(gs_effect_get_param_by_name(repeat, "scale"), &scale);
        gs_matrix_push();
        // The sprite is drawn as a 1 by 1 square, so scaling the matrix by the display size makes
        // it cover the whole display.
        gs_matrix_scale3f(float(cx), float(cy), 1.0f);
        while (gs_effect_loop(repeat, "Draw"))
            gs_draw_sprite(texture, 0, 1, 1);
        gs_matrix_pop();
    }
};

} // namespace

// QtTest calls init() and cleanup() around each data row as well as each plain test, so every row
// starts with a fresh renderer and an empty scene.
class TestItemGeometry : public QObject {
    Q_OBJECT

    kiv_scene_t *scene = nullptr;

private slots:
    void init()
    {
        QVERIFY(startSmallVideo());
        scene = kiv_scene_create("Scene");
    }

    void cleanup()
    {
        // The scene goes before kiv_shutdown(), while the library that owns it is still running.
        kiv_scene_release(scene);
        scene = nullptr;
        kiv_shutdown();
    }

    // Values must be streamed in column order: first the shared ones (size, position, rotation,
    // scale, alignment, bounds type, bounds size, crop), then the three expectations added here.
    void boxTransform_data()
    {
        addItemTransformColumns();
        QTest::addColumn<QPointF>("topLeft");     // unit (0, 0)
        QTest::addColumn<QPointF>("bottomRight"); // unit (1, 1)
        QTest::addColumn<QSizeF>("boxScale");

        const int lt = KIV_ALIGN_LEFT | KIV_ALIGN_TOP;
        QTest::newRow("position") << QSize(10, 10) << QPointF(5, 5) << 0.0f << QPointF(1, 1) << lt
                                  << 0 << QSizeF() << 0 << QPointF(5, 5) << QPointF(15, 15)
                                  << QSizeF(10, 10);
        // Cropping 10 off the width of 20 leaves 10 by 10, and the scale of 2 then makes it 20 by
        // 20. Crop counts in unscaled source pixels.
        QTest::newRow("scale and crop") << QSize(20, 10) << QPointF(0, 0) << 0.0f << QPointF(2, 2)
                                        << lt << 0 << QSizeF() << 10 << QPointF(0, 0)
                                        << QPointF(20, 20) << QSizeF(20, 20);
        // Alignment 0 sets neither an edge nor a corner, so the position is the middle of the box:
        // 32 - 5 = 27 and 18 - 5 = 13.
        QTest::newRow("centre alignment") << QSize(10, 10) << QPointF(32, 18) << 0.0f
                                          << QPointF(1, 1) << 0 << 0 << QSizeF() << 0
                                          << QPointF(27, 13) << QPointF(37, 23) << QSizeF(10, 10);
        QTest::newRow("bottom-right alignment")
            << QSize(10, 10) << QPointF(32, 18) << 0.0f << QPointF(1, 1)
            << (KIV_ALIGN_RIGHT | KIV_ALIGN_BOTTOM) << 0 << QSizeF() << 0 << QPointF(22, 8)
            << QPointF(32, 18) << QSizeF(10, 10);
        // With y pointing down, 90 degrees turns the width downwards and the height to the left.
        // The far corner (10, 4) becomes (-4, 10), and adding the position gives (16, 10). The box
        // size is reported unrotated.
        QTest::newRow("rotation") << QSize(10, 4) << QPointF(20, 0) << 90.0f << QPointF(1, 1)
                                  << lt << 0 << QSizeF() << 0 << QPointF(20, 0)
                                  << QPointF(16, 10) << QSizeF(10, 4);
        // Fitted inside 30 by 10, the content itself stays 10 by 10. The expected box is the
        // bounds all the same.
        QTest::newRow("bounds box, not the content")
            << QSize(10, 10) << QPointF(0, 0) << 0.0f << QPointF(1, 1) << lt
            << int(KIV_BOUNDS_SCALE_INNER) << QSizeF(30, 10) << 0 << QPointF(0, 0)
            << QPointF(30, 10) << QSizeF(30, 10);
        // A negative scale flips the content only. The corners keep their order and the size stays
        // positive.
        QTest::newRow("mirrored stays in its box")
            << QSize(10, 10) << QPointF(0, 0) << 0.0f << QPointF(-1, 1) << lt << 0 << QSizeF()
            << 0 << QPointF(0, 0) << QPointF(10, 10) << QSizeF(10, 10);
        // With no width or height, both unit corners fall on the position.
        QTest::newRow("zero-size source") << QSize(0, 0) << QPointF(7, 3) << 0.0f << QPointF(1, 1)
                                          << lt << 0 << QSizeF() << 0 << QPointF(7, 3)
                                          << QPointF(7, 3) << QSizeF(0, 0);
    }

    void boxTransform()
    {
        QFETCH(QPointF, topLeft);
        QFETCH(QPointF, bottomRight);
        QFETCH(QSizeF, boxScale);

        kiv_source_t *source = nullptr;
        // The helper builds the item from the current row and also hands back the source, whose
        // reference is released at the end.
        kiv_sceneitem_t *item = addRowItem(scene, "c", &source);
        QVERIFY(item);

        matrix4 box;
        kiv_sceneitem_get_box_transform(item, &box);
        QVERIFY2(Near(Map(box, 0, 0), topLeft), qPrintable(QString("%1,%2").arg(
                                                     Map(box, 0, 0).x()).arg(Map(box, 0, 0).y())));
        QVERIFY2(Near(Map(box, 1, 1), bottomRight),
                 qPrintable(QString("%1,%2").arg(Map(box, 1, 1).x()).arg(Map(box, 1, 1).y())));
        vec2 size;
        kiv_sceneitem_get_box_scale(item, &size);
        QCOMPARE(QSizeF(size.x, size.y), boxScale);
        kiv_source_release(source);
    }

    // Source pixels, crop included, land where the item draws them; a moved
    // group carries its members' space along.
    void drawTransform()
    {
        kiv_source_t *source = createColorSource("c", Qt::red, 20, 10);
        kiv_sceneitem_t *item = kiv_scene_add(scene, source);
        kiv_sceneitem_crop crop{4, 2, 0, 0};
        kiv_sceneitem_set_crop(item, &crop);
        vec2 pos = {10, 5};
        kiv_sceneitem_set_pos(item, &pos);
        matrix4 draw;
        kiv_sceneitem_get_draw_transform(item, &draw);
        // Source pixel (4, 2) is the first one left after the crop, so it lands exactly on the
        // item position.
        QVERIFY(Near(Map(draw, 4, 2), QPointF(10, 5)));
        // The far corner is (20 - 4, 10 - 2) = (16, 8) from the first visible pixel, and adding
        // (10, 5) gives (26, 13).
        QVERIFY(Near(Map(draw, 20, 10), QPointF(26, 13)));

        kiv_sceneitem_t *group = kiv_scene_insert_group(scene, "G", &item, 1);
        QVERIFY(group);
        vec2 groupPos = {30, 0};
        kiv_sceneitem_set_pos(group, &groupPos);
        kiv_sceneitem_get_draw_transform(group, &draw);
        // Only the group's own offset of (30, 0) applies to a point given in the group's space.
        QVERIFY(Near(Map(draw, 10, 5), QPointF(40, 5)));

        // A null item must still fill the matrix, with the identity, so that callers never use
        // uninitialised values.
        matrix4 none;
        kiv_sceneitem_get_box_transform(nullptr, &none);
        QVERIFY(Near(Map(none, 3, 4), QPointF(3, 4)));
        kiv_source_release(source);
    }

    // The pattern repeats "scale" times across the drawn rectangle.
    void repeatEffectTilesTheTexture()
    {
        PresentedPictures pictures;
        RepeatDrawer drawer;
        gs_init_data data = pictures.initData(64, 8);
        kiv_display_t *display = kiv_display_create(&data, 0xff000000);
        QVERIFY(display);
        kiv_display_add_draw_callback(display, &RepeatDrawer::draw, &drawer);

        // Two texels: red, then blue.
        const uint8_t texels[] = {255, 0, 0, 255, 0, 0, 255, 255};
        const uint8_t *planes[] = {texels};
        kiv_enter_graphics();
        gs_texture_t *texture = gs_texture_create(2, 1, GS_RGBA, 1, planes, 0);
        kiv_leave_graphics();
        drawer.texture = texture;
        const QImage picture = pictures.nextPicture();
        // Drawing is stopped and the display destroyed before the texture is, because the callback
        // uses both the drawer and its texture.
        kiv_display_remove_draw_callback(display, &RepeatDrawer::draw, &drawer);
        kiv_display_destroy(display);
        kiv_enter_graphics();
        gs_texture_destroy(texture);
        kiv_leave_graphics();

        QVERIFY(!picture.isNull());
        // Four repeats over 64 pixels: red and blue bands of 8 pixels.
        for (int band = 0; band < 8; ++band) {
            // Sampling the middle of a band (x = 4, 12, up to 60) keeps away from the edges, where
            // filtering may mix red and blue. The loose colour limits allow for some blending as
            // well.
            const QColor colour = picture.pixelColor(band * 8 + 4, 4);
            const bool red = band % 2 == 0;
            QVERIFY2(red ? colour.red() > 200 && colour.blue() < 60
                         : colour.blue() > 200 && colour.red() < 60,
                     qPrintable(QString("band %1: %2").arg(band).arg(colour.name())));
        }
    }
};

QTEST_MAIN(TestItemGeometry)
#include "test_item_geometry.moc"
