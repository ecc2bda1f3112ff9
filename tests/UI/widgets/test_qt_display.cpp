// The display widget: the engine's pictures reach the screen through it, it
// makes its display once shown, and nothing is presented to it once it is gone.
#include <QSignalSpy>
#include <QTest>

#include <atomic>

#include <kiv.h>

#include "display-drawing.h"
#include "paint-counter.h"
#include "test_render_support.h"
#include "KIVQTDisplay.h"

using namespace kivtest;

class TestQtDisplay : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY((color = startProgramOfColour(kProgramRed))); }
    void cleanup() { stopProgram(color); }

    void hiddenWidgetGetsItsDisplayWhenShown()
    {
        KIVQTDisplay widget;
        widget.resize(128, 72);
        QSignalSpy created(&widget, &KIVQTDisplay::DisplayCreated);
        QTest::qWait(50);
        QVERIFY(!widget.GetDisplay());
        QCOMPARE(created.count(), 0);

        widget.show();
        QTRY_VERIFY(widget.GetDisplay());
        widget.resize(160, 90);
        widget.hide();
        widget.show();
        QTest::qWait(50);
        QCOMPARE(created.count(), 1);

        uint32_t cx = 0, cy = 0;
        kiv_display_size(widget.GetDisplay(), &cx, &cy);
        const QSize pixels = widget.GetPixelSize();
        QCOMPARE(QSize(int(cx), int(cy)), pixels);
    }

    // Hidden or minimised, the display costs the graphics thread nothing: it
    // has no area to draw, and the presenter's enabled choice stays as it was.
    void drawsOnlyWhileSeen()
    {
        QWidget top;
        auto *widget = new KIVQTDisplay(&top);
        widget->resize(128, 72);
        top.resize(160, 100);
        top.show();
        QTRY_VERIFY(widget->GetDisplay());
        kiv_display_t *display = widget->GetDisplay();
        auto drawn = [display]() {
            uint32_t cx = 0, cy = 0;
            kiv_display_size(display, &cx, &cy);
            return cx > 0 && cy > 0;
        };
        QTRY_VERIFY(drawn());

        top.hide();
        QVERIFY(!drawn());
        top.show();
        QTRY_VERIFY(drawn());
        top.showMinimized();
        QTRY_VERIFY(!drawn());
        top.showNormal();
        QTRY_VERIFY(drawn());
        widget->hide();
        QVERIFY(!drawn());
        QVERIFY(kiv_display_enabled(display));
    }

    void grabShowsTheProgramPicture()
    {
        KIVQTDisplay widget;
        ProgramDrawer drawer;
        QVERIFY(showDrawingProgram(widget, drawer));

        // The repaint is queued from the graphics thread; the grab paints
        // whatever frame the widget holds by then.
        QTRY_VERIFY_WITH_TIMEOUT(!widget.LastFrame().isNull(), 5000);
        const QImage frame = widget.LastFrame();
        QCOMPARE(frame.size(), widget.GetPixelSize());
        QCOMPARE(QColor(frame.pixel(frame.width() / 2, frame.height() / 2)), QColor(200, 30, 40));

        const QImage shown = widget.grab().toImage();
        const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        QCOMPARE(centre, QColor(200, 30, 40));
        QVERIFY(centre != widget.GetDisplayBackgroundColor());

        kiv_display_remove_draw_callback(widget.GetDisplay(), ProgramDrawer::draw, &drawer);
    }

    // A still picture drawn again every frame is painted once; a new picture
    // is painted as soon as it comes.
    void stillPictureIsNotRepainted()
    {
        KIVQTDisplay widget;
        ProgramDrawer drawer;
        QVERIFY(showDrawingProgram(widget, drawer));
        QTRY_VERIFY_WITH_TIMEOUT(!widget.LastFrame().isNull(), 5000);
        QTest::qWait(50); // a repaint queued for the first picture

        PaintCounter paints;
        widget.installEventFilter(&paints);
        QVERIFY(waitForDraws(drawer, 10) >= 10);
        QTest::qWait(50);
        const int stillPaints = paints.paints;

        kiv_data_t *settings = kiv_data_create();
        kiv_data_set_int(settings, "color", packColor(20, 180, 60));
        kiv_source_update(color, settings);
        kiv_data_release(settings);
        QTRY_VERIFY_WITH_TIMEOUT(paints.paints > stillPaints, 5000);
        const QImage shown = widget.grab().toImage();
        kiv_display_remove_draw_callback(widget.GetDisplay(), ProgramDrawer::draw, &drawer);
        QCOMPARE(stillPaints, 0);
        QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(20, 180, 60));
    }

    void widgetWithoutFramesShowsItsBackground()
    {
        KIVQTDisplay widget;
        widget.SetDisplayBackgroundColor(QColor(10, 20, 30));
        widget.resize(40, 30);
        const QImage shown = widget.grab().toImage();
        QCOMPARE(shown.pixelColor(20, 15), QColor(10, 20, 30));
    }

    // The main preview carries a style sheet with a border, with which Qt
    // drops the opaque attribute; its ancestors must still not repaint
    // beneath every picture.
    void styledDisplayRepaintsWithoutItsParent_data()
    {
        QTest::addColumn<bool>("styledAfterShow");
        QTest::newRow("style sheet before show") << false;
        QTest::newRow("style sheet changed while shown") << true;
    }
    void styledDisplayRepaintsWithoutItsParent()
    {
        QFETCH(bool, styledAfterShow);
        const QString border = "border-bottom: 1px solid rgb(204, 204, 204);";
        QWidget parent;
        parent.setObjectName("frame");
        parent.setStyleSheet("#frame { background-color: rgb(16, 142, 233); }");
        parent.resize(120, 80);
        auto *display = new KIVQTDisplay(&parent);
        display->setGeometry(10, 10, 100, 60);
        if (!styledAfterShow)
            display->setStyleSheet(border);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        if (styledAfterShow)
            display->setStyleSheet(border);
        QVERIFY(display->testAttribute(Qt::WA_OpaquePaintEvent));

        PaintCounter parentPaints, displayPaints;
        parent.installEventFilter(&parentPaints);
        display->installEventFilter(&displayPaints);
        for (int i = 0; i < 3; ++i)
            display->repaint();
        QCOMPARE(displayPaints.paints, 3);
        QCOMPARE(parentPaints.paints, 0);
    }

    // Run under the address sanitizer this catches any present or repaint
    // reaching a widget that is gone.
    void nothingReachesADestroyedWidget()
    {
        ProgramDrawer drawer;
        for (int round = 0; round < 10; ++round) {
            auto *widget = new KIVQTDisplay;
            widget->resize(96 + round, 54);
            connect(widget, &KIVQTDisplay::DisplayCreated, this, [&](KIVQTDisplay *display) {
                kiv_display_add_draw_callback(display->GetDisplay(), ProgramDrawer::draw,
                                              &drawer);
            });
            widget->show();
            QTRY_VERIFY(widget->GetDisplay());
            QVERIFY(waitForDraws(drawer, 2) >= 2);
            // Repaints are likely queued right now.
            delete widget;
        }
        const int afterLast = drawer.calls.load();
        QTest::qWait(150);
        QCOMPARE(drawer.calls.load(), afterLast);
    }

private:
    kiv_source_t *color = nullptr;
};

QTEST_MAIN(TestQtDisplay)
#include "test_qt_display.moc"
