// The statistics window against the main window's real outputs: disk and
// frame figures with their marks, the recording row while a recording runs,
// the recording-time estimate, resetting, and opening it a second time.
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <util/platform.h>

#include "KIVBasicStats.h"
#include "audio_test_support.h"
#include "StreamCredentials.h"
#include "ZQCredentialStore.h"
#include "rtmp-server.h"
#include "window-recording.h"

using kivbasictest::Fixture;

// Opens the window's labels, samples and timers to the tests, so that they can compare the shown
// text and run an estimate without waiting for a timer. Row 0 is the stream and row 1 the
// recording.
class KIVBasicStatsTestAccess {
public:
    static QLabel *Disk(KIVBasicStats &s) { return s.diskLabel; }
    static QLabel *TimeLeft(KIVBasicStats &s) { return s.timeLeftLabel; }
    static QLabel *Skipped(KIVBasicStats &s) { return s.skippedLabel; }
    static QLabel *Missed(KIVBasicStats &s) { return s.missedLabel; }
    static QLabel *Status(KIVBasicStats &s, int row) { return s.outputRows[row].statusLabel; }
    static QLabel *Sent(KIVBasicStats &s, int row) { return s.outputRows[row].sentLabel; }
    static QLabel *Dropped(KIVBasicStats &s, int row) { return s.outputRows[row].droppedLabel; }
    static QLabel *Bitrate(KIVBasicStats &s, int row) { return s.outputRows[row].bitrateLabel; }
    static size_t SampleCount(KIVBasicStats &s) { return s.bitrateSamples.size(); }
    static void SetSamples(KIVBasicStats &s, const std::vector<long double> &samples)
    {
        // Replaces the whole list, so an estimate that follows works on these rates alone.
        s.bitrateSamples = samples;
    }
    static bool Updating(KIVBasicStats &s) { return s.updateTimer.isActive(); }
    static bool Estimating(KIVBasicStats &s) { return s.timeLeftTimer.isActive(); }
    static void EstimateNow(KIVBasicStats &s) { s.RecordingTimeLeft(); }
    // The rate is fixed at 30/1, which also fixes the limits that rateMarks() checks.
    static QString FpsTheme(double fps) { return KIVBasicStats::FpsTheme(fps, 30, 1); }
    static QString RenderTheme(double ms) { return KIVBasicStats::RenderTimeTheme(ms, 30, 1); }
};

using Access = KIVBasicStatsTestAccess;

namespace {

// A widget that never got the property gives an empty string, the same as one whose mark was
// cleared, so both count as unmarked.
QString Theme(QWidget *widget)
{
    return widget->property("themeID").toString();
}

// Stops the disk-space answer from leaking into later tests.
struct FreeSpace {
    explicit FreeSpace(int64_t bytes) { os_set_free_disk_space_override(bytes); }
    void Set(int64_t bytes) { os_set_free_disk_space_override(bytes); }
    // The value that ends the override has to be negative, since 0 is a real answer: a full disk.
    ~FreeSpace() { os_set_free_disk_space_override(-1); }
};

// The 64-bit type matters for the products: 2048 * kGB is 2 to the power of 41 and would overflow
// an int.
constexpr int64_t kMB = int64_t(1) << 20;
constexpr int64_t kGB = int64_t(1) << 30;

// A closed window can stay in the list until its deferred deletion runs, so a visible one replaces
// a hidden one found earlier. A hidden one is returned only when none is visible, and null when
// there is none.
KIVBasicStats *OpenStats(KIVBasic &w)
{
    w.on_stats_triggered();
    KIVBasicStats *found = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *stats = qobject_cast<KIVBasicStats *>(widget))
            if (!found || stats->isVisible())
                found = stats;
    return found;
}

// A sound in the program, so that the outputs write at a steady rate: a tone
// handed to an audio source on the last device channel.
struct ProgramTone {
    // Members are built in the order of their declaration, so the source has to stand before the
    // feed that takes it.
    kiv_source_t *source = kiv_source_create("coreaudio_input_capture", "tone", nullptr, nullptr);
    kivtest::ToneFeed feed{source, 0.2f};
    ProgramTone() { kiv_set_output_source(6, source); }
    ~ProgramTone()
    {
        kiv_set_output_source(6, nullptr);
        kiv_source_release(source);
    }
};

// Hidden windows count too, so the number tells whether a window still exists and not whether it
// can be seen.
int OpenStatsWindows()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<KIVBasicStats *>(widget))
            count++;
    return count;
}

} // namespace

// Fixture::Start() gives an empty string on success. Comparing it with QString() therefore prints
// the reason when the main window fails to start.
class TestStats : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void rateMarks();
    void diskFigures_data();
    void diskFigures();
    void resetStartsFramesFromZero();
    void recordingRowFollowsRealRecording();
    void streamRowFollowsRealStream();
    void recordingTimeLeft_data();
    void recordingTimeLeft();
    void reopeningRaisesSameWindow();
    void openedAtStartupWhenAsked();
    void resetHotkeyReachesOnlyChildWindows();
};

void TestStats::initTestCase()
{
    // The process id keeps the service names of two runs at the same time apart.
    const QString name = QString("kiv-test-stats-%1").arg(QCoreApplication::applicationPid());
    ZQCredentialStore::setServiceName(name);
    StreamCredentials::setServiceName(name + "-stream");
    ZQCredentialStore::setEnabled(false);
}

// A failed check leaves no window behind for the next test.
void TestStats::cleanup()
{
    // A failed check returns from the test at once and skips its own delete, which is why this
    // runs after each test. topLevelWidgets() returns a copy of the list, so deleting inside the
    // loop is fine.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<KIVBasicStats *>(widget))
            delete widget;
}

void TestStats::rateMarks()
{
    // At 30 fps: the rate against 24 and 28.5, the render time against the
    // 33.3 ms interval and three quarters of it.
    const struct {
        // 23.9 lies just under the lower limit, 24.1 and 28 between the two, 29 above both. A rate
        // a little under the target is thus not marked.
        double fps;
        const char *theme;
    } rates[] = {{23.9, "error"}, {24.1, "warning"}, {28, "warning"}, {29, ""}, {30, ""}};
    for (const auto &rate : rates)
        QCOMPARE(Access::FpsTheme(rate.fps), QString(rate.theme));
    const struct {
        // At 30 fps a frame has 1000 / 30 = 33.3 ms, and three quarters of that is 25 ms: 33.4 is
        // over the whole interval, 26.0 only over the quarter mark, 24.9 under both.
        double ms;
        const char *theme;
    } times[] = {{40.0, "error"}, {33.4, "error"}, {26.0, "warning"}, {24.9, ""}, {1.0, ""}};
    for (const auto &time : times)
        QCOMPARE(Access::RenderTheme(time.ms), QString(time.theme));
}

void TestStats::diskFigures_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("theme");
    // The casts are needed because QTest insists on the exact type of the column, and int64_t and
    // qint64 can be different types of the same size.
    QTest::newRow("1.5 GB") << qint64(kGB + kGB / 2) << "1.5 GB" << "warning";
    QTest::newRow("512 MB") << qint64(512 * kMB) << "512.0 MB" << "error";
    QTest::newRow("10 GB") << qint64(10 * kGB) << "10.0 GB" << "";
    // The edge case: exactly 1 GB is still written in megabytes and only warned about, so both the
    // change of unit and the error mark leave this value out.
    QTest::newRow("exactly 1 GB") << qint64(kGB) << "1024.0 MB" << "warning";
    QTest::newRow("2 TB") << qint64(2048 * kGB) << "2.0 TB" << "";
    QTest::newRow("nothing") << qint64(0) << "0.0 MB" << "error";
}

void TestStats::diskFigures()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QFETCH(QString, theme);

    Fixture f;
    QCOMPARE(f.Start(), QString());
    // The override is in place before Update(), which is called directly so that the labels are
    // known to come from it and not from an earlier timer tick.
    FreeSpace space(bytes);
    KIVBasicStats *stats = OpenStats(f.Window());
    QVERIFY(stats);
    stats->Update();
    QCOMPARE(Access::Disk(*stats)->text(), text);
    QCOMPARE(Theme(Access::Disk(*stats)), theme);
    // No output runs: both rows read inactive without a mark.
    for (int row : {0, 1}) {
        QCOMPARE(Access::Status(*stats, row)->text(), QString("Inactive"));
        QCOMPARE(Theme(Access::Status(*stats, row)), QString());
    }
    // Only the stream row counts dropped frames. The recording row leaves that cell blank even
    // when nothing runs.
    QCOMPARE(Access::Dropped(*stats, 0)->text(), QString("0 / 0 (0.0%)"));
    QCOMPARE(Access::Dropped(*stats, 1)->text(), QString());
    delete stats;
}

void TestStats::resetStartsFramesFromZero()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasicStats *stats = OpenStats(f.Window());
    QVERIFY(stats);
    // The engine renders frames while the window waits.
    const uint32_t start = kiv_get_total_frames();
    // Without new frames the total could still be 0, and the label would read the same before and
    // after the reset.
    QTRY_VERIFY_WITH_TIMEOUT(kiv_get_total_frames() > start + 5, 20000);
    stats->Update();
    QVERIFY2(Access::Missed(*stats)->text() != "0 / 0 (0.0%)",
             qPrintable(Access::Missed(*stats)->text()));

    stats->Reset();
    // No event loop runs between Reset() and these checks, so no timer tick can put new figures
    // into the labels.
    QCOMPARE(Access::Missed(*stats)->text(), QString("0 / 0 (0.0%)"));
    QCOMPARE(Access::Skipped(*stats)->text(), QString("0 / 0 (0.0%)"));
    QCOMPARE(Theme(Access::Missed(*stats)), QString());
    // Counting goes on from the new base.
    const uint32_t base = kiv_get_total_frames();
    QTRY_VERIFY_WITH_TIMEOUT(kiv_get_total_frames() > base + 5, 20000);
    stats->Update();
    QVERIFY(Access::Missed(*stats)->text().contains(" / "));
    QVERIFY(Access::Missed(*stats)->text() != "0 / 0 (0.0%)");
    delete stats;
}

void TestStats::recordingRowFollowsRealRecording()
{
    Fixture f;
    QTemporaryDir folder;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    // Has to come before StartRecording(), which uses the encoders and the folder set up here.
    windowrecording::UseFastEncoders(f, folder.path());
    KIVBasicStats *stats = OpenStats(w);
    QVERIFY(stats);
    // An open window refreshes its figures all the time, but the estimate has its own timer that
    // runs only while a recording does.
    QVERIFY(Access::Updating(*stats));
    QVERIFY(!Access::Estimating(*stats));

    ProgramTone tone;
    // Declared after the tone and so destroyed before it, also when a failed check returns early.
    windowrecording::StopOnExit stopper(w);
    w.StartRecording();
    QVERIFY(windowrecording::WaitForRecordingStart());
    // The started event begins the estimate.
    QTRY_COMPARE(Access::TimeLeft(*stats)->text(), QString("Calculating..."));
    QVERIFY(Access::Estimating(*stats));

    QTRY_COMPARE_WITH_TIMEOUT(Access::Status(*stats, 1)->text(), QString("Recording"), 20000);
    QCOMPARE(Theme(Access::Status(*stats, 1)), QString());
    QCOMPARE(Access::Status(*stats, 0)->text(), QString("Inactive"));

    // Bytes written by the file output show as megabytes and a rate.
    bool written = false;
    // QTRY_VERIFY evaluates its expression again after the wait. The flag stops further updates
    // once both figures are there, as another Update() could bring the rate back to 0 before the
    // checks below read it.
    auto updateUntilWritten = [&] {
        if (!written) {
            stats->Update();
            written = Access::Sent(*stats, 1)->text() != "0.0 MB" &&
                      Access::Bitrate(*stats, 1)->text() != "0 kb/s";
        }
        return written;
    };
    QTRY_VERIFY_WITH_TIMEOUT(updateUntilWritten(), 20000);
    QVERIFY(Access::Sent(*stats, 1)->text().endsWith(" MB"));
    QVERIFY(Access::Bitrate(*stats, 1)->text().endsWith(" kb/s"));
    // The updates during the recording have gathered rates, which the estimate later averages.
    QVERIFY(Access::SampleCount(*stats) > 0);

    w.StopRecording();
    QVERIFY(windowrecording::WaitForRecordingStop());
    // Stopping clears the text, the timer and the samples together, so the next recording starts
    // its estimate without rates from this one.
    QCOMPARE(Access::TimeLeft(*stats)->text(), QString());
    QVERIFY(!Access::Estimating(*stats));
    QCOMPARE(Access::SampleCount(*stats), size_t(0));
    stats->Update();
    QCOMPARE(Access::Status(*stats, 1)->text(), QString("Inactive"));
    // The file's bytes stay until the output is used again.
    delete stats;
}

void TestStats::streamRowFollowsRealStream()
{
    // Skipped and not failed, since the server is an external program that a machine may lack.
    if (!kivtest::RtmpServer::available())
        QSKIP("nginx with the RTMP module is not installed");
    kivtest::RtmpServer server;
    QVERIFY(server.start());

    Fixture f;
    QTemporaryDir folder;
    // Both files are written before Start(), when the main window reads its profile. A retry each
    // second, up to 30 times, keeps the output reconnecting long enough for the row to be seen in
    // that state.
    Fixture::Write(f.ProfileFile("basic.ini"),
                   QString("[Video]\nBaseCX=320\nBaseCY=180\nOutputCX=320\nOutputCY=180\n"
                           "FPSType=0\nFPSCommon=30\n"
                           "[SimpleOutput]\nFilePath=%1\nVBitrate=600\nPreset=ultrafast\n"
                           "[Output]\nReconnect=true\nRetryDelay=1\nMaxRetries=30\n")
                       .arg(folder.path())
                       .toUtf8());
    Fixture::Write(f.ProfileFile("service.json"),
                   QString(R"({"type":"rtmp_custom","settings":{"server":"%1","key":"stats1"}})")
                       .arg(server.url())
                       .toUtf8());
    QCOMPARE(f.Start(), QString());
    QVERIFY(windowrecording::LetStartupFinish(f));
    KIVBasic &w = f.Window();
    KIVBasicStats *stats = OpenStats(w);
    QVERIFY(stats);

    // Closes dialogs that come up during the stream, which would otherwise block the test.
    kivtest::ModalCloser<QDialog> notices;
    ProgramTone tone;
    w.StartStreaming();
    QTRY_VERIFY_WITH_TIMEOUT(w.StreamingActive(), 30000);
    bool sent = false;
    auto updateUntilSent = [&] {
        if (!sent) {
            stats->Update();
            // All three must hold in the same update. The last one looks at the total: "0 / 0
            // (0.0%)" is refused, while "0 / 12 (0.0%)" passes, as frames went out and none was
            // dropped.
            sent = Access::Status(*stats, 0)->text() == "LIVE" &&
                   Access::Sent(*stats, 0)->text() != "0.0 MB" &&
                   !Access::Dropped(*stats, 0)->text().startsWith("0 / 0 ");
        }
        return sent;
    };
    QTRY_VERIFY_WITH_TIMEOUT(updateUntilSent(), 30000);
    QCOMPARE(Theme(Access::Status(*stats, 0)), QString("good"));
    QVERIFY(Access::Dropped(*stats, 0)->text().endsWith("%)"));
    QCOMPARE(Access::Status(*stats, 1)->text(), QString("Inactive"));

    // The server goes away: the output tries again and the row says so.
    server.stop();
    bool reconnecting = false;
    // Keeps its result like the check above, so the mark read afterwards belongs to the same
    // update as the text.
    auto updateUntilReconnecting = [&] {
        if (!reconnecting) {
            stats->Update();
            reconnecting = Access::Status(*stats, 0)->text() == "Reconnecting";
        }
        return reconnecting;
    };
    QTRY_VERIFY_WITH_TIMEOUT(updateUntilReconnecting(), 30000);
    QCOMPARE(Theme(Access::Status(*stats, 0)), QString("error"));

    // The output is still retrying against a server that is gone, so it is stopped by force and
    // not left to finish.
    w.ForceStopStreaming();
    QTRY_VERIFY_WITH_TIMEOUT(!w.StreamingActive(), 30000);
    delete stats;
}

void TestStats::recordingTimeLeft_data()
{
    QTest::addColumn<QVector<double>>("samples");
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<QString>("text");
    // The mean of 600 and 1000 is 800 kb/s. 50 MB are 52,428,800 bytes or 419,430 kilobits, which
    // last 524 s: 8 full minutes, with the rest cut off.
    QTest::newRow("800 kb/s, 50 MB") << QVector<double>{600, 1000} << qint64(50 * kMB)
                                     << "0 Hours, 8 Minutes";
    // 100 GB at 8000 kb/s last 107,374 s, which is 29 hours and 2,974 s, or 49 full minutes.
    QTest::newRow("hours") << QVector<double>{8000} << qint64(100 * kGB) << "29 Hours, 49 Minutes";
    QTest::newRow("no sample") << QVector<double>{} << qint64(50 * kMB) << "Calculating...";
    // A mean of 0 would mean a division by zero, so it is treated like having no sample.
    QTest::newRow("rate 0") << QVector<double>{0, 0} << qint64(50 * kMB) << "Calculating...";
    // The true result, over 8 million million seconds, does not fit an int. It is held at
    // 2,147,483,647 s, which is 596,523 hours and 14 minutes.
    QTest::newRow("tiny rate") << QVector<double>{0.001} << qint64(1000 * kGB)
                               << "596523 Hours, 14 Minutes";
}

void TestStats::recordingTimeLeft()
{
    QFETCH(QVector<double>, samples);
    QFETCH(qint64, freeBytes);
    QFETCH(QString, text);

    Fixture f;
    QCOMPARE(f.Start(), QString());
    FreeSpace space(freeBytes);
    KIVBasicStats *stats = OpenStats(f.Window());
    QVERIFY(stats);
    // Runs with the override already in place and before the samples are set, so the estimate sees
    // the given free space and exactly these rates.
    stats->Update();
    Access::SetSamples(*stats, std::vector<long double>(samples.begin(), samples.end()));
    Access::EstimateNow(*stats);
    QCOMPARE(Access::TimeLeft(*stats)->text(), text);
    // An estimate uses up its samples, so the next one averages only what was gathered since.
    QCOMPARE(Access::SampleCount(*stats), size_t(0));
    delete stats;
}

void TestStats::reopeningRaisesSameWindow()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    QCOMPARE(OpenStatsWindows(), 0);

    QPointer<KIVBasicStats> first = OpenStats(w);
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QVERIFY(!first->parent());
    QCOMPARE(first->windowTitle(), QString("Stats"));
    first->hide();
    // A hidden window is shown again and not replaced: same pointer, still one window.
    QCOMPARE(OpenStats(w), first.data());
    QVERIFY(first->isVisible());
    QCOMPARE(OpenStatsWindows(), 1);

    // Closing saves where it was and deletes it; the next opening is new.
    QPushButton *close = nullptr;
    for (QPushButton *button : first->findChildren<QPushButton *>())
        if (button->text() == "Close")
            close = button;
    QVERIFY(close);
    close->click();
    // Waiting for the deletion matters for the count below, which would otherwise include the
    // closed window as well as the new one.
    QTRY_VERIFY(!first);
    QVERIFY(QByteArray(config_get_string(w.Config(), "Stats", "geometry")).size() > 0);
    // Looks in the file itself, because the value in memory alone would be lost with the program.
    QVERIFY(Fixture::Read(f.ProfileFile("basic.ini")).contains("[Stats]"));
    KIVBasicStats *second = OpenStats(w);
    QVERIFY(second);
    QCOMPARE(OpenStatsWindows(), 1);

    // Closing the main window's dialogs closes it too.
    QPointer<KIVBasicStats> guard = second;
    w.CloseDialogs();
    QTRY_VERIFY(!guard);
}

void TestStats::openedAtStartupWhenAsked()
{
    Fixture f;
    // Written before Start(), since the setting is read while the main window starts.
    Fixture::Write(f.ProfileFile("basic.ini"), "[General]\nOpenStatsOnStartup=true\n");
    QCOMPARE(f.Start(), QString());
    QCOMPARE(OpenStatsWindows(), 1);
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *stats = qobject_cast<KIVBasicStats *>(widget))
            delete stats;
}

void TestStats::resetHotkeyReachesOnlyChildWindows()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    // The two differ in both arguments: a child without a close button, and a window with one but
    // no parent.
    auto *child = new KIVBasicStats(&w, false);
    auto *parentless = new KIVBasicStats(nullptr, true);
    // Hidden windows do not update until something restarts them.
    QVERIFY(!Access::Updating(*child));
    QVERIFY(!Access::Updating(*parentless));
    // Called by name, so the check fails if the slot is renamed. The queued call runs only when
    // the wait below lets the event loop go on.
    QVERIFY(QMetaObject::invokeMethod(&w, "ResetStatsHotkey", Qt::QueuedConnection));
    QTRY_VERIFY(Access::Updating(*child));
    // No wait is needed: the call that reached the child is over, and it passed this window by.
    QVERIFY(!Access::Updating(*parentless));
    // Without a close button only Reset is offered.
    QCOMPARE(child->findChildren<QPushButton *>().size(), 1);
    delete child;
    delete parentless;
}

// An own main instead of QTEST_MAIN, because the windows need a KIVApp. The temporary home is made
// first, so the application finds it from its start, and is destroyed last.
int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestStats test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_stats.moc"
