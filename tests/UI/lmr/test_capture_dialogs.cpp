/*
 * Builds the monitor and window capture dialogs, clicks their child widgets by object name, and
 * checks the resulting source names, settings, crop filter and scene items. One X server and one
 * engine start serve the whole run, while init() and cleanup() give every test its own scene in
 * host, which the dialogs get as their last argument. Dialogs often sit in an inner block, because
 * part of what is checked is the state left once their destructor has run. Tests that read a
 * source after that hold a reference of their own and release it at the end.
 */
#include <QTest>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "KIVBasic.h"
#include "SMonitorCapture.h"
#include "SWindow.h"
#include "xvfb-server.h"
#include "kiv-test-support.h"
#include "property-list-items.h"
#include "source-dialog-fixture.h"

using namespace sdtest;

namespace {

// Records the region selections the monitor dialog hands over.
class RegionHost : public SceneHost {
public:
    // The host lives as long as the test object, so init() sets this back to 0 before each test.
    int regionRequests = 0;
    void sourceDialogSelectRegion(kiv_source_t *source) override
    {
        // A failing QVERIFY returns from this function at once, so the counter stays unchanged and
        // the caller's count check fails as well.
        QVERIFY(source == nullptr);
        regionRequests++;
    }
};

// The callback edits the settings object before it is handed to the update and released, so it
// must not keep the pointer.
void setSettings(kiv_source_t *source, const std::function<void(kiv_data_t *)> &write)
{
    kiv_data_t *settings = kiv_source_get_settings(source);
    write(settings);
    kiv_source_update(source, settings);
    kiv_data_release(settings);
}

// The number is copied out before the settings are released; nothing read from them is used
// afterwards.
long long intSetting(kiv_source_t *source, const char *name)
{
    kiv_data_t *settings = kiv_source_get_settings(source);
    const long long value = kiv_data_get_int(settings, name);
    kiv_data_release(settings);
    return value;
}

bool boolSetting(kiv_source_t *source, const char *name)
{
    kiv_data_t *settings = kiv_source_get_settings(source);
    const bool value = kiv_data_get_bool(settings, name);
    kiv_data_release(settings);
    return value;
}

// Goes to xmessage as its title and must come back unchanged as the source's "window_name"
// setting.
const char *const kWindowTitle = "KIV dialog window";
// The text expected in the window list: owner in brackets, one blank, then the title. The title is
// spelled out again here, so a change to kWindowTitle has to be made in both literals.
const QString kEntry = QStringLiteral("[Xmessage] KIV dialog window");

} // namespace

// The monitor and window capture dialogs against the real engine, and the
// main window's choice of dialog by source type and name.
class TestCaptureDialogs : public QObject {
    Q_OBJECT

    kivtest::TempHome *home = nullptr;
    kivtest::XvfbServer *server = nullptr;
    // Becomes true only when the X server runs and the xmessage client could be started on it.
    bool hasWindow = false;
    RegionHost host;

    void needWindow()
    {
        if (!hasWindow)
            QSKIP("Xvfb or xmessage is not available");
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void dispatchBySourceTypeAndName_data();
    void dispatchBySourceTypeAndName();

    void monitorChoiceAddsAndNamesTheSource();
    void monitorClosedWithoutChoiceLeavesNoSource();
    void monitorExistingShowsItsDisplay();
    void monitorRegionButtonHandsOver();
    void regionModeCreatesAndUpdates();
    void oneDisplayHidesTheRightPanel();

    void windowEntriesAreParsed_data();
    void windowEntriesAreParsed();
    void newWindowCaptureTakesTheFirstWindow();
    void windowCancelOnNewRemovesTheItem();
    void windowCheckBoxesReachTheSourceOnlyWithAChoice();
    void windowCancelOnExistingRestores();
};

// The order matters: the display is put into the environment before kiv_startup(), so the engine
// starts with it. QTEST_MAIN has already built the QApplication by then, so Qt's own platform
// plugin is not affected by the change.
void TestCaptureDialogs::initTestCase()
{
    home = new kivtest::TempHome;
    server = new kivtest::XvfbServer;
    if (server->running()) {
        qputenv("DISPLAY", server->name().toUtf8());
        hasWindow = server->startClient("xmessage", {"-title", kWindowTitle, "hello"});
    } else {
        // Keeps a display inherited from the calling environment out of the run when there is no X
        // server of our own.
        qunsetenv("DISPLAY");
    }
    QVERIFY(kiv_startup("zh-CN", nullptr, nullptr));
    if (hasWindow) {
        // Wait until the client's window is mapped and listed.
        kiv_source_t *probe = kiv_source_create_private("window_capture", "probe", nullptr);
        // The trailing call makes the argument a bool expression, and the macro evaluates it again
        // on every poll. Each poll therefore asks the probe for a fresh window list, for up to 10
        // seconds, since a started client need not have its window up yet.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const auto &item : SourceListItems(probe, "window"))
                    if (QString::fromStdString(item.name) == kEntry)
                        return true;
                return false;
            }(),
            10000);
        kiv_source_release(probe);
    }
}

// Runs in the reverse order of the setup: the engine stops while its display still exists, then
// the X server goes, and the home directory last.
void TestCaptureDialogs::cleanupTestCase()
{
    kiv_shutdown();
    delete server;
    delete home;
}

// Qt Test calls this before each data row too, so rows do not share a scene.
void TestCaptureDialogs::init()
{
    host.scene = kiv_scene_create("场景");
    host.regionRequests = 0;
}

// The scene's source is removed while the scene reference is still held, and only then is that
// reference dropped. Removing the leftover sources frees their names, which matters because later
// tests expect exact names without a number added.
void TestCaptureDialogs::cleanup()
{
    kiv_source_remove(kiv_scene_get_source(host.scene));
    kiv_scene_release(host.scene);
    host.scene = nullptr;
    removeAllSources();
}

// The dialog travels as an int, so the enum needs no metatype. The rows fix two rules: the type
// decides first, by exact and case-sensitive match, and the mark 自由录屏 in the name turns only a
// display_capture into Region. A colour source with the same name still gives None.
void TestCaptureDialogs::dispatchBySourceTypeAndName_data()
{
    using D = KIVBasic::SetupDialog;
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("dialog");

    QTest::newRow("camera") << "av_capture_input" << "摄像头" << int(D::Camera);
    QTest::newRow("monitor") << "display_capture" << "Display Capture" << int(D::Monitor);
    QTest::newRow("region") << "display_capture" << "自由录屏10:20:30:40" << int(D::Region);
    // The mark counts anywhere in the name, not just at its start.
    QTest::newRow("region mark inside") << "display_capture" << "我的自由录屏源" << int(D::Region);
    QTest::newRow("window") << "window_capture" << "窗口: [A] b" << int(D::Window);
    QTest::newRow("window named like a region") << "window_capture" << "自由录屏" << int(D::Window);
    QTest::newRow("video named like a region") << "ffmpeg_source" << "自由录屏" << int(D::Video);
    QTest::newRow("image") << "image_source" << "图片: a.png" << int(D::Image);
    QTest::newRow("text named like a region") << "text_ft2_source_v2" << "自由录屏" << int(D::Text);
    QTest::newRow("old text type") << "text_ft2_source" << "文字:" << int(D::None);
    QTest::newRow("type case matters") << "Display_Capture" << "x" << int(D::None);
    QTest::newRow("colour") << "color_source" << "自由录屏" << int(D::None);
}

void TestCaptureDialogs::dispatchBySourceTypeAndName()
{
    QFETCH(QString, type);
    QFETCH(QString, name);
    QFETCH(int, dialog);
    // The temporary byte array lives until the full expression ends, so the pointer stays valid
    // during the call.
    QCOMPARE(int(KIVBasic::SetupDialogFor(type.toUtf8().constData(), name)), dialog);
}

void TestCaptureDialogs::monitorChoiceAddsAndNamesTheSource()
{
    // A null second argument asks for a new source and false turns region mode off; the display
    // index and the four crop numbers are 0 here.
    SMonitorCapture dialog(nullptr, nullptr, false, 0, 0, 0, 0, 0, &host);
    QVERIFY(dialog.createdSource());
    QVERIFY(itemNames(host.scene).isEmpty()); // not in the scene before a choice

    dialog.findChild<QPushButton *>("pushButton_22")->click();
    QCOMPARE(dialog.selectedThumbnail(), 1);
    QVERIFY(!dialog.isVisible());
    // The name counts monitors from 1 while the thumbnail and the "display" setting count from 0,
    // so index 1 is stored as 1 and shown as 显示器 2.
    QCOMPARE(itemNames(host.scene), QStringList{"显示器采集: 显示器 2"});
    QCOMPARE(intSetting(dialog.editedSource(), "display"), 1LL);
}

void TestCaptureDialogs::monitorClosedWithoutChoiceLeavesNoSource()
{
    {
        SMonitorCapture dialog(nullptr, nullptr, false, 0, 0, 0, 0, 0, &host);
        QCOMPARE(dialog.newSourceName(), QString("显示器采集"));
        dialog.findChild<QPushButton *>("pushButton_close")->click();
    }
    // Looked up after the block has destroyed the dialog, so a reference the dialog held while
    // open cannot be mistaken for a source left behind.
    kiv_source_t *left = kiv_get_source_by_name("显示器采集");
    QVERIFY(!left);
    QVERIFY(itemNames(host.scene).isEmpty());
}

void TestCaptureDialogs::monitorExistingShowsItsDisplay()
{
    kiv_source_t *source = kiv_source_create("display_capture", "我的屏幕", nullptr, nullptr);
    kiv_scene_add(host.scene, source);
    // Set before the dialog is built, because the dialog picks its thumbnail from the stored
    // display.
    setSettings(source, [](kiv_data_t *s) { kiv_data_set_int(s, "display", 1); });
    {
        SMonitorCapture dialog(nullptr, source, false, 0, 0, 0, 0, 0, &host);
        QCOMPARE(dialog.selectedThumbnail(), 1);
        // Choosing the left monitor renames an existing source the same way.
        dialog.findChild<QPushButton *>("pushButton_1")->click();
    }
    QCOMPARE(nameOf(source), QString("显示器采集: 显示器 1"));
    QCOMPARE(intSetting(source, "display"), 0LL);
    // Still one item: choosing for an existing source changes it in place instead of adding
    // another.
    QCOMPARE(itemNames(host.scene).size(), 1);
    kiv_source_release(source);
}

void TestCaptureDialogs::monitorRegionButtonHandsOver()
{
    {
        SMonitorCapture dialog(nullptr, nullptr, false, 0, 0, 0, 0, 0, &host);
        // The host is called during the click itself, so the counter can be read on the next line
        // without waiting.
        dialog.findChild<QPushButton *>("pushButton_3")->click();
        QCOMPARE(host.regionRequests, 1);
    }
    // The dialog's own unused source goes with it.
    QVERIFY(itemNames(host.scene).isEmpty());
    QVERIFY(!kiv_get_source_by_name("显示器采集"));
}

void TestCaptureDialogs::regionModeCreatesAndUpdates()
{
    kiv_source_t *region = nullptr;
    {
        // In region mode the constructor does all the work and no button is needed. The numbers
        // are display 0, then left 10, top 20, right 30 and bottom 40, and the same four make up
        // the source name.
        SMonitorCapture created(nullptr, nullptr, true, 0, 10, 20, 30, 40, &host);
        // This reference keeps the source usable after the dialog is gone, and lets the next
        // dialog open it as an existing source.
        region = kiv_source_get_ref(created.editedSource());
    }
    QCOMPARE(itemNames(host.scene), QStringList{"自由录屏10:20:30:40"});
    QCOMPARE(intSetting(region, "display"), 0LL);
    // An empty optional never equals one holding a value, so a missing number fails here instead
    // of passing as some default.
    QCOMPARE(filterNumber(region, "crop_filter_name", "left"), std::optional<double>(10));
    QCOMPARE(filterNumber(region, "crop_filter_name", "bottom"), std::optional<double>(40));

    { SMonitorCapture updated(nullptr, region, true, 1, 1, 2, 3, 4, &host); }
    QCOMPARE(itemNames(host.scene), QStringList{"自由录屏1:2:3:4"});
    QCOMPARE(intSetting(region, "display"), 1LL);
    int filters = 0;
    // A lambda without captures converts to the plain function pointer wanted here, so the counter
    // has to travel through the void pointer.
    kiv_source_enum_filters(
        region, [](kiv_source_t *, kiv_source_t *, void *count) { ++*static_cast<int *>(count); },
        &filters);
    QCOMPARE(filters, 1); // the crop filter is reused
    QCOMPARE(filterNumber(region, "crop_filter_name", "top"), std::optional<double>(2));
    QCOMPARE(filterNumber(region, "crop_filter_name", "right"), std::optional<double>(3));
    kiv_source_release(region);
}

void TestCaptureDialogs::oneDisplayHidesTheRightPanel()
{
    if (!server->running())
        QSKIP("Xvfb is not available");
    SMonitorCapture dialog(nullptr, nullptr, false, 0, 0, 0, 0, 0, &host);
    QCOMPARE(dialog.displayCount(), 1);
    // isHidden() tells of an explicit hide, whereas isVisible() would also be false merely because
    // the dialog is not on screen.
    QVERIFY(dialog.findChild<QWidget *>("widget_2")->isHidden());
}

// The owner runs from a leading "[" to the first "]", and one blank after it is dropped. So
// "[Notes] [draft] list" gives "Notes" and "[draft] list", while "[App Main" has no closing
// bracket and is taken whole as the window name.
void TestCaptureDialogs::windowEntriesAreParsed_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("window");

    QTest::newRow("owner and title") << "[App] Main Window" << "App" << "Main Window";
    QTest::newRow("brackets in the title") << "[Notes] [draft] list" << "Notes" << "[draft] list";
    QTest::newRow("no blank after the owner") << "[App]Main" << "App" << "Main";
    QTest::newRow("owner only") << "[App]" << "App" << "";
    QTest::newRow("no owner") << "Main Window" << "" << "Main Window";
    QTest::newRow("unclosed owner") << "[App Main" << "" << "[App Main";
    QTest::newRow("empty") << "" << "" << "";
}

void TestCaptureDialogs::windowEntriesAreParsed()
{
    QFETCH(QString, entry);
    QFETCH(QString, owner);
    QFETCH(QString, window);
    const WindowEntryText parsed = SWindow::parseEntry(entry);
    QCOMPARE(parsed.owner, owner);
    QCOMPARE(parsed.windowName, window);
}

void TestCaptureDialogs::newWindowCaptureTakesTheFirstWindow()
{
    needWindow();
    SWindow dialog(nullptr, nullptr, &host);
    auto *list = dialog.findChild<QComboBox *>("comboBox");
    QVERIFY(list->count() >= 1);
    QCOMPARE(list->currentIndex(), 0);
    kiv_source_t *source = dialog.editedSource();
    // The constructor has already applied entry 0 to the source, name included, before the user
    // touches anything.
    QCOMPARE(nameOf(source), QString("窗口: ") + list->itemText(0));

    const int index = list->findText(kEntry);
    QVERIFY(index >= 0);
    // Changing the entry updates the source straight away, without OK. If the entry is already at
    // index 0, Qt signals no change and the checks below rest on what the constructor applied.
    list->setCurrentIndex(index);
    QCOMPARE(nameOf(source), QString("窗口: ") + kEntry);
    QCOMPARE(stringSetting(source, "owner_name"), QString("Xmessage"));
    QCOMPARE(stringSetting(source, "window_name"), QString(kWindowTitle));
    // The item data carries the window's number, which is what gets stored; the visible text only
    // supplies owner, title and name.
    QCOMPARE(intSetting(source, "window"), list->itemData(index).toLongLong());
    QVERIFY(intSetting(source, "window") != 0);
    QCOMPARE(itemNames(host.scene), QStringList{QString("窗口: ") + kEntry});

    // A second capture of the same window gets a name of its own.
    SWindow second(nullptr, nullptr, &host);
    auto *secondList = second.findChild<QComboBox *>("comboBox");
    secondList->setCurrentIndex(secondList->findText(kEntry));
    // The first dialog is still alive and its source holds the plain name, hence the added " 2".
    QCOMPARE(nameOf(second.editedSource()), QString("窗口: ") + kEntry + " 2");
}

void TestCaptureDialogs::windowCancelOnNewRemovesTheItem()
{
    SWindow dialog(nullptr, nullptr, &host);
    QVERIFY(dialog.createdSource());
    // Unlike the monitor dialog, this one puts its item into the scene on construction, so
    // cancelling has to take it out again.
    QCOMPARE(itemNames(host.scene).size(), 1);
    dialog.findChild<QPushButton *>("pushButtonCancel")->click();
    QVERIFY(itemNames(host.scene).isEmpty());
}

void TestCaptureDialogs::windowCheckBoxesReachTheSourceOnlyWithAChoice()
{
    needWindow();
    kiv_source_t *source = kiv_source_create("window_capture", "窗口: 旧", nullptr, nullptr);
    kiv_scene_add(host.scene, source);
    setSettings(source, [](kiv_data_t *s) { kiv_data_set_bool(s, "cursor", true); });
    {
        SWindow dialog(nullptr, source, &host);
        auto *cursor = dialog.findChild<QCheckBox *>("checkBox_cursor");
        QVERIFY(cursor->isChecked());
        auto *compatibility = dialog.findChild<QCheckBox *>("checkBox_compatibility");
        // Only the box changes and no window is picked, so OK leaves "compatibility" at false. The
        // "cursor" value set beforehand must survive as well.
        compatibility->setChecked(true);
        dialog.findChild<QPushButton *>("pushButtonOK")->click();
    }
    QVERIFY(boolSetting(source, "cursor"));
    QVERIFY(!boolSetting(source, "compatibility"));
    kiv_source_release(source);
}

void TestCaptureDialogs::windowCancelOnExistingRestores()
{
    needWindow();
    long long windowId = 0;
    kiv_source_t *source = nullptr;
    {
        SWindow created(nullptr, nullptr, &host);
        auto *list = created.findChild<QComboBox *>("comboBox");
        list->setCurrentIndex(list->findText(kEntry));
        windowId = list->currentData().toLongLong();
        source = kiv_source_get_ref(created.editedSource());
        created.findChild<QPushButton *>("pushButtonOK")->click();
    }
    {
        SWindow dialog(nullptr, source, &host);
        auto *list = dialog.findChild<QComboBox *>("comboBox");
        QCOMPARE(list->currentText(), kEntry);
        dialog.findChild<QCheckBox *>("checkBox_cursor")->setChecked(true);
        // Moves to a different entry whenever there is one: from index 0 to the last, from any
        // other to 0. With three entries, 0 becomes 2 and 2 becomes 0; with a single entry the
        // index stays 0.
        list->setCurrentIndex(list->currentIndex() == 0 ? list->count() - 1 : 0);
        dialog.findChild<QPushButton *>("pushButtonClose")->click();
    }
    // Closing must undo what was applied while the dialog was open: the window number, the cursor
    // flag and the source name.
    QCOMPARE(intSetting(source, "window"), windowId);
    QVERIFY(!boolSetting(source, "cursor"));
    QCOMPARE(nameOf(source), QString("窗口: ") + kEntry);
    kiv_source_release(source);
}

// The .moc include that follows supplies the meta-object code for a Q_OBJECT class declared in a
// .cpp file; without it the program does not link.
QTEST_MAIN(TestCaptureDialogs)
#include "test_capture_dialogs.moc"
