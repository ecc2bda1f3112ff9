/*
 * Runs JSON objects through the library's save and load calls inside a temporary folder and
 * compares both the loaded text and the files left on disk. Two small helpers do a whole round
 * trip each: one parses text and saves it, the other loads a path and gives back compact text, so
 * the tests can compare plain strings. The damage tests write the main, backup and temporary files
 * by hand first, then load, and one of them saves again to see the state recover. All tests share
 * one folder, so each must use file names of its own.
 */
#include <QTest>
#include <kiv.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A failed QVERIFY in a helper returns from the helper only; the calling test is marked failed but
// goes on. The content reaches the disk when the local QFile is destroyed, so it is complete on
// return.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A file that cannot be opened and an empty one both give an empty array, so tests of absence use
// QFile::exists instead.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The compact text of a loaded file, or "NULL".
QString loadSafe(const QString &path)
{
    kiv_data_t *data = kiv_data_create_from_json_file_safe(path.toUtf8().constData(), "bak");
    // The text is copied into the QString before the data is released.
    const QString text = data ? QString::fromUtf8(kiv_data_get_json(data)) : "NULL";
    kiv_data_release(data);
    return text;
}

bool saveSafe(const QString &text, const QString &path)
{
    kiv_data_t *data = kiv_data_create_from_json(text.toUtf8().constData());
    const bool ok = kiv_data_save_json_safe(data, path.toUtf8().constData(), "tmp", "bak");
    kiv_data_release(data);
    return ok;
}

} // namespace

class TestKivDataFile : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object and deletes the folder with it, so files of earlier tests
    // are still there when later ones run.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

private slots:
    void saveKeepsThePreviousFileAsBackup()
    {
        const QString file = path("scenes.json");
        QVERIFY(saveSafe(R"({"name":"first","n":1})", file));
        QVERIFY(!QFile::exists(file + ".bak")); // nothing to keep yet
        // The keys come back in sorted order, "n" before "name", although the text was saved the
        // other way round.
        QCOMPARE(loadSafe(file), QString(R"({"n":1,"name":"first"})"));

        QVERIFY(saveSafe(R"({"name":"second","list":[{"a":1.5}]})", file));
        QCOMPARE(loadSafe(file), QString(R"({"list":[{"a":1.5}],"name":"second"})"));
        QCOMPARE(loadSafe(file + ".bak"), QString(R"({"n":1,"name":"first"})"));
        QVERIFY(!QFile::exists(file + ".tmp"));
        // Read raw, because loadSafe gives compact text in which the indentation is lost.
        QVERIFY(readFile(file).contains('\n')); // files are written indented
    }

    void plainSaveAndLoad()
    {
        const QString file = path("plain.json");
        kiv_data_t *data = kiv_data_create_from_json(R"({"a":"b"})");
        QVERIFY(kiv_data_save_json(data, file.toUtf8().constData()));
        kiv_data_release(data);
        data = kiv_data_create_from_json_file(file.toUtf8().constData());
        QVERIFY(data);
        // QCOMPARE compares C strings by their text, not by address. The data is released only
        // after the comparison.
        QCOMPARE(kiv_data_get_string(data, "a"), "b");
        kiv_data_release(data);
        QVERIFY(
            kiv_data_create_from_json_file(path("absent.json").toUtf8().constData()) == nullptr);
    }

    // What an interrupted or damaged save can leave behind, and what loads.
    void damagedFilesFallBackToTheBackup_data()
    {
        // The dash is needed because an empty value already means something else: a file that
        // exists with no bytes in it.
        QTest::addColumn<QByteArray>("main"); // "-" = no file
        QTest::addColumn<QByteArray>("backup"); // "-" = no file
        QTest::addColumn<QByteArray>("temp"); // "-" = no file
        QTest::addColumn<QString>("loaded");
        const QByteArray good = R"({"v":"main"})", older = R"({"v":"backup"})";
        QTest::newRow("stale garbage temp file")
            << good << older << QByteArray("{\"v\":") << R"({"v":"main"})";
        QTest::newRow("truncated main file")
            << QByteArray("{\n    \"v\": \"ma") << older << QByteArray("-") << R"({"v":"backup"})";
        QTest::newRow("empty main file")
            << QByteArray("") << older << QByteArray("-") << R"({"v":"backup"})";
        // The temporary file is complete here, yet the backup is what loads: the loader does not
        // pick up temporary files.
        QTest::newRow("stopped after the backup move")
            << QByteArray("-") << older << good << R"({"v":"backup"})";
        // Valid JSON, but the root must be an object, so an array counts as damaged.
        QTest::newRow("main not an object")
            << QByteArray("[1,2]") << older << QByteArray("-") << R"({"v":"backup"})";
        QTest::newRow("both damaged")
            << QByteArray("{") << QByteArray("nope") << QByteArray("-") << "NULL";
        QTest::newRow("nothing there")
            << QByteArray("-") << QByteArray("-") << QByteArray("-") << "NULL";
    }

    void damagedFilesFallBackToTheBackup()
    {
        QFETCH(QByteArray, main);
        QFETCH(QByteArray, backup);
        QFETCH(QByteArray, temp);
        QFETCH(QString, loaded);
        // The row's tag is part of the name, so no row finds files left by another.
        const QString file = path(QString("case-%1.json").arg(QTest::currentDataTag()));
        if (main != "-")
            writeFile(file, main);
        if (backup != "-")
            writeFile(file + ".bak", backup);
        if (temp != "-")
            writeFile(file + ".tmp", temp);
        QCOMPARE(loadSafe(file), loaded);

        // The next save repairs the state whatever was left behind, and a
        // good backup is never replaced by an unreadable main file.
        const QString backupBefore = QFile::exists(file + ".bak") ? loadSafe(file + ".bak") : "NULL";
        // Decides what the backup must hold after the next save. With the stale temporary file the
        // main file was readable, so it becomes the backup; with the truncated one the backup
        // still reads "backup".
        const bool mainReadable = main != "-" && loaded == R"({"v":"main"})";
        QVERIFY(saveSafe(R"({"v":"new"})", file));
        QCOMPARE(loadSafe(file), QString(R"({"v":"new"})"));
        QVERIFY(!QFile::exists(file + ".tmp"));
        if (main != "-")
            QCOMPARE(loadSafe(file + ".bak"), mainReadable ? loaded : backupBefore);
    }

    // One bad byte or overflowing number no longer rejects a whole file: the
    // text gets U+FFFD, the number the largest double.
    void repairableFilesAreRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("loaded");
        // The space after \xff ends the escape; without it the b would be taken as a further hex
        // digit.
        QTest::newRow("bad byte") << QByteArray("{\"n\":\"a\xff b\",\"v\":1}")
                                  << QString::fromUtf8("{\"n\":\"a\uFFFD b\",\"v\":1}");
        // Each of the two bytes is replaced on its own, hence two U+FFFD.
        QTest::newRow("overlong slash") << QByteArray("{\"n\":\"\xc0\xaf\"}")
                                        << QString::fromUtf8("{\"n\":\"\uFFFD\uFFFD\"}");
        QTest::newRow("cut sequence") << QByteArray("{\"n\":\"\xe4\xb8\"}")
                                      << QString::fromUtf8("{\"n\":\"\uFFFD\uFFFD\"}");
        // The sign is kept, and the same digits inside a string stay as they are.
        QTest::newRow("huge numbers")
            << QByteArray(R"({"a":1e999,"b":-2E+400,"c":"1e999"})")
            << R"({"a":1.7976931348623157e+308,"b":-1.7976931348623157e+308,"c":"1e999"})";
        // An escaped quote does not end the string. Taken as the end, it would expose 1e999 as a
        // number to be replaced.
        QTest::newRow("escaped quote") << QByteArray("{\"n\":\"\\\" 1e999 \xfe\"}")
                                       << QString::fromUtf8("{\"n\":\"\\\" 1e999 \uFFFD\"}");
        // Outside a string a replacement character is no JSON value, so the file stays unreadable.
        QTest::newRow("still broken") << QByteArray("{\"n\":\xff}") << "NULL";
    }

    void repairableFilesAreRead()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, loaded);
        const QString file = path(QString("repair-%1.json").arg(QTest::currentDataTag()));
        // No backup is written, so a loaded text can only come from the repaired file itself.
        writeFile(file, content);
        QCOMPARE(loadSafe(file), loaded);
    }

    void unreadableMainFileFallsBack()
    {
        const QString file = path("folder.json");
        QVERIFY(QDir(dir.path()).mkdir("folder.json")); // a folder cannot be read as a file
        writeFile(file + ".bak", R"({"v":1})");
        QCOMPARE(loadSafe(file), QString(R"({"v":1})"));
    }

    void failedSaveLeavesTheOldFile()
    {
        const QString file = path("settings.json");
        QVERIFY(saveSafe(R"({"v":"old"})", file));
        const QByteArray before = readFile(file);
        QVERIFY(
            QDir(dir.path()).mkdir("settings.json.tmp")); // the temporary file cannot be written
        QVERIFY(!saveSafe(R"({"v":"new"})", file));
        QCOMPARE(readFile(file), before);
        // The save gave up before touching the old file, so nothing was moved to the backup name.
        QVERIFY(!QFile::exists(file + ".bak"));

        QVERIFY(!saveSafe(R"({"v":"new"})", path("missing-folder/settings.json")));
        QVERIFY(!kiv_data_save_json_safe(nullptr, file.toUtf8().constData(), "tmp", "bak"));
    }

    void failedBackupMoveLeavesTheOldFile()
    {
        const QString file = path("profile.json");
        QVERIFY(saveSafe(R"({"v":"old"})", file));
        // A non-empty folder where the backup goes: the old file cannot move there.
        QVERIFY(QDir(dir.path()).mkpath("profile.json.bak/inside"));
        // Here the temporary path is free, so the save can get as far as the backup move;
        // afterwards the old file must be in place and the temporary one gone.
        QVERIFY(!saveSafe(R"({"v":"new"})", file));
        QCOMPARE(loadSafe(file), QString(R"({"v":"old"})"));
        QVERIFY(!QFile::exists(file + ".tmp"));
    }

    void saveWithoutBackupExtension()
    {
        const QString file = path("nobak.json");
        kiv_data_t *data = kiv_data_create_from_json(R"({"a":1})");
        QVERIFY(kiv_data_save_json_safe(data, file.toUtf8().constData(), "tmp", nullptr));
        // The second save replaces an existing file, the case in which a backup would otherwise
        // appear.
        QVERIFY(kiv_data_save_json_safe(data, file.toUtf8().constData(), "tmp", nullptr));
        kiv_data_release(data);
        QVERIFY(!QFile::exists(file + ".bak"));
        QCOMPARE(loadSafe(file), QString(R"({"a":1})"));
    }
};

// Needs no window system: only a core application object is created.
QTEST_GUILESS_MAIN(TestKivDataFile)
#include "test_kiv_data_file.moc"
