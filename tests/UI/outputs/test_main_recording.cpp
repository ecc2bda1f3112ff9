// What a presenter does with the replay buffer, pausing and automatic remux
// through a real main window against the engine's real outputs; files are
// checked with ffprobe.
#include <QAction>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QTemporaryDir>

#include "AdvancedOutput.h"
#include "KIVRemux.h"
#include "ReplayBufferButton.h"
#include "kiv-frontend-api.h"
#include "frontend-events.h"
#include "media-files.h"
#include "modal-driver.h"
#include "window-recording.h"

using kivbasictest::Fixture;
using mediatest::ProbeFile;
using namespace windowrecording;

namespace {

constexpr int kWaitMs = 30000;
// A save hotkey bound for the replay buffer, as the profile keeps it.
const char *const kSaveHotkey =
    "[Hotkeys]\nReplayBuffer={\"ReplayBuffer.Save\":[{\"key\":\"KIV_KEY_F5\"}]}";

// A small, fast profile recording into `folder`, plus the given lines.
void WriteProfile(Fixture &f, const QString &folder, const QString &more = QString())
{
    Fixture::Write(f.ProfileFile("basic.ini"),
                   QString("[Video]\nBaseCX=320\nBaseCY=180\nOutputCX=320\nOutputCY=180\n"
                           "FPSType=0\nFPSCommon=30\n%2\n"
                           "[SimpleOutput]\nFilePath=%1\nRecFormat=mkv\nVBitrate=600\n"
                           "Preset=ultrafast\nRecQuality=Small\nRecRB=true\nRecRBTime=2\n")
                       .arg(folder, more)
                       .toUtf8());
}

// A main window on that profile, once its start-up has finished; none when
// it failed.
KIVBasic *StartWindow(Fixture &f, const QString &folder, const QString &more = QString())
{
    WriteProfile(f, folder, more);
    if (!f.Start().isEmpty() || !LetStartupFinish(f))
        return nullptr;
    return &f.Window();
}

// The button whose theme mark is `theme`, or none.
QPushButton *ThemedButton(KIVBasic &w, const char *theme)
{
    for (QPushButton *button : w.findChildren<QPushButton *>())
        if (button->property("themeID").toString() == theme)
            return button;
    return nullptr;
}

QStringList g_warnings;

void CaptureWarnings(int level, const char *format, va_list args, void *)
{
    char text[1024];
    vsnprintf(text, sizeof(text), format, args);
    if (level <= LOG_WARNING)
        g_warnings << QString::fromUtf8(text);
}

QStringList Files(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

} // namespace

class TestMainRecording : public QObject {
    Q_OBJECT

private slots:
    void replayBufferSavesItsLength();
    void replayBufferNeedsSaveHotkey();
    void replayBufferButtonIsNowhereVisible();
    void stopNoticesNameTheFailure();
    void pausedTimeIsLeftOut_data();
    void pausedTimeIsLeftOut();
    void automaticRemuxBesideRecording();
    void remuxActionKeepsOneWindow();
    void activeEncoderKeepsItsScaledSize();
};

void TestMainRecording::replayBufferSavesItsLength()
{
    Fixture f;
    QTemporaryDir folder;
    KIVBasic *window = StartWindow(f, folder.path(), kSaveHotkey);
    QVERIFY(window);
    KIVBasic &w = *window;
    FrontendEvents events;

    QPushButton *buffer = ThemedButton(w, "replayBufferButton");
    QVERIFY(buffer);
    buffer->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.ReplayBufferActive(), kWaitMs);
    QTRY_COMPARE(buffer->text(), LookupQText("Basic.Main.StopReplayBuffer"));
    QVERIFY(buffer->isChecked());

    // While the buffer runs, a resize of its button keeps the save button a
    // square as high as the record button.
    QVERIFY(qobject_cast<ReplayBufferButton *>(buffer));
    QPushButton *save = nullptr;
    for (QWidget *widget : QApplication::allWidgets())
        if (widget->property("themeID").toString() == "replayIconSmall")
            save = qobject_cast<QPushButton *>(widget);
    QVERIFY(save);
    QResizeEvent resize(QSize(150, 40), buffer->size());
    QApplication::sendEvent(buffer, &resize);
    const int side = w.findChild<QPushButton *>("recordButton")->height();
    QCOMPARE(save->minimumSize(), QSize(side, side));
    QCOMPARE(save->maximumSize(), QSize(side, side));
    QTest::qWait(4000);

    // The save button is not placed in the window; plug-ins and the save
    // hotkey reach the same slot.
    kiv_frontend_replay_buffer_save();
    QTRY_COMPARE(Files(folder.path(), "Replay*.mkv").size(), 1);
    const QStringList saved = Files(folder.path(), "Replay*.mkv");
    const mediatest::Probe replay = ProbeFile(folder.filePath(saved[0]));
    QCOMPARE(replay.codecs, (QStringList{"h264", "aac"}));
    QVERIFY2(replay.seconds > 1.0 && replay.seconds < 3.0, qPrintable(QString::number(replay.seconds)));

    buffer->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.ReplayBufferActive(), kWaitMs);
    QTRY_COMPARE(buffer->text(), LookupQText("Basic.Main.StartReplayBuffer"));
    QVERIFY(!buffer->isChecked());
    QCOMPARE(events.Received(), (QList<int>{18, 19, 20, 21}));
}

void TestMainRecording::replayBufferNeedsSaveHotkey()
{
    Fixture f;
    QTemporaryDir folder;
    KIVBasic *window = StartWindow(f, folder.path());
    QVERIFY(window);
    KIVBasic &w = *window;

    kivtest::ModalDriver modals;
    modals.Press(QMessageBox::Ok);
    ThemedButton(w, "replayBufferButton")->click();
    QVERIFY(modals.Done());
    QCOMPARE(modals.titles, QStringList{LookupQText("Output.ReplayBuffer.NoHotkey.Title")});
    QTest::qWait(500);
    QVERIFY(!w.ReplayBufferActive());
    QVERIFY(!ThemedButton(w, "replayBufferButton")->isChecked());
}

// The window's form has no place for the button: it exists for its text and
// checked state but is never shown, after start-up or after a rebuild.
void TestMainRecording::replayBufferButtonIsNowhereVisible()
{
    Fixture f;
    QTemporaryDir folder;
    KIVBasic *window = StartWindow(f, folder.path());
    QVERIFY(window);
    KIVBasic &w = *window;
    QVERIFY(w.isVisible());
    for (const char *moment : {"after start-up", "after a rebuild"}) {
        QPushButton *buffer = ThemedButton(w, "replayBufferButton");
        QVERIFY2(buffer, moment);
        QVERIFY2(!buffer->isVisible(), moment);
        KIVBasicTestAccess::ResetOutputs(w);
    }
}

void TestMainRecording::stopNoticesNameTheFailure()
{
    Fixture f;
    QTemporaryDir folder;
    KIVBasic *w = StartWindow(f, folder.path());
    QVERIFY(w && w->isVisible()); // no box over a hidden window

    QStringList shown;
    kivtest::ModalCloser<QMessageBox> closer([&shown](QMessageBox *box) {
        shown << QString("%1|%2|%3")
                     .arg(box->icon() == QMessageBox::Critical ? "critical" : "warning",
                          box->windowTitle(), box->text());
        box->reject();
    });
    auto box = [](const char *icon, const char *title, const QString &text) {
        return QString("%1|%2|%3").arg(icon, LookupQText(title), text);
    };
    const QString unsupported = box("critical", "Output.RecordFail.Title",
                                    LookupQText("Output.RecordFail.Unsupported"));
    const QString noSpace =
        box("warning", "Output.RecordNoSpace.Title", LookupQText("Output.RecordNoSpace.Msg"));
    const QString error =
        box("critical", "Output.RecordError.Title", LookupQText("Output.RecordError.Msg"));
    // The recording has its own encoder text and shows the engine's error;
    // the replay buffer has neither.
    const struct {
        const char *slot;
        int code;
        QString expected;
    } cases[] = {
        {"RecordingStop", KIV_OUTPUT_UNSUPPORTED, unsupported},
        {"RecordingStop", KIV_OUTPUT_NO_SPACE, noSpace},
        {"RecordingStop", KIV_OUTPUT_ENCODE_ERROR,
         box("warning", "Output.RecordError.Title",
             LookupQText("Output.RecordError.EncodeErrorMsg"))},
        {"RecordingStop", KIV_OUTPUT_ERROR,
         box("critical", "Output.RecordError.Title",
             LookupQText("Output.RecordError.Msg") + "\n\nengine text")},
        {"ReplayBufferStop", KIV_OUTPUT_SUCCESS, QString()},
        {"ReplayBufferStop", KIV_OUTPUT_UNSUPPORTED, unsupported},
        {"ReplayBufferStop", KIV_OUTPUT_NO_SPACE, noSpace},
        {"ReplayBufferStop", KIV_OUTPUT_ENCODE_ERROR, error},
        {"ReplayBufferStop", KIV_OUTPUT_ERROR, error},
    };
    for (const auto &c : cases) {
        shown.clear();
        if (QByteArray(c.slot) == "RecordingStop")
            w->RecordingStop(c.code, "engine text");
        else
            w->ReplayBufferStop(c.code);
        const QStringList expected =
            c.expected.isEmpty() ? QStringList() : QStringList{c.expected};
        QVERIFY2(shown == expected, qPrintable(QString("%1 %2: %3")
                                                   .arg(c.slot)
                                                   .arg(c.code)
                                                   .arg(shown.join(" / "))));
    }
}

void TestMainRecording::pausedTimeIsLeftOut_data()
{
    QTest::addColumn<QString>("quality");
    QTest::addColumn<bool>("pausable");
    QTest::newRow("own encoders") << "Small" << true;
    QTest::newRow("stream encoders") << "Stream" << false;
}

// Pausing with the replay buffer running warns once, until the presenter
// asks not to be told again.
void TestMainRecording::pausedTimeIsLeftOut()
{
    QFETCH(QString, quality);
    QFETCH(bool, pausable);
    Fixture f;
    QTemporaryDir folder;
    KIVBasic *window = StartWindow(f, folder.path(), kSaveHotkey);
    QVERIFY(window);
    KIVBasic &w = *window;
    config_set_string(w.Config(), "SimpleOutput", "RecQuality", quality.toUtf8().constData());
    StopOnExit stop(w);
    FrontendEvents events;

    w.StartReplayBuffer();
    QTRY_VERIFY_WITH_TIMEOUT(w.ReplayBufferActive(), kWaitMs);
    w.StartRecording();
    QVERIFY(WaitForRecordingStart());
    QTest::qWait(1000);

    kivtest::ModalDriver modals;
    modals.Then<QMessageBox>([](QMessageBox *box) {
        box->checkBox()->setChecked(true);
        box->button(QMessageBox::Ok)->click();
    });
    QMetaObject::invokeMethod(&w, "PauseRecording");
    QCOMPARE(recording_paused.load(), pausable);
    if (pausable) {
        QTRY_VERIFY(modals.Done());
        QCOMPARE(modals.titles, QStringList{LookupQText("Output.ReplayBuffer.PauseWarning.Title")});
        QVERIFY(config_get_bool(GetGlobalConfig(), "General", "WarnedAboutReplayBufferPausing"));
    }
    QTest::qWait(2500);
    QMetaObject::invokeMethod(&w, "UnpauseRecording");
    QVERIFY(!recording_paused.load());
    QMetaObject::invokeMethod(&w, "PauseRecording");
    QMetaObject::invokeMethod(&w, "UnpauseRecording");
    QTest::qWait(1000);
    QCOMPARE(modals.titles.size(), pausable ? 1 : 0); // told once only

    w.StopRecording();
    QVERIFY(WaitForRecordingStop());
    w.StopReplayBuffer();
    QTRY_VERIFY_WITH_TIMEOUT(!w.ReplayBufferActive(), kWaitMs);
    const QList<int> received = events.Received();
    QCOMPARE(received.count(27), pausable ? 2 : 0);
    QCOMPARE(received.count(28), pausable ? 2 : 0);

    const QStringList files = Files(folder.path(), "*.mkv");
    QCOMPARE(files.size(), 1);
    const double seconds = ProbeFile(folder.filePath(files[0])).seconds;
    // About 4.5 s went by; 2.5 of them paused.
    if (pausable)
        QVERIFY2(seconds > 1.0 && seconds < 3.2, qPrintable(QString::number(seconds)));
    else
        QVERIFY2(seconds > 3.5, qPrintable(QString::number(seconds)));
}

// The remux runs on the file actually written, asks before replacing what
// is there, and says so when it fails.
void TestMainRecording::automaticRemuxBesideRecording()
{
    Fixture f;
    QTemporaryDir folder;
    KIVBasic *window = StartWindow(f, folder.path(), "AutoRemux=true");
    QVERIFY(window);
    KIVBasic &w = *window;
    config_set_string(w.Config(), "SimpleOutput", "RecFormat", "mp4");
    config_set_string(w.Config(), "Output", "FilenameFormatting", "take");
    StopOnExit stop(w);
    // Something of the target's name that cannot be replaced by a file.
    QVERIFY(QDir(folder.path()).mkdir("take.mp4"));

    kivtest::ModalDriver modals;
    QString failure;
    modals.Press(QMessageBox::Yes).Then<QMessageBox>([&](QMessageBox *box) {
        failure = box->text();
        box->accept();
    });
    w.StartRecording();
    QVERIFY(WaitForRecordingStart());
    QTest::qWait(1500);
    w.StopRecording();
    QVERIFY(WaitForRecordingStop());
    QTRY_VERIFY_WITH_TIMEOUT(modals.Done(), kWaitMs);
    QCOMPARE(modals.titles, (QStringList{LookupQText("Remux.FileExistsTitle"),
                                         LookupQText("Remux.FinishedTitle")}));
    QCOMPARE(failure, LookupQText("Remux.FinishedError"));

    // The second take is written beside the first under a new name; that
    // file is the one remuxed.
    w.StartRecording();
    QVERIFY(WaitForRecordingStart());
    QTest::qWait(1500);
    w.StopRecording();
    QVERIFY(WaitForRecordingStop());
    QCOMPARE(Files(folder.path(), "*.mkv"), (QStringList{"take (2).mkv", "take.mkv"}));
    const QString remuxed = folder.filePath("take (2).mp4");
    QTRY_VERIFY_WITH_TIMEOUT(ProbeFile(remuxed).opened, kWaitMs);
    const mediatest::Probe before = ProbeFile(folder.filePath("take (2).mkv"));
    const mediatest::Probe after = ProbeFile(remuxed);
    QVERIFY(after.format.contains("mp4"));
    QCOMPARE(after.codecs, before.codecs);
    QVERIFY(qAbs(after.seconds - before.seconds) < 0.3);
    // The window closes by itself a while after its job.
    QTRY_VERIFY_WITH_TIMEOUT(!w.findChild<KIVRemux *>(), 10000);
    QVERIFY(modals.titles.size() == 2);
}

void TestMainRecording::remuxActionKeepsOneWindow()
{
    Fixture f;
    QTemporaryDir folder;
    KIVBasic *window = StartWindow(f, folder.path());
    QVERIFY(window);
    QAction *remux = window->findChild<QAction *>("actionRemux");
    QVERIFY(remux);
    remux->trigger();
    QCOMPARE(window->findChildren<KIVRemux *>().size(), 1);
    KIVRemux *tool = window->findChild<KIVRemux *>();
    QVERIFY(tool->isVisible());
    tool->close();
    remux->trigger();
    QCOMPARE(window->findChildren<KIVRemux *>(), QList<KIVRemux *>{tool});
    QVERIFY(tool->isVisible());
}

int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestMainRecording test;
    return QTest::qExec(&test, argc, argv);
}


// A stream still connecting already holds the encoder the recording shares
// when the recording starts beside it: the outputs are set up again, and the
// encoder keeps the size it started with until it stops.
void TestMainRecording::activeEncoderKeepsItsScaledSize()
{
    Fixture f;
    QTemporaryDir folder;
    KIVBasic *window = StartWindow(f, folder.path(),
                                   "[Output]\nMode=Advanced\n[AdvOut]\nRecEncoder=none\n"
                                   "Rescale=true\nRescaleRes=160x90\nRecFilePath=" +
                                       folder.path());
    QVERIFY(window);
    KIVBasic &w = *window;
    StopOnExit stop(w);
    auto *handler = dynamic_cast<AdvancedOutput *>(w.GetOutputHandler());
    QVERIFY(handler);
    kiv_encoder_t *encoder = handler->streamVideoEncoder.get();

    w.StartRecording();
    QVERIFY(WaitForRecordingStart());
    QVERIFY(kiv_encoder_active(encoder));
    QCOMPARE(kiv_encoder_get_width(encoder), 160u);

    config_set_string(w.Config(), "AdvOut", "RescaleRes", "320x180");
    log_handler_t oldHandler;
    void *oldParam;
    base_get_log_handler(&oldHandler, &oldParam);
    g_warnings.clear();
    base_set_log_handler(CaptureWarnings, nullptr);
    handler->SetupOutputs();
    base_set_log_handler(oldHandler, oldParam);
    QCOMPARE(g_warnings, QStringList());
    QCOMPARE(kiv_encoder_get_width(encoder), 160u);

    w.StopRecording();
    QVERIFY(WaitForRecordingStop());
    QTRY_VERIFY_WITH_TIMEOUT(!kiv_encoder_active(encoder), kWaitMs);
    handler->SetupOutputs();
    QCOMPARE(kiv_encoder_get_width(encoder), 320u);
    QCOMPARE(kiv_encoder_get_height(encoder), 180u);
}

#include "test_main_recording.moc"
