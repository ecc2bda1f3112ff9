/*
 * Checks the logging, file and pixmap helpers against real files in temporary folders rather than
 * mocks. Most tests build a small folder tree, call a helper with static calls, then look at the
 * disk, since a return value alone does not tell what was done. The log switches live in
 * process-wide state (an environment variable and the static settings of ZQLog), so the tests that
 * change them set them back at the end.
 */
#include <QTest>

#include <QPainter>

#include "UnitLogFile.h"
#include "ZQFile.h"
#include "ZQLog.h"
#include "ZQUiTool.h"

namespace {

// The parent folder must exist already, because QFile creates none. A failed QVERIFY leaves only
// this helper, not the calling test. The bytes are flushed when the local QFile is destroyed.
void writeFile(const QString &path, const QByteArray &data = "x")
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

} // namespace

class TestZQUtils : public QObject {
    Q_OBJECT

private slots:
    void unitLogFileFollowsDebugSwitch();
    void logFileOutWritesOnlyWhenSwitchedOn();
    void copyDirStopsAtExistingFileWithoutCover();
    void deleteDirectoryWithHiddenFileFails();
    void fileListHoldsPlainFilesOnly();
    void pixmapToRoundSqueezesToSquare();
};

void TestZQUtils::unitLogFileFollowsDebugSwitch()
{
    QTemporaryDir dir;
    const QByteArray oldAppData = qgetenv("APPDATA");
    qputenv("APPDATA", dir.filePath("app").toUtf8());

    QVERIFY(!UnitLogFile("custom-name").fileName().isEmpty());
    QVERIFY(UnitLogFile("custom-name").isEnabled());
    QVERIFY(UnitLogFile::defaultName().startsWith(dir.filePath("app") + "\\riravarar\\logs\\Qt_"));

    // The default-named log is checked once debug.ini lies under the same APPDATA folder that
    // defaultName() starts with; the custom name above needed no such file.
    writeFile(dir.filePath("app") + "\\riravarar\\debug.ini", "[ENV]\nLOG=zq\n");
    QVERIFY(UnitLogFile(UnitLogFile::defaultName()).isEnabled());

    qputenv("APPDATA", oldAppData);
}

void TestZQUtils::logFileOutWritesOnlyWhenSwitchedOn()
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath("zq.log");
    ZQLog::setLogFilePathName(logPath);
    ZQLog::setConfigName(dir.filePath("missing.ini"), "Log");
    // The call returns 0 whether or not it writes, so only the absence of the file shows that the
    // switch is off.
    QCOMPARE(ZQLog::logFileOut("a/b.cpp", "f", 1, "%s", "off"), 0);
    QVERIFY(!QFileInfo::exists(logPath));

    writeFile(dir.filePath("log.ini"), "[Log]\ndebug=true\n");
    ZQLog::setConfigName(dir.filePath("log.ini"), "Log");
    QVERIFY(ZQLog::fileOutputOn());
    QCOMPARE(ZQLog::logFileOut("C:\\src\\unit.cpp", "func", 42, "n=%d", 7), 0);
    QCOMPARE(ZQLog::logFileOut("src/forward.cpp", "g", 3, "x"), 0);

    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    QVERIFY(lines[0].startsWith("[ZQLog]"));
    // Lines end in CR LF: splitting at the line feed leaves the carriage return on each piece.
    QVERIFY(lines[0].endsWith("unit.cpp func():42  n=7\r"));
    QVERIFY(lines[1].contains("src/forward.cpp g():3  x"));
    ZQLog::setConfigName(dir.filePath("missing.ini"), "Log");
}

void TestZQUtils::copyDirStopsAtExistingFileWithoutCover()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("from/sub");
    writeFile(dir.filePath("from/a.txt"), "new-a");
    writeFile(dir.filePath("from/b.txt"), "new-b");
    writeFile(dir.filePath("from/sub/c.txt"));
    QDir(dir.path()).mkpath("to");
    writeFile(dir.filePath("to/b.txt"), "old-b");

    // The copy is not undone on failure: a.txt has arrived, b.txt blocks, and the subfolder is
    // never reached.
    QVERIFY(!ZQFile::CopyDirFiles(dir.filePath("from"), dir.filePath("to"), false));
    QVERIFY(QFileInfo::exists(dir.filePath("to/a.txt")));
    QVERIFY(!QFileInfo::exists(dir.filePath("to/sub/c.txt")));

    QVERIFY(ZQFile::CopyDirFiles(dir.filePath("from"), dir.filePath("to"), true));
    QFile b(dir.filePath("to/b.txt"));
    QVERIFY(b.open(QIODevice::ReadOnly));
    QCOMPARE(b.readAll(), QByteArray("new-b"));
    QVERIFY(QFileInfo::exists(dir.filePath("to/sub/c.txt")));
}

void TestZQUtils::deleteDirectoryWithHiddenFileFails()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("victim/sub");
    writeFile(dir.filePath("victim/a.txt"));
    writeFile(dir.filePath("victim/.hidden"));
    QVERIFY(!ZQFile::DeleteDirectory(dir.filePath("victim")));
    // Failure is not all or nothing either: a.txt is gone although the call returned false.
    QVERIFY(!QFileInfo::exists(dir.filePath("victim/a.txt")));
    QVERIFY(!QFileInfo::exists(dir.filePath("victim_tmp")));

    QDir(dir.path()).mkpath("clean/sub");
    writeFile(dir.filePath("clean/sub/x"));
    QVERIFY(ZQFile::DeleteDirectory(dir.filePath("clean")));
    QVERIFY(QFileInfo::exists(dir.path()));
    // A folder that does not exist counts as deleted, while an empty path is refused.
    QVERIFY(ZQFile::DeleteDirectory(dir.filePath("never-there")));
    QVERIFY(!ZQFile::DeleteDirectory(""));
}

void TestZQUtils::fileListHoldsPlainFilesOnly()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("only-folders/a");
    QCOMPARE(ZQFile::getFileListFromDir(dir.filePath("only-folders")), QStringList());
    writeFile(dir.filePath("only-folders/B.txt"));
    writeFile(dir.filePath("only-folders/a.txt"));
    writeFile(dir.filePath("only-folders/.h"));
    // Sorting ignores case: by character code "B" (66) would come before "a" (97).
    QCOMPARE(ZQFile::getFileListFromDir(dir.filePath("only-folders")),
        QStringList({ "a.txt", "B.txt" }));
    QCOMPARE(ZQFile::getFileListFromDir(""), QStringList());
}

void TestZQUtils::pixmapToRoundSqueezesToSquare()
{
    QPixmap source(300, 200);
    source.fill(Qt::red);
    const QPixmap round = ZQUiTool::PixmapToRound(source, 50);
    // The side is twice the radius, 2 * 50 = 100, whatever the shape of the source. Pixel (1, 1)
    // lies about 69 from the centre, outside the circle, and so stays transparent.
    QCOMPARE(round.size(), QSize(100, 100));
    const QImage image = round.toImage();
    QCOMPARE(image.pixelColor(50, 50), QColor(Qt::red));
    QCOMPARE(image.pixelColor(1, 1).alpha(), 0);
    QPixmap empty;
    QVERIFY(ZQUiTool::PixmapToRound(empty, 10).isNull());
    QCOMPARE(ZQUiTool::getPos(nullptr), QPoint(-1, -1));
}

QTEST_MAIN(TestZQUtils)
#include "test_zq_utils.moc"
