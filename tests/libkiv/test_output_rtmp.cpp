// The RTMP output against a real RTMP server on loopback (nginx with its RTMP
// module, started by the test): publishing, refused and failed connections,
// reconnection after a dropped connection, and the stream key kept out of
// every log line and error text.
#include "rtmp-server.h"
#include "test_output_support.h"

#include <QTest>
#include <QUdpSocket>

#include <memory>

using namespace outtest;

namespace {

// Longest wait for one asynchronous condition. The waiting macros return as soon as the condition
// holds, so the full 30 seconds are spent only when a test is about to fail.
constexpr int kWaitMs = 30000;
// Distinctive text, so that a plain substring search finds it in logs and error texts.
// publishesToServer also uses it to name the recording it looks for.
const char *const kKey = "kivSecretKey7781";

// Held for each append in captureLog and for the scan in cleanupTestCase, so lines may arrive from
// any thread.
std::mutex g_logMutex;
QStringList g_logLines;

// The level is ignored, so lines of every level that reach the handler are kept for the key
// search. Formatting happens before the lock is taken, which keeps the locked part down to the
// append.
void captureLog(int level, const char *msg, va_list args, void *)
{
    char text[4096];
    vsnprintf(text, sizeof(text), msg, args);
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logLines << QString::fromUtf8(text);
}

// The caller owns the returned service and releases it. The settings reference made here is
// dropped once the service has been created. The UDP test passes an empty key in place of the
// default one.
kiv_service_t *createService(const QString &server, const char *key = kKey)
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "server", server.toUtf8().constData());
    kiv_data_set_string(settings, "key", key);
    kiv_service_t *service = kiv_service_create("rtmp_custom", "default_service", settings, nullptr);
    kiv_data_release(settings);
    return service;
}

} // namespace

// Qt Test runs the private slots in order of declaration, with cleanupTestCase last, so the log
// scan there covers what all the tests have logged. Each test builds its own output and signal
// log, so no stream state passes between tests.
class TestOutputRtmp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void publishesToServer();
    void connectFailure_data();
    void connectFailure();
    void reconnectsAfterDroppedConnection();
    void givesUpAfterRetries();
    void stopWhileReconnectingEndsWell();
    void delayedStreamHoldsBackData();
    void encodedOutputSendsToOtherAddresses();

private:
    // One output with everything it needs. Member order matters: the destructor body releases the
    // output and service first, then log is destroyed, and encoders last, so the encoders are
    // released after the output. The log can still disconnect at that point because it holds its
    // own reference to the signal handler.
    struct Stream {
        Encoders encoders;
        kiv_service_t *service = nullptr;
        kiv_output_t *output = nullptr;
        std::unique_ptr<SignalLog> log;

        explicit Stream(const QString &server)
        {
            service = createService(server);
            output = kiv_output_create("rtmp_output", "adv_stream", nullptr, nullptr);
            encoders.attach(output);
            kiv_output_set_service(output, service);
            // Connected before any caller can start the output, so the log also holds the first
            // signal, "starting".
            log = std::make_unique<SignalLog>(output);
        }
        ~Stream()
        {
            kiv_output_release(output);
            kiv_service_release(service);
        }
    };

    // A server on loopback, the media feed and a stream to the server.
    struct Live {
        // Declaration order is start order: the server must be started before server.url() is read
        // for the stream. Destruction runs the other way, so the stream ends before the feed and
        // the feed before the server.
        kivtest::RtmpServer server;
        // A member initializer cannot fail the test itself, so the result is kept for the test to
        // verify.
        const bool serverStarted = server.start();
        MediaFeed feed;
        Stream stream{server.url()};

        // Publishes with up to `retries` reconnects a second apart, then stops
        // the server under the stream; false when publishing never started.
        bool publishThenDropServer(int retries)
        {
            kiv_output_set_reconnect_settings(stream.output, retries, 1);
            // qWaitFor is used here because the QVERIFY family expands to a bare return, which
            // does not compile in a function returning bool. The caller verifies the result
            // instead.
            if (!kiv_output_start(stream.output) ||
                !QTest::qWaitFor([this] { return stream.log->has("start"); }, kWaitMs))
                return false;
            server.stop();
            return true;
        }
    };
};

void TestOutputRtmp::initTestCase()
{
    // A skip in initTestCase skips every test function of the class, the UDP one included.
    if (!kivtest::RtmpServer::available())
        QSKIP("nginx with the RTMP module is not installed");
    base_set_log_handler(captureLog, nullptr);
}

void TestOutputRtmp::cleanupTestCase()
{
    base_set_log_handler(nullptr, nullptr);
    std::lock_guard<std::mutex> lock(g_logMutex);
    // The first line containing the key fails the check and is printed as the message, which shows
    // where it came from.
    for (const QString &line : g_logLines)
        QVERIFY2(!line.contains(kKey), qPrintable(line));
}

void TestOutputRtmp::publishesToServer()
{
    Live live;
    QVERIFY(live.serverStarted);
    Stream &stream = live.stream;

    QVERIFY(kiv_output_start(stream.output));
    QTRY_VERIFY_WITH_TIMEOUT(stream.log->has("start"), kWaitMs);
    // Encoding pace depends on the machine's load: wait for the figures.
    QTRY_VERIFY_WITH_TIMEOUT(kiv_output_get_total_bytes(stream.output) > 10000, kWaitMs);
    // The feed makes 30 pictures a second, so this takes at least about one second of media.
    QTRY_VERIFY_WITH_TIMEOUT(kiv_output_get_total_frames(stream.output) > 30, kWaitMs);
    QVERIFY(kiv_output_get_frames_dropped(stream.output) >= 0);
    const float congestion = kiv_output_get_congestion(stream.output);
    QVERIFY(congestion >= 0.0f && congestion <= 1.0f);
    QVERIFY(kiv_output_get_connect_time_ms(stream.output) >= 0);
    QVERIFY(!kiv_output_reconnecting(stream.output));
    kiv_output_stop(stream.output);
    // Waits for "deactivate" rather than "stop" because it is the last name in the list compared
    // below. An earlier comparison could find the list one entry short.
    QTRY_VERIFY_WITH_TIMEOUT(stream.log->has("deactivate"), kWaitMs);

    const std::vector<std::string> order{"starting", "start", "stopping", "stop", "deactivate"};
    // Compares the whole list, so a repeated signal or an unexpected one such as "reconnect" fails
    // as well as a missing one.
    QCOMPARE(stream.log->names(), order);
    QCOMPARE(stream.log->last("stop").code, 0LL);
    // Signals must arrive on a thread other than the test's, which is why SignalLog locks its
    // record.
    for (const auto &event : stream.log->all())
        QVERIFY(event.thread != std::this_thread::get_id());

    // What the server received under the stream key plays back.
    const QString received = live.server.recordDir() + "/" + kKey + ".flv";
    // A new QFileInfo is built on each poll, because an existing one may return a cached size.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(received).size() > 0, 5000);
    // Stopped before probing, so the server is no longer writing the file while it is read.
    live.server.stop();
    const ProbeResult file = probe(received.toStdString());
    QVERIFY2(file.opened, qPrintable(live.server.errorLog()));
    QCOMPARE(QString::fromStdString(file.videoCodec), QString("h264"));
    QCOMPARE(int(file.audioCodecs.size()), 1);
    QCOMPARE(QString::fromStdString(file.audioCodecs[0]), QString("aac"));
}

// connectFailure runs once per row. In the first row no server is started and the URL points to a
// closed port; in the second the server runs but is asked for an application name it should
// refuse.
void TestOutputRtmp::connectFailure_data()
{
    QTest::addColumn<bool>("serverRunning");
    QTest::addColumn<QString>("app");
    QTest::newRow("closed port") << false << "live";
    QTest::newRow("publishing refused") << true << "no_such_app";
}

void TestOutputRtmp::connectFailure()
{
    QFETCH(bool, serverRunning);
    QFETCH(QString, app);
    kivtest::RtmpServer server;
    QString url = QString("rtmp://127.0.0.1:%1/%2").arg(kivtest::closedPort()).arg(app);
    if (serverRunning) {
        QVERIFY(server.start());
        url = server.url(app);
    }
    MediaFeed feed;
    Stream stream(url);
    kiv_output_set_reconnect_settings(stream.output, 3, 1); // never used for a first connect

    // Start succeeds even though the connection will fail: the outcome arrives later through the
    // "stop" signal.
    QVERIFY(kiv_output_start(stream.output));
    QTRY_VERIFY_WITH_TIMEOUT(stream.log->has("stop"), kWaitMs);
    QVERIFY(!stream.log->has("start"));
    QVERIFY(!stream.log->has("reconnect"));
    const SignalEvent stop = stream.log->last("stop");
    QCOMPARE(stop.code, (long long)KIV_OUTPUT_CONNECT_FAILED);
    // The error text is checked in both places it is exposed, the signal's copy here and the
    // output's own below. Both must be present and free of the key.
    QVERIFY(!stop.lastError.empty());
    QVERIFY(!QString::fromStdString(stop.lastError).contains(kKey));
    QVERIFY(!kiv_output_active(stream.output));
    const char *lastError = kiv_output_get_last_error(stream.output);
    QVERIFY(lastError && !QString(lastError).contains(kKey));
}

void TestOutputRtmp::reconnectsAfterDroppedConnection()
{
    kivtest::RtmpServer server;
    QVERIFY(server.start());
    // Read before the server stops, because the output retries the same URL and the second start
    // must listen on the same port.
    const quint16 port = server.port();
    MediaFeed feed;
    Stream stream(server.url());
    // Twenty tries a second apart leave ample time to bring the server back before the output
    // gives up.
    kiv_output_set_reconnect_settings(stream.output, 20, 1);

    QVERIFY(kiv_output_start(stream.output));
    QTRY_VERIFY_WITH_TIMEOUT(stream.log->has("start"), kWaitMs);
    QTest::qWait(500);
    server.stop();
    QTRY_VERIFY_WITH_TIMEOUT(stream.log->has("reconnect"), kWaitMs);
    QCOMPARE(stream.log->last("reconnect").timeoutSec, 1LL);
    // While waiting to retry, the output counts as both reconnecting and active.
    QVERIFY(kiv_output_reconnecting(stream.output));
    QVERIFY(kiv_output_active(stream.output));

    QVERIFY(server.start(port));
    QTRY_VERIFY_WITH_TIMEOUT(stream.log->has("reconnect_success"), kWaitMs);
    QVERIFY(!kiv_output_reconnecting(stream.output));
    QVERIFY(!stream.log->has("stop"));
    // Taken after the reconnect, so the ten further frames, about a third of a second of video,
    // must come from the new connection.
    const int framesAfter = kiv_output_get_total_frames(stream.output);
    QTRY_VERIFY_WITH_TIMEOUT(kiv_output_get_total_frames(stream.output) > framesAfter + 10, kWaitMs);

    kiv_output_stop(stream.output);
    QTRY_VERIFY_WITH_TIMEOUT(stream.log->has("stop"), kWaitMs);
    QCOMPARE(stream.log->last("stop").code, 0LL);
    // A reconnect is announced by "reconnect_success" alone and must not repeat "start".
    QCOMPARE(stream.log->count("start"), 1);
}

void TestOutputRtmp::givesUpAfterRetries()
{
    Live live;
    QVERIFY(live.serverStarted);
    Stream &stream = live.stream;
    QVERIFY(live.publishThenDropServer(2));
    QTRY_VERIFY_WITH_TIMEOUT(stream.log->has("stop"), kWaitMs);
    // Two allowed retries give exactly two "reconnect" signals before the final "stop". Its code
    // is KIV_OUTPUT_DISCONNECTED, unlike the KIV_OUTPUT_CONNECT_FAILED expected when the first
    // connection fails.
    QCOMPARE(stream.log->count("reconnect"), 2);
    QVERIFY(!stream.log->has("reconnect_success"));
    QCOMPARE(stream.log->last("stop").code, (long long)KIV_OUTPUT_DISCONNECTED);
    QVERIFY(!kiv_output_active(stream.output));
}

void TestOutputRtmp::stopWhileReconnectingEndsWell()
{
    Live live;
    QVERIFY(live.serverStarted);
    Stream &stream = live.stream;
    // With 20 retries the output is still trying when stop is called, so the "stop" seen below
    // comes from the request and carries code 0, not a disconnect error.
    QVERIFY(live.publishThenDropServer(20));
    QTRY_VERIFY_WITH_TIMEOUT(stream.log->has("reconnect"), kWaitMs);
    kiv_output_stop(stream.output);
    QTRY_VERIFY_WITH_TIMEOUT(stream.log->has("stop"), kWaitMs);
    QCOMPARE(stream.log->last("stop").code, 0LL);
    QVERIFY(!kiv_output_reconnecting(stream.output));
}

void TestOutputRtmp::delayedStreamHoldsBackData()
{
    Live live;
    QVERIFY(live.serverStarted);
    Stream &stream = live.stream;
    // Set before the start. The three seconds also give the zero-byte check after "start" time to
    // run before the first data is due.
    kiv_output_set_delay(stream.output, 3, KIV_OUTPUT_DELAY_PRESERVE);
    QCOMPARE(kiv_output_get_active_delay(stream.output), 0u); // not active yet

    QVERIFY(kiv_output_start(stream.output));
    QTRY_VERIFY_WITH_TIMEOUT(stream.log->has("start"), kWaitMs);
    QCOMPARE(kiv_output_get_active_delay(stream.output), 3u);
    QCOMPARE(kiv_output_get_total_bytes(stream.output), uint64_t(0)); // nothing sent yet
    QTRY_VERIFY_WITH_TIMEOUT(kiv_output_get_total_bytes(stream.output) > 0, kWaitMs);

    kiv_output_stop(stream.output);
    QTRY_VERIFY_WITH_TIMEOUT(stream.log->has("stopping"), kWaitMs);
    // Baseline for the end of the stream: the total must still grow between "stopping" and "stop",
    // which shows that the held-back data is sent and not thrown away.
    const uint64_t atStopping = kiv_output_get_total_bytes(stream.output);
    QTRY_VERIFY_WITH_TIMEOUT(stream.log->has("stop"), kWaitMs);
    QVERIFY(kiv_output_get_total_bytes(stream.output) > atStopping); // the delay was sent out
    QCOMPARE(stream.log->last("stop").code, 0LL);
    QCOMPARE(kiv_output_get_active_delay(stream.output), 0u);
}

void TestOutputRtmp::encodedOutputSendsToOtherAddresses()
{
    QUdpSocket receiver;
    // Port 0 lets the system choose a free port, which localPort() then puts into the URL. Binding
    // comes before the output starts, so the first datagrams already have a receiver.
    QVERIFY(receiver.bind(QHostAddress(QHostAddress::LocalHost), 0));
    MediaFeed feed;
    kiv_service_t *service = createService(
        QString("udp://127.0.0.1:%1").arg(receiver.localPort()), "");
    kiv_output_t *output = kiv_output_create("ffmpeg_encoded_output", "adv_stream", nullptr, nullptr);
    // Declared after the raw output pointer but destroyed at the end of the function, after the
    // explicit release below, which keeps the same order as in Stream.
    Encoders encoders;
    encoders.attach(output);
    kiv_output_set_service(output, service);
    SignalLog log(output);

    QVERIFY(kiv_output_start(output));
    QTRY_VERIFY_WITH_TIMEOUT(log.has("start"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(receiver.hasPendingDatagrams(), kWaitMs);
    // Sized to the waiting datagram, since readDatagram discards whatever does not fit.
    QByteArray datagram(receiver.pendingDatagramSize(), 0);
    receiver.readDatagram(datagram.data(), datagram.size());
    QCOMPARE(datagram.at(0), char(0x47)); // MPEG-TS sync byte
    kiv_output_stop(output);
    QTRY_VERIFY_WITH_TIMEOUT(log.has("stop"), kWaitMs);
    QCOMPARE(log.last("stop").code, 0LL);
    kiv_output_release(output);
    kiv_service_release(service);
}

// Runs the tests under a QCoreApplication, which gives the waits an event loop without needing a
// display. The .moc file is included because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestOutputRtmp)
#include "test_output_rtmp.moc"
