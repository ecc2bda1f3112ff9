// The frameless main window's own buttons and its preview: minimising hands
// over to the comment overlay, maximising covers one screen, and the preview
// shows the program picture.
#include <QDesktopServices>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include "test_render_support.h"
#include "KIVBasicPreview.h"
#include "SDanMuTitle.h"
#include "SDanMuUI.h"
#include "kivbasic-fixture.h"

using kivbasictest::Fixture;

namespace {

// Buttons are clicked by object name, on the window or on the overlay's title bar, and the tests
// then read back visibility, flags, geometry and state. Most need only f.Window(); the preview and
// the form actions also need f.Start() first. The screen lookup is tested as a plain function on
// made-up widths, then once on the real desktop. OpenedUrls stands in for the desktop while a form
// action runs, so the address can be compared.
const Qt::WindowFlags kTypeAndHints = Qt::WindowType_Mask | Qt::FramelessWindowHint;

// A missing button fails the test by name and leaves the helper before the null pointer is used.
void clickButton(QObject *owner, const char *name)
{
    auto *button = owner->findChild<QPushButton *>(name);
    QVERIFY2(button, name);
    button->click();
}

// Compares the whole window type, since Qt::Dialog shares bits with other types. Hints outside the
// mask, such as the minimise button, don't matter.
bool frameless(const QWidget &w)
{
    return (w.windowFlags() & kTypeAndHints) == (Qt::Dialog | Qt::FramelessWindowHint);
}

// Takes the addresses the window hands to the desktop instead of opening them.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    OpenedUrls()
    {
        // QDesktopServices finds the slot by its name, so open must stay an invokable slot taking
        // a QUrl. Other schemes are not caught.
        for (const char *scheme : {"file", "http"})
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // The handlers are registered for the whole process and point to this object, so they must go
    // before it does.
    ~OpenedUrls() override
    {
        for (const char *scheme : {"file", "http"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls << url; }
};

} // namespace

// QTest calls a _data function before the test of the same name, then runs that test once per row.
class TestKIVBasicWindow : public QObject {
    Q_OBJECT

private slots:
    void minimiseHandsOverToTheOverlay_data();
    void minimiseHandsOverToTheOverlay();
    void minimiseWithoutOverlayStillWorks();
    void titleBarCloseHidesTheOverlay();
    void maximiseAndRestore_data();
    void maximiseAndRestore();
    void maximisedFlagSurvivesAMinimise();
    void screenWithX_data();
    void screenWithX();
    void screenWithPointOnThisDesktop();
    void previewShowsTheProgramPicture();
    void formActionsOpenTheirPlaces_data();
    void formActionsOpenTheirPlaces();
};

void TestKIVBasicWindow::minimiseHandsOverToTheOverlay_data()
{
    QTest::addColumn<bool>("throughTitleBar");
    QTest::newRow("title bar's back button") << true;
    QTest::newRow("any other show") << false;
}

void TestKIVBasicWindow::minimiseHandsOverToTheOverlay()
{
    QFETCH(bool, throughTitleBar);
    Fixture f;
    KIVBasic &w = f.Window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    SDanMuTitle *title = w.GetDanMuTitle();
    SDanMuUI *overlay = w.GetDanMuUI();

    clickButton(&w, "pushButton_min");
    QVERIFY(title->isVisible());
    QVERIFY(overlay->isVisible());
    // The overlay hangs 41 pixels below the top of the title bar: a title at (100, 50) puts it at
    // (100, 91).
    QCOMPARE(overlay->pos(), title->pos() + QPoint(0, 41));
    QVERIFY(w.isMinimized());
    // The frameless hint gives way to a minimise button while the window is minimised; the last
    // check of this test wants it back.
    QVERIFY(!(w.windowFlags() & Qt::FramelessWindowHint));
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(w.RestoresAfterMinimize());

    if (throughTitleBar)
        clickButton(title, "pushButton_max");
    else
        w.showNormal();
    // The restore may finish only in the event loop. Waiting for this flag first lets the checks
    // below be made once, without retries.
    QTRY_VERIFY(!w.RestoresAfterMinimize());
    QVERIFY(!overlay->isVisible());
    QVERIFY(!title->isVisible());
    QVERIFY(w.isVisible());
    QVERIFY(!w.isMinimized());
    QVERIFY(frameless(w));
}

void TestKIVBasicWindow::minimiseWithoutOverlayStillWorks()
{
    Fixture f;
    KIVBasic &w = f.Window();
    w.show();
    // With the overlay destroyed while the window lives on, minimising and coming back must work
    // with the title bar alone.
    delete w.GetDanMuUI();
    clickButton(&w, "pushButton_min");
    QVERIFY(w.GetDanMuTitle()->isVisible());
    clickButton(w.GetDanMuTitle(), "pushButton_max");
    QVERIFY(w.isVisible());
    QVERIFY(!w.isMinimized());
    QVERIFY(frameless(w));
}

// Unlike the title bar's pushButton_max, its close button doesn't bring the main window back.
void TestKIVBasicWindow::titleBarCloseHidesTheOverlay()
{
    Fixture f;
    KIVBasic &w = f.Window();
    w.show();
    clickButton(&w, "pushButton_min");
    clickButton(w.GetDanMuTitle(), "pushButton_close");
    QVERIFY(!w.GetDanMuUI()->isVisible());
    QVERIFY(!w.GetDanMuTitle()->isVisible());
    QVERIFY(w.isMinimized());
}

void TestKIVBasicWindow::maximiseAndRestore_data()
{
    QTest::addColumn<QPoint>("start");
    QTest::newRow("on the screen") << QPoint(40, 30);
    QTest::newRow("centre left of the desktop") << QPoint(-4000, 30);
    QTest::newRow("centre right of the desktop") << QPoint(9000, 30);
}

void TestKIVBasicWindow::maximiseAndRestore()
{
    QFETCH(QPoint, start);
    Fixture f;
    KIVBasic &w = f.Window();
    w.show();
    w.move(start);
    // Read back after the move instead of taken from start, as these are the values the second
    // click has to restore.
    const QSize size = w.size();
    const QPoint pos = w.pos();
    QScreen *screen = QGuiApplication::primaryScreen();

    clickButton(&w, "pushButton_max");
    QVERIFY(w.MaximizedByButton());
    // One screen here: whichever way the centre lies, that screen's left edge.
    QCOMPARE(w.pos(), QPoint(0, 0));
    // The width comes from the full screen, the height from the area left free by panels, each
    // less one pixel: 1920x1080 with 1040 free gives 1919x1039. A larger minimum size wins in
    // either dimension.
    const QSize wanted(screen->geometry().width() - 1, screen->availableGeometry().height() - 1);
    QCOMPARE(w.size(), wanted.expandedTo(w.minimumSize()));

    clickButton(&w, "pushButton_max");
    QVERIFY(!w.MaximizedByButton());
    QCOMPARE(w.size(), size);
    QCOMPARE(w.pos(), pos);
}

// Restoring from minimised must not reset the maximised state, or the last click would maximise
// again instead of returning to the size and position from before.
void TestKIVBasicWindow::maximisedFlagSurvivesAMinimise()
{
    Fixture f;
    KIVBasic &w = f.Window();
    w.show();
    w.move(30, 20);
    const QSize size = w.size();
    clickButton(&w, "pushButton_max");
    clickButton(&w, "pushButton_min");
    w.showNormal();
    QVERIFY(w.MaximizedByButton());
    clickButton(&w, "pushButton_max");
    QCOMPARE(w.size(), size);
    QCOMPARE(w.pos(), QPoint(30, 20));
}

// The widths describe screens side by side, in list order; index and left are the expected screen
// and its left edge.
void TestKIVBasicWindow::screenWithX_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<QVector<int>>("widths");
    QTest::addColumn<int>("primary");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("left");
    const QVector<int> two1920{1920, 1920};
    QTest::newRow("left of the desktop") << -5 << two1920 << 0 << 0 << 0;
    QTest::newRow("first screen") << 700 << two1920 << 0 << 0 << 0;
    QTest::newRow("shared edge belongs to the first") << 1920 << two1920 << 0 << 0 << 0;
    // 2880 is 1920 + 960, the middle of the second screen.
    QTest::newRow("second of two 1920 screens") << 2880 << two1920 << 0 << 1 << 1920;
    // 5000 lies beyond the 3200 pixels of both screens, so the last one is expected, starting at
    // 1920.
    QTest::newRow("right of the desktop")
        << 5000 << QVector<int>{1920, 1280} << 0 << 1 << 1920;
    QTest::newRow("walk starts at the primary")
        << 100 << QVector<int>{1280, 1920} << 1 << 1 << 0;
    // The primary, last in the list, covers 0 to 1920. No screen follows it, so 2500 falls back to
    // the primary and its left edge 0.
    QTest::newRow("past the primary's span: primary")
        << 2500 << QVector<int>{1280, 1920} << 1 << 1 << 0;
    // An empty list must give zeros without being indexed.
    QTest::newRow("no screens") << 10 << QVector<int>{} << 0 << 0 << 0;
}

void TestKIVBasicWindow::screenWithX()
{
    QFETCH(int, x);
    QFETCH(QVector<int>, widths);
    QFETCH(int, primary);
    QFETCH(int, index);
    QFETCH(int, left);
    int desktop = 0;
    for (int width : widths)
        desktop += width;
    const KIVBasic::ScreenEdge edge = KIVBasic::ScreenWithX(x, widths, primary, desktop);
    QCOMPARE(edge.index, index);
    QCOMPARE(edge.left, left);
}

void TestKIVBasicWindow::screenWithPointOnThisDesktop()
{
    Fixture f;
    // The primary needn't be first in the list, so its index is looked up.
    const int primary = QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen());
    const KIVBasic::ScreenEdge edge = f.Window().getScreenWithPoint(QPoint(10, 500));
    QCOMPARE(edge.index, primary);
    QCOMPARE(edge.left, 0);
}

void TestKIVBasicWindow::previewShowsTheProgramPicture()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    kiv_video_info ovi;
    QVERIFY(kiv_get_video_info(&ovi));
    KIVScene scene = f.Window().GetCurrentScene();
    QVERIFY(scene);
    // The source takes the size of the base canvas, so the centre of the picture must be its
    // colour.
    KIVSource color = kivtest::createColorSource("green", QColor(20, 180, 60),
                                                 int(ovi.base_width), int(ovi.base_height));
    QVERIFY(kiv_scene_add(scene, color));

    auto *preview = f.Window().findChild<KIVBasicPreview *>("preview");
    QTRY_VERIFY(preview->GetDisplay());
    const QRgb wanted = QColor(20, 180, 60).rgb();
    // No frame exists until the first one is rendered, so the null check has to precede the pixel
    // access.
    QTRY_VERIFY_WITH_TIMEOUT(!preview->LastFrame().isNull() &&
                                 preview->LastFrame().pixel(preview->LastFrame().width() / 2,
                                                            preview->LastFrame().height() / 2) ==
                                     wanted,
                             10000);
    // The repaint reaches the screen from the main thread.
    const QImage shown = preview->grab().toImage();
    QCOMPARE(shown.pixel(shown.width() / 2, shown.height() / 2), wanted);
}

// A place such as "file:/recordings" must match the whole path, "file:riravarar/logs" only the end
// of it below .config, as the temporary home varies. Anything else is compared as a full address.
void TestKIVBasicWindow::formActionsOpenTheirPlaces_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("place");

    QTest::newRow("recordings") << "on_actionShow_Recordings_triggered" << "file:/recordings";
    QTest::newRow("logs") << "on_actionShowLogs_triggered" << "file:riravarar/logs";
    QTest::newRow("crash logs") << "on_actionShowCrashLogs_triggered" << "file:riravarar/crashes";
    QTest::newRow("settings folder") << "on_actionShowSettingsFolder_triggered" << "file:riravarar";
    QTest::newRow("profile folder")
        << "on_actionShowProfileFolder_triggered" << "file:riravarar/basic/profiles/Untitled";
    QTest::newRow("help page") << "on_actionHelpPortal_triggered" << "http://127.0.0.1:9/help";
    QTest::newRow("web site") << "on_actionWebsite_triggered" << "http://127.0.0.1:9/";
}

void TestKIVBasicWindow::formActionsOpenTheirPlaces()
{
    QFETCH(QString, slot);
    QFETCH(QString, place);

    Fixture f;
    QCOMPARE(f.Start(), QString());
    // Set after Start() and before the slot runs, this gives the recordings row its expected path.
    config_set_string(f.Window().Config(), "SimpleOutput", "FilePath", "/recordings");
    OpenedUrls opened;
    QVERIFY(QMetaObject::invokeMethod(&f.Window(), slot.toUtf8().constData()));

    QCOMPARE(opened.urls.size(), 1);
    const QUrl url = opened.urls.first();
    if (place.startsWith("file:")) {
        QVERIFY(url.isLocalFile());
        // Drops the five characters of "file:", so "file:riravarar/logs" must end in
        // "/.config/riravarar/logs".
        const QString path = place.mid(5);
        QVERIFY2(path.startsWith('/') ? url.toLocalFile() == path
                                      : url.toLocalFile().endsWith("/.config/" + path),
                 qPrintable(url.toLocalFile()));
    } else {
        QCOMPARE(url.toString(), place);
    }
}

int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestKIVBasicWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_kivbasic_window.moc"
