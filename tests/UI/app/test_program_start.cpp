// The built program's first start: the configuration tree, global.ini and a
// dated log file, in the user's folder or (portable) in "../config". The run
// is ended once the login window waits for the user.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "kiv-build-paths.h"
#include "kiv-test-support.h"

namespace {

// Runs the program until its log says the login gate was reached, then ends it.
QString StartUntilLogin(const QString &workBin, const QStringList &args, const QString &logs)
{
    // Gives back the text of the log that holds the awaited line, or an empty string if the
    // program did not start, ended early or took too long. The caller's check for that line then
    // fails.
    QProcess process;
    // The portable tree is "../config" relative to the working folder, so this decides where it is
    // created.
    process.setWorkingDirectory(workBin);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(kivBinaryDir() + "/bin/kiv-studio", args);
    if (!process.waitForStarted(30000))
        return QString();

    QString logText;
    // At most 600 rounds of 100 ms, about a minute, and it stops as soon as the line is found.
    // Each round reads the files afresh, because the log is still growing.
    for (int i = 0; i < 600 && logText.isEmpty(); i++) {
        QTest::qWait(100);
        for (const QString &name : QDir(logs).entryList({"*.txt"}, QDir::Files)) {
            QFile file(logs + "/" + name);
            file.open(QIODevice::ReadOnly);
            QString text = QString::fromUtf8(file.readAll());
            if (text.contains("Portable mode:"))
                logText = text;
        }
        // Tested after the logs are read, so that a program which has just ended still gets its
        // last output looked at.
        if (process.state() == QProcess::NotRunning)
            break;
    }
    // The login window would wait for ever, so the process is ended from here. Waiting for its end
    // keeps it from writing into the folders while the caller checks them.
    process.kill();
    process.waitForFinished(10000);
    return logText;
}

} // namespace

class TestProgramStart : public QObject {
    Q_OBJECT

private slots:
    void firstStart_data();
    void firstStart();
};

void TestProgramStart::firstStart_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("marker");
    QTest::addColumn<bool>("portable");

    QTest::newRow("user folder") << QStringList() << QString() << false;
    QTest::newRow("--portable") << QStringList{"--portable"} << QString() << true;
    QTest::newRow("-p") << QStringList{"-p"} << QString() << true;
    // The markers lie in the folder above bin, beside data and config, and need no argument on the
    // command line.
    QTest::newRow("marker file") << QStringList() << "portable_mode.txt" << true;
    QTest::newRow("other marker") << QStringList() << "kiv_portable_mode" << true;
}

void TestProgramStart::firstStart()
{
    QFETCH(QStringList, args);
    QFETCH(QString, marker);
    QFETCH(bool, portable);

    kivtest::TempHome home;
    // The platform stays on this machine: nothing listens on port 9.
    QDir().mkpath(home.path() + "/.local/share/riravarar");
    QFile settings(home.path() + "/.local/share/riravarar/config.ini");
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[Platform]\nplatformAddress=http://127.0.0.1:9/\n"
                   "resourceAddress=http://127.0.0.1:9/\n");
    // Closed before the start, so that the buffered text is on disk when the program reads it.
    settings.close();

    // The working folder becomes work/bin, so "../data" finds the link made here and "../config"
    // falls inside the temporary folder.
    QTemporaryDir work;
    QDir(work.path()).mkpath("bin");
    QVERIFY(QFile::link(kivBinaryDir() + "/data", work.path() + "/data"));
    if (!marker.isEmpty()) {
        // Only the marker's existence counts; it is left empty.
        QFile file(work.path() + "/" + marker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // The two places swap roles with the mode: everything must appear in one, and the other must
    // not even be created.
    QString root = portable ? work.path() + "/config/riravarar"
                            : home.path() + "/.config/riravarar";
    QString other = portable ? home.path() + "/.config/riravarar"
                             : work.path() + "/config/riravarar";

    QString log = StartUntilLogin(work.path() + "/bin", args, root + "/logs");
    QVERIFY2(log.contains(portable ? "Portable mode: true" : "Portable mode: false"),
             qPrintable(log));

    for (const char *folder : {"basic/profiles", "basic/scenes", "logs", "profiler_data",
                               "plugin_config"})
        QVERIFY2(QDir(root + "/" + folder).exists(), folder);
    QVERIFY(QFile::exists(root + "/global.ini"));
    QStringList logs = QDir(root + "/logs").entryList(QDir::Files);
    // One start writes exactly one log. The pattern below is anchored at both ends, so a prefix or
    // a suffix in the name fails too.
    QCOMPARE(logs.size(), 1);
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.txt$")
                .match(logs.first())
                .hasMatch());
    QVERIFY(!QDir(other).exists());
}

QTEST_GUILESS_MAIN(TestProgramStart)
#include "test_program_start.moc"
