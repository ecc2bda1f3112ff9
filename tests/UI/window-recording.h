// Starts and stops a short recording through the main window, with small,
// fast encoder settings, and dismisses the notice a finished recording shows.
#pragma once

#include <QString>
#include <QTest>

#include "BasicOutputHandler.h"
#include "KIVBasic.h"
#include "ZQRecordSuccess.h"
#include "kivbasic-fixture.h"
#include "modal-driver.h"

namespace windowrecording {

const int kOutputWaitMs = 20000;

// The start-up sequence opens the activity dialog shortly after it ends; that
// opener refuses with a box while an output runs, so outputs start once the
// fixture has closed it.
inline bool LetStartupFinish(kivbasictest::Fixture &f)
{
    return QTest::qWaitFor([&f]() { return f.activityDialogsClosed > 0; }, kOutputWaitMs);
}

inline void UseFastEncoders(kivbasictest::Fixture &f, const QString &folder)
{
    QVERIFY(LetStartupFinish(f));
    config_t *profile = f.Window().Config();
    config_set_string(profile, "SimpleOutput", "FilePath", folder.toUtf8().constData());
    config_set_uint(profile, "SimpleOutput", "VBitrate", 600);
    config_set_string(profile, "SimpleOutput", "Preset", "ultrafast");
    kivbasictest::Fixture::Write(f.ProfileFile("streamEncoder.json"),
                                 R"({"bitrate":600,"preset":"ultrafast","keyint_sec":1})");
}

// Closes the notice a finished recording shows, counting them.
typedef kivtest::ModalCloser<ZQRecordSuccess> NoticeCloser;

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
