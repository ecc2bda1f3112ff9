// Finding out which device encoders work on this machine: FFmpeg complains
// about every missing device while it is opened, and none of that may reach
// the console. The probe runs once per process, so this test runs it first.
#include "kiv.h"

#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <unistd.h>

namespace {

QStringList engineLog;

void collectLog(int, const char *format, va_list args, void *)
{
    char line[1024];
    vsnprintf(line, sizeof(line), format, args);
    engineLog << QString::fromUtf8(line);
}

// What the process writes to its standard error while the function runs.
template <typename Function>
QString standardErrorOf(Function run)
{
    QTemporaryFile capture;
    if (!capture.open())
        return QStringLiteral("(no capture file)");
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(capture.handle(), STDERR_FILENO);
    run();
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    capture.seek(0);
    return QString::fromUtf8(capture.readAll());
}

} // namespace

class TestEncoderProbe : public QObject {
    Q_OBJECT

private slots:
    void probeKeepsFFmpegOffTheConsole();
};

void TestEncoderProbe::probeKeepsFFmpegOffTheConsole()
{
    base_set_log_handler(collectLog, nullptr);
    const QString console = standardErrorOf([] { kiv_enum_encoder_types(0, nullptr); });

    const QRegularExpression ffmpegLine(QStringLiteral("^\\[\\S+ @ [0-9a-fx]+\\]"),
                                        QRegularExpression::MultilineOption);
    QVERIFY2(!console.contains(ffmpegLine), qPrintable(console));
    QVERIFY2(!console.contains("libcuda") && !console.contains("MFX"), qPrintable(console));

    // Nor through the engine's log, which the program prints: one line of the
    // engine's own per device type says what the probe found.
    QVERIFY2(engineLog.filter("ffmpeg:").isEmpty(), qPrintable(engineLog.join('\n')));
    for (const char *id : {"kiv_qsv11", "amd_amf_h264", "ffmpeg_nvenc", "yul_nvenc", "mf_aac",
                           "libfdk_aac", "CoreAudio_AAC"})
        QCOMPARE(engineLog.filter(QString("Encoder '%1': ").arg(id)).size(), 1);

    // FFmpeg's errors after the probe are logged again.
    av_log(nullptr, AV_LOG_ERROR, "after the probe\n");
    base_set_log_handler(nullptr, nullptr);
    QCOMPARE(engineLog.filter("after the probe").size(), 1);
}

QTEST_GUILESS_MAIN(TestEncoderProbe)
#include "test_encoder_probe.moc"
