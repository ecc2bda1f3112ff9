// Displays and the graphics calls: draw callbacks on the graphics thread,
// presented pictures, removal, background, projection and viewport, the
// program picture placed as the main preview places it, buffers lent by the
// window, the matrix stack and the maths helpers.
#include "counting-source.h"
#include "test_render_support.h"

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>

using namespace kivtest;

namespace {

// Checks displays from both ends: what draw callbacks do on the graphics thread, and which pixels
// reach the window. Before each test, init starts a small video and an 80x50 display with a grey
// background of 76, whose frames go to pictures; the test adds a callback and compares points or
// whole frames. Callback state is shared by the test thread and the graphics thread, so it is
// atomic, locked, or read only when the other side is done. That state lives on the test's stack,
// so its callback must be removed, or its display destroyed, before the test returns.
struct CallbackLog {
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    std::atomic<int> sleepMs{0};
    std::atomic<uint32_t> cx{0}, cy{0};
    std::mutex mutex;
    std::thread::id thread;

    static void draw(void *param, uint32_t cx, uint32_t cy)
    {
        auto *self = static_cast<CallbackLog *>(param);
        // inside covers the whole call, from before the first record until after the count, so a
        // test that reads false once removal has returned knows that no call is still running.
        self->inside = true;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->thread = std::this_thread::get_id();
        }
        self->cx = cx;
        self->cy = cy;
        if (int ms = self->sleepMs.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        ++self->calls;
        self->inside = false;
    }
};

// The colour is a parameter of the shared solid effect, so it is set before the effect loop that
// draws with it.
void setSolidColor(float r, float g, float b)
{
    gs_effect_t *solid = kiv_get_base_effect(KIV_EFFECT_SOLID);
    vec4 color;
    vec4_set(&color, r, g, b, 1.0f);
    gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &color);
}

// A filled unit square scaled to 10x10 at (4, 4) and a line along y = 30.
void drawShapes(void *, uint32_t, uint32_t)
{
    gs_effect_t *solid = kiv_get_base_effect(KIV_EFFECT_SOLID);
    gs_render_start(true);
    // In this order the four corners make a triangle strip: two triangles that share the edge from
    // (1, 0) to (0, 1).
    gs_vertex2f(0, 0);
    gs_vertex2f(1, 0);
    gs_vertex2f(0, 1);
    gs_vertex2f(1, 1);
    gs_vertbuffer_t *square = gs_render_save();
    gs_render_start(true);
    gs_vertex2f(0, 30);
    gs_vertex2f(60, 30);
    gs_vertbuffer_t *line = gs_render_save();

    setSolidColor(1, 0, 0);
    while (gs_effect_loop(solid, "Solid")) {
        // Corner (0, 0) goes to (4, 4) and (1, 1) to 1 * 10 + 4 = 14, so pixels 4 to 13 are
        // filled. The pop comes before the line is drawn, which therefore keeps its own
        // coordinates.
        gs_matrix_push();
        gs_matrix_translate3f(4, 4, 0);
        gs_matrix_scale3f(10, 10, 1);
        gs_load_vertexbuffer(square);
        gs_draw(GS_TRISTRIP, 0, 0);
        gs_matrix_pop();
        gs_load_vertexbuffer(line);
        gs_draw(GS_LINESTRIP, 0, 0);
    }
    // Unloads the line first, so that neither buffer is still loaded when it is destroyed.
    gs_load_vertexbuffer(nullptr);
    gs_vertexbuffer_destroy(square);
    gs_vertexbuffer_destroy(line);
}

// The main preview's placement: the 64x36 canvas drawn at half size at
// (10, 20), filled with a solid sprite.
void drawPlaced(void *, uint32_t, uint32_t)
{
    // Both stacks are pushed so that the display's own viewport and projection are back for
    // whatever is drawn next.
    gs_viewport_push();
    gs_projection_push();
    // The projection covers the 64x36 canvas and the viewport is 32x18, so canvas (0, 0) lands on
    // pixel (10, 20) and the far corner (64, 36) on (42, 38), just outside the last pixel filled.
    gs_ortho(0, 64, 0, 36, -100, 100);
    gs_set_viewport(10, 20, 32, 18);
    setSolidColor(0, 0, 1);
    gs_effect_t *solid = kiv_get_base_effect(KIV_EFFECT_SOLID);
    while (gs_effect_loop(solid, "Solid"))
        gs_draw_sprite(nullptr, 0, 64, 36);
    gs_projection_pop();
    gs_viewport_pop();
}

// Destroys its display from inside a draw call, on the graphics thread. The exchange takes the
// pointer out in one step, so a second call could not hand the same display to
// kiv_display_destroy.
struct SelfDestroyer {
    std::atomic<kiv_display_t *> display{nullptr};
    std::atomic<int> calls{0};
    static void draw(void *param, uint32_t, uint32_t)
    {
        auto *self = static_cast<SelfDestroyer *>(param);
        ++self->calls;
        kiv_display_destroy(self->display.exchange(nullptr));
    }
};

// Draws the program picture where the test places it, as the main preview
// does, and checks every presented picture pixel by pixel against the
// placement its frame used: the program inside, the background elsewhere.
// Optionally lends the display two buffers in turn, as the preview widget
// does, so that a buffer holds the picture of two frames before.
struct PlacedProgram {
    // The test thread fills rects first and then only swaps this pointer, so draw never reads a
    // rectangle that is being written.
    std::atomic<QRect *> placement{nullptr};
    std::atomic<bool> lending{false};
    QRect rects[5];
    // The placement drawn in the current frame, kept for present: the test may already have moved
    // placement on by then.
    QRect used; // graphics thread
    QImage buffers[2];
    int next = 0;
    const uint8_t *lent = nullptr;
    std::atomic<int> frames{0}, wrongFrames{0}, notLent{0};
    // Not atomic: read it only once the display is destroyed.
    QString firstWrong;

    static void draw(void *param, uint32_t, uint32_t)
    {
        auto *self = static_cast<PlacedProgram *>(param);
        const QRect *rect = self->placement.load();
        // Set even when nothing is drawn: an empty rectangle contains no pixel, so present then
        // expects background everywhere.
        self->used = rect ? *rect : QRect();
        if (!rect || rect->isEmpty())
            return;
        gs_viewport_push();
        gs_projection_push();
        gs_ortho(0, 64, 0, 36, -100, 100);
        gs_set_viewport(rect->x(), rect->y(), rect->width(), rect->height());
        kiv_render_main_texture_src_color_only();
        gs_projection_pop();
        gs_viewport_pop();
    }

    static uint8_t *lend(void *param, uint32_t cx, uint32_t cy, uint32_t *linesize)
    {
        auto *self = static_cast<PlacedProgram *>(param);
        self->lent = nullptr;
        if (!self->lending)
            return nullptr;
        // Gives out buffers 0, 1, 0, 1 in turn. A buffer comes back with the picture of two frames
        // before, so any part the display fails to redraw shows up as wrong.
        QImage &buffer = self->buffers[self->next++ % 2];
        if (buffer.size() != QSize(int(cx), int(cy)))
            buffer = QImage(int(cx), int(cy), QImage::Format_ARGB32_Premultiplied);
        *linesize = uint32_t(buffer.bytesPerLine());
        self->lent = buffer.bits();
        return buffer.bits();
    }

    static void present(void *param, const uint8_t *bgra, uint32_t cx, uint32_t cy,
                        uint32_t linesize)
    {
        auto *self = static_cast<PlacedProgram *>(param);
        if (self->lending && bgra != self->lent)
            ++self->notLent;
        const QImage picture(bgra, int(cx), int(cy), int(linesize),
                             QImage::Format_ARGB32_Premultiplied);
        const QString wrong = self->wrongPixel(picture);
        // The increment runs only for a wrong frame, so wrongFrames counts those and firstWrong
        // keeps the text of the first.
        if (!wrong.isEmpty() && self->wrongFrames++ == 0)
            self->firstWrong = wrong;
        // Counted last, so that the errors of a frame are recorded by the time place sees it.
        ++self->frames;
    }

    QString wrongPixel(const QImage &picture) const
    {
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                // QRect::contains takes in the right and bottom pixels of the rectangle: a width
                // of 32 at x = 10 covers 10 to 41.
                const QColor expected = used.contains(x, y) ? QColor(Qt::red) : QColor(76, 76, 76);
                if (picture.pixelColor(x, y) != expected)
                    return QString("(%1, %2) in a frame placing the program at %3,%4 %5x%6")
                        .arg(x).arg(y).arg(used.x()).arg(used.y()).arg(used.width())
                        .arg(used.height());
            }
        return QString();
    }

    // Places the program and waits for a few frames drawn with it.
    bool place(int index)
    {
        placement = &rects[index];
        // A frame under way at the switch may still use the old placement and be counted; of three
        // frames at least two are then drawn with the new one, one for each lent buffer. The wait
        // gives up after 500 turns of 10 ms, about five seconds.
        const int start = frames;
        for (int i = 0; i < 500 && frames < start + 3; ++i)
            QTest::qWait(10);
        return frames >= start + 3;
    }
};

void drawProgram(void *, uint32_t, uint32_t)
{
    kiv_render_main_texture_src_color_only();
}

// 64x36 programs: flat colours, and a gradient in every channel with a
// sharp edge, where a scaler's rounding or sampling shows.
QImage programPicture(const QString &kind)
{
    QImage picture(64, 36, QImage::Format_ARGB32_Premultiplied);
    if (kind == "gradient") {
        // Red climbs to 63 * 4 = 252 and green to 35 * 7 = 245, so neither overflows. Blue is 250
        // up to x = 19 and in the top row drops to (20 + 0) * 2 = 40 at x = 20, which is the sharp
        // edge.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 4, y * 7, x < 20 ? 250 : (x + y) * 2));
    } else {
        picture.fill(QColor(kind));
    }
    return picture;
}

// How far the shown picture is from the program placed exactly at place on
// the display's background; -1 when no picture came.
double largestError(const QImage &shown, const QImage &program, const QRect &place)
{
    if (shown.isNull())
        return -1;
    double largest = 0;
    // Runs over the shown picture, not the placement, so the part of a placement beyond the
    // display's edge is left out and the background is checked too.
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            for (int channel = 0; channel < 3; ++channel) {
                const double background = 76;
                const double expected = place.contains(x, y)
                                            ? exactBilinear(program, place, x, y, channel)
                                            : background;
                const double error = std::abs(shown.constScanLine(y)[x * 4 + channel] - expected);
                largest = std::max(largest, error);
            }
    return largest;
}

bool nearly(float a, float b)
{
    return std::fabs(a - b) < 1e-4f;
}

} // namespace

// Each test gets its own engine and display from init and gives them back in cleanup. A test that
// destroys the display itself sets the pointer to null, so that cleanup does not destroy it twice.
class TestDisplay : public QObject {
    Q_OBJECT

    PresentedPictures pictures;
    kiv_display_t *display = nullptr;

private slots:
    void init()
    {
        QVERIFY(startSmallVideo());
        gs_init_data data = pictures.initData(80, 50);
        display = kiv_display_create(&data, packColor(76, 76, 76));
        QVERIFY(display);
    }

    void cleanup()
    {
        kiv_display_destroy(display);
        display = nullptr;
        kiv_shutdown();
    }

    void createNeedsAWindow()
    {
        gs_init_data data{};
        data.cx = 10;
        data.cy = 10;
        QVERIFY(!kiv_display_create(&data, 0));
        QVERIFY(!kiv_display_create(nullptr, 0));
    }

    void backgroundSizeAndResize()
    {
        QImage picture = pictures.nextPicture();
        QCOMPARE(picture.size(), QSize(80, 50));
        QVERIFY(isColor(picture, 40, 25, QColor(76, 76, 76)));
        QVERIFY(pictures.presentThread() != std::this_thread::get_id());

        kiv_display_set_background_color(display, packColor(0, 255, 0));
        kiv_display_resize(display, 30, 20);
        uint32_t cx = 0, cy = 0;
        kiv_display_size(display, &cx, &cy);
        QCOMPARE(cx, 30u);
        QCOMPARE(cy, 20u);
        picture = pictures.nextPicture();
        QCOMPARE(picture.size(), QSize(30, 20));
        QVERIFY(isColor(picture, 5, 5, Qt::green));
    }

    void disabledDisplayIsNotPresented()
    {
        kiv_display_set_enabled(display, false);
        QVERIFY(!kiv_display_enabled(display));
        // Lets a frame already under way finish before the count is taken; otherwise it would look
        // like a picture from a disabled display.
        QTest::qWait(50);
        const int frames = pictures.frameCount();
        QTest::qWait(100);
        QCOMPARE(pictures.frameCount(), frames);
        kiv_display_set_enabled(display, true);
        QTRY_VERIFY(pictures.frameCount() > frames);
    }

    void drawCallbackRunsOnTheGraphicsThread()
    {
        CallbackLog log;
        kiv_display_add_draw_callback(display, &CallbackLog::draw, &log);
        kiv_display_add_draw_callback(display, &CallbackLog::draw, &log); // once only
        QTRY_VERIFY(log.calls >= 3);
        {
            std::lock_guard<std::mutex> lock(log.mutex);
            QVERIFY(log.thread != std::this_thread::get_id());
        }
        QCOMPARE(log.cx.load(), 80u);
        QCOMPARE(log.cy.load(), 50u);
        // One removal has to undo both additions above, since log leaves scope next.
        kiv_display_remove_draw_callback(display, &CallbackLog::draw, &log);
    }

    void presentedPictureHasTheDrawing()
    {
        kiv_display_add_draw_callback(display, drawShapes, nullptr);
        const QImage picture = pictures.nextPicture();
        QVERIFY(isColor(picture, 8, 8, Qt::red));
        QVERIFY(isColor(picture, 16, 8, QColor(76, 76, 76)));
        QVERIFY(isColor(picture, 30, 30, Qt::red)); // the line
        QVERIFY(isColor(picture, 30, 32, QColor(76, 76, 76)));
        kiv_display_remove_draw_callback(display, drawShapes, nullptr);
    }

    void projectionAndViewportPlaceTheCanvas()
    {
        kiv_display_add_draw_callback(display, drawPlaced, nullptr);
        const QImage picture = pictures.nextPicture();
        // The placed canvas covers x from 10 to 41 and y from 20 to 37: the first two points lie
        // just inside, the other three just outside.
        QVERIFY(isColor(picture, 11, 21, Qt::blue));
        QVERIFY(isColor(picture, 41, 37, Qt::blue));
        QVERIFY(isColor(picture, 9, 21, QColor(76, 76, 76)));
        QVERIFY(isColor(picture, 43, 21, QColor(76, 76, 76)));
        QVERIFY(isColor(picture, 20, 39, QColor(76, 76, 76)));
        kiv_display_remove_draw_callback(display, drawPlaced, nullptr);
    }

    // The program picture scaled into the preview's place, whole or not at
    // all, in every frame however the place changes: covering the display,
    // moving, shrinking, gone. With buffers lent by the window each picture
    // is presented in the buffer lent for it.
    void programPlacedInEveryFrame_data()
    {
        QTest::addColumn<bool>("lending");
        QTest::newRow("own picture") << false;
        QTest::newRow("lent buffers") << true;
    }

    void programPlacedInEveryFrame()
    {
        QFETCH(bool, lending);
        // Replaces the display from init with one that presents to placed. The draw and lend
        // callbacks get the same object, which has to outlive the display.
        kiv_display_destroy(display);
        PlacedProgram placed;
        placed.lending = lending;
        gs_init_data data = pictures.initData(80, 50);
        data.window.present = &PlacedProgram::present;
        data.window.param = &placed;
        display = kiv_display_create(&data, packColor(76, 76, 76));
        kiv_display_set_buffer_callback(display, &PlacedProgram::lend, &placed);
        kiv_source_t *red = createColorSource("red", Qt::red, 64, 36);
        kiv_scene_t *scene = kiv_scene_create("Scene");
        kiv_scene_add(scene, red);
        kiv_set_output_source(0, kiv_scene_get_source(scene));
        kiv_display_add_draw_callback(display, &PlacedProgram::draw, &placed);

        placed.rects[0] = QRect(10, 20, 32, 18); // half size
        placed.rects[1] = QRect(0, 0, 80, 50);   // the whole display
        placed.rects[2] = QRect(40, 5, 37, 21);  // moved, another scale
        placed.rects[3] = QRect(41, 6, 20, 11);  // shrunk inside the last
        placed.rects[4] = QRect();               // not drawn
        QStringList stalled;
        // The order makes the picture grow, shrink, move, vanish and return, so that remains of an
        // earlier placement would show. A stalled placement is noted here and checked later, so
        // that the clean-up below still runs.
        for (int index : {0, 1, 0, 2, 3, 1, 4, 1, 3})
            if (!placed.place(index))
                stalled << QString::number(index);

        // Ends the callbacks before the results are read, since firstWrong is a plain string and
        // placed lives on this stack.
        kiv_display_destroy(display); // the window goes with this test
        display = nullptr;
        kiv_set_output_source(0, nullptr);
        kiv_scene_release(scene);
        kiv_source_release(red);
        QVERIFY2(stalled.isEmpty(), qPrintable("no frames at placements " + stalled.join(", ")));
        QVERIFY2(placed.wrongFrames == 0,
                 qPrintable(QString("%1 wrong frames of %2, first at %3")
                                .arg(placed.wrongFrames.load()).arg(placed.frames.load())
                                .arg(placed.firstWrong)));
        QCOMPARE(placed.notLent.load(), 0);
    }

    // The program scaled into the preview is its bilinear scaling, shrunk,
    // kept or enlarged, whole or past the display's edge: flat colours stay
    // exact, and the scalers, which round their weights to a few bits and
    // truncate after each of their two passes, stay within two levels of the
    // exact value.
    void programScaledBilinear_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<double>("tolerance");
        const QRect places[] = {QRect(10, 20, 32, 18), QRect(3, 5, 37, 21),
                                QRect(1, 1, 63, 35), QRect(7, 9, 64, 36), QRect(40, 30, 3, 1)};
        for (const char *flat : {"white", "black", "#804020"})
            for (const QRect &place : places)
                QTest::addRow("%s at %dx%d", flat, place.width(), place.height())
                    << flat << place << 0.0;
        for (const QRect &place : places)
            QTest::addRow("gradient at %dx%d", place.width(), place.height())
                << "gradient" << place << 2.0;
        // The placement reaches to x = 92 and y = 58, so only its first 20 columns and 10 rows are
        // on the 80x50 display.
        QTest::newRow("gradient past the display's edge")
            << "gradient" << QRect(60, 40, 32, 18) << 2.0;
        QTest::newRow("gradient enlarged") << "gradient" << QRect(0, 0, 80, 50) << 2.0;
    }

    void programScaledBilinear()
    {
        QFETCH(QString, kind);
        QFETCH(QRect, place);
        QFETCH(double, tolerance);
        QTemporaryDir dir;
        const QImage program = programPicture(kind);
        // PNG keeps the pixels exactly, so the file the source loads holds the same picture that
        // the result is measured against.
        const QString path = dir.filePath("program.png");
        QVERIFY(program.save(path));
        kiv_data_t *settings = kiv_data_create();
        kiv_data_set_string(settings, "file", path.toUtf8().constData());
        kiv_source_t *image = kiv_source_create("image_source", "program", settings, nullptr);
        kiv_data_release(settings);
        kiv_set_output_source(0, image);
        PlacedProgram placed;
        // Set before the callback is added, so the first frame already draws the program there.
        // Here pictures receives the frames and placed only draws, so place, which counts
        // presented frames, cannot be used.
        placed.rects[0] = place;
        placed.placement = &placed.rects[0];
        kiv_display_add_draw_callback(display, &PlacedProgram::draw, &placed);

        const QImage shown = pictures.nextPicture();
        kiv_display_remove_draw_callback(display, &PlacedProgram::draw, &placed);
        kiv_set_output_source(0, nullptr);
        kiv_source_release(image);
        const double error = largestError(shown, program, place);
        // A missing picture gives -1, which has to fail rather than pass as a small error.
        QVERIFY2(error >= 0 && error <= tolerance, qPrintable(QString("off by %1").arg(error)));
    }

    // However many displays show the program picture, its scene is composed
    // once a frame.
    void programComposedOnceForAllDisplays()
    {
        QVERIFY(CountingSource::registerType());
        kiv_source_t *counting = kiv_source_create("test_counting_source", "count", nullptr, nullptr);
        kiv_scene_t *scene = kiv_scene_create("Scene");
        kiv_scene_add(scene, counting);
        kiv_set_output_source(0, kiv_scene_get_source(scene));
        PresentedPictures projectorPictures;
        gs_init_data data = projectorPictures.initData(160, 90);
        kiv_display_t *projector = kiv_display_create(&data, 0);
        kiv_display_add_draw_callback(projector, drawProgram, nullptr);
        kiv_display_add_draw_callback(display, drawProgram, nullptr);

        // Waits until both displays show the scene, so that the count starts with both of them
        // drawing.
        const bool previewShown = isColor(pictures.nextPicture(), 10, 10, Qt::green);
        const bool projectorShown = isColor(projectorPictures.nextPicture(), 10, 10, Qt::green);
        // Renders and frames are read one after the other, so a frame may fall between the
        // readings; the check below allows one render more for it. If each display composed the
        // scene itself, 15 frames would bring about 30 renders.
        const int before = CountingSource::renders;
        const uint32_t framesBefore = kiv_get_total_frames();
        QTest::qWait(500);
        const int renders = CountingSource::renders - before;
        const int frames = int(kiv_get_total_frames() - framesBefore);

        // Taken down before the checks, so that a failed one does not leave a display presenting
        // to projectorPictures after it is gone.
        kiv_display_destroy(projector);
        kiv_display_remove_draw_callback(display, drawProgram, nullptr);
        kiv_set_output_source(0, nullptr);
        kiv_scene_release(scene);
        kiv_source_release(counting);
        QVERIFY(previewShown && projectorShown);
        QVERIFY2(frames >= 5 && renders <= frames + 1,
                 qPrintable(QString("%1 pictures in %2 frames").arg(renders).arg(frames)));
    }

    void noCallAfterRemove()
    {
        CallbackLog log;
        log.sleepMs = 30;
        kiv_display_add_draw_callback(display, &CallbackLog::draw, &log);
        QTRY_VERIFY(log.inside.load()); // remove while a call is running
        // Removal has to wait for the running call: when it returns, inside is false and log may
        // go out of scope.
        kiv_display_remove_draw_callback(display, &CallbackLog::draw, &log);
        QVERIFY(!log.inside.load());
        const int calls = log.calls;
        QTest::qWait(150);
        QCOMPARE(log.calls.load(), calls);
    }

    void destroyWhileDrawing()
    {
        CallbackLog log;
        log.sleepMs = 20;
        kiv_display_add_draw_callback(display, &CallbackLog::draw, &log);
        QTRY_VERIFY(log.inside.load());
        // Destroying the display has the same duty as removing the callback: it waits for the call
        // in progress, and none follows.
        kiv_display_destroy(display);
        display = nullptr;
        QVERIFY(!log.inside.load());
        const int calls = log.calls;
        QTest::qWait(100);
        QCOMPARE(log.calls.load(), calls);
    }

    void destroyFromItsOwnCallback()
    {
        SelfDestroyer destroyer;
        destroyer.display = display;
        // The callback now has charge of the display, so cleanup must not destroy it again.
        display = nullptr;
        kiv_display_add_draw_callback(destroyer.display, &SelfDestroyer::draw, &destroyer);
        QTRY_COMPARE(destroyer.calls.load(), 1);
        const int frames = pictures.frameCount();
        QTest::qWait(100);
        QCOMPARE(destroyer.calls.load(), 1);
        QCOMPARE(pictures.frameCount(), frames); // not presented after destruction
    }

    void matrixStack()
    {
        // The matrix stack belongs to the graphics context, which is entered on this thread and
        // has to be left again at the end.
        kiv_enter_graphics();
        matrix4 top;
        gs_matrix_identity();
        gs_matrix_push();
        gs_matrix_translate3f(5, 6, 0);
        gs_matrix_scale3f(2, 2, 1);
        gs_matrix_get(&top);
        vec3 p, out;
        vec3_set(&p, 1, 1, 0);
        // (1, 1) is scaled to (2, 2) and then moved by (5, 6) to (7, 8).
        vec3_transform(&out, &p, &top);
        // Scaling applies first, then the translation.
        QVERIFY(nearly(out.x, 7) && nearly(out.y, 8));
        gs_matrix_pop();
        gs_matrix_get(&top);
        vec3_transform(&out, &p, &top);
        QVERIFY(nearly(out.x, 1) && nearly(out.y, 1));
        kiv_leave_graphics();
    }

    void matrixHelpers()
    {
        matrix4 m, inverse, product;
        matrix4_identity(&m);
        vec3 shift;
        vec3_set(&shift, 10, -4, 0);
        axisang quarter;
        axisang_set(&quarter, 0, 0, 1, float(M_PI / 2));
        matrix4_rotate_aa(&m, &m, &quarter);
        matrix4_translate3v(&m, &m, &shift);
        vec3 p, out;
        vec3_set(&p, 1, 0, 0);
        // (1, 0) turns to (0, 1), and the shift by (10, -4) takes it to (10, -3).
        vec3_transform(&out, &p, &m);
        // Rotation by a quarter turn (x to y), then the shift.
        QVERIFY2(nearly(out.x, 10) && nearly(out.y, -3), qPrintable(QString("%1 %2").arg(out.x).arg(out.y)));

        QVERIFY(matrix4_inv(&inverse, &m));
        matrix4_mul(&product, &m, &inverse);
        QVERIFY(nearly(product.x.x, 1) && nearly(product.y.y, 1) && nearly(product.t.x, 0) &&
                nearly(product.t.y, 0) && nearly(product.x.y, 0));
        // With a determinant of zero there is no inverse, and the call has to report that.
        matrix4 singular{};
        QVERIFY(!matrix4_inv(&inverse, &singular));

        vec2 v{-3, 4}, a;
        vec2_abs(&a, &v);
        QVERIFY(nearly(a.x, 3) && nearly(a.y, 4));
        vec4 v4{1, 2, 3, 4};
        vec3 v3;
        vec3_from_vec4(&v3, &v4);
        QVERIFY(nearly(v3.x, 1) && nearly(v3.z, 3));
    }

    void baseEffects()
    {
        gs_effect_t *solid = kiv_get_base_effect(KIV_EFFECT_SOLID);
        QVERIFY(gs_effect_get_technique(solid, "Solid"));
        QVERIFY(gs_effect_get_technique(solid, "Random"));
        for (const char *param : {"color", "randomvals1", "randomvals2", "randomvals3"})
            QVERIFY2(gs_effect_get_param_by_name(solid, param), param);
        gs_effect_t *repeat = kiv_get_base_effect(KIV_EFFECT_REPEAT);
        QVERIFY(gs_effect_get_technique(repeat, "Draw"));
        QVERIFY(gs_effect_get_param_by_name(repeat, "image"));
        QVERIFY(gs_effect_get_param_by_name(repeat, "scale"));
        // An unknown technique ends the loop before its first pass.
        QVERIFY(!gs_effect_loop(solid, "Missing"));

        int passes = 0;
        // The loop call starts a pass and, when none is left, ends the effect; only then is there
        // no current effect. A loop left early would skip that end.
        while (gs_effect_loop(solid, "Solid")) {
            QCOMPARE(gs_get_effect(), solid);
            ++passes;
        }
        QCOMPARE(passes, 1);
        QVERIFY(!gs_get_effect());
        QVERIFY(!gs_texture_create_from_file("/nonexistent/picture.png"));
    }
};

QTEST_MAIN(TestDisplay)
#include "test_display.moc"
