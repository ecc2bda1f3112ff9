// The main window's preview marks: the check marks of the preview-scaling
// actions, and the item of a hovered source row in the preview's hover list.
#include <QAction>
#include <QMenu>

#include "KIVBasicPreview.h"
#include "SourceTree.h"
#include "SourceTreeItem.h"
#include "StreamCredentials.h"
#include "ZQCredentialStore.h"
#include "kivbasic-fixture.h"

using kivbasictest::Fixture;

namespace {

// Which of the three scaling actions is checked. All false is also what a missing menu gives, so a
// check for no mark at all means something only after another check has found one.
struct Marks {
    bool window, canvas, output;
};

// Emits the menu's aboutToShow signal by name instead of popping the menu up. Whatever is
// connected to it refreshes the actions before their checked state is read, and no popup has to be
// closed afterwards.
Marks ShowScalingMenu(KIVBasic &w)
{
    auto *menu = w.findChild<QMenu *>("scalingMenu");
    if (!menu)
        return {};
    QMetaObject::invokeMethod(menu, "aboutToShow");
    return {w.findChild<QAction *>("actionScaleWindow")->isChecked(),
            w.findChild<QAction *>("actionScaleCanvas")->isChecked(),
            w.findChild<QAction *>("actionScaleOutput")->isChecked()};
}

// Copies the list under its lock, so a test can compare it after the lock is released. The copy
// holds bare pointers and takes no reference to the items.
std::vector<kiv_sceneitem_t *> Hovered(KIVBasicPreview *preview)
{
    std::lock_guard<std::mutex> lock(preview->listLock);
    return preview->hoverList;
}

} // namespace

class TestPreviewMarks : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots, so the stores are named before the first
    // Fixture exists.
    void initTestCase()
    {
        kivbasictest::NameCredentialStores("marks");
    }

    void scalingMarks();
    void hoveredRowMarksItem();
};

void TestPreviewMarks::scalingMarks()
{
    Fixture f;
    // Written before Start() so that the window comes up with these sizes. 640 / 1280 is the 0.5
    // expected as the output scale below.
    Fixture::Write(f.ProfileFile("basic.ini"),
                   "[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=640\nOutputCY=360\n");
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    auto *preview = w.findChild<KIVBasicPreview *>("preview");
    QVERIFY(preview);

    Marks marks = ShowScalingMenu(w);
    QVERIFY(marks.window && !marks.canvas && !marks.output);
    QCOMPARE(w.findChild<QAction *>("actionScaleCanvas")->text(), QString("Canvas (1280x720)"));
    QCOMPARE(w.findChild<QAction *>("actionScaleOutput")->text(), QString("Output (640x360)"));
    QVERIFY(w.findChild<QAction *>("actionScaleOutput")->isVisible());

    w.findChild<QAction *>("actionScaleCanvas")->trigger();
    QVERIFY(preview->fixedZoom);
    QCOMPARE(preview->zoomFactor, 1.0f);
    marks = ShowScalingMenu(w);
    QVERIFY(!marks.window && marks.canvas && !marks.output);

    w.findChild<QAction *>("actionScaleOutput")->trigger();
    QCOMPARE(preview->zoomFactor, 0.5f);
    QCOMPARE(preview->zoomLevel, -6); // ln 0.5 / ln 1.125 = -5.88
    marks = ShowScalingMenu(w);
    QVERIFY(!marks.window && !marks.canvas && marks.output);

    // A zoom of the user's own marks nothing.
    preview->SetScalingAmount(0.7f);
    // 0.7 is neither the canvas scale 1.0 nor the output scale 0.5, and the zoom is still fixed,
    // so the window action is not marked either.
    marks = ShowScalingMenu(w);
    QVERIFY(!marks.window && !marks.canvas && !marks.output);

    w.findChild<QAction *>("actionScaleWindow")->trigger();
    QVERIFY(!preview->fixedZoom);
    marks = ShowScalingMenu(w);
    QVERIFY(marks.window && !marks.canvas && !marks.output);
}

void TestPreviewMarks::hoveredRowMarksItem()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    auto *preview = w.findChild<KIVBasicPreview *>("preview");
    auto *tree = w.findChild<SourceTree *>("sources");
    QVERIFY(preview && tree);

    KIVScene scene = w.GetCurrentScene();
    KIVSource colour = kiv_source_create("color_source", "Backdrop", nullptr, nullptr);
    KIVSceneItem item = KIVSceneItem::FromBorrowed(kiv_scene_add(scene, colour));
    QVERIFY(item);
    // Polls with events running until the first row exists and stands for the new item; a row
    // alone could belong to something else.
    QTRY_VERIFY(tree->RowWidget(0) && tree->RowWidget(0)->Item() == item.Get());
    SourceTreeItem *row = tree->RowWidget(0);

    // sendEvent delivers at once and does not take ownership, so the list can be read right away
    // and the same stack event can be sent again.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(row, &enter);
    QCOMPARE(Hovered(preview), std::vector<kiv_sceneitem_t *>{item.Get()});
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    QVERIFY(Hovered(preview).empty());

    // Leaving the list clears what a row left behind.
    QApplication::sendEvent(row, &enter);
    // The leave event goes to the tree, not to the row, so the row's own leave handling cannot be
    // what empties the list.
    QApplication::sendEvent(tree, &leave);
    QVERIFY(Hovered(preview).empty());
}

int main(int argc, char *argv[])
{
    // Constructed before the application and so destroyed after it: the temporary home is there
    // for the application's whole life.
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestPreviewMarks test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_preview_marks.moc"
