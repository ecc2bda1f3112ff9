// Configuration paths (normal and portable), safe file names and unused names.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <kiv.h>

#include "BPtr.h"
#include "command-line.h"
#include "config-paths.h"
#include "kiv-test-support.h"

// Exercises the helpers that turn a relative name into a configuration path, create configuration
// folders, clean up names for use as files and find a name not yet taken. The path tests switch
// between the folder under the home directory and ../config through the global portable_mode,
// which cleanup clears again. Expected results come mostly from table rows, while files and
// folders are made in temporary directories.
class TestConfigPaths : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test and each row, even one that failed half-way, so portable mode cannot
    // leak into a test that expects the home folder.
    void cleanup() { portable_mode = false; }
    void userConfigFolder();
    void portablePaths_data();
    void portablePaths();
    void pathThatDoesNotFitFails();
    void configFoldersAreForTheUserAlone();
    void fileSafeNames_data();
    void fileSafeNames();
    void closestUnusedName_data();
    void closestUnusedName();
};

void TestConfigPaths::userConfigFolder()
{
    kivtest::TempHome home;
    char path[512];
    int len = GetConfigPath(path, sizeof(path), "riravarar/global.ini");
    QCOMPARE(QString(path), home.path() + "/.config/riravarar/global.ini");
    // The returned length leaves out the terminating zero.
    QCOMPARE(len, int(strlen(path)));

    BPtr<char> ptr = GetConfigPathPtr("riravarar/logs");
    QCOMPARE(QString(ptr.Get()), home.path() + "/.config/riravarar/logs");
}

void TestConfigPaths::portablePaths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("file") << "riravarar/global.ini" << "../config/riravarar/global.ini";
    // An empty name gives the folder without a trailing slash.
    QTest::newRow("empty name") << "" << "../config";
}

void TestConfigPaths::portablePaths()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);

    kivtest::TempHome home;
    portable_mode = true;
    char path[512];
    // Kept in a variable because both path calls use its pointer; a temporary would be gone after
    // the first statement.
    QByteArray utf8 = name.toUtf8();
    int len = GetConfigPath(path, sizeof(path), utf8.constData());
    QCOMPARE(QString(path), expected);
    // The expected paths are plain ASCII, so the character count of the QString equals the byte
    // count returned.
    QCOMPARE(len, expected.size());

    BPtr<char> ptr = GetConfigPathPtr(utf8.constData());
    QCOMPARE(QString(ptr.Get()), expected);

    // A missing name is the folder itself.
    QCOMPARE(GetConfigPath(path, sizeof(path), nullptr), 9);
    QCOMPARE(QString(path), QString("../config"));
}

void TestConfigPaths::pathThatDoesNotFitFails()
{
    kivtest::TempHome home;
    // 600 characters overflow the 512-byte buffer before any folder is put in front.
    std::string longName(600, 'n');
    char path[512];
    QVERIFY(GetConfigPath(path, sizeof(path), longName.c_str()) <= 0);
    char tiny[12];
    // The name alone would fit, 9 characters and a terminator in 12 bytes, but
    // "/.config/riravarar" by itself already takes 18. The whole path counts.
    QVERIFY(GetConfigPath(tiny, sizeof(tiny), "riravarar") <= 0);

    portable_mode = true;
    QVERIFY(GetConfigPath(path, sizeof(path), longName.c_str()) <= 0);
    // Here the path is "../config/riravarar": 9 + 1 + 9 = 19 characters, again too long for 12
    // bytes.
    QVERIFY(GetConfigPath(tiny, sizeof(tiny), "riravarar") <= 0);
    // The pointer version has no length to return, so it reports the same failure as null.
    QVERIFY(GetConfigPathPtr(longName.c_str()) == nullptr);
    // Exactly fitting: 9 characters and the terminator.
    char exact[10];
    QCOMPARE(GetConfigPath(exact, sizeof(exact), ""), 9);
}

void TestConfigPaths::configFoldersAreForTheUserAlone()
{
    QTemporaryDir dir;
    const QByteArray folder = dir.filePath("profile").toUtf8();
    QCOMPARE(MakeConfigDirectory(folder.constData()), MKDIR_SUCCESS);
    const QFile::Permissions all = QFile::permissions(folder);
    // On a folder the execute bit is the right to enter it; without it the owner could not reach
    // the files inside.
    QVERIFY(all & QFile::ExeOwner);
    QVERIFY(!(all & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther)));
    // A folder that is already there gets its own result, so callers can tell it from both a new
    // folder and a failure.
    QCOMPARE(MakeConfigDirectory(folder.constData()), MKDIR_EXISTS);
}

void TestConfigPaths::fileSafeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("safe");

    // White space becomes an underscore and the # is dropped: "My Scene #1" turns into
    // "My_Scene_1".
    QTest::newRow("blanks and punctuation") << "My Scene #1" << true << "My_Scene_1";
    // When no character survives, a fixed name takes the place of an empty one.
    QTest::newRow("only punctuation") << "#!?.," << true << "characters_only";
    QTest::newRow("underscore kept") << "a_b-c" << true << "a_bc";
    QTest::newRow("tab is white space") << "a\tb" << true << "a_b";
    QTest::newRow("chinese letters kept") << "场景 1" << true << "场景_1";
    // Only an empty input is refused, unlike the row of pure punctuation, which succeeds with the
    // fixed name.
    QTest::newRow("empty") << "" << false << "";
}

void TestConfigPaths::fileSafeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, ok);
    QFETCH(QString, safe);

    std::string out;
    QCOMPARE(GetFileSafeName(name.toUtf8().constData(), out), ok);
    if (ok)
        QCOMPARE(QString::fromStdString(out), safe);
}

void TestConfigPaths::closestUnusedName_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("expected");

    // The first candidate has no number and counting starts at 2, so with Untitled and Untitled2
    // taken the answer is Untitled3.
    QTest::newRow("taken twice") << QStringList{"Untitled.json", "Untitled2.json"} << "json"
                                 << "Untitled3.json";
    QTest::newRow("free") << QStringList() << "json" << "Untitled.json";
    QTest::newRow("no extension, free") << QStringList() << QString() << "Untitled";
    QTest::newRow("no extension, taken folder") << QStringList{"Untitled/"} << QString()
                                                << "Untitled2";
    // The lowest free number is taken, not the one after the highest: 2 is free although 3 exists.
    QTest::newRow("gap is used") << QStringList{"Untitled.json", "Untitled3.json"} << "json"
                                 << "Untitled2.json";
}

void TestConfigPaths::closestUnusedName()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, extension);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    for (const QString &name : existing) {
        // A trailing slash in a row asks for a folder, since a folder blocks a name just as a file
        // does.
        if (name.endsWith('/')) {
            QDir(dir.path()).mkpath(name);
        } else {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    std::string path = dir.filePath("Untitled").toStdString();
    QByteArray ext = extension.toUtf8();
    // path goes in without an extension and comes back as the chosen full name. A null QString in
    // the row stands for "no extension" and is passed on as a null pointer.
    QVERIFY(GetClosestUnusedFileName(path, extension.isNull() ? nullptr : ext.constData()));
    QCOMPARE(QString::fromStdString(path), dir.filePath(expected));
}

QTEST_GUILESS_MAIN(TestConfigPaths)
#include "test_config_paths.moc"
