// The live status strip and the base status bar: signal pictures, running
// times on the live and record buttons, reconnect and delay texts, the
// encoder-overload warning, the congestion square and the corner grip that
// the application's event hook feeds.
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <thread>

#include "KIVBasicStatusBar.h"
#include "ZQStatusBar.h"
#include "kivbasic-fixture.h"

using kivbasictest::Fixture;

namespace {

// Searches the widget tree recursively, so tests match a label by what it says and need no object
// names. Hidden labels are included as well.
QStringList LabelTexts(QWidget *bar)
{
    QStringList texts;
    for (QLabel *label : bar->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// The manual ticks below stand in for the one-second timer.
void StopTicks(QObject *bar)
{
    // Has to run after the calls that start streaming or recording, since a timer started later
    // would tick in between the manual ticks and upset the expected seconds.
    for (QTimer *timer : bar->findChildren<QTimer *>())
        timer->stop();
}

// One call stands for one second. The slot is looked up by name at run time, so renaming
// UpdateStatusBar still compiles and then fails here. A failed QVERIFY returns from this helper
// only; the calling test carries on, already marked as failed.
void Tick(QObject *bar, int times = 1)
{
    for (int i = 0; i < times; ++i)
        QVERIFY(QMetaObject::invokeMethod(bar, "UpdateStatusBar"));
}

// Ties the output to the scope, so it is released even when a failed check returns early. The
// tests declare it after the Fixture and so it is released before the fixture goes. Do not copy
// it: both copies would release the same pointer.
struct OutputHolder {
    kiv_output_t *output = kiv_output_create("rtmp_output", "status test", nullptr, nullptr);
    ~OutputHolder() { kiv_output_release(output); }
};

// Raises an output signal from another thread, as the engine does.
void RaiseFromOutputThread(kiv_output_t *output, const char *signal, long long timeoutSec = -1)
{
    // The join below keeps the captured pointers valid and means that handlers called directly
    // have finished on return. Work they queue for the main thread still waits for its event loop,
    // which is why callers process events before they check.
    std::thread thread([=] {
        calldata_t cd;
        calldata_init(&cd);
        // The default of -1 leaves the parameter out, as for "reconnect_success", where the tests
        // pass no timeout.
        if (timeoutSec >= 0)
            calldata_set_int(&cd, "timeout_sec", timeoutSec);
        signal_handler_signal(kiv_output_get_signal_handler(output), signal, &cd);
        calldata_free(&cd);
    });
    thread.join();
}

// The bar writes the running time into a button of the main window, so the lookup starts at the
// window and not at the bar.
QString StreamButton(KIVBasic &w)
{
    return w.findChild<QPushButton *>("streamButton")->text();
}

QString RecordButton(KIVBasic &w)
{
    return w.findChild<QPushButton *>("recordButton")->text();
}

} // namespace

// The tests up to congestionColour check static helpers and need no running application window.
// The later ones build their own Fixture, so no counter or signal connection carries over from one
// to the next.
class TestStatusBar : public QObject {
    Q_OBJECT

private slots:
    void signalLevel_data();
    void signalLevel();
    void signalPictures();
    void runningTime_data();
    void runningTime();
    void droppedFramesShowEngineCount();
    void congestionColour_data();
    void congestionColour();

    void streamTimeAndReconnectTexts();
    void stopStreamKeepsRecordCounting();
    void delayCountdown();
    void encoderOverload_data();
    void encoderOverload();
    void baseBarCountsLiveAndPausedRecording();
    void gripResizesMainWindow();
};

// Rows sit on both sides of the limits: 2048 gives 5 but 2047 gives 4, and 1024 still gives 4.
// Zero kbps is level 1, so an idle connection differs from one without a usable rate.
void TestStatusBar::signalLevel_data()
{
    QTest::addColumn<double>("kbps");
    QTest::addColumn<int>("level");
    QTest::newRow("5000") << 5000.0 << 5;
    QTest::newRow("2048") << 2048.0 << 5;
    QTest::newRow("2047") << 2047.0 << 4;
    QTest::newRow("1024") << 1024.0 << 4;
    QTest::newRow("512") << 512.0 << 3;
    QTest::newRow("300") << 300.0 << 2;
    QTest::newRow("255") << 255.0 << 1;
    QTest::newRow("counter did not move") << 0.0 << 1;
    // NaN is false in every ordered comparison, so it has to end in level 0 without matching a
    // limit.
    QTest::newRow("not a number") << std::nan("") << 0;
}

void TestStatusBar::signalLevel()
{
    QFETCH(double, kbps);
    QFETCH(int, level);
    QCOMPARE(ZQStatusBar::SignalLevel(kbps), level);
}

void TestStatusBar::signalPictures()
{
    ZQStatusBar bar; // makes sure the pictures are linked in
    const QRgb grey = qRgb(211, 211, 211);
    const QRgb red = qRgb(255, 84, 84), yellow = qRgb(255, 193, 25), green = qRgb(31, 194, 31);
    // Indexed by the number of lit bars, as all lit bars of a picture share one colour: with 3
    // lit, three bars are yellow and two grey. Entry 0 is a filler, because no bar is lit then.
    const QRgb litColour[] = {0, red, red, yellow, green, green};
    for (int lit = 0; lit <= 5; ++lit) {
        const QImage image(QString(":/res/lmrImages/sign_%1.png").arg(lit));
        // Five bars of 2 pixels and four gaps of 1 make 14 across; the tallest bar is 2 * 5 = 10
        // high.
        QCOMPARE(image.size(), QSize(14, 10));
        for (int b = 0; b < 5; ++b) {
            const QRgb expected = b < lit ? litColour[lit] : grey;
            // Bars are 2 pixels wide, 1 apart, 2 * (b + 1) high from the bottom.
            QCOMPARE(image.pixel(3 * b + 1, 9) & 0xffffff, expected & 0xffffff);
            // Checks the bar's height from both sides. For b = 1 the bar is 4 high, so row 6 must
            // be opaque and row 5 above it transparent. The last bar reaches row 0 and has no row
            // above, hence the b < 4 below.
            QCOMPARE(qAlpha(image.pixel(3 * b + 1, 10 - 2 * (b + 1))), 255);
            if (b < 4)
                QCOMPARE(qAlpha(image.pixel(3 * b + 1, 9 - 2 * (b + 1))), 0);
        }
    }
    QCOMPARE(ZQStatusBar::SignalStyle(3),
             QString("QLabel {border-image: url(:/res/lmrImages/sign_3.png);}"));
}

void TestStatusBar::runningTime_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << "00:00:00";
    QTest::newRow("61 s") << 61 << "00:01:01";
    QTest::newRow("3725 s") << 3725 << "01:02:05";
    // 360000 / 3600 = 100: the hours neither wrap after a day nor get cut to two digits.
    QTest::newRow("hours past two digits") << 360000 << "100:00:00";
}

void TestStatusBar::runningTime()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(ZQStatusBar::FormatRunningTime(seconds), text);
}

void TestStatusBar::droppedFramesShowEngineCount()
{
    // Dropped count first, total second: 7 / 1000 = 0.7%, with one decimal kept even for zero.
    QCOMPARE(ZQStatusBar::DroppedFramesText(7, 1000), QString("丢帧 7 (0.7%)"));
    QCOMPARE(ZQStatusBar::DroppedFramesText(0, 25), QString("丢帧 0 (0.0%)"));
}

// The expected colours lie on a ramp from green over yellow to red. At 0.25 red is 0.25 * 2 * 255
// = 127.5, cut to 127, with green full; at 0.75 green falls to 127 with red full.
void TestStatusBar::congestionColour_data()
{
    QTest::addColumn<float>("congestion");
    QTest::addColumn<float>("before");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("idle twice") << 0.0f << 0.0f << QColor(0, 255, 0);
    QTest::newRow("saturated") << 1.0f << 0.2f << QColor(255, 0, 0);
    QTest::newRow("quarter after quarter") << 0.25f << 0.25f << QColor(127, 255, 0);
    // The mean of the two readings, 0.375, would give a red of 191 with full green. The expected
    // colour belongs to 0.75 itself, so a rise shows at once.
    QTest::newRow("rising reading wins") << 0.75f << 0.0f << QColor(255, 127, 0);
}

void TestStatusBar::congestionColour()
{
    QFETCH(float, congestion);
    QFETCH(float, before);
    QFETCH(QColor, colour);
    QCOMPARE(KIVBasicStatusBar::CongestionColor(congestion, before), colour);
}

void TestStatusBar::streamTimeAndReconnectTexts()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    auto *bar = w.findChild<ZQStatusBar *>("widget_statusbar");
    OutputHolder stream;

    bar->StreamStarted(stream.output);
    bar->startLiving();
    StopTicks(bar);
    Tick(bar);
    QCOMPARE(StreamButton(w), QString("停止直播\n00:00:01"));

    // The first tick after the signal shows the full 10 seconds and later ticks count down: nine
    // more reach 1, and the next one switches to the attempt text. The live time runs on
    // meanwhile, so 1 + 1 + 9 + 1 ticks give 00:00:12.
    RaiseFromOutputThread(stream.output, "reconnect", 10);
    QCoreApplication::processEvents(); // the queued hand-over to the main thread
    Tick(bar);
    QVERIFY2(LabelTexts(bar).contains("断开, 重新连接在 10 秒内 (尝试 1)"),
             qPrintable(LabelTexts(bar).join('|')));
    Tick(bar, 9);
    QVERIFY(LabelTexts(bar).contains("断开, 重新连接在 1 秒内 (尝试 1)"));
    Tick(bar);
    QVERIFY(LabelTexts(bar).contains("尝试重新连接... (尝试 1)"));
    QCOMPARE(StreamButton(w), QString("停止直播\n00:00:12"));

    RaiseFromOutputThread(stream.output, "reconnect_success");
    QTRY_COMPARE(bar->currentMessage(), QString("重连成功"));
    Tick(bar);
    QVERIFY(!LabelTexts(bar).join('|').contains("尝试"));

    bar->StreamStopped();
    QVERIFY(LabelTexts(bar).contains("无连接"));
    // Stopped: the output's signals no longer reach the bar.
    RaiseFromOutputThread(stream.output, "reconnect", 5);
    // Without this, a hand-over still waiting in the queue could not show up in the check below.
    QCoreApplication::processEvents();
    QVERIFY(!LabelTexts(bar).join('|').contains("尝试"));
}

// Stream and recording have separate counters behind the same tick. Ending the stream resets its
// total to 0 while the recording goes on from 2 to 3 seconds.
void TestStatusBar::stopStreamKeepsRecordCounting()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    auto *bar = w.findChild<ZQStatusBar *>("widget_statusbar");
    OutputHolder stream, recording;

    bar->StreamStarted(stream.output);
    bar->RecordingStarted(recording.output);
    StopTicks(bar);
    Tick(bar, 2);
    QCOMPARE(StreamButton(w), QString("停止直播\n00:00:02"));
    QCOMPARE(RecordButton(w), QString("停止录制\n00:00:02"));

    bar->StreamStopped();
    Tick(bar);
    QCOMPARE(RecordButton(w), QString("停止录制\n00:00:03"));
    QCOMPARE(bar->getTotalStreamSeconds(), 0);
    bar->RecordingStopped();
}

void TestStatusBar::delayCountdown()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    auto *bar = f.Window().findChild<ZQStatusBar *>("widget_statusbar");
    OutputHolder stream;

    // The delay text appears at once, without a tick. StreamStarted must not clear it: the
    // countdown goes on to 19 while the live button already counts its first second.
    bar->StreamDelayStarting(20);
    QVERIFY(LabelTexts(bar).contains("延迟 (在 20 秒后开始)"));
    bar->StreamStarted(stream.output);
    StopTicks(bar);
    Tick(bar);
    QVERIFY(LabelTexts(bar).contains("延迟 (在 19 秒后开始)"));
    QCOMPARE(StreamButton(f.Window()), QString("停止直播\n00:00:01"));

    // Both countdowns drop in the same tick, 5 to 4 and 19 to 18. Unlike the reconnect text, the
    // first tick already shows one second less.
    bar->StreamDelayStopping(5);
    Tick(bar);
    QVERIFY(LabelTexts(bar).contains("延迟 (在4 秒后停止，在 18 秒后开始)"));
    bar->StreamStopped();
}

// A warning needs more than 10 new skipped frames and a large enough share. 10 of 1000 is 1% but
// fails on the count; 11 of 20000 passes the count but is only 0.055%. Without new frames the
// division gives infinity, which counts as above the limit.
void TestStatusBar::encoderOverload_data()
{
    QTest::addColumn<int>("newSkipped");
    QTest::addColumn<int>("newFrames");
    QTest::addColumn<bool>("warned");
    QTest::newRow("11 of 1000") << 11 << 1000 << true;
    QTest::newRow("10 of 1000") << 10 << 1000 << false;
    QTest::newRow("11 of 20000 is below 0.1%") << 11 << 20000 << false;
    QTest::newRow("no frames: infinite share") << 11 << 0 << true;
}

void TestStatusBar::encoderOverload()
{
    QFETCH(int, newSkipped);
    QFETCH(int, newFrames);
    QFETCH(bool, warned);

    Fixture f;
    QCOMPARE(f.Start(), QString());
    auto *bar = f.Window().findChild<ZQStatusBar *>("widget_statusbar");
    OutputHolder recording;
    video_t *video = kiv_get_video();
    // These counts exist before recording starts and must not be charged to it. In the row with 10
    // new frames the total is 15, and still no warning may appear.
    video_output_set_skipped_frames(video, 5);
    video_output_set_total_frames(video, 100);

    bar->RecordingStarted(recording.output);
    StopTicks(bar);
    video_output_set_skipped_frames(video, 5 + newSkipped);
    video_output_set_total_frames(video, 100 + newFrames);
    Tick(bar);
    const QString warning = "编码过载! 请下调低视频设置";
    QCOMPARE(LabelTexts(bar).contains(warning), warned);

    if (warned) {
        // No new skipped frames: the warning stays until its 4 s are over.
        Tick(bar);
        QVERIFY(LabelTexts(bar).contains(warning));
        // There are no more manual ticks here, so the warning has to expire by itself while the
        // event loop runs.
        QTRY_VERIFY_WITH_TIMEOUT(!LabelTexts(bar).contains(warning), 8000);
    }
    bar->RecordingStopped();
}

void TestStatusBar::baseBarCountsLiveAndPausedRecording()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    auto *bar = f.Window().findChild<KIVBasicStatusBar *>("statusbar");
    // The base bar is hidden in this window but must keep counting all the same.
    QVERIFY(bar->isHidden());
    QVERIFY(LabelTexts(bar).contains("LIVE: 00:00:00"));
    QVERIFY(LabelTexts(bar).contains("CPU: 0.0%, 0.00 fps"));
    OutputHolder stream, recording;

    bar->StreamStarted(stream.output);
    bar->RecordingStarted(recording.output);
    StopTicks(bar);
    Tick(bar, 61);
    QVERIFY(LabelTexts(bar).contains("LIVE: 00:01:01"));
    QVERIFY(LabelTexts(bar).contains("REC: 00:01:01"));

    // A flag outside the bar, so it must be set back afterwards. The two paused ticks are not
    // counted: after 61 seconds and one more tick the text is 00:01:02.
    recording_paused = true;
    Tick(bar, 2);
    QVERIFY(LabelTexts(bar).contains("REC: PAUSED"));
    recording_paused = false;
    Tick(bar);
    QVERIFY(LabelTexts(bar).contains("REC: 00:01:02"));

    // Reconnects are worded from the base product's texts.
    RaiseFromOutputThread(stream.output, "reconnect", 1);
    QCoreApplication::processEvents();
    Tick(bar);
    // With a timeout of 1 the first tick shows one second left, and the next one already reports
    // the attempt.
    QCOMPARE(bar->currentMessage(), LookupQText("Basic.StatusBar.Reconnecting").arg("1", "1"));
    Tick(bar);
    QCOMPARE(bar->currentMessage(), LookupQText("Basic.StatusBar.AttemptingReconnect").arg(1));
    RaiseFromOutputThread(stream.output, "reconnect_success");
    QTRY_COMPARE(bar->currentMessage(), LookupQText("Basic.StatusBar.ReconnectSuccessful"));

    bar->StreamStopped();
    // Stopping resets the text directly; no tick is needed.
    QVERIFY(LabelTexts(bar).contains("LIVE: 00:00:00"));
    bar->RecordingStopped();
    QVERIFY(LabelTexts(bar).contains("REC: 00:00:00"));
}

void TestStatusBar::gripResizesMainWindow()
{
    Fixture f;
    // Through the login hand-over, so that the application knows its window.
    KIVApp::SetMainWindowFactory([]() -> KIVMainWindow * { return new KIVBasic(); });
    // The factory must be set before this call, which makes the application create its window. The
    // fixture's own Start() is therefore not used here.
    App()->loginSuccessSlots("{}");
    f.window = qobject_cast<KIVBasic *>(App()->GetMainWindow());
    QVERIFY(f.window);
    KIVBasic &w = *f.window;
    w.setGeometry(100, 100, 1253, 721);
    auto *bar = w.findChild<ZQStatusBar *>("widget_statusbar");
    QTRY_VERIFY(bar->width() > 100);

    // Events go straight to the bar and are handled before send() returns. Qt reports no changed
    // button for a move, and the held buttons separately, so a release passes NoButton for the
    // latter.
    auto send = [bar](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        const Qt::MouseButton button =
            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, bar->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(bar, &event);
    };

    // A drag that starts away from the grip changes nothing.
    const QRect before = w.geometry();
    send(QEvent::MouseMove, QPoint(10, 5), Qt::NoButton);
    QCOMPARE(bar->cursor().shape(), Qt::ArrowCursor);
    // Where the press happens decides: this drag ends inside the grip area and must still leave
    // the window alone.
    send(QEvent::MouseButtonPress, QPoint(10, 5), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(bar->width() - 5, 20), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(bar->width() - 5, 20), Qt::NoButton);
    QCOMPARE(w.geometry(), before);

    // From the right-most 24 pixels, by (+50, +30).
    const QPoint grip(bar->width() - 10, 5);
    send(QEvent::MouseMove, grip, Qt::NoButton);
    QCOMPARE(bar->cursor().shape(), Qt::SizeFDiagCursor);
    send(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    // The window grows at its bottom right corner, so a 1253 x 721 window becomes 1303 x 751 with
    // the top left fixed. The release that follows must not resize it again.
    send(QEvent::MouseMove, grip + QPoint(50, 30), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, grip + QPoint(50, 30), Qt::NoButton);
    QCOMPARE(w.geometry().topLeft(), before.topLeft());
    QCOMPARE(w.geometry().size(), before.size() + QSize(50, 30));
}

// Written out instead of QTEST_MAIN because the application object has to be a KIVApp. The
// temporary home is built first and so outlives the application.
int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestStatusBar test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_status_bar.moc"
