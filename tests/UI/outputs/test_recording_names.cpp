/*
 * Checks how recording paths are made, from replacing reserved characters in a name to choosing a
 * free one in a folder. The tests work on real files in temporary directories, which are removed
 * when each test ends. FindUniqueRecordingName, ReplaceReservedFileChars and EnsureRecordingFolder
 * change the string they are given, while MakeRecordingPath returns success and writes its result
 * through a pointer.
 */
#include <QTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "RecordingNames.h"

namespace {

// Creates an empty file, closed when the local QFile is destroyed. A failed check is recorded but
// returns only from this helper, not from the calling test.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

class TestRecordingNames : public QObject {
    Q_OBJECT

private slots:
    void uniqueName_data();
    void uniqueName();
    void reservedCharacters();
    void replayFormat_data();
    void replayFormat();
    void folderCreation();
    void recordingPath();
    void badFolders();
};

void TestRecordingNames::uniqueName_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<bool>("noSpace");
    QTest::addColumn<QString>("expected");

    QTest::newRow("free name kept") << QStringList {} << false << "rec.mkv";
    QTest::newRow("taken gets (2)") << QStringList { "rec.mkv" } << false << "rec (2).mkv";
    QTest::newRow("taken twice gets (3)")
        << QStringList { "rec.mkv", "rec (2).mkv" } << false << "rec (3).mkv";
    QTest::newRow("no space gets _2") << QStringList { "rec.mkv" } << true << "rec_2.mkv";
    // Counting starts at 2 and stops at the first free number, so a later taken number does not
    // matter.
    QTest::newRow("gap is filled") << QStringList { "rec.mkv", "rec (3).mkv" } << false
                                   << "rec (2).mkv";
}

void TestRecordingNames::uniqueName()
{
    QFETCH(QStringList, existing);
    QFETCH(bool, noSpace);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const QString &name : existing)
        touch(dir.filePath(name));
    std::string path = dir.filePath("rec.mkv").toStdString();
    // The string is both input and output: it goes in as the wanted path and comes out as the free
    // one.
    FindUniqueRecordingName(path, noSpace);
    QCOMPARE(QString::fromStdString(path), dir.filePath(expected));
}

void TestRecordingNames::reservedCharacters()
{
    // Holds nine reserved characters, each replaced by one underscore. The blank and the dot stay.
    std::string text = "a/b\\c*d?e\"f|g:h>i<j k.l";
    ReplaceReservedFileChars(text);
    QCOMPARE(QString::fromStdString(text), QString("a_b_c_d_e_f_g_h_i_j k.l"));
}

void TestRecordingNames::replayFormat_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("expected");
    const QString format = "%CCYY-%MM-%DD %hh-%mm-%ss";

    QTest::newRow("default") << "Replay" << "" << "Replay " + format;
    // A separating blank is added only where one is missing, so this row does not end up with two.
    QTest::newRow("prefix with blank") << "Replay " << "" << "Replay " + format;
    QTest::newRow("no prefix") << "" << "" << format;
    // Reserved characters in the suffix are replaced too: "a:b" becomes "a_b".
    QTest::newRow("suffix with colon") << "Replay" << "a:b" << "Replay " + format + " a_b";
    QTest::newRow("suffix with blank") << "" << " end" << format + " end";
}

void TestRecordingNames::replayFormat()
{
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    QFETCH(QString, expected);
    const std::string result = ReplayBufferNameFormat(
        prefix.toStdString(), "%CCYY-%MM-%DD %hh-%mm-%ss", suffix.toStdString());
    QCOMPARE(QString::fromStdString(result), expected);
}

void TestRecordingNames::folderCreation()
{
    QTemporaryDir dir;
    // Mixes both kinds of slash; the path is expected back with forward slashes only.
    std::string path = (dir.path() + "\\deep\\er/rec.mkv").toStdString();
    EnsureRecordingFolder(path);
    QCOMPARE(QString::fromStdString(path), dir.path() + "/deep/er/rec.mkv");
    QVERIFY(QDir(dir.path() + "/deep/er").exists());
    // Only the folders are created. The last part is taken as a file name and must not become a
    // file.
    QVERIFY(!QFile::exists(dir.path() + "/deep/er/rec.mkv"));
}

void TestRecordingNames::recordingPath()
{
    QTemporaryDir dir;
    std::string plain, slashed;
    QVERIFY(MakeRecordingPath(dir.path().toStdString(), "r.flv", false, false, &plain));
    QVERIFY(MakeRecordingPath((dir.path() + "/").toStdString(), "r.flv", false, false, &slashed));
    QCOMPARE(plain, slashed);
    QCOMPARE(QString::fromStdString(plain), dir.filePath("r.flv"));

    touch(dir.filePath("r.flv"));
    std::string unique, overwritten;
    QVERIFY(MakeRecordingPath(dir.path().toStdString(), "r.flv", false, false, &unique));
    QCOMPARE(QString::fromStdString(unique), dir.filePath("r (2).flv"));
    // The fourth argument allows overwriting, so the taken name is kept and gets no number.
    QVERIFY(MakeRecordingPath(dir.path().toStdString(), "r.flv", false, true, &overwritten));
    QCOMPARE(QString::fromStdString(overwritten), dir.filePath("r.flv"));
}

void TestRecordingNames::badFolders()
{
    QTemporaryDir dir;
    touch(dir.filePath("file"));
    std::string path = "untouched";
    QVERIFY(!MakeRecordingPath("", "r.flv", false, false, &path));
    // A regular file is not accepted as the folder.
    QVERIFY(!MakeRecordingPath(dir.filePath("file").toStdString(), "r.flv", false, false, &path));
    // A missing folder is a failure here; it is not created.
    QVERIFY(!MakeRecordingPath(dir.filePath("missing").toStdString(), "r.flv", false, false, &path));
    // On failure the output string must keep its old value.
    QCOMPARE(path, std::string("untouched"));
}

// No window is used, so an application without a GUI is enough.
QTEST_GUILESS_MAIN(TestRecordingNames)
#include "test_recording_names.moc"
