/*
 * Checks two halves of choosing a part of the desktop: the arithmetic that turns a rectangle into
 * a display number with four margins, and the overlay widget on which the rectangle is drawn. The
 * arithmetic is tested through static functions with made-up screen layouts, so no real monitors
 * are needed. The widget tests send mouse and key events to a fresh overlay and watch its
 * getGeometry and finished signals. Margins are distances from the edges of the chosen screen, not
 * coordinates of the far corner.
 */
#include <QSignalSpy>
#include <QTest>

#include <QPushButton>
#include <QSignalSpy>

#include "ZQGrabScreen.h"

Q_DECLARE_METATYPE(ScreenRegion)

// The full-desktop region overlay: dragging, confirming, clearing and how a
// confirmed rectangle becomes a display with margins.
class TestRegionSelector : public QObject {
    Q_OBJECT

private slots:
    void regionForRectangles_data();
    void regionForRectangles();
    void regionOnAnyNumberOfScreens_data();
    void regionOnAnyNumberOfScreens();
    void dragAndConfirmReportsTheRectangle();
    void dragLeftOrAboveTheStartDoesNothing();
    void escapeClearsThenEnds();
    void rightClickWithoutSelectionEnds();
};

void TestRegionSelector::regionForRectangles_data()
{
    QTest::addColumn<QRect>("selected");
    QTest::addColumn<QSize>("screen1");
    QTest::addColumn<QList<int>>("expected"); // display, left, top, right, bottom

    // A default QSize is invalid and stands for having no second screen.
    const QSize none;
    // On the 800x600 screen the right margin is 800 - 100 - 300 = 400 and the bottom margin is 600
    // - 50 - 200 = 350.
    QTest::newRow("inside the first screen")
        << QRect(100, 50, 300, 200) << none << QList<int>{0, 100, 50, 400, 350};
    // The second screen begins at x 800, so left is 900 - 800 = 100 and right is 1280 - 100 - 100
    // = 1080.
    QTest::newRow("on the second screen")
        << QRect(900, 10, 100, 100) << QSize(1280, 720) << QList<int>{1, 100, 10, 1080, 610};
    // With no second screen, x 900 is pulled back to the last column, 799, and the right margin,
    // which would be negative, becomes 0.
    QTest::newRow("right of a single screen stays on it")
        << QRect(900, 10, 100, 100) << none << QList<int>{0, 799, 10, 0, 490};
    // The far corner lies at (880, 690), beyond 800x600, so right and bottom would be -80 and -90
    // and are raised to 0, as are left and top.
    QTest::newRow("overhanging the edges is clamped")
        << QRect(-20, -10, 900, 700) << none << QList<int>{0, 0, 0, 0, 0};
    // The height is clamped against the second screen, not the first: 300 - 100 - 900 is negative
    // and gives 0.
    QTest::newRow("taller than the second screen")
        << QRect(850, 100, 100, 900) << QSize(400, 300) << QList<int>{1, 50, 100, 250, 0};
}

void TestRegionSelector::regionForRectangles()
{
    QFETCH(QRect, selected);
    QFETCH(QSize, screen1);
    QFETCH(QList<int>, expected);
    const ScreenRegion r = ZQGrabScreen::regionFor(selected, QSize(800, 600), screen1);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    QCOMPARE((QList<int>{r.display, r.left, r.top, r.right, r.bottom}), expected);
}

void TestRegionSelector::regionOnAnyNumberOfScreens_data()
{
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QRect>("selected"); // in overlay pixels
    // Layouts with a screen left of the first expect mode 2, the others expect 1.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<int>>("expected"); // display, left, top, right, bottom

    const QRect first(0, 0, 800, 600);
    const QList<QRect> one{first};
    const QList<QRect> right{first, QRect(800, 0, 1280, 720)};
    const QList<QRect> left{first, QRect(-800, 0, 800, 600)};
    QTest::newRow("one screen") << one << QRect(100, 50, 300, 200) << 1
                                << QList<int>{0, 100, 50, 400, 350};
    QTest::newRow("one screen, beyond its edge")
        << one << QRect(900, 10, 100, 100) << 1 << QList<int>{0, 799, 10, 0, 490};
    QTest::newRow("second right, on the first")
        << right << QRect(100, 50, 300, 200) << 1 << QList<int>{0, 100, 50, 400, 350};
    QTest::newRow("second right, on it")
        << right << QRect(900, 10, 100, 100) << 1 << QList<int>{1, 100, 10, 1080, 610};
    // Column 800 already belongs to the second screen, as the first one ends at 799.
    QTest::newRow("second right, at its first column")
        << right << QRect(800, 0, 1280, 720) << 1 << QList<int>{1, 0, 0, 0, 0};
    // The overlay starts at desktop x -800: its pixel 0 is the second
    // screen's first column.
    QTest::newRow("second left, on it")
        << left << QRect(100, 20, 200, 100) << 2 << QList<int>{1, 100, 20, 500, 480};
    // Overlay x 900 is desktop x 900 - 800 = 100, which is on the first screen again.
    QTest::newRow("second left, on the first")
        << left << QRect(900, 20, 200, 100) << 2 << QList<int>{0, 100, 20, 500, 480};
    // An empty list must give zeros instead of reaching for a first screen.
    QTest::newRow("no screen at all") << QList<QRect>{} << QRect(10, 10, 5, 5) << 1
                                      << QList<int>{0, 0, 0, 0, 0};
    // Three and more screens: the rectangle's top left corner picks one.
    const QList<QRect> row{first, QRect(800, 0, 1280, 720), QRect(2080, 0, 640, 480)};
    // Left is 2100 - 2080 = 20, right is 640 - 20 - 100 = 520 and bottom is 480 - 10 - 100 = 370.
    QTest::newRow("third of a row") << row << QRect(2100, 10, 100, 100) << 1
                                    << QList<int>{2, 20, 10, 520, 370};
    const QList<QRect> around{first, QRect(-800, 0, 800, 600), QRect(800, 0, 800, 600),
                              QRect(0, -600, 800, 600)};
    // The overlay starts at desktop (-800, -600).
    QTest::newRow("left of four") << around << QRect(50, 650, 100, 100) << 2
                                  << QList<int>{1, 50, 50, 650, 450};
    // Overlay (1700, 610) is desktop (900, 10), which is (100, 10) on the screen that starts at x
    // 800.
    QTest::newRow("right of four") << around << QRect(1700, 610, 100, 100) << 2
                                   << QList<int>{2, 100, 10, 600, 490};
    // Overlay (900, 100) is desktop (100, -500), which is 100 below the top of the screen at y
    // -600.
    QTest::newRow("above the first") << around << QRect(900, 100, 100, 100) << 2
                                     << QList<int>{3, 100, 100, 600, 400};
}

void TestRegionSelector::regionOnAnyNumberOfScreens()
{
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, selected);
    QFETCH(int, mode);
    QFETCH(QList<int>, expected);
    QCOMPARE(ZQGrabScreen::modeFor(screens), mode);
    // The origin must come from the same screen list, since it shifts overlay pixels to the
    // desktop coordinates in which the screens are given.
    const ScreenRegion r =
        ZQGrabScreen::regionOnScreens(selected, ZQGrabScreen::desktopOrigin(screens), screens);
    QCOMPARE((QList<int>{r.display, r.left, r.top, r.right, r.bottom}), expected);
}

void TestRegionSelector::dragAndConfirmReportsTheRectangle()
{
    ZQGrabScreen overlay(nullptr, 1);
    QSignalSpy geometry(&overlay, &ZQGrabScreen::getGeometry);
    QTest::mousePress(&overlay, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
    QTest::mouseMove(&overlay, QPoint(300, 200));
    // The release point differs from the last move, so the checks below show that the release sets
    // the end of the selection.
    QTest::mouseRelease(&overlay, Qt::LeftButton, Qt::NoModifier, QPoint(400, 250));

    QVERIFY(overlay.isSelecting());
    QCOMPARE(overlay.selectionEnd(), QPoint(400, 250));
    // The hidden flag belongs to the button itself, while isVisible would also depend on the
    // overlay being shown.
    QVERIFY(!overlay.confirm()->isHidden());
    // The button hangs below the lower right corner: its right edge is 318 + 84 = 402, two past
    // the end, and its top is 253, three below it.
    QCOMPARE(overlay.confirm()->geometry(), QRect(318, 253, 84, 32));
    QCOMPARE(overlay.confirm()->text(), QString("确定区域"));

    overlay.confirm()->click();
    QCOMPARE(geometry.count(), 1);
    // The signal carries x, y, width and height, with width 400 - 100 = 300 and height 250 - 50 =
    // 200.
    QCOMPARE(geometry.first(), (QList<QVariant>{100, 50, 300, 200}));
}

void TestRegionSelector::dragLeftOrAboveTheStartDoesNothing()
{
    ZQGrabScreen overlay(nullptr, 1);
    QTest::mousePress(&overlay, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    QTest::mouseRelease(&overlay, Qt::LeftButton, Qt::NoModifier, QPoint(150, 300));
    // Moving down by 100 is not enough: with x left of the start, the whole end point stays where
    // the press put it.
    QCOMPARE(overlay.selectionEnd(), QPoint(200, 200));
    QVERIFY(overlay.confirm()->isHidden());
    // The opposite case: x is to the right, but y is above the start.
    QTest::mouseRelease(&overlay, Qt::LeftButton, Qt::NoModifier, QPoint(300, 150));
    QVERIFY(overlay.confirm()->isHidden());
}

void TestRegionSelector::escapeClearsThenEnds()
{
    ZQGrabScreen overlay(nullptr, 1);
    QSignalSpy finished(&overlay, &ZQGrabScreen::finished);
    QTest::mousePress(&overlay, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(&overlay, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));

    QTest::keyClick(&overlay, Qt::Key_Escape);
    QVERIFY(!overlay.isSelecting());
    QVERIFY(overlay.confirm()->isHidden());
    QCOMPARE(overlay.selectionStart(), QPoint());
    // The first Escape uses up the selection and must not end the overlay as well; the second
    // finds none and ends it.
    QCOMPARE(finished.count(), 0);

    QTest::keyClick(&overlay, Qt::Key_Escape);
    QCOMPARE(finished.count(), 1);
}

void TestRegionSelector::rightClickWithoutSelectionEnds()
{
    ZQGrabScreen overlay(nullptr, 1);
    QSignalSpy finished(&overlay, &ZQGrabScreen::finished);
    QTest::mousePress(&overlay, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // A right press with a selection present clears it, and here the left press alone, without a
    // release, already counts as one.
    QTest::mousePress(&overlay, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    QCOMPARE(finished.count(), 0);
    QTest::mousePress(&overlay, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    QCOMPARE(finished.count(), 1);
}

QTEST_MAIN(TestRegionSelector)
#include "test_region_selector.moc"
