// Starts and stops a short recording through the main window, with small,
// fast encoder settings, and dismisses the notice a finished recording shows.
#pragma once

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QtTest>

#include "BasicOutputHandler.h"
#include "KIVBasic.h"
#include "kivbasic-fixture.h"

namespace windowrecording {

const int kOutputWaitMs = 20000;

// The start-up sequence opens the activity dialog 300 ms after it ends; that
// opener refuses with a box while an output runs, so recordings start after it.
inline void LetStartupFinish()
{
    QTest::qWait(600);
}

inline void UseFastEncoders(kivbasictest::Fixture &f, const QString &folder)
{
    LetStartupFinish();
    config_t *profile = f.Window().Config();
    config_set_string(profile, "SimpleOutput", "FilePath", folder.toUtf8().constData());
    config_set_uint(profile, "SimpleOutput", "VBitrate", 600);
    config_set_string(profile, "SimpleOutput", "Preset", "ultrafast");
    kivbasictest::Fixture::Write(f.ProfileFile("streamEncoder.json"),
                                 R"({"bitrate":600,"preset":"ultrafast","keyint_sec":1})");
}

// Closes every modal notice that shows up while it lives.
class NoticeCloser {
public:
    NoticeCloser()
    {
        QObject::connect(&timer, &QTimer::timeout, [this]() {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                modal->close();
                closed++;
            }
        });
        timer.start(50);
    }

    int closed = 0;

private:
    QTimer timer;
};

inline bool WaitForRecordingStart()
{
    return QTest::qWaitFor([]() { return recording_active.load(); }, kOutputWaitMs);
}

// A finished recording ends with a notice on the main thread; waits until
// the output stopped and that notice came and went.
inline bool WaitForRecordingStop()
{
    NoticeCloser closer;
    return QTest::qWaitFor(
        [&closer]() { return !recording_active.load() && closer.closed > 0; }, kOutputWaitMs);
}

// Makes sure a recording a test started is over before its window goes, also
// when a check failed half-way.
class StopOnExit {
public:
    explicit StopOnExit(KIVBasic &window) : window(window) {}
    ~StopOnExit()
    {
        if (!recording_active.load())
            return;
        window.StopRecording();
        WaitForRecordingStop();
    }

private:
    KIVBasic &window;
};

} // namespace windowrecording
