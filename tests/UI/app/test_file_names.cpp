// File names from the date and time: log names and recording names.
#include <QDateTime>
#include <QRegularExpression>
#include <QTest>

#include "ConfigFile.h"
#include "file-names.h"

// Checks the functions that build file names from the clock. The log name is compared with times
// taken just before and after the call, while the recording name is made with the engine's clock
// held at a fixed moment. Making a recording name also sets the globals remuxFilename and
// remuxAfterRecord, which hold only the result of the latest call.
class TestFileNames : public QObject {
    Q_OBJECT

private slots:
    void timeDateNames_data();
    void timeDateNames();
    void specifiedNames_data();
    void specifiedNames();
    void laterNameOverwritesState();
};

void TestFileNames::timeDateNames_data()
{
    QTest::addColumn<bool>("noSpace");
    QTest::addColumn<QString>("separator");

    QTest::newRow("blanks allowed") << false << " ";
    QTest::newRow("no blanks") << true << "_";
}

void TestFileNames::timeDateNames()
{
    QFETCH(bool, noSpace);
    QFETCH(QString, separator);

    QDateTime before = QDateTime::currentDateTime();
    QString name = QString::fromStdString(GenerateTimeDateFilename("txt", noSpace));
    QDateTime after = QDateTime::currentDateTime();

    // time() reads the kernel's coarse clock, which may be a tick behind
    // Qt's as a second turns over: the second before counts too.
    QString format = "yyyy-MM-dd" + separator + "hh-mm-ss";
    // If the call falls between 10:00:04 and 10:00:05, the names for seconds 03, 04 and 05 are
    // accepted.
    QStringList candidates{before.addSecs(-1).toString(format) + ".txt",
                           before.toString(format) + ".txt", after.toString(format) + ".txt"};
    QVERIFY2(candidates.contains(name), qPrintable(name));
}

void TestFileNames::specifiedNames_data()
{
    QTest::addColumn<bool>("autoRemux");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("noSpace");
    QTest::addColumn<QString>("expected");

    // 2026-12-13 19:00:05 local time is fixed through the engine's clock hook.
    QTest::newRow("mp4 remuxed") << true << "mp4" << false << "2026-12-13 19-00-05.mkv";
    QTest::newRow("flv kept") << true << "flv" << false << "2026-12-13 19-00-05.flv";
    // The comparison with mp4 is case-sensitive, so this extension passes through unchanged.
    QTest::newRow("capital MP4 kept") << true << "MP4" << false << "2026-12-13 19-00-05.MP4";
    QTest::newRow("mp4 without remux") << false << "mp4" << false << "2026-12-13 19-00-05.mp4";
    QTest::newRow("no blanks") << false << "mkv" << true << "2026-12-13_19-00-05.mkv";
}

void TestFileNames::specifiedNames()
{
    QFETCH(bool, autoRemux);
    QFETCH(QString, extension);
    QFETCH(bool, noSpace);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    ConfigFile profile;
    // The file does not exist yet; CONFIG_OPEN_ALWAYS accepts that and starts with an empty
    // configuration.
    QCOMPARE(profile.Open(dir.filePath("basic.ini").toUtf8().constData(), CONFIG_OPEN_ALWAYS),
             CONFIG_SUCCESS);
    config_set_bool(profile, "Video", "AutoRemux", autoRemux);

    // Built as local time because the name shows local time; the test thus gives the same text in
    // any time zone.
    QDateTime moment(QDate(2026, 12, 13), QTime(19, 0, 5), Qt::LocalTime);
    os_set_filename_time_override(true, moment.toSecsSinceEpoch());
    std::string name = GenerateSpecifiedFilename(profile, extension.toUtf8().constData(),
                                                 noSpace, "%CCYY-%MM-%DD %hh-%mm-%ss");
    // The override holds for the whole process, so it ends before the first comparison can return
    // early.
    os_set_filename_time_override(false, 0);

    QCOMPARE(QString::fromStdString(name), expected);
    QCOMPARE(QString::fromStdString(remuxFilename), expected);
    // Follows the setting alone: it is true for the flv row as well, although that extension is
    // not changed.
    QCOMPARE(remuxAfterRecord, autoRemux);
}

void TestFileNames::laterNameOverwritesState()
{
    QTemporaryDir dir;
    ConfigFile profile;
    profile.Open(dir.filePath("basic.ini").toUtf8().constData(), CONFIG_OPEN_ALWAYS);
    config_set_bool(profile, "Video", "AutoRemux", true);
    // The name itself is not needed; the call only fills both globals with values that the next
    // one has to replace.
    GenerateSpecifiedFilename(profile, "mp4", false, "Recording %hh");

    config_set_bool(profile, "Video", "AutoRemux", false);
    std::string replay = GenerateSpecifiedFilename(profile, "mkv", false, "Replay %hh");
    QCOMPARE(remuxFilename, replay);
    // The clock is not fixed here, so only the part before the hour is known.
    QVERIFY(QString::fromStdString(replay).startsWith("Replay "));
    QCOMPARE(remuxAfterRecord, false);
}

QTEST_GUILESS_MAIN(TestFileNames)
#include "test_file_names.moc"
