// The main window's transform commands on the selected items of the current
// scene, and the arrow keys that nudge them in the preview.
#include <QAction>
#include <QTest>
#include <cmath>

#include "kivbasic-fixture.h"
#include "saved-collection.h"

using kivbasictest::Pos;
using kivbasictest::Scale;

namespace {

// Top-left corner of the item's box on the canvas.
QPointF TopLeft(kiv_sceneitem_t *item)
{
    // The box transform maps the unit square onto the item's box on the canvas. After a turn or a
    // flip a different corner can be leftmost or topmost, so the smallest x and y are taken
    // separately over the four corners. For a slanted box the result is the corner of its upright
    // bounding rectangle, not a point of the item.
    matrix4 box;
    kiv_sceneitem_get_box_transform(item, &box);
    // Close to the largest float, so the first corner replaces both.
    float x = 3.4e38f, y = 3.4e38f;
    for (float u : {0.0f, 1.0f})
        for (float v : {0.0f, 1.0f}) {
            vec3 corner{};
            corner.x = u;
            corner.y = v;
            vec3_transform(&corner, &corner, &box);
            x = std::min(x, corner.x);
            y = std::min(y, corner.y);
        }
    return QPointF(x, y);
}

// Rotated corners come out of float matrix arithmetic and need not match exactly, hence the
// tolerance. A NaN coordinate makes the comparison false, so it counts as not near.
bool Near(const QPointF &a, const QPointF &b)
{
    return std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01;
}

// Looks for infinity or NaN, which a division by a zero width or height would leave behind. A
// check of the position alone would miss one in the scale or the bounds.
bool AllFinite(kiv_sceneitem_t *item)
{
    kiv_transform_info info;
    kiv_sceneitem_get_info(item, &info);
    const float values[] = {info.pos.x, info.pos.y, info.rot, info.scale.x, info.scale.y,
                            info.bounds.x, info.bounds.y};
    for (float value : values)
        if (!std::isfinite(value))
            return false;
    return true;
}

} // namespace

// The tests share one window, set up through the private base and started once. QObject has to
// stay the first base for moc. Trigger() stands outside the slots section, so QTest does not run
// it as a test.
class TestTransformCommands : public QObject, private kivbasictest::ItemCanvas {
    Q_OBJECT

    // The form's action where the form has one, else the slot it would reach.
    void Trigger(const char *action)
    {
        // A QVERIFY that fails in this helper returns from the helper only: the calling test is
        // marked as failed but runs on.
        if (QAction *formAction = w->findChild<QAction *>(action))
            formAction->trigger();
        else
            QVERIFY(QMetaObject::invokeMethod(w, qPrintable(QString("on_%1_triggered").arg(action))));
    }

private slots:
    void initTestCase() { StartItemCanvas("transform"); }

    void cleanupTestCase() { delete fixture; }

    // Runs before each test and each data row. The scene has to start empty because items would
    // otherwise pile up in the shared window, and arrowKeysNudge leaves the preview locked.
    void init()
    {
        kivbasictest::RemoveAllItems(Scene());
        preview->editLocked = false;
    }

    void rotateAndFlipKeepTheTopLeft_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<float>("startRotation");
        QTest::addColumn<float>("rotation");
        QTest::addColumn<QPointF>("scale");

        // A full turn is stored as 0: 270 + 90 gives 360 and -270 - 90 gives -360, and both rows
        // expect 0. The half turn stays below that, 30 + 180 = 210.
        QTest::newRow("clockwise") << "actionRotate90CW" << 0.0f << 90.0f << QPointF(1, 1);
        QTest::newRow("270 clockwise wraps to 0") << "actionRotate90CW" << 270.0f << 0.0f
                                                  << QPointF(1, 1);
        QTest::newRow("-270 counter-clockwise wraps to 0")
            << "actionRotate90CCW" << -270.0f << 0.0f << QPointF(1, 1);
        QTest::newRow("half turn") << "actionRotate180" << 30.0f << 210.0f << QPointF(1, 1);
        QTest::newRow("flip horizontal") << "actionFlipHorizontal" << 0.0f << 0.0f
                                         << QPointF(-1, 1);
        // A flip changes the sign of one scale axis and leaves the rotation at 45.
        QTest::newRow("flip vertical of a rotated item")
            << "actionFlipVertical" << 45.0f << 45.0f << QPointF(1, -1);
    }

    void rotateAndFlipKeepTheTopLeft()
    {
        QFETCH(QString, action);
        QFETCH(float, startRotation);
        QFETCH(float, rotation);
        QFETCH(QPointF, scale);

        kiv_sceneitem_t *item = Add("A", 80, 40, 30, 20);
        SelectOnly({item});
        kiv_sceneitem_set_rot(item, startRotation);
        // Brings the box up to date with the start rotation, as the corner measured next must be
        // that of the turned item.
        kiv_sceneitem_force_update_transform(item);
        const QPointF before = TopLeft(item);

        Trigger(action.toUtf8().constData());

        QCOMPARE(kiv_sceneitem_get_rot(item), rotation);
        QCOMPARE(Scale(item), scale);
        // The visible corner is compared, not the item's position, because the command may have to
        // move the position to hold the corner. Turned clockwise about a top-left anchor at (30,
        // 20), the 80 x 40 box would span x from -10 to 30, so the anchor has to move 40 to the
        // right.
        QVERIFY2(Near(TopLeft(item), before), qPrintable(QString("top-left moved to %1,%2")
                                                             .arg(TopLeft(item).x())
                                                             .arg(TopLeft(item).y())));
    }

    void canvasCommands_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("boundsType");
        QTest::addColumn<QPointF>("position");

        QTest::newRow("fit") << "actionFitToScreen" << int(KIV_BOUNDS_SCALE_INNER) << QPointF(0, 0);
        QTest::newRow("stretch") << "actionStretchToScreen" << int(KIV_BOUNDS_STRETCH)
                                 << QPointF(0, 0);
        // On the 320 x 180 canvas the cropped item gives (320 - 76) / 2 = 122 and (180 - 34) / 2 =
        // 73. The one-axis rows keep the other coordinate of the start position (10, 5).
        QTest::newRow("centre") << "actionCenterToScreen" << int(KIV_BOUNDS_NONE)
                                << QPointF(122, 73);
        QTest::newRow("centre vertically") << "actionVerticalCenter" << int(KIV_BOUNDS_NONE)
                                           << QPointF(10, 73);
        QTest::newRow("centre horizontally") << "actionHorizontalCenter" << int(KIV_BOUNDS_NONE)
                                             << QPointF(122, 5);
        QTest::newRow("reset") << "actionResetTransform" << int(KIV_BOUNDS_NONE) << QPointF(0, 0);
    }

    void canvasCommands()
    {
        QFETCH(QString, action);
        QFETCH(int, boundsType);
        QFETCH(QPointF, position);

        // Cropped to 76 x 34: centring places what is shown.
        kiv_sceneitem_t *item = Add("A", 80, 40, 10, 5);
        // Left, top, right, bottom: 80 - 1 - 3 = 76 wide and 40 - 2 - 4 = 34 high.
        const kiv_sceneitem_crop crop{1, 2, 3, 4};
        kiv_sceneitem_set_crop(item, &crop);
        // Fit, stretch and reset start from a turned and scaled item, so they have something to
        // undo. The three centring commands get a plain one, which keeps their expected positions
        // a matter of the cropped size alone.
        if (!action.startsWith("actionCenter") && !action.endsWith("Center")) {
            kiv_sceneitem_set_rot(item, 30.0f);
            vec2 scale{2.0f, 3.0f};
            kiv_sceneitem_set_scale(item, &scale);
        }
        kiv_sceneitem_t *unselected = Add("B", 10, 10, 7, 7);
        SelectOnly({item});

        Trigger(action.toUtf8().constData());

        kiv_transform_info info;
        kiv_sceneitem_get_info(item, &info);
        QCOMPARE(int(info.bounds_type), boundsType);
        QCOMPARE(Pos(item), position);
        // Fitting and stretching work through a bounding box as large as the canvas, placed at the
        // origin. That fills the canvas only with a top-left alignment and no rotation, so the 30
        // degrees set above must be gone.
        if (boundsType != KIV_BOUNDS_NONE) {
            QCOMPARE(QPointF(info.bounds.x, info.bounds.y), QPointF(320, 180));
            QCOMPARE(info.rot, 0.0f);
            QCOMPARE(info.alignment, uint32_t(KIV_ALIGN_LEFT | KIV_ALIGN_TOP));
        }
        kiv_sceneitem_crop after;
        kiv_sceneitem_get_crop(item, &after);
        // Only the reset drops the crop; the other commands leave it as it was.
        QCOMPARE(after.left, action == "actionResetTransform" ? 0 : 1);
        QCOMPARE(Pos(unselected), QPointF(7, 7));
    }

    // The commands run one after another on the same two items and the checks come at the end.
    // Centring would put the locked item at (140, 70) and the empty one at (160, 90), and the
    // quarter turn would leave a rotation of 90.
    void lockedAndZeroSizeItemsStayPut()
    {
        kiv_sceneitem_t *locked = Add("L", 40, 40, 10, 10);
        kiv_sceneitem_set_locked(locked, true);
        kiv_sceneitem_t *empty = Add("Z", 0, 0, 50, 60);
        SelectOnly({locked, empty});

        const char *actions[] = {"actionRotate90CW", "actionFlipHorizontal",
                                 "actionCenterToScreen", "actionHorizontalCenter"};
        for (const char *action : actions)
            Trigger(action);

        QCOMPARE(Pos(locked), QPointF(10, 10));
        QCOMPARE(kiv_sceneitem_get_rot(locked), 0.0f);
        QCOMPARE(Pos(empty), QPointF(50, 60));
        QCOMPARE(kiv_sceneitem_get_rot(empty), 0.0f);
        QVERIFY(AllFinite(empty));
    }

    void copyAndPasteTransform()
    {
        QAction *paste = w->findChild<QAction *>("actionPasteTransform");
        kiv_sceneitem_t *from = Add("A", 40, 40, 11, 12);
        kiv_sceneitem_set_rot(from, 15.0f);
        const kiv_sceneitem_crop crop{2, 0, 0, 3};
        kiv_sceneitem_set_crop(from, &crop);
        kiv_sceneitem_set_locked(from, true); // copying reads locked items too
        kiv_sceneitem_t *to = Add("B", 20, 20, 100, 100);
        SelectOnly({from});
        Trigger("actionCopyTransform");
        // Triggering a disabled QAction does nothing, so the paste below depends on the copy
        // having enabled it.
        QVERIFY(paste->isEnabled());

        SelectOnly({to});
        paste->trigger();
        QCOMPARE(Pos(to), QPointF(11, 12));
        QCOMPARE(kiv_sceneitem_get_rot(to), 15.0f);
        kiv_sceneitem_crop pasted;
        kiv_sceneitem_get_crop(to, &pasted);
        QCOMPARE(pasted.bottom, 3);
    }

    // The presenter selects an item, gives the preview focus and taps the
    // arrow keys; a locked preview ignores them.
    void arrowKeysNudge()
    {
        w->show();
        w->activateWindow();
        // A widget has keyboard focus only while its window is active, so the wait for the
        // preview's focus would time out without this.
        QVERIFY(QTest::qWaitForWindowActive(w));
        kiv_sceneitem_t *item = Add("A", 40, 40, 20, 20);
        kiv_sceneitem_t *locked = Add("L", 40, 40, 80, 80);
        kiv_sceneitem_set_locked(locked, true);
        // The locked item is selected as well, which shows that the keys skip it because of its
        // lock and not for lack of selection.
        SelectOnly({item, locked});
        preview->setFocus();
        QTRY_VERIFY(preview->hasFocus());

        // Two steps right and one left make x 20 + 1, one step up and two down make y 20 + 1.
        QTest::keyClick(preview, Qt::Key_Right);
        QTest::keyClick(preview, Qt::Key_Right);
        QTest::keyClick(preview, Qt::Key_Up);
        QTest::keyClick(preview, Qt::Key_Down);
        QTest::keyClick(preview, Qt::Key_Down);
        QTest::keyClick(preview, Qt::Key_Left);
        QCOMPARE(Pos(item), QPointF(21, 21));
        QCOMPARE(Pos(locked), QPointF(80, 80));

        // Shift: ten at a time.
        QTest::keyClick(preview, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(preview, Qt::Key_Up, Qt::ShiftModifier);
        // Counted from (21, 21): 21 + 10 = 31 and 21 - 10 = 11, as y grows downwards.
        QCOMPARE(Pos(item), QPointF(31, 11));

        preview->editLocked = true;
        QTest::keyClick(preview, Qt::Key_Right);
        QTest::keyClick(preview, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(Pos(item), QPointF(31, 11));
    }

    void commandsSaveTheCollection_data()
    {
        QTest::addColumn<QString>("action");
        const char *actions[] = {"actionRotate90CW", "actionRotate90CCW", "actionRotate180",
                                 "actionFlipHorizontal", "actionFlipVertical",
                                 "actionFitToScreen", "actionStretchToScreen",
                                 "actionCenterToScreen", "actionVerticalCenter",
                                 "actionHorizontalCenter", "actionResetTransform",
                                 "actionPasteTransform"};
        // The action's name serves as both the row name and the value; QTest stores a const char *
        // as a QString, which matches the column.
        for (const char *action : actions)
            QTest::newRow(action) << action;
    }

    // Each command writes the collection through the deferred save: not
    // within the command, but as soon as the event loop runs.
    void commandsSaveTheCollection()
    {
        QFETCH(QString, action);
        kiv_sceneitem_t *item = Add("Saved", 80, 40, 10, 5);
        kiv_sceneitem_set_rot(item, 30.0f);
        SelectOnly({item});
        // Pasting needs an earlier copy. The copy holds 30 degrees, and turning the item to 45
        // afterwards gives the paste a real change to make.
        if (action == "actionPasteTransform") {
            Trigger("actionCopyTransform");
            kiv_sceneitem_set_rot(item, 45.0f);
        }
        // Saving directly makes sure there is a file to remove, as QFile::remove fails on a
        // missing one. Once it is gone, its return shows that a save took place.
        w->SaveProjectNow();
        const QString file = fixture->CollectionFile();
        QVERIFY(QFile::remove(file));

        Trigger(action.toUtf8().constData());
        QVERIFY(!QFile::exists(file));
        // QTRY_VERIFY runs the event loop while it polls, which gives the deferred save its
        // chance.
        QTRY_VERIFY(QFile::exists(file));

        // The file is compared with the item's live state, not with fixed numbers, so the same
        // checks serve all the commands in the table.
        const QJsonObject entry = kivbasictest::SavedItem(file, "Saved");
        kiv_transform_info info;
        kiv_sceneitem_get_info(item, &info);
        QCOMPARE(entry["rot"].toDouble(), double(info.rot));
        QCOMPARE(kivbasictest::SavedPoint(entry, "pos"), Pos(item));
        QCOMPARE(kivbasictest::SavedPoint(entry, "scale"), Scale(item));
        QCOMPARE(entry["bounds_type"].toInt(), int(info.bounds_type));
    }

    void nudgeReachesMembersOfAnUnselectedGroup()
    {
        kiv_sceneitem_t *member = Add("M", 20, 20, 10, 10);
        kiv_sceneitem_t *group = kiv_scene_insert_group(Scene(), "G", &member, 1);
        QVERIFY(group);
        // Clears the selection first, so that the member is selected while its group is not. The
        // nudge then has to look inside a group that is not itself selected.
        SelectOnly({});
        kiv_sceneitem_select(member, true);
        vec2 scale{2.0f, 2.0f};
        kiv_sceneitem_set_scale(group, &scale);
        // Brings the group's transform up to date with the new scale before the nudge. A step
        // applied without regard to that scale would put the member at 14.
        kiv_sceneitem_force_update_transform(group);

        w->Nudge(4, KIVBasic::MoveDir::Right);

        // Four canvas units are two of the doubled group's own units.
        QCOMPARE(Pos(member), QPointF(12, 10));
    }
};

// The temporary home is created before the application and, as locals are destroyed in reverse
// order, outlives it. cleanupTestCase deletes the fixture inside qExec, while the application
// still exists.
int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestTransformCommands test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_transform_commands.moc"
