// A video file chosen in the video dialog plays in the program picture the
// main window shows and records.
#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <functional>
#include <mutex>

#include "SVideo.h"
#include "test-clip.h"
#include "kivbasic-fixture.h"
#include "source-dialog-fixture.h"
#include "../../../libkiv/src/media-bus.h"

using kivbasictest::Fixture;

namespace {

// The latest composed program frame.
struct ProgramFrames {
    // Taken by both take() and colorAt(), so a frame may arrive on another thread while the test
    // reads the last one.
    std::mutex mutex;
    QImage last;

    static void take(void *param, const media_video_frame *frame)
    {
        auto *self = static_cast<ProgramFrames *>(param);
        const QImage::Format format = frame->pixel_order == MEDIA_PIXEL_BGRA
                                          ? QImage::Format_ARGB32_Premultiplied
                                          : QImage::Format_RGBA8888;
        // This QImage constructor only wraps the frame's memory. The deep copy keeps the picture
        // valid after the callback returns, and making it before locking keeps the reader's wait
        // short.
        QImage copy = QImage(media_video_frame_pixels(frame), int(frame->width), int(frame->height),
                             int(frame->linesize), format)
                          .copy();
        std::lock_guard<std::mutex> lock(self->mutex);
        self->last = copy;
    }
    // Takes fractions of the size, so the test need not know the canvas: 0.04, 0.04 in a 1280 x
    // 720 picture reads pixel (51, 28). Both must stay below 1. Before the first frame the colour
    // is invalid, which near() rejects.
    QColor colorAt(double fx, double fy)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (last.isNull())
            return QColor();
        return last.pixelColor(int(last.width() * fx), int(last.height() * fy));
    }
};

// Each channel may be off by up to 29, which leaves room for colour conversion: an expected red of
// 230 accepts 201 and above.
bool near(const QColor &actual, const QColor &expected)
{
    return actual.isValid() && qAbs(actual.red() - expected.red()) < 30 &&
           qAbs(actual.green() - expected.green()) < 30 &&
           qAbs(actual.blue() - expected.blue()) < 30;
}

} // namespace

class TestVideoPlayback : public QObject {
    Q_OBJECT

private slots:
    void chosenClipPlaysInTheProgram();
};

void TestVideoPlayback::chosenClipPlaysInTheProgram()
{
    // Declared before the fixture and so destroyed after it: the clip's file outlasts the window
    // that plays it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString clip = dir.filePath("片头.mkv");
    kivtest::ClipOptions options;
    options.color = QColor(230, 120, 20);
    options.width = 320;
    options.height = 180;
    QString error;
    QVERIFY2(kivtest::writeTestClip(clip, options, &error), qPrintable(error));

    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    // The window's own activity dialog comes and goes before the source button.
    QTRY_COMPARE(f.activityDialogsClosed, 1);

    bool chosen = false;
    // Looks for the visible dialog every 10 ms until it finds it. It has to run from a timer,
    // because the test expects the dialog to be finished by the time the click below returns.
    std::function<void()> drive = [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<SVideo *>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            chosen = true;
            dialog->findChild<QCheckBox *>("checkBox_looping")->setChecked(true);
            // The answer is arranged first, since the next click is what opens the chooser.
            sdtest::answerFileChooser(clip);
            dialog->findChild<QPushButton *>("pushButton_browser")->click();
            dialog->findChild<QPushButton *>("pushButtonOK")->click();
            return;
        }
        QTimer::singleShot(10, drive);
    };
    QTimer::singleShot(10, drive);
    w.findChild<QToolButton *>("pushButton_video")->click();
    QVERIFY(chosen);

    kiv_source_t *source = kiv_get_source_by_name(("视频: " + clip).toUtf8().constData());
    QVERIFY(source);
    kiv_data_t *settings = kiv_source_get_settings(source);
    QVERIFY(kiv_data_get_bool(settings, "looping"));
    kiv_data_release(settings);
    kiv_source_release(source);

    // The clip sits at the canvas's top left corner.
    ProgramFrames frames;
    media_bus_subscribe_video(ProgramFrames::take, &frames);
    // The 320 x 180 clip covers this point on any canvas up to 8000 x 4500, as 4% of those sizes
    // is 320 and 180.
    QTRY_VERIFY_WITH_TIMEOUT(near(frames.colorAt(0.04, 0.04), options.color), 20000);
    media_bus_unsubscribe_video(ProgramFrames::take, &frames);
}

int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    // The main window is never shown here: closing a dialog must not end the
    // application.
    app.setQuitOnLastWindowClosed(false);
    TestVideoPlayback test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_video_playback.moc"
