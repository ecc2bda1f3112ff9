// The main window's live and record buttons against the engine's real
// outputs (a recording into a temporary folder, a stream to a loopback RTMP
// server), with their running times from the status strip, and the opener
// of the activity and quality dialog with the host operations it calls.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

extern "C" {
#include <libavformat/avformat.h>
}

#include <util/platform.h>

#include "StreamCredentials.h"
#include "ZQCredentialStore.h"
#include "ZQMsgBox.h"
#include "ZQRecordSuccess.h"
#include "ZQStatusBar.h"
#include "kivbasic-fixture.h"
#include "modal-driver.h"
#include "rtmp-server.h"

using kivbasictest::Fixture;
using kivbasictest::WriteSmallProfile;

namespace {

// Upper limit for waits on real outputs; the waiting macros poll and go on as soon as the
// condition holds.
constexpr int kWaitMs = 30000;

// Closes every visible dialog of type T while it lives, keeping the texts of
// their labels.
template<typename T> class DialogCloser {
public:
    DialogCloser()
    {
        // The timer also fires inside the event loop a modal dialog runs, so it can end a dialog
        // that is blocking the test's own call.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<T *>(widget);
                // A rejected dialog is hidden, so the next tick skips it and each showing is noted
                // once.
                if (!dialog || !dialog->isVisible())
                    continue;
                QStringList texts;
                // The template keyword is needed because the dialog's type depends on T.
                for (QLabel *label : dialog->template findChildren<QLabel *>())
                    texts << label->text();
                // One entry per dialog, whatever its number of labels, so the size of the list
                // counts dialogs.
                shown << texts.join('|');
                dialog->reject();
            }
        });
        timer.start(20);
    }
    QStringList shown;

private:
    QTimer timer;
};

// True when FFmpeg can open the file and finds a video stream in it. A failed open frees the
// context itself, so the early return has nothing to close; after a successful open it is closed
// even if reading the stream information fails.
bool HasVideoStream(const QString &path)
{
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return false;
    bool video = false;
    if (avformat_find_stream_info(ctx, nullptr) >= 0)
        for (unsigned i = 0; i < ctx->nb_streams; ++i)
            video = video || ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    avformat_close_input(&ctx);
    return video;
}

// Looks the button up by object name and gives null for an unknown one; the callers click without
// checking, so the name has to match the form.
QPushButton *Button(KIVBasic &w, const char *name)
{
    return w.findChild<QPushButton *>(name);
}

} // namespace

class TestMainOutputs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void activityDialogOpensAfterStartup();
    void closingEarlyOpensNoDialog();
    void outputEndsWhileWindowGoesOpenNoBox();
    void activityDialogCallsHost();
    void recordButtonRecordsPlayableFile();
    void streamButtonStreamsToServer();
};

void TestMainOutputs::initTestCase()
{
    // The process id keeps the stored credentials of parallel runs, and those of an installed
    // program, apart from these.
    const QString name = QString("kiv-test-main-outputs-%1").arg(QCoreApplication::applicationPid());
    ZQCredentialStore::setServiceName(name);
    StreamCredentials::setServiceName(name + "-stream");
    // Secrets stay in the files: the tests do not depend on a running store.
    ZQCredentialStore::setEnabled(false);
}

void TestMainOutputs::activityDialogOpensAfterStartup()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    // Start returns before the dialog has opened, so the count has to be 0 here and reach 1 once
    // events are processed. The extra 400 ms would bring out a second opening.
    QCOMPARE(f.activityDialogsClosed, 0);
    QTRY_COMPARE(f.activityDialogsClosed, 1);
    QTest::qWait(400);
    QCOMPARE(f.activityDialogsClosed, 1);
}

void TestMainOutputs::closingEarlyOpensNoDialog()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    delete f.window;
    // Leaves the fixture no pointer to the window just deleted.
    f.window = nullptr;
    // Long enough for a delayed opening to have come due if it had outlived the window.
    QTest::qWait(600);
    QCOMPARE(f.activityDialogsClosed, 0);
}

void TestMainOutputs::outputEndsWhileWindowGoesOpenNoBox()
{
    // Output events still queued when the window is destroyed are delivered by
    // its destructor; none of them may open a modal box there.
    QStringList shown;
    // Declared outside the inner block, so it is still running while the window is destroyed. A
    // box opened there would block in its own event loop; the timer fires in that loop, notes the
    // class and closes it, and the test fails instead of hanging.
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            shown << modal->metaObject()->className();
            modal->close();
        }
    });
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        // The start-up dialog has to be gone before the watchdog starts, or it would be noted as
        // an unwanted box.
        QTRY_COMPARE(f.activityDialogsClosed, 1);
        watchdog.start(50);
        KIVBasic &w = f.Window();
        // Queued, and no events are processed before the block ends, so all three calls are still
        // pending when the fixture goes.
        QMetaObject::invokeMethod(&w, "StreamingStop", Qt::QueuedConnection,
                                  Q_ARG(int, KIV_OUTPUT_DISCONNECTED), Q_ARG(QString, "gone"));
        QMetaObject::invokeMethod(&w, "RecordingStop", Qt::QueuedConnection,
                                  Q_ARG(int, KIV_OUTPUT_ERROR), Q_ARG(QString, "gone"));
        QMetaObject::invokeMethod(&w, "RecordingStop", Qt::QueuedConnection,
                                  Q_ARG(int, KIV_OUTPUT_SUCCESS), Q_ARG(QString, QString()));
    }
    QCOMPARE(shown, QStringList());
}

void TestMainOutputs::activityDialogCallsHost()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    QTRY_COMPARE(f.activityDialogsClosed, 1);
    // From here on the fixture has to leave the dialog open, so that the timer below can fill it
    // in.
    f.closeActivityDialogs = false;
    KIVBasic &w = f.Window();

    // Choose one listed activity and the 720p preset, then OK; its 25 fps
    // win over an integer rate chosen before.
    config_set_uint(w.Config(), "Video", "FPSType", 1);
    config_set_uint(w.Config(), "Video", "FPSInt", 60);
    bool confirmed = false;
    QTimer chooser;
    // The click handler further down does not return until the dialog is done, so the choices are
    // made from a timer running in the dialog's event loop. The flag keeps later ticks from
    // choosing again.
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto *dialog = w.findChild<ZQVideoSettings *>();
        if (!dialog || !dialog->isVisible() || confirmed)
            return;
        dialog->flushActivity(R"({"items":[{"id":"7","name":"Show","progress":"OnGoing",)"
                              R"("pushDomain":"push.example","app":"live","stream":"s7"}]})");
        dialog->findChild<QAbstractButton *>("radioButtonH")->setChecked(true);
        dialog->findChild<QPushButton *>("pushButton_ok")->click();
        confirmed = true;
    });
    chooser.start(20);
    w.on_pushButton_definition_clicked();
    QVERIFY(confirmed);

    // The host read the new target and rebuilt outputs and video.
    kiv_service_t *service = KIVBasicTestAccess::Service(w);
    QCOMPARE(QString(kiv_service_get_type(service)), QString("rtmp_custom"));
    QCOMPARE(QString(kiv_service_get_url(service)), QString("rtmp://push.example/live"));
    QCOMPARE(QString(kiv_service_get_key(service)), QString("s7"));
    QCOMPARE(config_get_uint(w.Config(), "Video", "OutputCX"), 1280u);
    QCOMPARE(QString(config_get_string(w.Config(), "Output", "Mode")), QString("Advanced"));
    // The configuration alone would not prove a rebuild, so the running video is asked as well:
    // the output is scaled to 1280 while the canvas stays 1920 wide, at 25/1 and not the 60 set
    // above.
    kiv_video_info video;
    QVERIFY(kiv_get_video_info(&video));
    QCOMPARE(video.output_width, 1280u);
    QCOMPARE(video.base_width, 1920u);
    QCOMPARE(video.fps_num, 25u);
    QCOMPARE(video.fps_den, 1u);
    // The choice has to reach the profile on disk, not just the configuration in memory.
    QVERIFY(Fixture::Read(f.ProfileFile("basic.ini")).contains("OutputCX=1280"));
}

void TestMainOutputs::recordButtonRecordsPlayableFile()
{
    Fixture f;
    QTemporaryDir recordings;
    // Written before Start, which loads the profile.
    WriteSmallProfile(f, recordings.path());
    QCOMPARE(f.Start(), QString());
    QTRY_COMPARE(f.activityDialogsClosed, 1);
    KIVBasic &w = f.Window();
    QPushButton *record = Button(w, "recordButton");

    record->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.RecordingActive(), kWaitMs);
    // Waiting for the second second proves that the time advances and leaves enough material for
    // the file check. The text lasts about a second, well above the polling interval.
    QTRY_COMPARE_WITH_TIMEOUT(record->text(), QString("停止录制\n00:00:02"), kWaitMs);

    // While an output uses the video, the activity dialog is refused.
    {
        DialogCloser<ZQMsgBox> boxes;
        w.on_pushButton_definition_clicked();
        // No waiting is needed: the handler returns after the box has been closed.
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(boxes.shown[0].contains("请先停止直播后才能设置直播源"));
        QVERIFY(!w.findChild<ZQVideoSettings *>());
    }

    // Asked before stopping, "No" keeps the recording going.
    DialogCloser<ZQRecordSuccess> notices;
    config_set_bool(GetGlobalConfig(), "BasicWindow", "WarnBeforeStoppingRecord", true);
    {
        kivtest::ModalDriver modals;
        // Queued before the click, because the click blocks until the question is answered.
        modals.Press(QMessageBox::No);
        record->click();
        QVERIFY(modals.Done());
        QCOMPARE(modals.titles, QStringList{LookupQText("ConfirmStopRecord.Title")});
    }
    // Gives a stop begun by mistake time to take effect before the recording is checked.
    QTest::qWait(300);
    QVERIFY(w.RecordingActive());
    // Without this the next click would ask again and not stop the recording.
    config_set_bool(GetGlobalConfig(), "BasicWindow", "WarnBeforeStoppingRecord", false);

    record->click();
    // Stopping is asynchronous; the notice comes once the recording has ended, so the file can be
    // examined after it.
    QTRY_COMPARE_WITH_TIMEOUT(notices.shown.size(), 1, kWaitMs);
    QVERIFY(!w.RecordingActive());
    QVERIFY(!record->text().contains("00:00"));

    const QStringList files = QDir(recordings.path()).entryList({"*.mkv"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY2(notices.shown[0].contains(files[0]), qPrintable(notices.shown[0]));
    QVERIFY(HasVideoStream(recordings.filePath(files[0])));

    // The space runs out while recording: the check running every second stops it.
    struct FreeSpace {
        // Runs even when a failed check leaves the test early, so the pretended shortage does not
        // reach later tests; -1 lifts the override.
        ~FreeSpace() { os_set_free_disk_space_override(-1); }
    } restore;
    DialogCloser<QMessageBox> boxes;
    record->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.RecordingActive(), kWaitMs);
    // Set to 1 MiB after the recording has become active, so the shortage is met by the running
    // check and not by the start. No button is pressed from here on.
    os_set_free_disk_space_override(1024 * 1024);
    QTRY_VERIFY_WITH_TIMEOUT(!w.RecordingActive(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.shown.size(), 1, kWaitMs);
    QVERIFY2(boxes.shown[0].contains(LookupQText("Output.RecordNoSpace.Msg")),
             qPrintable(boxes.shown[0]));
}

void TestMainOutputs::streamButtonStreamsToServer()
{
    if (!kivtest::RtmpServer::available())
        QSKIP("nginx with the RTMP module is not installed");
    kivtest::RtmpServer server;
    // The server has to be up first, as its address goes into the service file that the window
    // reads at start-up.
    QVERIFY(server.start());

    Fixture f;
    QTemporaryDir recordings;
    WriteSmallProfile(f, recordings.path());
    Fixture::Write(f.ProfileFile("service.json"),
                   QString(R"({"type":"rtmp_custom","settings":{"server":"%1","key":"main1"}})")
                       .arg(server.url())
                       .toUtf8());
    QCOMPARE(f.Start(), QString());
    QTRY_COMPARE(f.activityDialogsClosed, 1);
    KIVBasic &w = f.Window();
    QPushButton *live = Button(w, "streamButton");

    live->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.StreamingActive(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(live->text(), QString("停止直播\n00:00:02"), kWaitMs);
    auto *bar = w.findChild<ZQStatusBar *>("widget_statusbar");
    // The rate shows from the second tick on.
    QTRY_VERIFY_WITH_TIMEOUT(
        [bar] {
            // The lambda is called anew at each poll and recognises the rate by its unit, so it
            // does not depend on a label's name.
            for (QLabel *label : bar->findChildren<QLabel *>())
                if (label->text().endsWith("kb/s"))
                    return true;
            return false;
        }(),
        kWaitMs);

    live->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.StreamingActive(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!live->text().contains("00:00"), kWaitMs);
    // The server names its recording after the stream key, main1. A new QFileInfo at each poll
    // avoids a cached size, and data in the file shows that the stream really arrived.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(server.recordDir() + "/main1.flv").size() > 0, kWaitMs);
}

// A custom main is needed because the window expects a KIVApp. The temporary home is created
// before the application, so that settings are looked up there, and is destroyed after it.
int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestMainOutputs test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_outputs.moc"
