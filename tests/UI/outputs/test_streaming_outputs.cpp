// Streaming and recording through the output handlers against the engine's
// real outputs: a recording into a temporary folder, a stream to a loopback
// RTMP server, a refused connection, and the state flags and posted events
// on the way.
#include "AdvancedOutput.h"
#include "SimpleOutput.h"
#include "modal-driver.h"
#include "output-test-window.h"
#include "rtmp-server.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <memory>
#include <mutex>

namespace {

// Upper limit for one awaited event. The QTRY macros return as soon as their condition holds, so a
// high value costs time only when a test fails.
constexpr int kWaitMs = 30000;
// Stream key given to the service. The tests search logs and error texts for it, and the server's
// recording is named after it.
const char *const kKey = "handlerSecretKey5531";

// Guards g_logLines: captureLog appends under it and cleanupTestCase reads under it, so a log call
// from another thread cannot change the list meanwhile.
std::mutex g_logMutex;
QStringList g_logLines;

// Formats the message before taking the lock, so the lock covers just the append. Text beyond 4095
// bytes is cut off by vsnprintf.
void captureLog(int, const char *msg, va_list args, void *)
{
    char text[4096];
    vsnprintf(text, sizeof(text), msg, args);
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logLines << QString::fromUtf8(text);
}

// Builds a service for the given server with kKey as its stream key. The caller owns the returned
// reference and releases it after its handler is gone.
kiv_service_t *createService(const QString &server)
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "server", server.toUtf8().constData());
    kiv_data_set_string(settings, "key", kKey);
    kiv_service_t *service = kiv_service_create("rtmp_custom", "default_service", settings, nullptr);
    kiv_data_release(settings);
    return service;
}

} // namespace

// The engine runs once for the whole class, while the window with its profile and event lists is
// made anew for each test. Each handler is local to its test, so it is destroyed before cleanup
// drops the window it points to.
class TestStreamingOutputs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void recordsToFolder_data();
    void recordsToFolder();
    void recordingBadFolderIsRefused();
    void replayBufferSettings_data();
    void replayBufferSettings();
    void streamsToServer_data();
    void streamsToServer();
    void connectFailureReturnsToIdle();

private:
    // Holds the profile the handlers read and the events, codes and errors the tests check. It
    // exists only between init and cleanup, so profile() must not be called outside that span.
    std::unique_ptr<OutputTestWindow> window;
    QTemporaryDir modules;
    config_t *profile() { return window->Config(); }
};

// The log handler goes in before kiv_startup so that startup lines are captured too. Audio and
// video are set up before a test runs, and a failed check here ends the setup at once.
void TestStreamingOutputs::initTestCase()
{
    base_set_log_handler(captureLog, nullptr);
    QVERIFY(kiv_startup("en-US", modules.path().toUtf8().constData(), nullptr));
    kiv_audio_info audio{48000, SPEAKERS_STEREO};
    QVERIFY(kiv_reset_audio(&audio));
    kiv_video_info video{};
    video.fps_num = 30;
    video.fps_den = 1;
    // Base and output size are equal, and the small picture at 30 frames per second keeps the
    // encoding work low.
    video.base_width = video.output_width = 320;
    video.base_height = video.output_height = 180;
    video.output_format = VIDEO_FORMAT_NV12;
    video.colorspace = VIDEO_CS_709;
    video.range = VIDEO_RANGE_PARTIAL;
    video.scale_type = KIV_SCALE_BICUBIC;
    QCOMPARE(kiv_reset_video(&video), KIV_VIDEO_SUCCESS);
}

// Shuts the engine down while captureLog is still installed, so shutdown lines are searched as
// well. The search comes last and covers what the whole run logged: one line holding the stream
// key fails it.
void TestStreamingOutputs::cleanupTestCase()
{
    kiv_shutdown();
    base_set_log_handler(nullptr, nullptr);
    std::lock_guard<std::mutex> lock(g_logMutex);
    for (const QString &line : g_logLines) {
        QVERIFY2(!line.contains(kKey), qPrintable(line));
    }
}

void TestStreamingOutputs::init()
{
    window = std::make_unique<OutputTestWindow>();
    // Small, fast encoders for the tests.
    window->writeProfileFile("streamEncoder.json",
                             R"({"bitrate":600,"preset":"ultrafast","keyint_sec":1})");
    // Repeats the bitrate and preset of the JSON file as SimpleOutput keys, so both output modes
    // run with equally light settings.
    config_set_uint(profile(), "SimpleOutput", "VBitrate", 600);
    config_set_string(profile(), "SimpleOutput", "Preset", "ultrafast");
}

// The two flags are globals that outlive handler and window, so a test that left one set would
// disturb the next. They are checked after the window is gone.
void TestStreamingOutputs::cleanup()
{
    window.reset();
    QVERIFY(!streaming_active);
    QVERIFY(!recording_active);
}

void TestStreamingOutputs::recordsToFolder_data()
{
    // The quality is written to the SimpleOutput section in the advanced row as well; the two
    // simple rows differ in it alone.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("quality");
    QTest::newRow("advanced") << "Advanced" << "Stream";
    QTest::newRow("simple, stream quality") << "Simple" << "Stream";
    QTest::newRow("simple, own encoders") << "Simple" << "Small";
}

void TestStreamingOutputs::recordsToFolder()
{
    QFETCH(QString, mode);
    QFETCH(QString, quality);
    QTemporaryDir folder;
    const QString recordings = folder.path();
    config_set_string(profile(), "Output", "Mode", mode.toUtf8().constData());
    config_set_string(profile(), "SimpleOutput", "RecQuality", quality.toUtf8().constData());
    // The folder is written under the keys of both sections, so the test body needs no branch on
    // the mode.
    config_set_string(profile(), "SimpleOutput", "FilePath", recordings.toUtf8().constData());
    config_set_string(profile(), "AdvOut", "RecFilePath", recordings.toUtf8().constData());
    config_set_string(profile(), "Output", "FilenameFormatting", "take %hh-%mm-%ss");

    std::unique_ptr<BasicOutputHandler> handler(CreateOutputHandler(window.get()));
    QVERIFY(handler->StartRecording());
    // A true result from StartRecording does not yet mean that recording runs. The start is
    // reported by an event, and QTRY keeps the event loop turning until it arrives; the flags are
    // checked after that.
    QTRY_VERIFY_WITH_TIMEOUT(window->events.contains("RecordingStart"), kWaitMs);
    QVERIFY(handler->isRecording);
    QVERIFY(recording_active);
    QVERIFY(handler->RecordingActive());
    QVERIFY(handler->AnyOutputActive());

    // Lets about 45 frames pass at 30 per second, so the file has content for the size check
    // below.
    QTest::qWait(1500);
    handler->StopRecording(false);
    QTRY_VERIFY_WITH_TIMEOUT(window->events.contains("RecordingStop"), kWaitMs);
    // Compares the whole list, so a repeated, additional or reordered event fails too. The single
    // code 0 shows that one stop was reported, without an error.
    QCOMPARE(window->events, (QStringList{"RecordingStart", "RecordStopping", "RecordingStop"}));
    QCOMPARE(window->codes, QList<int>{0});
    QVERIFY(!handler->isRecording);
    QVERIFY(!recording_active);
    QVERIFY(!handler->AnyOutputActive());

    const QFileInfo file(QString::fromStdString(handler->lastRecordingPath));
    // Both sides go through QFileInfo, so the folder is compared in the same absolute form.
    QCOMPARE(file.absolutePath(), QFileInfo(recordings).absoluteFilePath());
    QVERIFY2(file.fileName().startsWith("take "), qPrintable(file.fileName()));
    QCOMPARE(file.suffix(), QString("mkv"));
    QTRY_VERIFY(file.exists());
    // A new QFileInfo reads the size afresh, because an existing one may answer from its cache.
    QVERIFY(QFileInfo(file.filePath()).size() > 1000);

    // A second recording of the same second gets a name of its own.
    window->events.clear();
    // The events had to be cleared first: the old "RecordingStart" would otherwise satisfy the
    // next wait at once. This recording is stopped with true, the first with false, so both
    // arguments are exercised.
    QVERIFY(handler->StartRecording());
    QTRY_VERIFY_WITH_TIMEOUT(window->events.contains("RecordingStart"), kWaitMs);
    handler->StopRecording(true);
    QTRY_VERIFY_WITH_TIMEOUT(window->events.contains("RecordingStop"), kWaitMs);
    QVERIFY(QString::fromStdString(handler->lastRecordingPath) != file.filePath());
}

void TestStreamingOutputs::recordingBadFolderIsRefused()
{
    config_set_string(profile(), "Output", "Mode", "Advanced");
    // A folder below /proc cannot be created, not even by a privileged user, so the path is
    // refused wherever the test runs on Linux.
    config_set_string(profile(), "AdvOut", "RecFilePath", "/proc/no/such/folder");
    std::unique_ptr<BasicOutputHandler> handler(CreateOutputHandler(window.get()));
    QString boxText;
    // Answers the bad-folder box the handler opens.
    kivtest::ModalCloser<QMessageBox> closer([&](QMessageBox *box) {
        boxText = box->text();
        box->done(QMessageBox::Ok);
    });
    // The box is modal and blocks inside this call, so the closer must exist beforehand or the
    // test would hang.
    QVERIFY(!handler->StartRecording());
    QCOMPARE(boxText, QString("Output.BadPath.Text"));
    // Runs the event loop for a moment, so that an event posted late would show up before the list
    // is checked for being empty.
    QTest::qWait(200);
    QVERIFY(window->events.isEmpty());
    QVERIFY(!handler->RecordingActive());
}

void TestStreamingOutputs::replayBufferSettings_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("section");
    // The two sections name their recording folder differently, so the key is part of the row.
    QTest::addColumn<QString>("folderKey");
    QTest::newRow("advanced") << "Advanced" << "AdvOut" << "RecFilePath";
    QTest::newRow("simple") << "Simple" << "SimpleOutput" << "FilePath";
}

// Both handlers hand the replay buffer its folder, the file name format with
// the replay prefix and suffix (one blank between the parts, reserved
// characters replaced), and its time limit.
void TestStreamingOutputs::replayBufferSettings()
{
    QFETCH(QString, mode);
    QFETCH(QString, section);
    QFETCH(QString, folderKey);
    QTemporaryDir folder;
    const QByteArray sectionName = section.toUtf8();
    config_set_string(profile(), "Output", "Mode", mode.toUtf8().constData());
    config_set_string(profile(), "SimpleOutput", "RecQuality", "Small");
    config_set_string(profile(), sectionName, folderKey.toUtf8().constData(),
                      folder.path().toUtf8().constData());
    config_set_bool(profile(), sectionName, "RecRB", true);
    config_set_int(profile(), sectionName, "RecRBTime", 33);
    // Prefix and suffix are written to SimpleOutput for both rows, and the advanced row expects
    // the same format from them.
    config_set_string(profile(), "SimpleOutput", "RecRBPrefix", "Replay ");
    config_set_string(profile(), "SimpleOutput", "RecRBSuffix", "at 10:00");
    config_set_string(profile(), "Output", "FilenameFormatting", "take %hh");

    std::unique_ptr<BasicOutputHandler> handler(CreateOutputHandler(window.get()));
    // The replay output must exist as soon as the handler does, so RecRB has to be set before
    // CreateOutputHandler is called.
    QVERIFY(handler->replayOutput);
    // A start the engine refuses shows a box; the settings are given before.
    kivtest::ModalCloser<QMessageBox> closer(
        [](QMessageBox *box) { box->done(QMessageBox::Ok); });
    // The result is kept rather than checked, since either answer is accepted; the settings must
    // be right in both cases.
    const bool started = handler->StartReplayBuffer();

    kiv_data_t *settings = kiv_output_get_settings(handler->replayOutput.get());
    QCOMPARE(QString(kiv_data_get_string(settings, "directory")), folder.path());
    // "Replay " already ends in a blank and gets no second one, "at 10:00" gets one in front, and
    // its colon turns into an underscore. The %hh stays unexpanded in the output's settings.
    QCOMPARE(QString(kiv_data_get_string(settings, "format")), QString("Replay take %hh at 10_00"));
    QCOMPARE(QString(kiv_data_get_string(settings, "extension")), QString("mkv"));
    QCOMPARE(kiv_data_get_int(settings, "max_time_sec"), 33LL);
    kiv_data_release(settings);

    if (started) {
        QTRY_VERIFY_WITH_TIMEOUT(window->events.contains("ReplayBufferStart"), kWaitMs);
        handler->StopReplayBuffer(true);
        QTRY_VERIFY_WITH_TIMEOUT(window->events.contains("ReplayBufferStop"), kWaitMs);
    }
}

void TestStreamingOutputs::streamsToServer_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("advanced") << "Advanced";
    QTest::newRow("simple") << "Simple";
}

void TestStreamingOutputs::streamsToServer()
{
    if (!kivtest::RtmpServer::available())
        QSKIP("nginx with the RTMP module is not installed");
    QFETCH(QString, mode);
    config_set_string(profile(), "Output", "Mode", mode.toUtf8().constData());
    kivtest::RtmpServer server;
    QVERIFY(server.start());
    // This reference is held across both starts and released at the end, after the handler that
    // uses the service.
    kiv_service_t *service = createService(server.url());

    std::unique_ptr<BasicOutputHandler> handler(CreateOutputHandler(window.get()));
    QVERIFY(!handler->StreamingActive());
    QVERIFY(handler->StartStreaming(service));
    QCOMPARE(handler->streamOutputType, std::string("rtmp_output"));
    QTRY_VERIFY_WITH_TIMEOUT(window->events.contains("StreamingStart"), kWaitMs);
    QVERIFY(handler->isStreaming);
    QVERIFY(streaming_active);
    QVERIFY(handler->StreamingActive());
    QVERIFY(!handler->isDelayActive);

    QTest::qWait(1500);
    handler->StopStreaming(false);
    QTRY_VERIFY_WITH_TIMEOUT(window->events.contains("StreamingStop"), kWaitMs);
    // As for recordings, the exact sequence is required, and the one code 0 means a stop without
    // an error.
    QCOMPARE(window->events, (QStringList{"StreamingStart", "StreamStopping", "StreamingStop"}));
    QCOMPARE(window->codes, QList<int>{0});
    QVERIFY(!handler->isStreaming);
    QVERIFY(!streaming_active);
    QVERIFY(!handler->AnyOutputActive());
    // The server names its recording after the stream key, so a file of this name with content
    // shows that both the key and the data arrived.
    const QString received = server.recordDir() + "/" + kKey + ".flv";
    // Each poll builds a new QFileInfo and so sees the current size. A file that does not exist
    // yet counts as size 0 and the wait goes on.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(received).size() > 0, 5000);

    // A second start with the same service type reuses the output.
    kiv_output_t *first = handler->streamOutput.get();
    window->events.clear();
    QVERIFY(handler->StartStreaming(service));
    // Compares the pointers, so an output that was replaced by an equal one would not pass. The
    // pointer first owns nothing; the handler keeps the output.
    QCOMPARE(handler->streamOutput.get(), first);
    QTRY_VERIFY_WITH_TIMEOUT(window->events.contains("StreamingStart"), kWaitMs);
    handler->StopStreaming(true);
    QTRY_VERIFY_WITH_TIMEOUT(window->events.contains("StreamingStop"), kWaitMs);
    QCOMPARE(window->events.count("StreamingStart"), 1);

    handler.reset();
    kiv_service_release(service);
}

// A refused connection may surface in two ways: the start is accepted and a stop event follows, or
// the start itself returns false. Both branches must hide the key and end in the same idle state.
void TestStreamingOutputs::connectFailureReturnsToIdle()
{
    config_set_string(profile(), "Output", "Mode", "Advanced");
    // Reconnecting is switched off so that the first failure ends the stream instead of leading to
    // further attempts.
    config_set_bool(profile(), "Output", "Reconnect", false);
    const QString url = QString("rtmp://127.0.0.1:%1/live").arg(kivtest::closedPort());
    kiv_service_t *service = createService(url);

    std::unique_ptr<BasicOutputHandler> handler(CreateOutputHandler(window.get()));
    if (handler->StartStreaming(service)) {
        QTRY_VERIFY_WITH_TIMEOUT(window->events.contains("StreamingStop"), kWaitMs);
        QVERIFY(!window->events.contains("StreamingStart"));
        // The code -2 is the one StreamStopMessage turns into the connect-failed text.
        QCOMPARE(window->codes.last(), -2);
        QVERIFY(!window->errors.last().contains(kKey));
    } else {
        QVERIFY(!QString::fromStdString(handler->lastErrorText).contains(kKey));
    }
    QVERIFY(!handler->isStreaming);
    QVERIFY(!streaming_active);
    QVERIFY(!handler->StreamingActive());
    QVERIFY(!handler->AnyOutputActive());

    // The handler goes first, so it never outlives the service it was started with.
    handler.reset();
    kiv_service_release(service);
}

QTEST_MAIN(TestStreamingOutputs)
#include "test_streaming_outputs.moc"
#include "moc_output-test-window.cpp"
