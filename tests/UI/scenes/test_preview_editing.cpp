// Editing scene items in the main window's preview with the mouse: hit tests,
// selection, rubber band, moving with snapping, stretching and cropping by
// handles, and the overlay the preview draws for them.
#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QSet>
#include <cmath>
#include <functional>

#include "kivbasic-fixture.h"
#include "saved-collection.h"

using kivbasictest::Fixture;
using kivbasictest::Pos;
using kivbasictest::Scale;

namespace {

using Mods = Qt::KeyboardModifiers;

// The two colours differ by 16, 14 and 22 in red, green and blue, so with a tolerance of 12
// neither passes for the other.
const QColor SELECTION(16, 142, 233);
const QColor HOVER(0, 128, 255);

// Compares channel by channel and ignores alpha; the tolerance absorbs small differences from
// drawing.
bool SameColour(const QColor &a, const QColor &b, int tolerance = 12)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// No item gives an empty string, so a data row can expect "" for a hit on nothing.
QString Name(kiv_sceneitem_t *item)
{
    return item ? QString(kiv_source_get_name(kiv_sceneitem_get_source(item))) : QString();
}

vec2 Vec(float x, float y)
{
    vec2 v;
    vec2_set(&v, x, y);
    return v;
}

// The tolerance lets a difference of one hundredth pass. An undefined coordinate fails, because
// comparisons with NaN are false.
bool NearPoint(const QPointF &a, const QPointF &b, double tolerance = 0.011)
{
    return qAbs(a.x() - b.x()) <= tolerance && qAbs(a.y() - b.y()) <= tolerance;
}

// For failure messages: QVERIFY2 takes plain text and does not print the point itself.
QString Text(const QPointF &p)
{
    return QString("(%1, %2)").arg(p.x()).arg(p.y());
}

} // namespace

// Window, preview, fixture and item helpers come from ItemCanvas. A test adds items, sends mouse
// events at canvas coordinates through Press, Move, Release or Drag, and reads the result from the
// scene items, the preview's state, a drawn frame or the saved file. The window is shared by all
// tests, so init resets items and settings, and a test that changes zoom or lock puts it back.
class TestPreviewEditing : public QObject, private kivbasictest::ItemCanvas {
    Q_OBJECT

    int sourceCount = 0;

    // Asked anew for each use, since tests change the scale in between.
    PreviewPlacement Where() { return KIVBasicTestAccess::Placement(*w); }

    // From canvas to widget coordinates. The placement is in device pixels, mouse events are in
    // logical ones: with offset 100 and scale 1, canvas x 50 is device pixel 150, which is 150 at
    // a ratio of 1 and 75 at 2.
    QPoint At(const QPointF &canvas)
    {
        const PreviewPlacement where = Where();
        const qreal dpr = w->devicePixelRatioF();
        return QPoint(qRound((where.x + canvas.x() * where.scale) / dpr),
                      qRound((where.y + canvas.y() * where.scale) / dpr));
    }

    void Press(const QPointF &canvas, Mods mods = Mods())
    {
        QTest::mousePress(preview, Qt::LeftButton, mods, At(canvas));
    }
    void Move(const QPointF &canvas, Mods mods = Mods(), Qt::MouseButtons held = Qt::LeftButton)
    {
        const QPoint at = At(canvas);
        // A move has no button that caused it, so the button is NoButton and the held one goes
        // into the button state, where a drag is recognised.
        QMouseEvent move(QEvent::MouseMove, at, preview->mapToGlobal(at), Qt::NoButton, held,
                         mods);
        // Delivered before the call returns, so a test can check the preview right after it.
        QApplication::sendEvent(preview, &move);
    }
    void Release(const QPointF &canvas, Mods mods = Mods())
    {
        QTest::mouseRelease(preview, Qt::LeftButton, mods, At(canvas));
    }
    // Two moves, so the edit is applied in steps and must still end at the full distance. The last
    // move is at the release point, so the release itself adds no distance.
    void Drag(const QPointF &from, const QPointF &to, Mods mods = Mods())
    {
        Press(from, mods);
        Move((from + to) / 2, mods);
        Move(to, mods);
        Release(to, mods);
    }

    // Changes the running program's settings; init puts the flags used here back before the next
    // test or data row.
    static void SetFlag(const char *name, bool value)
    {
        config_set_bool(App()->GlobalConfig(), "BasicWindow", name, value);
    }

    // Waits up to 400 x 25 ms, 10 seconds, for a frame that satisfies the condition. On timeout it
    // returns the last frame, perhaps a null one, so callers have to check the condition again on
    // the result.
    QImage FrameWhere(std::function<bool(const QImage &)> wanted)
    {
        QImage frame;
        for (int i = 0; i < 400; ++i) {
            frame = preview->LastFrame();
            if (!frame.isNull() && wanted(frame))
                return frame;
            // Waits with the event loop running, so the window goes on working between two looks.
            QTest::qWait(25);
        }
        return frame;
    }

private slots:
    void initTestCase()
    {
        StartItemCanvas("edit");
        // A failed check inside StartItemCanvas returns from that function alone; without this the
        // setup would go on with a window that may not exist.
        if (QTest::currentTestFailed())
            return;
        w->resize(900, 700);
        // The display is created some time after the window, so this waits for it.
        QTRY_VERIFY(preview->GetDisplay());
        // One canvas unit per pixel.
        w->findChild<QAction *>("actionScaleCanvas")->trigger();
        // The pixel positions and drag distances in the tests are written for scale 1 and a device
        // ratio of 1; with other values they would miss their targets.
        QCOMPARE(Where().scale, 1.0f);
        QCOMPARE(w->devicePixelRatioF(), 1.0);
    }

    void cleanupTestCase() { delete fixture; }

    // Runs before every test and every data row, so no row sees items or settings left by another.
    void init()
    {
        kivbasictest::RemoveAllItems(Scene());
        QTest::qWait(20);
        // Drops a hovered item that may just have been removed.
        preview->SetHoverItem(nullptr);
        const char *flags[] = {"SnappingEnabled", "ScreenSnapping", "SourceSnapping"};
        for (const char *flag : flags)
            SetFlag(flag, true);
        // Centre snapping is off unless a test asks for it, since it would pull items to places
        // the other rows do not expect.
        SetFlag("CenterSnapping", false);
        SetFlag("OverflowHidden", false);
        SetFlag("OverflowAlwaysVisible", false);
        // The distances in the snapping rows rely on this: 8 or 5 pixels from an edge snaps,
        // farther than 10 does not.
        config_set_double(App()->GlobalConfig(), "BasicWindow", "SnapDistance", 10.0);
    }

    // Qt Test pairs a function with the one of the same name ending in _data, and runs the tests
    // in the order declared here.
    void hitTest_data();
    void hitTest();
    void groupMemberMovesAlongTheMouse();
    void snapping_data();
    void snapping();
    void stretch_data();
    void stretch();
    void crop_data();
    void crop();
    void boxSelection_data();
    void boxSelection();
    void itemRemovedDuringRubberBand();
    void zeroSizesKeepTheTransform();
    void spaceWheelZooms();
    void overlayPicture();
    void presentersRoad();
    void editsAreSavedWhenTheButtonIsReleased_data();
    void editsAreSavedWhenTheButtonIsReleased();
    void clickedPreviewTakesTheArrowKeys();
};

void TestPreviewEditing::hitTest_data()
{
    // In canvas units. A covers 0 to 100 and B 50 to 150 on both axes, so they overlap from 50 to
    // 100.
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("belowSelected");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("expected");

    QTest::newRow("bottom item only") << QPointF(10, 10) << false << "" << "A";
    QTest::newRow("overlap gives the top") << QPointF(60, 60) << false << "" << "B";
    // B ends at 50 + 100 = 150, so this point lies exactly on its right edge; the next row is one
    // unit farther.
    QTest::newRow("edge belongs to the item") << QPointF(150, 100) << false << "" << "B";
    QTest::newRow("just outside") << QPointF(151, 100) << false << "" << "";
    // Turned by 90 degrees about its top-left corner at (200, 20), the 40 x 20 item covers x 180
    // to 200 and y 20 to 60. The next row's point lies in the unturned box, 200 to 240 by 20 to
    // 40.
    QTest::newRow("rotated item") << QPointF(190, 40) << false << "" << "C";
    QTest::newRow("where the unrotated box would be") << QPointF(220, 30) << false << "" << "";
    QTest::newRow("locked item") << QPointF(270, 130) << false << "" << "";
    QTest::newRow("zero-size source") << QPointF(300, 10) << false << "" << "";
    // Both items lie under the point; with B selected the search goes on to A beneath it.
    QTest::newRow("below the selected one") << QPointF(60, 60) << true << "B" << "A";
    // A ends at 100, so B is the only item here and is returned although it is selected.
    QTest::newRow("nothing below the selected one") << QPointF(140, 140) << true << "B" << "B";
}

void TestPreviewEditing::hitTest()
{
    QFETCH(QPointF, point);
    QFETCH(bool, belowSelected);
    QFETCH(QString, selected);
    QFETCH(QString, expected);

    kiv_sceneitem_t *a = Add("A", 100, 100, 0, 0);
    kiv_sceneitem_t *b = Add("B", 100, 100, 50, 50);
    // Items added later lie on top, which the overlap row depends on.
    kiv_sceneitem_t *c = Add("C", 40, 20, 200, 20);
    kiv_sceneitem_set_rot(c, 90.0f);
    kiv_sceneitem_t *locked = Add("L", 30, 30, 260, 120);
    kiv_sceneitem_set_locked(locked, true);
    // Without any area there is nothing to hit, not even at its own position.
    Add("Z", 0, 0, 300, 10);
    // Clears the selection first, so the row alone decides what is selected.
    SelectOnly({});
    if (selected == "B")
        kiv_sceneitem_select(b, true);
    Q_UNUSED(a);

    KIVSceneItem hit = preview->GetItemAtPos(Vec(float(point.x()), float(point.y())),
                                             belowSelected);
    QCOMPARE(Name(hit), expected);
}

// A selected member of an unselected, rotated group is found at its place on
// the canvas and moves along the mouse, not along the group's axes.
void TestPreviewEditing::groupMemberMovesAlongTheMouse()
{
    kiv_sceneitem_t *member = Add("M", 40, 40, 40, 100);
    kiv_sceneitem_t *group = kiv_scene_insert_group(Scene(), "G", &member, 1);
    QVERIFY(group);
    // Group space (x, y) lands on the canvas at (320 - y, x).
    vec2 groupPos = Vec(320, 0);
    // Replaces the position the group got when it was made, so that the mapping above holds. The
    // member, at x 40 to 80 and y 100 to 140 in the group, then covers x 180 to 220 and y 40 to 80
    // on the canvas.
    kiv_sceneitem_set_pos(group, &groupPos);
    kiv_sceneitem_set_rot(group, 90.0f);
    // Snapping could change the distance moved, and the test needs exactly 10.
    SetFlag("SnappingEnabled", false);
    SelectOnly({member});

    QVERIFY(preview->SelectedAtPos(Vec(200, 60)));
    // On the canvas the member begins at x 180, so this point is well outside it.
    QVERIFY(!preview->SelectedAtPos(Vec(100, 60)));

    // Canvas x is 320 - y, so 10 to the right takes 10 from the member's y: 100 becomes 90, while
    // its x stays 40.
    Drag(QPointF(200, 60), QPointF(210, 60));
    QVERIFY2(NearPoint(Pos(member), QPointF(40, 90)), qPrintable(Text(Pos(member))));
    // The drag must act on the member without selecting the group around it.
    QVERIFY(!kiv_sceneitem_selected(group));
}

void TestPreviewEditing::snapping_data()
{
    QTest::addColumn<QPointF>("delta");
    // Modifiers travel as a plain int and become Mods again in the test.
    QTest::addColumn<int>("modBits");
    QTest::addColumn<bool>("snapping");
    QTest::addColumn<bool>("centre");
    QTest::addColumn<QPointF>("other"); // another item's position, (-1, -1) for none
    QTest::addColumn<QPointF>("expected");

    const QPointF none(-1, -1);
    QTest::newRow("free move") << QPointF(30, 20) << 0 << true << false << none
                               << QPointF(130, 120);
    // 100 - 92 = 8 is within 10 of the left edge, so the item goes to 0. The next two rows make
    // the same move without snapping and stay at 8.
    QTest::newRow("left canvas edge") << QPointF(-92, 0) << 0 << true << false << none
                                      << QPointF(0, 100);
    QTest::newRow("control does not snap") << QPointF(-92, 0) << int(Qt::ControlModifier)
                                           << true << false << none << QPointF(8, 100);
    QTest::newRow("snapping off") << QPointF(-92, 0) << 0 << false << false << none
                                  << QPointF(8, 100);
    // At 275 the item's right edge is at 315, 5 short of the canvas width of 320, so it is moved
    // to 280.
    QTest::newRow("right canvas edge") << QPointF(175, 0) << 0 << true << false << none
                                       << QPointF(280, 100);
    // At 155 the item's right edge is at 195, 5 from the other item's left edge at 200, so it goes
    // to 160.
    QTest::newRow("against another item") << QPointF(55, 0) << 0 << true << false
                                          << QPointF(200, 100) << QPointF(160, 100);
    // Each axis finds its own target: x goes from 155 to 160 at the other item, y from 5 to 0 at
    // the canvas edge.
    QTest::newRow("canvas and item on different axes")
        << QPointF(55, -95) << 0 << true << false << QPointF(200, 0) << QPointF(160, 0);
    // At 137 the item's centre is at 157, 3 from the canvas centre at 160, which gives 140.
    QTest::newRow("centre") << QPointF(37, 0) << 0 << true << true << none
                            << QPointF(140, 100);
}

void TestPreviewEditing::snapping()
{
    QFETCH(QPointF, delta);
    QFETCH(int, modBits);
    const Mods mods(modBits);
    QFETCH(bool, snapping);
    QFETCH(bool, centre);
    QFETCH(QPointF, other);
    QFETCH(QPointF, expected);

    SetFlag("SnappingEnabled", snapping);
    SetFlag("CenterSnapping", centre);
    kiv_sceneitem_t *item = Add("Moved", 40, 40, 100, 100);
    // The marker (-1, -1) means that there is no second item.
    if (other.x() >= 0)
        Add("Other", 40, 40, float(other.x()), float(other.y()));
    SelectOnly({item});

    // Starts at the item's centre, 20 pixels from its edges and so out of reach of the handles.
    Drag(QPointF(120, 120), QPointF(120, 120) + delta, mods);
    QVERIFY2(NearPoint(Pos(item), expected), qPrintable(Text(Pos(item))));
}

void TestPreviewEditing::stretch_data()
{
    QTest::addColumn<bool>("bounds");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<int>("modBits");
    QTest::addColumn<QPointF>("size"); // scale, or the bounds size with bounds
    QTest::addColumn<QPointF>("pos");

    // A 100 x 50 item at (50, 50), or with 100 x 50 bounds at (100, 50).
    const int shift = Qt::ShiftModifier;
    // The item spans x 50 to 150. With its right edge at 250 it is 200 wide, scale 2, and the
    // height takes the same scale.
    QTest::newRow("right centre: height follows")
        << false << QPointF(150, 75) << QPointF(250, 75) << 0 << QPointF(2, 2)
        << QPointF(50, 50);
    QTest::newRow("right centre with shift: height stays")
        << false << QPointF(150, 75) << QPointF(250, 75) << shift << QPointF(2, 1)
        << QPointF(50, 50);
    // The mouse asks for 200 / 100 = 2 across and 70 / 50 = 1.4 down; the larger one is used for
    // both.
    QTest::newRow("bottom-right corner keeps the aspect")
        << false << QPointF(150, 100) << QPointF(250, 120) << 0 << QPointF(2, 2)
        << QPointF(50, 50);
    // Width 120 and height 60 both give 1.2. The opposite corner stays at (150, 100), so the
    // position has to change.
    QTest::newRow("top-left corner moves the item")
        << false << QPointF(50, 50) << QPointF(30, 40) << 0 << QPointF(1.2, 1.2)
        << QPointF(30, 40);
    // Height 75 over 50 gives 1.5. The position moves up with the top edge, but its x stays, so
    // the extra width goes to the right.
    QTest::newRow("top centre") << false << QPointF(100, 50) << QPointF(100, 25) << 0
                                << QPointF(1.5, 1.5) << QPointF(50, 25);
    // The edge goes to the mouse, without keeping the 5 pixels between them: 255 - 50 = 205 gives
    // 2.05. The height of 102.5 is expected as 103, which is 2.06.
    QTest::newRow("handle 5 pixels away") << false << QPointF(155, 75) << QPointF(255, 75)
                                          << 0 << QPointF(2.05, 2.06) << QPointF(50, 50);
    // Too far from the edge for a handle and outside the item, so the drag must leave the item
    // alone.
    QTest::newRow("7 pixels away is no handle") << false << QPointF(157, 75) << QPointF(255, 75)
                                                << 0 << QPointF(1, 1) << QPointF(50, 50);
    // 315 is 5 from the canvas edge at 320, so the width becomes 270. With Control in the next row
    // it stays 265.
    QTest::newRow("edge snaps to the canvas") << false << QPointF(150, 75) << QPointF(315, 75)
                                              << 0 << QPointF(2.7, 2.7) << QPointF(50, 50);
    QTest::newRow("control: no snap") << false << QPointF(150, 75) << QPointF(315, 75)
                                      << int(Qt::ControlModifier) << QPointF(2.65, 2.65)
                                      << QPointF(50, 50);
    // The left edge stays at x 100. With the right edge at 60 the two change places: the box is 40
    // wide and its position becomes 60.
    QTest::newRow("bounds: right edge past the left one")
        << true << QPointF(200, 75) << QPointF(60, 75) << 0 << QPointF(40, 50)
        << QPointF(60, 50);
    // Shift works the other way round with bounds: here it keeps the aspect. The mouse asks for
    // 160 / 100 = 1.6 and 60 / 50 = 1.2; the larger gives 160 x 80.
    QTest::newRow("bounds with shift keeps the aspect")
        << true << QPointF(200, 100) << QPointF(260, 110) << shift << QPointF(160, 80)
        << QPointF(100, 50);
}

void TestPreviewEditing::stretch()
{
    QFETCH(bool, bounds);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(int, modBits);
    const Mods mods(modBits);
    QFETCH(QPointF, size);
    QFETCH(QPointF, pos);

    kiv_sceneitem_t *item = Add("Stretched", 100, 50, bounds ? 100 : 50, 50);
    if (bounds) {
        // With bounds the handles change the box instead of the scale, so the check below reads
        // the box.
        kiv_sceneitem_set_bounds_type(item, KIV_BOUNDS_STRETCH);
        vec2 box = Vec(100, 50);
        kiv_sceneitem_set_bounds(item, &box);
    }
    SelectOnly({item});

    Drag(from, to, mods);
    vec2 box;
    kiv_sceneitem_get_bounds(item, &box);
    const QPointF actual = bounds ? QPointF(box.x, box.y) : Scale(item);
    QVERIFY2(NearPoint(actual, size), qPrintable(Text(actual)));
    QVERIFY2(NearPoint(Pos(item), pos), qPrintable(Text(Pos(item))));
}

void TestPreviewEditing::crop_data()
{
    QTest::addColumn<int>("cropLeft");
    QTest::addColumn<float>("scale");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QRect>("crop"); // left, top, right (as width), bottom (as height)
    QTest::addColumn<QPointF>("pos");

    // A 100 x 50 item at (50, 50), moved right by an initial crop.
    QTest::newRow("left side inward") << 0 << 1.0f << QPointF(50, 75) << QPointF(70, 75)
                                      << QRect(20, 0, 0, 0) << QPointF(70, 50);
    // The mouse goes far past the right edge at 150, but the crop stops at 98 of 100, leaving 2
    // pixels that begin at 148.
    QTest::newRow("two pixels stay") << 0 << 1.0f << QPointF(50, 75) << QPointF(200, 75)
                                     << QRect(98, 0, 0, 0) << QPointF(148, 50);
    // Cropping on the right moves the right edge from 150 to 120; the left edge and the position
    // do not change.
    QTest::newRow("right side keeps the position")
        << 0 << 1.0f << QPointF(150, 75) << QPointF(120, 75) << QRect(0, 0, 30, 0)
        << QPointF(50, 50);
    // With a crop of 20 the item starts at 70. Dragging 50 outward can give back just those 20, so
    // it ends at 50.
    QTest::newRow("outward stops at no crop") << 20 << 1.0f << QPointF(70, 75) << QPointF(20, 75)
                                              << QRect(0, 0, 0, 0) << QPointF(50, 50);
    // Crop counts source pixels: 20 on the canvas at scale 2 are 10 in the source, while the
    // position moves by the full 20.
    QTest::newRow("divided by the scale") << 0 << 2.0f << QPointF(50, 100) << QPointF(70, 100)
                                          << QRect(10, 0, 0, 0) << QPointF(70, 50);
    QTest::newRow("bottom side") << 0 << 1.0f << QPointF(100, 100) << QPointF(100, 90)
                                 << QRect(0, 0, 0, 10) << QPointF(50, 50);
}

void TestPreviewEditing::crop()
{
    QFETCH(int, cropLeft);
    QFETCH(float, scale);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QRect, crop);
    QFETCH(QPointF, pos);

    // Shifted by the initial crop, so the uncropped left edge would be at 50 in every row.
    kiv_sceneitem_t *item = Add("Cropped", 100, 50, 50.0f + float(cropLeft), 50);
    kiv_sceneitem_crop start{cropLeft, 0, 0, 0};
    kiv_sceneitem_set_crop(item, &start);
    vec2 itemScale = Vec(scale, scale);
    kiv_sceneitem_set_scale(item, &itemScale);
    SelectOnly({item});

    // Alt turns a drag on a handle from stretching into cropping.
    Drag(from, to, Qt::AltModifier);
    kiv_sceneitem_crop actual;
    kiv_sceneitem_get_crop(item, &actual);
    // The QRect is just a holder for four numbers. Both sides are built the same way, so equal
    // rectangles mean equal crops.
    QCOMPARE(QRect(actual.left, actual.top, actual.right, actual.bottom), crop);
    QVERIFY2(NearPoint(Pos(item), pos), qPrintable(Text(Pos(item))));
    // Cropping must not be made up for by a change of scale.
    QCOMPARE(Scale(item), QPointF(scale, scale));
}

void TestPreviewEditing::boxSelection_data()
{
    QTest::addColumn<int>("modBits");
    // The other item is selected before every row, so otherAfter shows whether the box replaced
    // the selection or added to it.
    QTest::addColumn<bool>("thinSelectedBefore");
    QTest::addColumn<bool>("thinAfter");
    QTest::addColumn<bool>("otherAfter");

    // Without a modifier the box replaces the selection, so the other item is deselected.
    QTest::newRow("crossing edge takes the item") << 0 << false << true << false;
    QTest::newRow("shift keeps the earlier selection")
        << int(Qt::ShiftModifier) << false << true << true;
    QTest::newRow("alt deselects the boxed item") << int(Qt::AltModifier) << true << false << true;
    // Only what is in the box is inverted: the thin item was selected and loses it, the other one
    // keeps its state.
    QTest::newRow("control inverts the boxed item")
        << int(Qt::ControlModifier) << true << false << true;
}

// The box holds no corner and not the centre of the thin item; only its
// edges cross the box's.
void TestPreviewEditing::boxSelection()
{
    QFETCH(int, modBits);
    const Mods mods(modBits);
    QFETCH(bool, thinSelectedBefore);
    QFETCH(bool, thinAfter);
    QFETCH(bool, otherAfter);

    // It spans x 50 to 250 and y 100 to 110, the box x 100 to 140 and y 80 to 130. The item's
    // centre at (150, 105) is just outside the box.
    kiv_sceneitem_t *thin = Add("Thin", 200, 10, 50, 100);
    kiv_sceneitem_t *other = Add("Other", 30, 30, 260, 20);
    Add("Outside the box", 20, 20, 200, 140);
    if (thinSelectedBefore)
        SelectOnly({thin, other});
    else
        SelectOnly({other});

    // Nothing lies under this point, so the press starts a rubber band instead of moving an item.
    Press(QPointF(100, 80), mods);
    Move(QPointF(120, 100), mods);
    Move(QPointF(140, 130), mods);
    {
        // The list is guarded by this lock. The inner block ends it before Release, so it is not
        // held while the preview handles the event.
        std::lock_guard<std::mutex> lock(preview->listLock);
        QCOMPARE(preview->hoverList, std::vector<kiv_sceneitem_t *>{thin});
    }
    Release(QPointF(140, 130), mods);

    QCOMPARE(kiv_sceneitem_selected(thin), thinAfter);
    QCOMPARE(kiv_sceneitem_selected(other), otherAfter);
}

// The rubber band's items are not held: one removed before the release is
// left alone, the others are still selected.
void TestPreviewEditing::itemRemovedDuringRubberBand()
{
    kiv_sceneitem_t *gone = Add("Gone", 30, 30, 100, 100);
    kiv_sceneitem_t *kept = Add("Kept", 30, 30, 150, 100);
    SelectOnly({});
    Press(QPointF(90, 90));
    Move(QPointF(200, 140));
    {
        std::lock_guard<std::mutex> lock(preview->listLock);
        // Makes sure that the item removed next really was in the band's list; otherwise the test
        // would prove nothing.
        QCOMPARE(preview->hoverList.size(), size_t(2));
    }
    // From here on the pointer is not used by the test; the preview still has to finish a band
    // that listed the item.
    kiv_sceneitem_remove(gone);
    QTest::qWait(20);
    Release(QPointF(200, 140));
    QVERIFY(kiv_sceneitem_selected(kept));
}

// A source without size, an item scaled to nothing and a preview that maps
// the canvas onto nothing leave every transform as it was, and finite.
void TestPreviewEditing::zeroSizesKeepTheTransform()
{
    // Two ways to a division by zero: stretching divides by the source's size, cropping divides
    // the mouse's way by the scale.
    kiv_sceneitem_t *empty = Add("Empty", 0, 0, 200, 100);
    kiv_sceneitem_t *flat = Add("Flat", 100, 50, 50, 40);
    vec2 zero = Vec(0, 0);
    kiv_sceneitem_set_scale(flat, &zero);
    SelectOnly({empty, flat});

    // All handles of the empty item fall on this one point, so the drag can grab any of them; the
    // next one tries the same with cropping.
    Drag(QPointF(200, 100), QPointF(250, 130));
    Drag(QPointF(200, 100), QPointF(230, 110), Qt::AltModifier);
    Drag(QPointF(50, 40), QPointF(30, 30), Qt::AltModifier);
    for (kiv_sceneitem_t *item : {empty, flat}) {
        kiv_transform_info info;
        kiv_sceneitem_get_info(item, &info);
        QVERIFY(std::isfinite(info.pos.x) && std::isfinite(info.pos.y));
        QVERIFY(std::isfinite(info.scale.x) && std::isfinite(info.scale.y));
        kiv_sceneitem_crop crop;
        kiv_sceneitem_get_crop(item, &crop);
        // QRect() equals a rectangle built from four zeros, so this checks that no side was
        // cropped.
        QCOMPARE(QRect(crop.left, crop.top, crop.right, crop.bottom), QRect());
    }
    QCOMPARE(Pos(empty), QPointF(200, 100));
    QCOMPARE(Scale(empty), QPointF(1, 1));
    QCOMPARE(Pos(flat), QPointF(50, 40));

    // A preview without scale: mouse work changes nothing.
    kiv_sceneitem_t *item = Add("Item", 100, 50, 100, 100);
    SelectOnly({item});
    w->findChild<QAction *>("actionScaleWindow")->trigger();
    w->ResizePreview(0, 0);
    // Confirms that the state to be tested was reached: a canvas drawn at scale 0.
    QCOMPARE(Where().scale, 0.0f);
    // Widget coordinates are used directly, because at scale 0 the helper At would put every
    // canvas point on the same pixel.
    const QPoint inside(preview->width() / 2, preview->height() / 2);
    QTest::mousePress(preview, Qt::LeftButton, Mods(), inside);
    QMouseEvent move(QEvent::MouseMove, inside + QPoint(30, 30), Qt::NoButton, Qt::LeftButton,
                     Mods());
    QApplication::sendEvent(preview, &move);
    QTest::mouseRelease(preview, Qt::LeftButton, Mods(), inside + QPoint(30, 30));
    QCOMPARE(Pos(item), QPointF(100, 100));
    QCOMPARE(Scale(item), QPointF(1, 1));
    // Later tests share this window and need one canvas unit per pixel again.
    w->findChild<QAction *>("actionScaleCanvas")->trigger();
    QCOMPARE(Where().scale, 1.0f);
}

void TestPreviewEditing::spaceWheelZooms()
{
    const QPoint centre(preview->width() / 2, preview->height() / 2);
    auto wheel = [&](int delta) {
        // The pixel delta is left empty, so the angle delta counts; 120 is one notch of a common
        // wheel.
        QWheelEvent event(centre, preview->mapToGlobal(centre), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(preview, &event);
    };
    // Set by hand, to show below how a zoom changes an existing offset.
    preview->panOffset = QPointF(16, -8);
    wheel(120);
    // Without the space key the wheel leaves the zoom alone.
    QCOMPARE(preview->zoomFactor, 1.0f);

    QTest::keyPress(preview, Qt::Key_Space);
    wheel(120);
    QCOMPARE(preview->zoomLevel, 1);
    QCOMPARE(preview->zoomFactor, 1.125f);
    // With the mouse at the centre the offset simply grows with the zoom: 16 x 1.125 = 18 and -8 x
    // 1.125 = -9.
    QCOMPARE(preview->panOffset, QPointF(18, -9));
    // Released again, so that later tests do not run with the key held.
    QTest::keyRelease(preview, Qt::Key_Space);

    w->findChild<QAction *>("actionScaleCanvas")->trigger();
    preview->ResetScrollingOffset();
    // Has the placement worked out again from the reset zoom and offset; the check after it guards
    // the tests that follow.
    emit preview->DisplayResized();
    QCOMPARE(Where().scale, 1.0f);
}

// The overlay as drawn: outline and 8-pixel handles of a selected item in the
// selection colour, the hover outline, the rubber band, the overflow hatch.
void TestPreviewEditing::overlayPicture()
{
    kiv_sceneitem_t *selected = Add("Selected", 100, 50, 50, 50);
    kiv_sceneitem_t *hovered = Add("Hovered", 40, 40, 200, 100);
    // Reaches from -60 to 40, so 60 of its 100 pixels lie left of the canvas.
    kiv_sceneitem_t *outside = Add("Outside", 100, 30, -60, 140);
    kiv_sceneitem_t *cropped = Add("Cropped", 60, 30, 240, 20, 0xffff0000);
    kiv_sceneitem_crop cropRight{0, 0, 10, 0};
    // 60 wide less 10 leaves x 240 to 290; the green side is looked for in the last column, 289.
    kiv_sceneitem_set_crop(cropped, &cropRight);
    SelectOnly({selected, outside, cropped});
    preview->SetHoverItem(hovered);
    const PreviewPlacement where = Where();
    // Takes canvas coordinates, which may be negative for the area beside the canvas. It does not
    // scale, so it is right at scale 1 alone.
    auto pixel = [&](const QImage &frame, int x, int y) {
        return frame.pixelColor(where.x + x, where.y + y);
    };

    // Selection and hover may not be in the next frame yet, so this waits until both are seen in
    // one.
    QImage frame = FrameWhere([&](const QImage &f) {
        return SameColour(pixel(f, 47, 47), SELECTION) && SameColour(pixel(f, 220, 100), HOVER);
    });
    QVERIFY(!frame.isNull());
    // An 8-pixel handle around the corner at 50 covers 46 to 53, so 47 is in it and 45, checked
    // below, is not.
    QVERIFY(SameColour(pixel(frame, 47, 47), SELECTION));   // top-left handle, outside the item
    QVERIFY(SameColour(pixel(frame, 153, 103), SELECTION)); // bottom-right handle
    QVERIFY(SameColour(pixel(frame, 103, 47), SELECTION));  // top-centre handle
    QVERIFY(!SameColour(pixel(frame, 45, 45), SELECTION));  // 8 pixels wide, no more
    QVERIFY(SameColour(pixel(frame, 80, 50), SELECTION));   // outline, inside the box
    QVERIFY(!SameColour(pixel(frame, 80, 60), SELECTION));  // two pixels wide
    QVERIFY(SameColour(pixel(frame, 220, 100), HOVER));
    // A corner handle of the hovered item would cover this point.
    QVERIFY(!SameColour(pixel(frame, 197, 97), SELECTION)); // no handles when only hovered
    // Cropped on the right (a blue item): that side green, the others red
    // but the first.
    QVERIFY(SameColour(pixel(frame, 289, 30), Qt::green));
    QVERIFY(SameColour(pixel(frame, 255, 20), Qt::red));
    QVERIFY(SameColour(pixel(frame, 255, 49), Qt::red));
    QVERIFY(SameColour(pixel(frame, 240, 30), SELECTION));

    // The hatch covers the part beyond the canvas edge.
    QSet<QRgb> hatch;
    // Starts just past the left edge's handles, which end at -57, and stops short of the canvas
    // edge, so that just the item's fill and the hatch are sampled.
    for (int x = -56; x < -2; ++x)
        hatch.insert(pixel(frame, x, 150).rgb());
    // A plain fill would give one colour; more than one shows that a pattern is drawn.
    QVERIFY(hatch.size() > 1);
    SetFlag("OverflowHidden", true);
    frame = FrameWhere([&](const QImage &f) {
        QSet<QRgb> colours;
        for (int x = -56; x < -2; ++x)
            colours.insert(pixel(f, x, 150).rgb());
        return colours.size() == 1;
    });
    // Counted again, because FrameWhere also returns a frame when the wait runs out.
    QSet<QRgb> plain;
    for (int x = -56; x < -2; ++x)
        plain.insert(pixel(frame, x, 150).rgb());
    QCOMPARE(plain.size(), 1);

    // A rubber band dragged right to left: translucent grey, white border.
    Press(QPointF(300, 170));
    Move(QPointF(260, 120));
    frame = FrameWhere([&](const QImage &f) { return SameColour(pixel(f, 280, 121), Qt::white); });
    QVERIFY(SameColour(pixel(frame, 280, 121), Qt::white));
    // Well inside the band and away from the items. The checks accept a middling red with blue
    // close to it, which stands for grey.
    const QColor inside = pixel(frame, 280, 150);
    QVERIFY2(inside.red() > 60 && inside.red() < 140 && qAbs(inside.red() - inside.blue()) < 8,
             qPrintable(inside.name()));
    // Ends the band, so that it does not stay in the frames looked at next.
    Release(QPointF(260, 120));

    // A locked item loses outline and handles.
    SelectOnly({selected});
    kiv_sceneitem_set_locked(selected, true);
    // Earlier frames can still show the handles, so this waits for one without them.
    frame = FrameWhere([&](const QImage &f) { return !SameColour(pixel(f, 47, 47), SELECTION); });
    QVERIFY(!SameColour(pixel(frame, 47, 47), SELECTION));
    QVERIFY(!SameColour(pixel(frame, 80, 50), SELECTION));
}

// What a presenter does: click to select, drag to move, Control-click to add,
// locked items and a locked preview stay put, and the moves are saved.
void TestPreviewEditing::presentersRoad()
{
    kiv_sceneitem_t *camera = Add("Camera", 100, 60, 20, 20);
    kiv_sceneitem_t *logo = Add("Logo", 40, 40, 200, 120);
    SelectOnly({});

    QTest::mouseClick(preview, Qt::LeftButton, Mods(), At(QPointF(70, 50)));
    QVERIFY(kiv_sceneitem_selected(camera));
    QVERIFY(!kiv_sceneitem_selected(logo));

    // The mouse moves by (30, 20), which takes the camera from (20, 20) to (50, 40), out of
    // snapping range of the edges.
    Drag(QPointF(70, 50), QPointF(100, 70));
    QCOMPARE(Pos(camera), QPointF(50, 40));

    QTest::mouseClick(preview, Qt::LeftButton, Qt::ControlModifier, At(QPointF(220, 140)));
    QVERIFY(kiv_sceneitem_selected(camera));
    QVERIFY(kiv_sceneitem_selected(logo));

    // The logo stays selected while locked, so the next drag has to move one selected item and
    // leave the other.
    kiv_sceneitem_set_locked(logo, true);
    Drag(QPointF(100, 70), QPointF(110, 80));
    QCOMPARE(Pos(camera), QPointF(60, 50));
    QCOMPARE(Pos(logo), QPointF(200, 120));

    QAction *lock = w->findChild<QAction *>("actionLockPreview");
    lock->trigger();
    QVERIFY(preview->editLocked);
    Drag(QPointF(100, 70), QPointF(150, 90));
    QCOMPARE(Pos(camera), QPointF(60, 50));
    // A second trigger unlocks the preview again; the tests that follow share it.
    lock->trigger();

    // Writes without delay, so the file can be read on the next line.
    w->SaveProjectNow();
    const QJsonObject collection =
        QJsonDocument::fromJson(Fixture::Read(fixture->CollectionFile())).object();
    bool saved = false;
    for (const QJsonValue &source : collection["sources"].toArray())
        for (const QJsonValue &entry : source["settings"]["items"].toArray())
            if (entry["name"].toString() == "Camera")
                saved = entry["pos"]["x"].toDouble() == 60 && entry["pos"]["y"].toDouble() == 50;
    QVERIFY(saved);

    // Loaded again, as after a restart.
    w->Load(fixture->CollectionFile().toUtf8().constData());
    QTest::qWait(20);
    // Looked up by name, since loading builds the scene's items anew and the old pointers must not
    // be used.
    kiv_sceneitem_t *loaded = kiv_scene_find_source(Scene(), "Camera");
    QVERIFY(loaded);
    QCOMPARE(Pos(loaded), QPointF(60, 50));
}

void TestPreviewEditing::editsAreSavedWhenTheButtonIsReleased_data()
{
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<bool>("alt");
    // Whether the removed file has to come back after the release.
    QTest::addColumn<bool>("saved");

    // A 100 x 60 item at (20, 20), selected.
    QTest::newRow("move") << QPointF(70, 50) << QPointF(110, 80) << false << true;
    QTest::newRow("resize by the bottom-right handle")
        << QPointF(120, 80) << QPointF(150, 100) << false << true;
    // The right side moves from 120 to 100, a right crop of 20.
    QTest::newRow("crop by Alt and the right handle")
        << QPointF(120, 50) << QPointF(100, 50) << true << true;
    QTest::newRow("rubber band changes no item")
        << QPointF(200, 150) << QPointF(250, 170) << false << false;
}

// An edit is written when the button comes up, not while it is held, so that
// a crash after the edit keeps it.
void TestPreviewEditing::editsAreSavedWhenTheButtonIsReleased()
{
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(bool, alt);
    QFETCH(bool, saved);

    kiv_sceneitem_t *item = Add("Edited", 100, 60, 20, 20);
    SelectOnly({item});
    // Saves what adding and selecting changed, then removes the file, so that its return means a
    // new write.
    w->SaveProjectNow();
    const QString file = fixture->CollectionFile();
    QVERIFY(QFile::remove(file));

    const Mods mods = alt ? Mods(Qt::AltModifier) : Mods();
    Press(from, mods);
    Move((from + to) / 2, mods);
    Move(to, mods);
    // Leaves time for a write that was queued too early to show itself.
    QTest::qWait(50);
    QVERIFY2(!QFile::exists(file), "written while the button is held");
    Release(to, mods);

    if (!saved) {
        // Nothing can be waited for when no write is expected, so the test gives it a fixed time
        // to appear.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(file));
        return;
    }
    QTRY_VERIFY(QFile::exists(file));
    const QJsonObject entry = kivbasictest::SavedItem(file, "Edited");
    QVERIFY(!entry.isEmpty());
    kiv_sceneitem_crop crop;
    kiv_sceneitem_get_crop(item, &crop);
    QCOMPARE(kivbasictest::SavedPoint(entry, "pos"), Pos(item));
    QCOMPARE(kivbasictest::SavedPoint(entry, "scale"), Scale(item));
    QCOMPARE(entry["crop_right"].toInt(), crop.right);
    // Makes sure that the drag changed something; otherwise matching values could be those of an
    // untouched item.
    QVERIFY(Pos(item) != QPointF(20, 20) || Scale(item) != QPointF(1, 1) || crop.right != 0);
}

// The presenter clicks an item and taps the arrow keys, delivered to the
// window as the keyboard does: the click alone gives the preview the focus
// the nudges need, and the burst is written once, after it.
void TestPreviewEditing::clickedPreviewTakesTheArrowKeys()
{
    w->show();
    w->activateWindow();
    // Key events go to the focus widget of the active window, so the window has to be active
    // first.
    QVERIFY(QTest::qWaitForWindowActive(w));
    kiv_sceneitem_t *item = Add("Nudged", 60, 40, 20, 20);
    SelectOnly({});
    // Takes away a focus left by earlier tests, so that the click has to give it.
    preview->clearFocus();
    QVERIFY(!preview->hasFocus());

    QTest::mouseClick(preview, Qt::LeftButton, Mods(), At(QPointF(50, 40)));
    QVERIFY(kiv_sceneitem_selected(item));
    QTRY_VERIFY(preview->hasFocus());

    w->SaveProjectNow();
    const QString file = fixture->CollectionFile();
    QVERIFY(QFile::remove(file));
    for (int i = 0; i < 10; ++i) {
        // Seven steps right and three down, one unit each: (20, 20) becomes (27, 23).
        QTest::keyClick(w->windowHandle(), i < 7 ? Qt::Key_Right : Qt::Key_Down);
        QTest::qWait(20); // apart, as a presenter taps: well within the quiet time
    }
    QCOMPARE(Pos(item), QPointF(27, 23));
    QVERIFY2(!QFile::exists(file), "written during the burst");
    // The write comes after a quiet time that follows the last key, so this waits longer than the
    // usual retry needs to.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 3000);
    QCOMPARE(kivbasictest::SavedPoint(kivbasictest::SavedItem(file, "Nudged"), "pos"),
             QPointF(27, 23));

    // Removed once more, so that a second write for the same burst would bring the file back
    // within the wait below.
    QVERIFY(QFile::remove(file));
    QTest::qWait(800);
    QVERIFY2(!QFile::exists(file), "written twice");
}

int main(int argc, char *argv[])
{
    // Exists before the application and outlives it, as locals are destroyed in reverse order.
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestPreviewEditing test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_preview_editing.moc"
