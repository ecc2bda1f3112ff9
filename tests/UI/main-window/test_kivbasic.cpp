// The main window: its form, the start-up sequence against the engine, the
// video and audio resets, frame rates, the profile path, preview placement
// and the scene list kept from engine signals.
#include <QAction>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>

#include <atomic>
#include <thread>

#include "KIVBasicPreview.h"
#include "SourceTree.h"
#include "ZQStatusBar.h"
#include "kivbasic-fixture.h"
#include "modal-driver.h"

using kivbasictest::Fixture;

class TestKIVBasic : public QObject {
    Q_OBJECT

private slots:
    void formAfterConstruction();
    void firstStartWritesProfileAndDefaultCollection();
    void startupFailures_data();
    void startupFailures();
    void unusableNumbersFallBackToDefaults();
    void badFilesStartWithDefaultsAndOneMessage_data();
    void badFilesStartWithDefaultsAndOneMessage();
    void resetVideoMapsProfileTexts_data();
    void resetVideoMapsProfileTexts();
    void zeroBaseSizeFallsBackAndIsWritten();
    void frameRates_data();
    void frameRates();
    void profilePath();
    void previewPlacement();
    void sceneCreatedOnWorkerThreadIsListedFirst();
    void scenesFollowRenameAndRemove();
};

void TestKIVBasic::formAfterConstruction()
{
    Fixture f;
    KIVBasic &w = f.Window();
    QCOMPARE(w.objectName(), QString("KIVBasic"));
    QCOMPARE(w.size(), QSize(1253, 721));
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w.findChild<KIVBasicPreview *>("preview"));
    QVERIFY(w.findChild<SourceTree *>("sources"));
    QVERIFY(w.findChild<ZQStatusBar *>("widget_statusbar"));
    QCOMPARE(w.findChild<QPushButton *>("streamButton")->text(), QString("开始直播"));
    QCOMPARE(w.findChild<QPushButton *>("recordButton")->text(), QString("录制"));
    QVERIFY(w.findChild<QPushButton *>("settingsButton")->isHidden());
    QVERIFY(w.findChild<QStatusBar *>("statusbar")->isHidden());
    QVERIFY(w.findChild<QPushButton *>("pushButton_enterLive")->isHidden());
    // No menu bar, but the menus stay as hidden children for other code.
    QVERIFY(!w.findChild<QMenuBar *>());
    QVERIFY(w.findChild<QMenu *>("sceneCollectionMenu"));
    QVERIFY(w.findChild<QMenu *>("viewMenu"));
    QCOMPARE(w.findChild<QAction *>("actionRemoveSource")->shortcut(),
             QKeySequence(Qt::Key_Backspace));
    QVERIFY(w.GetSceneList()->isHidden());
    QCOMPARE(KIVBasicTestAccess::SaveSuspension(w), 1LL);
}

void TestKIVBasic::firstStartWritesProfileAndDefaultCollection()
{
    Fixture f;
    QVERIFY(f.started);
    QCOMPARE(f.Start(), QString());
    QVERIFY(f.log.Contains("==== Startup complete ==="));
    QVERIFY(f.Window().isVisible());

    const QByteArray ini = Fixture::Read(f.ProfileFile("basic.ini"));
    QVERIFY(ini.contains("BaseCX="));
    QVERIFY(ini.contains("OutputCX="));
    QVERIFY(ini.contains("Name=Untitled"));

    QCOMPARE(f.SceneNames(), QStringList({LookupQText("Basic.Scene"), "Scene2", "Scene3", "Scene4"}));
    QCOMPARE(KIVBasicTestAccess::SaveSuspension(f.Window()), 0LL);

    // The default collection is written once control returns to the event loop.
    QTRY_VERIFY(QFile::exists(f.CollectionFile()));
    KIVData data = kiv_data_create_from_json_file(f.CollectionFile().toUtf8().constData());
    QVERIFY(data);
    QCOMPARE(QString(kiv_data_get_string(data, "current_scene")), LookupQText("Basic.Scene"));
    KIVDataArray order = kiv_data_get_array(data, "scene_order");
    QCOMPARE(int(kiv_data_array_count(order)), 4);
    KIVData last = kiv_data_array_item(order, 3);
    QCOMPARE(kiv_data_get_string(last, "name"), "Scene4");
    QCOMPARE(kiv_data_get_int(data, "transition_duration"), 300);
}

void TestKIVBasic::startupFailures_data()
{
    QTest::addColumn<QByteArray>("removeKey");
    QTest::addColumn<QString>("error");
    QTest::newRow("collection name too long")
        << QByteArray("long") << "Failed to create scene collection file name";
}

void TestKIVBasic::startupFailures()
{
    QFETCH(QByteArray, removeKey);
    Fixture f;
    config_t *global = App()->GlobalConfig();
    if (removeKey == "long")
        config_set_string(global, "Basic", "SceneCollectionFile", std::string(600, 'x').c_str());
    else
        config_remove_value(global, "Basic", removeKey.constData());
    QTEST(f.Start(), "error");
    // Nothing further was touched: no profile file was opened.
    QVERIFY(!QFile::exists(f.ProfileFile("basic.ini")));
}

// Numbers in basic.ini and folder names in global.ini the engine or the file
// system cannot use: defaults, a log line each and one message; the
// start-up goes on.
void TestKIVBasic::unusableNumbersFallBackToDefaults()
{
    Fixture f;
    Fixture::Write(f.ConfigFile("global.ini"),
                   "[Basic]\nProfile=Mine\nProfileDir=\nSceneCollection=C\nSceneCollectionFile=" +
                       QByteArray(300, 'x') + "\n");
    App()->AppInit();
    QCOMPARE(QString(config_get_string(App()->GlobalConfig(), "Basic", "ProfileDir")),
             QString("Untitled"));
    QCOMPARE(QString(config_get_string(App()->GlobalConfig(), "Basic", "Profile")),
             QString("Untitled"));
    Fixture::Write(f.ProfileFile("basic.ini"),
                   "[Video]\nBaseCX=-5\nBaseCY=1080\nOutputCX=1280\nOutputCY=99999999\n"
                   "FPSType=2\nFPSNum=2000000000\nFPSDen=1\n[Audio]\nSampleRate=0\n");
    QString message;
    kivtest::AnswerNext<QMessageBox>([&message](QMessageBox *box) {
        message = box->text();
        box->accept();
    });
    QCOMPARE(f.Start(), QString());
    kiv_video_info video;
    QVERIFY(kiv_get_video_info(&video));
    QVERIFY(video.base_width > 0 && video.base_width <= 16384);
    QVERIFY(video.output_height > 0 && video.output_height <= 16384);
    QCOMPARE(video.fps_num, 30u);
    QCOMPARE(video.fps_den, 1u);
    kiv_audio_info audio;
    QVERIFY(kiv_get_audio_info(&audio));
    QCOMPARE(audio.samples_per_sec, 44100u);
    QTRY_VERIFY(!message.isEmpty());
    for (const char *entry : {"Basic/ProfileDir=", "Basic/SceneCollectionFile=xxx", "Video/BaseCX=-5",
                              "Video/OutputCY=99999999", "Video/FPSNum=2000000000",
                              "Audio/SampleRate=0"})
        QVERIFY2(message.contains(entry), qPrintable(message));
    QVERIFY(f.log.Contains("Configuration value Video/BaseCX=-5 unusable"));
    // The file itself is repaired.
    QVERIFY(!Fixture::Read(f.ProfileFile("basic.ini")).contains("BaseCX=-5"));
}

// Profile and collection files the start-up cannot use as they are: it goes
// on with defaults for what cannot be read, keeps unreadable files aside and
// names each repair in one message after the window shows.
void TestKIVBasic::badFilesStartWithDefaultsAndOneMessage_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content"); // "<folder>": a folder in the file's place
    QTest::addColumn<QByteArray>("backup");
    QTest::addColumn<QStringList>("messageHas");
    QTest::addColumn<QStringList>("scenes"); // empty: the default collection

    const QString arrow = QString::fromUtf8(" \u2192 ");
    QTest::newRow("rate pair, one half unusable")
        << "basic.ini" << QByteArray("[Video]\nFPSType=2\nFPSNum=1\nFPSDen=4294967295\n")
        << QByteArray() << QStringList{"Video/FPSNum=1", "Video/FPSDen=4294967295"} << QStringList();
    QTest::newRow("canvas of more pixels than composed in time")
        << "basic.ini" << QByteArray("[Video]\nBaseCX=4096\nBaseCY=4096\n") << QByteArray()
        << QStringList{"Video/BaseCX=4096", "Video/BaseCY=4096"} << QStringList();
    QTest::newRow("canvas side beyond the limit")
        << "basic.ini" << QByteArray("[Video]\nBaseCX=8192\nBaseCY=100\n") << QByteArray()
        << QStringList{"Video/BaseCX=8192"} << QStringList();
    QTest::newRow("basic.ini a folder")
        << "basic.ini" << QByteArray("<folder>") << QByteArray()
        << QStringList{"basic.ini" + arrow, "basic.ini.unreadable-"} << QStringList();
    QTest::newRow("collection and backup unreadable")
        << "collection" << QByteArray("{ broken") << QByteArray("also broken")
        << QStringList{"Untitled.json" + arrow, "Untitled.json.bak" + arrow,
                       "Untitled.json.unreadable-", "Untitled.json.bak.unreadable-"}
        << QStringList();
    QTest::newRow("collection of wrong kinds")
        << "collection"
        << QByteArray(R"({"name": "Mine", "sources": {"id": "scene"}, "current_scene": 5,
                          "transition_duration": "long", "preview_locked": true})")
        << QByteArray()
        << QStringList{"Untitled.json/sources", "Untitled.json/current_scene",
                       "Untitled.json/transition_duration"}
        << QStringList{"Scene"};
    QTest::newRow("collection with readable scenes")
        << "collection"
        << QByteArray(R"({"sources": [7, {"id": "scene", "name": "Kept"}], "scene_order": {"name": "Kept"},
                          "current_scene": "Kept"})")
        << QByteArray() << QStringList{"Untitled.json/scene_order"} << QStringList{"Kept"};
}

void TestKIVBasic::badFilesStartWithDefaultsAndOneMessage()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, backup);
    QFETCH(QStringList, messageHas);
    QFETCH(QStringList, scenes);
    Fixture f;
    const QString path = file == "basic.ini" ? f.ProfileFile("basic.ini") : f.CollectionFile();
    if (content == "<folder>")
        QVERIFY(QDir().mkpath(path + "/inside"));
    else
        Fixture::Write(path, content);
    if (!backup.isEmpty())
        Fixture::Write(path + ".bak", backup);

    QStringList messages;
    kivtest::AnswerNext<QMessageBox>([&messages](QMessageBox *box) {
        messages << box->text();
        box->accept();
    });
    QCOMPARE(f.Start(), QString());
    QTRY_COMPARE(messages.size(), 1);
    for (const QString &entry : messageHas)
        QVERIFY2(messages.first().contains(entry), qPrintable(messages.first()));
    QTest::qWait(100);
    QCOMPARE(messages.size(), 1);

    kiv_video_info video;
    QVERIFY(kiv_get_video_info(&video));
    QCOMPARE(video.fps_num, 30u);
    QCOMPARE(video.fps_den, 1u);
    if (scenes.isEmpty())
        QVERIFY(!f.SceneNames().isEmpty());
    else
        QCOMPARE(f.SceneNames(), scenes);
    // What was kept aside is where the message says, as it was.
    const QStringList aside = QFileInfo(path).dir().entryList({"*.unreadable-*"},
                                                              QDir::Files | QDir::Dirs);
    QCOMPARE(aside.size(), messageHas.filter(".unreadable-").size());
    if (content == "<folder>")
        QVERIFY(QFileInfo(QFileInfo(path).dir().filePath(aside.first()) + "/inside").isDir());
}

void TestKIVBasic::resetVideoMapsProfileTexts_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QByteArray>("space");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<QByteArray>("scale");
    QTest::addColumn<int>("engineFormat");
    QTest::addColumn<int>("engineSpace");
    QTest::addColumn<int>("engineRange");
    QTest::addColumn<int>("engineScale");

    QTest::newRow("defaults") << QByteArray() << QByteArray() << QByteArray() << QByteArray()
                              << int(VIDEO_FORMAT_NV12) << int(VIDEO_CS_601)
                              << int(VIDEO_RANGE_PARTIAL) << int(KIV_SCALE_BICUBIC);
    QTest::newRow("lower case still matches")
        << QByteArray("i444") << QByteArray("709") << QByteArray("full") << QByteArray("LANCZOS")
        << int(VIDEO_FORMAT_I444) << int(VIDEO_CS_709) << int(VIDEO_RANGE_FULL)
        << int(KIV_SCALE_LANCZOS);
    QTest::newRow("unknown texts") << QByteArray("XYZ") << QByteArray("2020")
                                   << QByteArray("half") << QByteArray("nearest")
                                   << int(VIDEO_FORMAT_RGBA) << int(VIDEO_CS_709)
                                   << int(VIDEO_RANGE_PARTIAL) << int(KIV_SCALE_BICUBIC);
}

void TestKIVBasic::resetVideoMapsProfileTexts()
{
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, space);
    QFETCH(QByteArray, range);
    QFETCH(QByteArray, scale);
    Fixture f;
    KIVBasic &w = f.Window();
    QVERIFY(w.InitBasicConfig());
    if (!format.isEmpty()) {
        config_set_string(w.Config(), "Video", "ColorFormat", format.constData());
        config_set_string(w.Config(), "Video", "ColorSpace", space.constData());
        config_set_string(w.Config(), "Video", "ColorRange", range.constData());
        config_set_string(w.Config(), "Video", "ScaleType", scale.constData());
    }
    QCOMPARE(w.ResetVideo(), 0);
    struct kiv_video_info ovi;
    QVERIFY(kiv_get_video_info(&ovi));
    QTEST(int(ovi.output_format), "engineFormat");
    QTEST(int(ovi.colorspace), "engineSpace");
    QTEST(int(ovi.range), "engineRange");
    QTEST(int(ovi.scale_type), "engineScale");
    QVERIFY(ovi.gpu_conversion);
}

void TestKIVBasic::zeroBaseSizeFallsBackAndIsWritten()
{
    Fixture f;
    KIVBasic &w = f.Window();
    QVERIFY(w.InitBasicConfig());
    config_set_uint(w.Config(), "Video", "BaseCX", 0);
    config_set_uint(w.Config(), "Video", "OutputCX", 0);
    QCOMPARE(w.ResetVideo(), 0);
    QCOMPARE(config_get_uint(w.Config(), "Video", "BaseCX"), 1920u);
    QCOMPARE(config_get_uint(w.Config(), "Video", "BaseCY"), 1080u);
    QCOMPARE(config_get_uint(w.Config(), "Video", "OutputCX"), 1920u);
    struct kiv_video_info ovi;
    QVERIFY(kiv_get_video_info(&ovi));
    QCOMPARE(ovi.output_height, 1080u);

    // An unknown channel layout ("mono" is not "Mono") resets to stereo.
    config_set_string(w.Config(), "Audio", "ChannelSetup", "mono");
    QVERIFY(w.ResetAudio());
    struct kiv_audio_info ai;
    QVERIFY(kiv_get_audio_info(&ai));
    QCOMPARE(int(ai.speakers), int(SPEAKERS_STEREO));
}

void TestKIVBasic::frameRates_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("common");
    QTest::addColumn<uint>("num");
    QTest::addColumn<uint>("den");
    QTest::newRow("29.97") << 0 << QByteArray("29.97") << 30000u << 1001u;
    QTest::newRow("24 NTSC") << 0 << QByteArray("24 NTSC") << 24000u << 1001u;
    QTest::newRow("50 PAL") << 0 << QByteArray("50 PAL") << 50u << 1u;
    QTest::newRow("unknown text") << 0 << QByteArray("31") << 30u << 1u;
    QTest::newRow("preset's 25") << 0 << QByteArray("25") << 25u << 1u;
    QTest::newRow("type 3 is common") << 3 << QByteArray("60") << 60u << 1u;
    QTest::newRow("integer") << 1 << QByteArray() << 45u << 1u;
    QTest::newRow("fraction") << 2 << QByteArray() << 120000u << 1001u;
}

void TestKIVBasic::frameRates()
{
    QFETCH(int, type);
    QFETCH(QByteArray, common);
    Fixture f;
    KIVBasic &w = f.Window();
    QVERIFY(w.InitBasicConfig());
    config_set_uint(w.Config(), "Video", "FPSType", uint64_t(type));
    config_set_string(w.Config(), "Video", "FPSCommon", common.constData());
    config_set_uint(w.Config(), "Video", "FPSInt", 45);
    config_set_uint(w.Config(), "Video", "FPSNum", 120000);
    config_set_uint(w.Config(), "Video", "FPSDen", 1001);
    uint32_t num = 0, den = 0;
    w.GetConfigFPS(num, den);
    QTEST(uint(num), "num");
    QTEST(uint(den), "den");
}

void TestKIVBasic::profilePath()
{
    Fixture f;
    KIVBasic &w = f.Window();
    char path[512];
    QVERIFY(w.GetProfilePath(path, sizeof(path), "service.json") > 0);
    QCOMPARE(QString(path), f.ProfileFile("service.json"));
    QVERIFY(w.GetProfilePath(path, sizeof(path), nullptr) > 0);
    QCOMPARE(QString(path), f.ConfigFile("basic/profiles/Untitled"));
    QCOMPARE(w.GetProfilePath(nullptr, 0, "x"), -1);

    // A path that does not fit is a failure, never a cut-off path.
    char small[16];
    QCOMPARE(w.GetProfilePath(small, sizeof(small), "service.json"), -1);

    config_set_string(App()->GlobalConfig(), "Basic", "ProfileDir", "");
    QCOMPARE(w.GetProfilePath(path, sizeof(path), "basic.ini"), -1);
}

void TestKIVBasic::previewPlacement()
{
    Fixture f;
    KIVBasic &w = f.Window();
    auto *preview = w.findChild<KIVBasicPreview *>("preview");
    preview->setMinimumSize(0, 0);
    preview->setFixedSize(1000, 600);
    if (preview->devicePixelRatioF() != 1.0)
        QSKIP("the expected values are for a device pixel ratio of 1");

    w.ResizePreview(1920, 1080);
    PreviewPlacement at = KIVBasicTestAccess::Placement(w);
    QCOMPARE(at.x, 10);
    QCOMPARE(at.y, 25);
    QVERIFY(qAbs(at.scale - 980.0f / 1920.0f) < 1e-6f);

    // A tall canvas is centred horizontally.
    w.ResizePreview(1080, 1920);
    at = KIVBasicTestAccess::Placement(w);
    QCOMPARE(at.y, 10);
    QCOMPARE(at.x, 10 + (980 / 2 - int(580.0 * 1080 / 1920) / 2));

    // Fixed zoom: centred at the zoom factor, then shifted by the pan offset.
    preview->fixedZoom = true;
    preview->SetScalingAmount(0.5f);
    preview->panOffset = QPointF(7, -3);
    w.ResizePreview(1920, 1080);
    at = KIVBasicTestAccess::Placement(w);
    QCOMPARE(at.scale, 0.5f);
    QCOMPARE(at.x, 10 + 10 + 7);
    QCOMPARE(at.y, 10 + 20 - 3);
}

void TestKIVBasic::sceneCreatedOnWorkerThreadIsListedFirst()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    SceneTree *list = f.Window().GetSceneList();
    const int before = list->count();

    std::atomic<bool> done{false};
    std::atomic<int> rowsWhenCreated{-1};
    std::thread worker([&]() {
        kiv_scene_t *scene = kiv_scene_create("Worker scene");
        // Read after the engine call returned: the row must already exist.
        rowsWhenCreated = list->count();
        kiv_scene_release(scene);
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 30000);
    worker.join();
    QCOMPARE(rowsWhenCreated.load(), before + 1);
    QCOMPARE(list->item(before)->text(), QString("Worker scene"));

    // On the main thread the row exists before the creating call returns.
    KIVScene direct = kiv_scene_create("Main scene");
    QCOMPARE(list->count(), before + 2);
}

void TestKIVBasic::scenesFollowRenameAndRemove()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVSource scene2 = kiv_get_source_by_name("Scene2");
    QVERIFY(scene2);
    kiv_source_set_name(scene2, "Renamed");
    QTRY_VERIFY(f.SceneNames().contains("Renamed"));
    QVERIFY(f.log.Contains("Source 'Scene2' renamed to 'Renamed'"));

    kiv_source_remove(scene2);
    QTRY_VERIFY(!f.SceneNames().contains("Renamed"));
    QCOMPARE(f.SceneNames().size(), 3);

    // The scene list's current row is the current scene.
    KIVSource scene3 = kiv_get_source_by_name("Scene3");
    f.Window().SetCurrentScene(scene3, true);
    KIVScene current = f.Window().GetCurrentScene();
    QCOMPARE(kiv_scene_get_source(current), scene3.Get());
}

int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestKIVBasic test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_kivbasic.moc"
