// The transform dialog over a real main window: it follows the selection,
// shows and sets position, rotation, size, alignment, bounds and crop
// exactly, follows changes made elsewhere without writing them back, and a
// source without pixels never gives an infinite or undefined scale.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <cmath>
#include <thread>

#include "KIVBasicTransform.h"
#include "StreamCredentials.h"
#include "ZQCredentialStore.h"
#include "kivbasic-fixture.h"

using kivbasictest::Fixture;

namespace {

// Reads the item itself, not the dialog's fields, so a comparison shows what really reached the
// scene.
kiv_transform_info Info(kiv_sceneitem_t *item)
{
    kiv_transform_info info;
    kiv_sceneitem_get_info(item, &info);
    return info;
}

// Crop is read by a call of its own; the result of Info is not used for it.
kiv_sceneitem_crop Crop(kiv_sceneitem_t *item)
{
    kiv_sceneitem_crop crop;
    kiv_sceneitem_get_crop(item, &crop);
    return crop;
}

} // namespace

// The tests share one window and one scene. Each adds its items, opens the dialog, and then
// compares two sides: the fields, found by object name, and the scene item, read through Info and
// Crop.
class TestTransformDialog : public QObject {
    Q_OBJECT

    Fixture *fixture = nullptr;
    // Borrowed from the fixture; valid from initTestCase until cleanupTestCase deletes the
    // fixture.
    KIVBasic *w = nullptr;
    // Turns null by itself when the dialog is destroyed, which lets cleanup delete it without
    // asking whether it still exists.
    QPointer<KIVBasicTransform> dialog;

    kiv_scene_t *Scene() { return w->GetCurrentScene(); }

    // Matches both object name and widget type and gives null when either differs, so the names
    // used here must stay in step with the dialog's.
    template<typename T> T *Field(const char *name) { return dialog->findChild<T *>(name); }
    QDoubleSpinBox *Box(const char *name) { return Field<QDoubleSpinBox>(name); }
    QComboBox *Combo(const char *name) { return Field<QComboBox>(name); }

    // Runs the slot of the menu action directly. A failed QVERIFY in here ends Open alone, not the
    // test that called it.
    void Open()
    {
        w->on_actionEditTransform_triggered();
        // The newest one: a replaced dialog is only deleted later.
        dialog = w->findChildren<KIVBasicTransform *>().last();
        QVERIFY(dialog);
    }

private slots:
    void initTestCase()
    {
        kivbasictest::NameCredentialStores("transformdlg");
        fixture = new Fixture;
        // Start answers with an empty string on success; any other text is printed by the failed
        // comparison.
        QCOMPARE(fixture->Start(), QString());
        w = &fixture->Window();
    }

    void cleanupTestCase() { delete fixture; }

    // Runs after every test, also a failed one. The dialog goes first, so it no longer follows the
    // items while they are removed.
    void cleanup()
    {
        delete dialog;
        kiv_scene_enum_items(
            Scene(),
            [](kiv_scene_t *, kiv_sceneitem_t *item, void *) {
                kiv_sceneitem_remove(item);
                // Returning true keeps the enumeration going to the next item.
                return true;
            },
            nullptr);
        // Runs the event loop briefly, so that work queued by the removals is done before the next
        // test.
        QTest::qWait(20);
    }

    void followsTheSelection()
    {
        // The two items differ in position, so positionX alone tells which one the dialog shows:
        // 10 for A, 30 for B.
        kiv_sceneitem_t *a = kivbasictest::AddColourItem(Scene(), "A", 100, 50, 10, 20);
        kiv_sceneitem_t *b = kivbasictest::AddColourItem(Scene(), "B", 100, 50, 30, 40);
        kivbasictest::SelectOnly(Scene(), {});
        Open();
        QVERIFY(!dialog->isEnabled());

        // A second opener call replaces the dialog.
        QPointer<KIVBasicTransform> first = dialog;
        Open();
        // The pointer clears when the first dialog is destroyed, which needs the event loop; hence
        // the retry.
        QTRY_VERIFY(!first);
        QCOMPARE(w->findChildren<KIVBasicTransform *>().size(), 1);

        std::thread other([a] { kiv_sceneitem_select(a, true); }); // from an engine thread
        // After the join the selection is made, but the dialog may hear of it only through its own
        // thread's event loop, so the next check waits.
        other.join();
        QTRY_VERIFY(dialog->isEnabled());
        // No waiting here: the values must be in place by the time the dialog is enabled.
        QCOMPARE(Box("positionX")->value(), 10.0);
        QCOMPARE(Box("positionY")->value(), 20.0);

        kiv_sceneitem_select(b, true);
        QTRY_COMPARE(Box("positionX")->value(), 30.0);
        kiv_sceneitem_select(b, false); // back to the one still selected
        QTRY_COMPARE(Box("positionX")->value(), 10.0);
        kiv_sceneitem_select(a, false);
        QTRY_VERIFY(!dialog->isEnabled());

        kiv_sceneitem_select(b, true);
        QTRY_VERIFY(dialog->isEnabled());
        // A was deselected above, so removing B leaves nothing to show.
        kiv_sceneitem_remove(b);
        QTRY_VERIFY(!dialog->isEnabled());
    }

    void setsTheTransformExactly()
    {
        kiv_sceneitem_t *item = kivbasictest::AddColourItem(Scene(), "Big", 1920, 1080, 0, 0);
        // The size fields show source size times scale: 1920 x 0.5 = 960 and 1080 x 0.5 = 540.
        vec2 half{0.5f, 0.5f};
        kiv_sceneitem_set_scale(item, &half);
        kiv_sceneitem_set_alignment(item, 3); // left and right: shown as top-left
        kivbasictest::SelectOnly(Scene(), {item});
        Open();
        QVERIFY(dialog->isEnabled());
        QCOMPARE(Box("sizeX")->value(), 960.0);
        QCOMPARE(Box("sizeY")->value(), 540.0);
        QCOMPARE(Combo("align")->currentIndex(), 0);

        // These values have an exact float form, so the item can be compared without a tolerance.
        // The item is read without waiting, so each setValue must reach it at once.
        Box("positionX")->setValue(123.5);
        Box("positionY")->setValue(-7.25);
        Box("rotation")->setValue(45.5);
        // 1920 over the source width of 1920 gives scale 1; the height's scale must stay at 0.5.
        Box("sizeX")->setValue(1920);
        Combo("align")->setCurrentIndex(8);
        kiv_transform_info info = Info(item);
        QCOMPARE(info.pos.x, 123.5f);
        QCOMPARE(info.pos.y, -7.25f);
        QCOMPARE(info.rot, 45.5f);
        QCOMPARE(info.scale.x, 1.0f);
        QCOMPARE(info.scale.y, 0.5f);
        QCOMPARE(info.alignment, 10u);

        // Four different numbers, so that two swapped sides would show.
        Field<QSpinBox>("cropLeft")->setValue(1);
        Field<QSpinBox>("cropTop")->setValue(2);
        Field<QSpinBox>("cropRight")->setValue(3);
        Field<QSpinBox>("cropBottom")->setValue(4);
        kiv_sceneitem_crop crop = Crop(item);
        QCOMPARE(QList<int>({crop.left, crop.top, crop.right, crop.bottom}), QList<int>({1, 2, 3, 4}));

        // A bounds type starts from the source's size; None disables the fields again.
        QVERIFY(!Box("boundsWidth")->isEnabled());
        // The bounds start at the full 1920 x 1080, neither cropped (1916 x 1074 with the crop
        // above) nor scaled (1920 x 540).
        Combo("boundsType")->setCurrentIndex(2);
        QVERIFY(Box("boundsWidth")->isEnabled());
        info = Info(item);
        QCOMPARE(int(info.bounds_type), 2);
        QCOMPARE(info.bounds.x, 1920.0f);
        QCOMPARE(info.bounds.y, 1080.0f);
        // The list index is not the stored value: index 3 gives alignment 1 here, as index 8 gave
        // 10 above.
        Combo("boundsAlign")->setCurrentIndex(3);
        QCOMPARE(Info(item).bounds_alignment, 1u);
        Combo("boundsType")->setCurrentIndex(0);
        QVERIFY(!Box("boundsHeight")->isEnabled());
        QCOMPARE(int(Info(item).bounds_type), 0);

        // Reset goes through the main window's reset of the selected items.
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Reset)->click();
        info = Info(item);
        QCOMPARE(info.pos.x, 0.0f);
        QCOMPARE(info.rot, 0.0f);
        QCOMPARE(info.alignment, 5u);
        // The item is reset at once, the fields follow through the event loop. 1920 means that the
        // scale is 1 again.
        QTRY_COMPARE(Box("sizeX")->value(), 1920.0);
        QCOMPARE(Field<QSpinBox>("cropLeft")->value(), 0);
    }

    void showsChangesMadeElsewhereWithoutWritingBack()
    {
        kiv_sceneitem_t *item = kivbasictest::AddColourItem(Scene(), "Moved", 100, 100, 0, 0);
        kivbasictest::SelectOnly(Scene(), {item});
        Open();
        std::thread other([item] {
            // A dialog that wrote back while filling in X could store its old Y of 0; the last
            // check, on 66.25, would catch that.
            vec2 pos{55.5f, 66.25f};
            kiv_sceneitem_set_pos(item, &pos);
            kiv_sceneitem_set_rot(item, 12.0f);
        });
        other.join();
        QTRY_COMPARE(Box("positionX")->value(), 55.5);
        QTRY_COMPARE(Box("rotation")->value(), 12.0);
        QCOMPARE(Info(item).pos.y, 66.25f);
    }

    void sourceWithoutPixelsKeepsAFiniteScale()
    {
        kiv_sceneitem_t *item = kivbasictest::AddColourItem(Scene(), "Empty", 100, 100, 0, 0);
        kivbasictest::SelectOnly(Scene(), {item});
        Open();
        KIVData empty = kiv_data_create();
        kiv_data_set_int(empty, "width", 0);
        kiv_data_set_int(empty, "height", 0);
        kiv_source_update(kiv_sceneitem_get_source(item), empty);
        // Without a width of 0 the division this test is about cannot occur, so it is skipped
        // instead of passing for nothing.
        if (kiv_source_get_width(kiv_sceneitem_get_source(item)) != 0)
            QSKIP("the colour source keeps a size");
        // 300 over a width of 0 would be infinite; the scale has to stay at 1.
        Box("sizeX")->setValue(300);
        Box("sizeY")->setValue(200);
        const kiv_transform_info info = Info(item);
        QVERIFY(std::isfinite(info.scale.x) && std::isfinite(info.scale.y));
        QCOMPARE(info.scale.x, 1.0f);
    }

    void followsTheOutputScene()
    {
        kiv_scene_t *other = kiv_scene_create("Other scene");
        kiv_sceneitem_t *item = kivbasictest::AddColourItem(other, "There", 10, 10, 77, 0);
        // Selected in a scene that is not on output, so the dialog must stay disabled until the
        // output changes.
        kiv_sceneitem_select(item, true);
        kivbasictest::SelectOnly(Scene(), {});
        Open();
        QVERIFY(!dialog->isEnabled());
        // Kept to put the window's own scene back on output, for the last check and for later
        // tests.
        KIVSource previous = kiv_get_output_source(0);
        kiv_set_output_source(0, kiv_scene_get_source(other));
        QTRY_VERIFY(dialog->isEnabled());
        QCOMPARE(Box("positionX")->value(), 77.0);
        kiv_set_output_source(0, previous);
        QTRY_VERIFY(!dialog->isEnabled());
        // Gives back the reference from kiv_scene_create, after the scene has left the output.
        kiv_scene_release(other);
    }
};

int main(int argc, char *argv[])
{
    // Declared before the application, so it exists first and is destroyed last.
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestTransformDialog test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_transform_dialog.moc"
