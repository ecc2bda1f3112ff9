// The main window's side of the source set-up dialogs: the six source
// buttons, the dialog chosen for an existing source, the region selection
// and its hand-over, the camera look-up and the monitor menu entries.
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>

#include <functional>

#include <QLabel>

#include "KIVBasicProperties.h"
#include "SceneTree.h"
#include "src/sources/CameraDevices.h"
#include "ZQGrabScreen.h"
#include "kivbasic-fixture.h"
#include "source-dialog-fixture.h"

using kivbasictest::Fixture;

namespace {

// Runs the action on the next top-level widget of that class once it shows;
// gives up after half a minute.
void whenShown(const QByteArray &className, std::function<void(QWidget *)> action,
               QDeadlineTimer deadline = QDeadlineTimer(30000))
{
    // Polls every 10 ms from the event loop, so it also fires inside the nested loop of a dialog
    // that blocks its caller. It must be armed before the call that opens the dialog. The lambda
    // copies its captures because whenShown() has returned by the time it runs.
    QTimer::singleShot(10, [=] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // inherits() compares class names through the meta-object, so subclasses match too. A
            // widget that is built but not yet shown is passed over until a later round.
            if (widget->inherits(className.constData()) && widget->isVisible()) {
                action(widget);
                return;
            }
        }
        // The same deadline is handed on, so the half minute covers all rounds together. When it
        // runs out nothing is reported; a caller can tell only from a flag its action sets.
        if (!deadline.hasExpired())
            whenShown(className, action, deadline);
    });
}

void clickChild(QWidget *dialog, const char *name)
{
    // Looks for QAbstractButton, so push buttons and tool buttons both work; the name must belong
    // to a button of that dialog.
    dialog->findChild<QAbstractButton *>(name)->click();
}

// The caller owns the returned reference and has to release it. With a null deviceId the setting
// is left out altogether rather than stored empty.
kiv_source_t *createSource(const char *type, const char *name, const char *deviceId = nullptr)
{
    kiv_data_t *settings = kiv_data_create();
    if (deviceId)
        kiv_data_set_string(settings, "video_device_id", deviceId);
    kiv_source_t *source = kiv_source_create(type, name, settings, nullptr);
    kiv_data_release(settings);
    return source;
}

} // namespace

// Each test builds its own Fixture, and those that need the main window call Start(), which must
// return an empty string. Dialogs opened from the window block, so the reaction to them is queued
// with whenShown() before the click or call that opens them.
class TestSourceSetup : public QObject {
    Q_OBJECT

private slots:
    void sourceButtonsOpenTheirDialogs_data();
    void sourceButtonsOpenTheirDialogs();
    void typedTextIsLoggedAsOneRenameAndRemovalNamesTheScene();
    void regionNamedDisplayOpensTheSelector();
    void dispatchClosesTheGenericWindowFirst();
    void confirmedRegionCreatesARegionSource();
    void cameraLookUpWalksEveryScene();
    void monitorEntriesForEachScreen();
};

void TestSourceSetup::sourceButtonsOpenTheirDialogs_data()
{
    // Each row gives the main window's button, the class of the dialog it should open, the button
    // that accepts in that dialog and the id of the source expected afterwards.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("accept");
    QTest::addColumn<QString>("type");

    QTest::newRow("text") << "pushButton_text" << "SText" << "pushButtonOK" << "text_ft2_source_v2";
    QTest::newRow("image") << "pushButton_image" << "SImage" << "pushButtonOK" << "image_source";
    QTest::newRow("video") << "pushButton_video" << "SVideo" << "pushButtonOK" << "ffmpeg_source";
    QTest::newRow("window") << "pushButton_windowCapture" << "SWindow" << "pushButtonOK"
                            << "window_capture";
    // This dialog is accepted through pushButton_11 instead of an OK button, which is why the
    // accepting button is a column of its own.
    QTest::newRow("monitor") << "pushButton_monitorCapture" << "SMonitorCapture"
                             << "pushButton_11" << "display_capture";
}

void TestSourceSetup::sourceButtonsOpenTheirDialogs()
{
    QFETCH(QString, button);
    QFETCH(QString, dialog);
    QFETCH(QString, accept);
    QFETCH(QString, type);

    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    KIVScene scene = w.GetCurrentScene();
    QVERIFY(scene);
    // The scene may already hold items, so the test compares against this count instead of a fixed
    // number.
    const int before = sdtest::items(scene).size();

    bool shown = false;
    const QByteArray acceptName = accept.toUtf8();
    // Capturing locals by reference works because click() below returns only after the dialog has
    // closed, while they are still alive.
    whenShown(dialog.toUtf8(), [&](QWidget *d) {
        shown = true;
        clickChild(d, acceptName.constData());
    });
    w.findChild<QToolButton *>(button)->click();
    QVERIFY(shown);

    const auto items = sdtest::items(scene);
    QCOMPARE(items.size(), before + 1);
    // The new item is expected at the end of the list.
    QCOMPARE(QString(kiv_source_get_id(kiv_sceneitem_get_source(items.last()))), type);
}

// A rename per typed character stays out of the log: the dialog logs one
// when it closes; removing the item names its scene.
void TestSourceSetup::typedTextIsLoggedAsOneRenameAndRemovalNamesTheScene()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    KIVScene scene = w.GetCurrentScene();
    const int before = sdtest::items(scene).size();

    bool shown = false;
    whenShown("SText", [&](QWidget *d) {
        shown = true;
        auto *edit = d->findChild<QPlainTextEdit *>("plainTextEdit");
        edit->selectAll(); // over the sample text
        QTest::keyClicks(edit, "hello");
        clickChild(d, "pushButtonOK");
    });
    w.findChild<QToolButton *>("pushButton_text")->click();
    QVERIFY(shown);
    // Typing "hello" changes the text five times, but only a single rename may reach the log.
    QCOMPARE(f.log.Count("renamed to"), 1);
    QVERIFY(f.log.Contains("renamed to '文字: hello'"));

    const auto items = sdtest::items(scene);
    QCOMPARE(items.size(), before + 1);
    kiv_sceneitem_remove(items.last());
    const std::string sceneName = kiv_source_get_name(kiv_scene_get_source(scene));
    // Polled, because the log line may appear only after the event loop has run.
    QTRY_VERIFY(f.log.Contains("User Removed source '文字: hello' (text_ft2_source_v2) from scene '" +
                               sceneName + "'"));
    QVERIFY(!f.log.Contains("(null)"));
}

void TestSourceSetup::regionNamedDisplayOpensTheSelector()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    // The type is the same as that of a monitor capture; the name, a prefix followed by four
    // numbers, is what leads to the region selector here.
    kiv_source_t *region = createSource("display_capture", "自由录屏1:2:3:4");
    kiv_scene_add(w.GetCurrentScene(), region);

    bool shown = false;
    whenShown("ZQGrabScreen", [&](QWidget *overlay) {
        shown = true;
        // Leaving by Escape must change nothing, so the name is compared below with all four
        // numbers intact.
        QTest::keyClick(overlay, Qt::Key_Escape);
    });
    w.CreatePropertiesWindow(region);
    QVERIFY(shown);
    QCOMPARE(sdtest::nameOf(region), QString("自由录屏1:2:3:4"));
    kiv_source_release(region);
}

void TestSourceSetup::dispatchClosesTheGenericWindowFirst()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    kiv_source_t *text = createSource("text_ft2_source_v2", "文字: a");
    w.CreateBasicPropertiesWindow(text);
    // The QPointer turns null once the window is deleted, so it can be tested safely both inside
    // the action and at the end.
    QPointer<KIVBasicProperties> generic = w.findChild<KIVBasicProperties *>();
    QVERIFY(generic);

    // Starts as true so that the check fails if the SText dialog never shows and the action never
    // runs.
    bool genericOpenMeanwhile = true;
    whenShown("SText", [&](QWidget *d) {
        genericOpenMeanwhile = generic && generic->isVisible();
        clickChild(d, "pushButtonCancel");
    });
    w.CreatePropertiesWindow(text);
    QVERIFY(!genericOpenMeanwhile);
    // Being closed is required by the time SText shows; the deletion may come later through the
    // event loop, hence the polling.
    QTRY_VERIFY(!generic);
    kiv_source_release(text);
}

void TestSourceSetup::confirmedRegionCreatesARegionSource()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    KIVScene scene = w.GetCurrentScene();
    const int before = sdtest::items(scene).size();
    // Connected before the selection starts, since a spy records only signals emitted after it is
    // made.
    QSignalSpy finished(&w, &KIVBasic::grabScreenFinished);

    whenShown("ZQGrabScreen", [](QWidget *overlay) {
        // A drag from (100, 50) to (400, 250) marks the region; the overlay's confirm button then
        // accepts it.
        QTest::mousePress(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
        QTest::mouseRelease(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(400, 250));
        static_cast<ZQGrabScreen *>(overlay)->confirm()->click();
    });
    // Passing null means there is no existing source to edit, so confirming has to add a new one.
    w.setGrapScreen(nullptr);

    QCOMPARE(finished.count(), 1);
    const QSize screen = QGuiApplication::screens().first()->size();
    // The first two numbers are the left and top edges, the last two the distances from the right
    // and bottom of the screen. On a 1920x1080 screen the name ends in 100:50:1520:830.
    const QString name = QString("自由录屏100:50:%1:%2")
                             .arg(screen.width() - 400)
                             .arg(screen.height() - 250);
    const auto items = sdtest::items(scene);
    QCOMPARE(items.size(), before + 1);
    kiv_source_t *region = kiv_sceneitem_get_source(items.last());
    QCOMPARE(sdtest::nameOf(region), name);
    // The crop filter must carry the same left distance as the name. Comparing with an optional
    // makes a missing value fail instead of reading as 0.
    QCOMPARE(sdtest::filterNumber(region, "crop_filter_name", "left"), std::optional<double>(100));
}

void TestSourceSetup::cameraLookUpWalksEveryScene()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    const int scenes = w.GetSceneList()->count();
    kiv_scene_t *second = kiv_scene_create("第二场景");
    // The list may follow the new scene only after events are processed, so the count is polled.
    QTRY_COMPARE(w.GetSceneList()->count(), scenes + 1);

    kiv_source_t *front = createSource("av_capture_input", "前置", "cam-front");
    // This camera has no device id, and the text source below is no camera; the look-up has to
    // keep the first and skip the second.
    kiv_source_t *back = createSource("av_capture_input", "后置", nullptr);
    kiv_source_t *text = createSource("text_ft2_source_v2", "文字:");
    kiv_scene_add(w.GetCurrentScene(), front);
    kiv_scene_add(w.GetCurrentScene(), text);
    kiv_scene_add(second, back);

    // With no camera on the system the dialog shows empty lists and no message,
    // and closing it adds nothing.
    sources::CameraDevices::setStandIn({});
    bool shown = false;
    QString message;
    whenShown("ZQBeautyCamera", [&](QWidget *d) {
        shown = true;
        QLabel *label = d->findChild<QLabel *>("label_error");
        // A label that is missing or hidden counts as no message, just like one holding only
        // spaces.
        message = label && label->isVisible() ? label->text().trimmed() : QString();
        clickChild(d, "pushButton_close");
    });
    const int itemsBefore = sdtest::items(w.GetCurrentScene()).size();
    w.findChild<QToolButton *>("pushButton_camera")->click();
    sources::CameraDevices::clearStandIn();
    QVERIFY(shown);
    QCOMPARE(message, QString());
    QCOMPARE(sdtest::items(w.GetCurrentScene()).size(), itemsBefore);

    // Scenes in list order: the current scene's camera first unless the new
    // scene was listed above it.
    const int currentRow = w.GetSceneList()->currentRow();
    const int secondRow = w.GetSceneList()->findItems("第二场景", Qt::MatchExactly).first()->listWidget()->row(
        w.GetSceneList()->findItems("第二场景", Qt::MatchExactly).first());
    // The order of the scene list is not assumed; the expected lists below are turned round to
    // match it.
    const bool currentFirst = currentRow < secondRow;
    const QStringList names = currentFirst ? QStringList{"前置", "后置"} : QStringList{"后置", "前置"};
    // Names and ids run in parallel, so a camera without an id still takes a place, as an empty
    // string. Dropping it would shift the ids that follow.
    const QStringList ids = currentFirst ? QStringList{"cam-front", ""} : QStringList{"", "cam-front"};
    QCOMPARE(w.CameraNames(), names);
    QCOMPARE(w.CameraDeviceIds(), ids);

    // The look-up is paced at 10 ms per camera item.
    QElapsedTimer lookUp;
    lookUp.start();
    w.getDshowItemInfo();
    // Two camera items at 10 ms each give 20 ms. Only the lower bound is checked, so a slow
    // machine does not fail the test.
    QVERIFY(lookUp.elapsed() >= 20);

    kiv_source_release(front);
    kiv_source_release(back);
    kiv_source_release(text);
    kiv_scene_release(second);
}

void TestSourceSetup::monitorEntriesForEachScreen()
{
    // Start() is not called: the function under test is static and is given the menu and target
    // directly.
    Fixture f;
    QMenu menu;
    // Serves only as a receiver with a valid slot. It lives on the stack, so no menu entry may be
    // triggered here: deleteLater() would try to delete it.
    QObject target;
    KIVBasic::AddProjectorMenuMonitors(&menu, &target, SLOT(deleteLater()));
    const QList<QScreen *> screens = QGuiApplication::screens();
    QCOMPARE(menu.actions().size(), screens.size());
    for (int i = 0; i < screens.size(); i++) {
        const QRect area = screens[i]->geometry();
        // The label counts screens from 1, so a first screen of 1920x1080 at the origin reads "1:
        // 1920x1080 @ 0,0" after the translated word.
        QCOMPARE(menu.actions()[i]->text(), QString("%1 %2: %3x%4 @ %5,%6")
                                                .arg(LookupQText("Display"))
                                                .arg(i + 1)
                                                .arg(area.width())
                                                .arg(area.height())
                                                .arg(area.x())
                                                .arg(area.y()));
        // The property holds the index counted from 0, one less than the number in the label.
        QCOMPARE(menu.actions()[i]->property("monitor").toInt(), i);
    }
}

int main(int argc, char *argv[])
{
    // Declared before the application, so it is in place when KIVApp is constructed and is
    // destroyed after it.
    kivtest::TempHome home;
    // The tests need this application class, so main() is written out instead of using QTEST_MAIN.
    KIVApp app(argc, argv, nullptr);
    // The main window is never shown here: closing a dialog must not end the
    // application.
    app.setQuitOnLastWindowClosed(false);
    TestSourceSetup test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_source_setup.moc"
