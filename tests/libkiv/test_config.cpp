/*
 * Checks the config_* calls of kiv.h by setting values, saving them and reading them back. Tests
 * of the saved form close the config and load the file again, or read its raw bytes, so that the
 * answer comes from disk and not from memory. Others stay in memory and look at number parsing,
 * defaults, the lifetime of returned text and access from several threads. Failing opens and saves
 * are provoked with missing folders and with folders that occupy a file's name.
 */
#include <QTest>
#include <kiv.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Gives empty bytes both for an empty file and for one that cannot be opened, so an empty result
// alone does not prove that the file exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns nothing because QVERIFY leaves the function with a plain return. A failure here marks
// the test as failed but does not stop the caller. The data is flushed when the QFile goes out of
// scope, so callers can open the path right away.
void writeAll(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Opens an existing file and fails the test when that is not possible.
config_t *reopen(const QString &path)
{
    config_t *cfg = nullptr;
    int result = config_open(&cfg, path.toUtf8().constData(), CONFIG_OPEN_EXISTING);
    // This only logs the result code. The test fails through the caller's QVERIFY on the returned
    // pointer, so each caller needs that check before using it.
    if (result != CONFIG_SUCCESS)
        qWarning("config_open failed: %d", result);
    return cfg;
}

} // namespace

// All tests share one temporary folder that lives as long as the test object. Each test picks its
// own file names in it, so that no test loads what another one left behind.
class TestConfig : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString file(const char *name) const { return dir.filePath(name); }

private slots:
    // Each row is a text that a careless line parser would change: cut at a later equals sign,
    // trimmed, or taken for a section or a comment. With "a=b==c=" the saved line is Value=a=b==c=
    // and only its first equals sign may separate key from value.
    void stringValuesRoundTripExactly_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("plain") << QByteArray("Dark");
        QTest::newRow("equals signs") << QByteArray("a=b==c=");
        QTest::newRow("blanks kept") << QByteArray("  padded value\t ");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("json line") << QByteArray(R"({"bindings":[{"key":"KIV_KEY_F1","shift":true}]})");
        QTest::newRow("brackets and comment marks") << QByteArray("[not a section] ;# x");
        QTest::newRow("utf-8") << QByteArray("停止直播 – ü");
        QTest::newRow("base64") << QByteArray("AdnQywADAAAAAAAAAAAAAAAABpYAAAO5AAAAAAAAABcAAAaWAAADuQAAAAAAAAAAB4A=");
    }
    void stringValuesRoundTripExactly()
    {
        QFETCH(QByteArray, value);
        QString path = file("strings.ini");
        config_t *cfg = config_create(path.toUtf8().constData());
        config_set_string(cfg, "General", "Value", value.constData());
        QCOMPARE(config_save(cfg), CONFIG_SUCCESS);
        config_close(cfg);

        cfg = reopen(path);
        QVERIFY(cfg);
        // Needed for the empty row: a QByteArray made from a null pointer equals an empty one, so
        // the comparison below could not tell a lost key from an empty value.
        QVERIFY(config_has_user_value(cfg, "General", "Value"));
        QCOMPARE(QByteArray(config_get_string(cfg, "General", "Value")), value);
        config_close(cfg);
    }

    void typedValuesRoundTrip()
    {
        QString path = file("typed.ini");
        config_t *cfg = config_create(path.toUtf8().constData());
        // The integers sit at the edges: INT64_MIN has no positive counterpart in 64 bits, and
        // UINT64_MAX does not fit a signed type, so it is written and read through the unsigned
        // calls.
        config_set_int(cfg, "Video", "Negative", -1);
        config_set_int(cfg, "Video", "Packed", 0x18000006);
        config_set_int(cfg, "Video", "Min", INT64_MIN);
        config_set_uint(cfg, "Video", "Big", UINT64_MAX);
        config_set_bool(cfg, "Video", "Yes", true);
        config_set_bool(cfg, "Video", "No", false);
        config_set_double(cfg, "Video", "Tenth", 0.1);
        config_set_double(cfg, "Video", "Snap", 10.0);
        config_set_double(cfg, "Video", "Tiny", -1.5e-300);
        // A null text is stored as an empty value: after the reload the key exists and reads as
        // "".
        config_set_string(cfg, "Video", "Null", nullptr);
        QCOMPARE(config_save_safe(cfg, "tmp", nullptr), CONFIG_SUCCESS);
        config_close(cfg);

        cfg = reopen(path);
        QVERIFY(cfg);
        QCOMPARE(config_get_int(cfg, "Video", "Negative"), int64_t(-1));
        QCOMPARE(config_get_int(cfg, "Video", "Packed"), int64_t(0x18000006));
        QCOMPARE(config_get_int(cfg, "Video", "Min"), INT64_MIN);
        QCOMPARE(config_get_uint(cfg, "Video", "Big"), UINT64_MAX);
        QCOMPARE(config_get_bool(cfg, "Video", "Yes"), true);
        QCOMPARE(config_get_bool(cfg, "Video", "No"), false);
        // QCOMPARE on doubles allows a small relative difference, about one part in 10^12, so this
        // checks that enough digits are saved and not that every bit is equal.
        QCOMPARE(config_get_double(cfg, "Video", "Tenth"), 0.1);
        QCOMPARE(config_get_double(cfg, "Video", "Snap"), 10.0);
        QCOMPARE(config_get_double(cfg, "Video", "Tiny"), -1.5e-300);
        QVERIFY(config_has_user_value(cfg, "Video", "Null"));
        QCOMPARE(QByteArray(config_get_string(cfg, "Video", "Null")), QByteArray(""));
        config_close(cfg);
    }

    // Each row gives one text and what the three typed getters make of it. A number is read from
    // the start of the text, after blanks, so "2.5" gives 2 as an integer; text without a number
    // gives 0. As a bool, "TRUE" and the nonzero numbers are true, while "0" and other words are
    // false.
    void readsOfForeignTexts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("asInt");
        QTest::addColumn<bool>("asBool");
        QTest::addColumn<double>("asDouble");
        QTest::newRow("TRUE") << QByteArray("TRUE") << qint64(0) << true << 0.0;
        QTest::newRow("one") << QByteArray("1") << qint64(1) << true << 1.0;
        QTest::newRow("zero") << QByteArray("0") << qint64(0) << false << 0.0;
        QTest::newRow("words") << QByteArray("horizontaltop") << qint64(0) << false << 0.0;
        QTest::newRow("decimal") << QByteArray("2.5") << qint64(2) << true << 2.5;
        QTest::newRow("leading blank") << QByteArray(" 7") << qint64(7) << true << 7.0;
    }
    void readsOfForeignTexts()
    {
        QFETCH(QByteArray, text);
        // A config without a path is enough here, since nothing is saved.
        config_t *cfg = config_create(nullptr);
        config_set_string(cfg, "S", "k", text.constData());
        QFETCH(qint64, asInt);
        QCOMPARE(qint64(config_get_int(cfg, "S", "k")), asInt);
        QTEST(config_get_bool(cfg, "S", "k"), "asBool");
        QTEST(config_get_double(cfg, "S", "k"), "asDouble");
        config_close(cfg);
    }

    // Defaults and user values are two layers under the same names: a read takes the user value
    // first and falls back to the default. Only user values count as sections or reach the file.
    void defaultsAnswerReadsButAreNeverSaved()
    {
        QString path = file("defaults.ini");
        config_t *cfg = config_create(path.toUtf8().constData());
        config_set_default_string(cfg, "General", "Language", "en-US");
        config_set_default_uint(cfg, "General", "MaxLogs", 10);
        config_set_default_int(cfg, "General", "InfoIncrement", -1);
        config_set_default_bool(cfg, "BasicWindow", "PreviewEnabled", true);
        config_set_default_double(cfg, "BasicWindow", "SnapDistance", 10.0);

        QCOMPARE(QByteArray(config_get_string(cfg, "General", "Language")), QByteArray("en-US"));
        QCOMPARE(config_get_uint(cfg, "General", "MaxLogs"), uint64_t(10));
        QCOMPARE(config_get_int(cfg, "General", "InfoIncrement"), int64_t(-1));
        QVERIFY(config_get_bool(cfg, "BasicWindow", "PreviewEnabled"));
        QCOMPARE(config_get_double(cfg, "BasicWindow", "SnapDistance"), 10.0);
        QVERIFY(!config_has_user_value(cfg, "General", "Language"));
        QVERIFY(config_has_default_value(cfg, "General", "Language"));
        // With neither a user value nor a default, a string reads as null but a number as 0, so
        // callers of the string getter must expect null.
        QVERIFY(config_get_string(cfg, "General", "Missing") == nullptr);
        QCOMPARE(config_get_int(cfg, "Nowhere", "Missing"), int64_t(0));
        QCOMPARE(config_num_sections(cfg), size_t(0));

        config_set_string(cfg, "General", "Language", "zh-CN");
        QCOMPARE(QByteArray(config_get_string(cfg, "General", "Language")), QByteArray("zh-CN"));
        QCOMPARE(QByteArray(config_get_default_string(cfg, "General", "Language")), QByteArray("en-US"));
        QCOMPARE(config_save(cfg), CONFIG_SUCCESS);
        // The whole file is compared: of the five defaults set above none is written, and Language
        // appears only because it now has a user value.
        QCOMPARE(readAll(path), QByteArray("[General]\nLanguage=zh-CN\n"));

        QVERIFY(config_remove_value(cfg, "General", "Language"));
        // The second removal reports false because only the default is left, and removing does not
        // touch defaults.
        QVERIFY(!config_remove_value(cfg, "General", "Language"));
        QCOMPARE(QByteArray(config_get_string(cfg, "General", "Language")), QByteArray("en-US"));
        QVERIFY(!config_has_user_value(cfg, "General", "Language"));
        config_close(cfg);
        config_close(nullptr);
    }

    void fileWithBomCommentsAndCrlfKeepsSectionOrder()
    {
        QString path = file("locale.ini");
        // The text mixes a byte order mark, both kinds of line end, a comment, a line without an
        // equals sign and a section that appears twice. The second [zh-CN] joins the first and
        // keeps its place, which gives four sections and the two keys Name and Extra in zh-CN. A
        // section without keys is still listed.
        writeAll(path, QByteArray("\xEF\xBB\xBF[en-US]\r\nName=English\r\n; comment\r\n\r\n"
                                  "[zh-CN]\r\nName=简体中文\r\n[de-DE]\nName=Deutsch\nbroken line\n"
                                  "[zh-CN]\nExtra=1\n[Empty]\n"));
        config_t *cfg = reopen(path);
        QVERIFY(cfg);
        QCOMPARE(config_num_sections(cfg), size_t(4));
        QStringList sections;
        for (size_t i = 0; i < config_num_sections(cfg); ++i)
            sections << QString::fromUtf8(config_get_section(cfg, i));
        QCOMPARE(sections, QStringList({"en-US", "zh-CN", "de-DE", "Empty"}));
        QVERIFY(config_get_section(cfg, 4) == nullptr);
        QCOMPARE(QString::fromUtf8(config_get_string(cfg, "en-US", "Name")), QString("English"));
        QCOMPARE(QString::fromUtf8(config_get_string(cfg, "zh-CN", "Name")), QString("简体中文"));
        QCOMPARE(config_num_keys(cfg, "zh-CN"), size_t(2));
        QCOMPARE(QByteArray(config_get_key(cfg, "zh-CN", 1)), QByteArray("Extra"));
        config_close(cfg);
    }

    void openModes()
    {
        QString missing = file("missing.ini");
        // Starts as a non-null dummy so that the null check below proves that a failed open clears
        // the pointer itself.
        config_t *cfg = reinterpret_cast<config_t *>(1);
        QVERIFY(config_open(&cfg, missing.toUtf8().constData(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS);
        QVERIFY(cfg == nullptr);
        QVERIFY(!QFile::exists(missing));

        QCOMPARE(config_open(&cfg, missing.toUtf8().constData(), CONFIG_OPEN_ALWAYS), CONFIG_SUCCESS);
        QVERIFY(cfg);
        QCOMPARE(config_num_sections(cfg), size_t(0));
        QCOMPARE(readAll(missing), QByteArray(""));
        config_set_bool(cfg, "General", "Pre19Defaults", false);
        QCOMPARE(config_save_safe(cfg, "tmp", nullptr), CONFIG_SUCCESS);
        config_close(cfg);
        QCOMPARE(readAll(missing), QByteArray("[General]\nPre19Defaults=false\n"));

        // Opening with CONFIG_OPEN_ALWAYS makes a missing file but not a missing folder.
        QVERIFY(config_open(&cfg, file("no-folder/basic.ini").toUtf8().constData(), CONFIG_OPEN_ALWAYS) !=
                CONFIG_SUCCESS);
        QVERIFY(cfg == nullptr);

        // The path names an existing folder, which cannot be opened as a config file.
        QVERIFY(config_open(&cfg, dir.path().toUtf8().constData(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS);
        QVERIFY(cfg == nullptr);
    }

    // One config goes through two failed saves and then a good one. Its unsaved change must
    // outlive the failures, and the file on disk must keep its old content until a save succeeds.
    void failedSafeSaveLeavesPreviousFileLoadable()
    {
        QString path = file("global.ini");
        writeAll(path, "[General]\nLanguage=zh-CN\n");
        config_t *cfg = reopen(path);
        QVERIFY(cfg);
        config_set_string(cfg, "General", "Language", "de-DE");

        // The temporary file cannot be created when a folder has its name.
        QVERIFY(QDir(dir.path()).mkdir("global.ini.tmp"));
        QVERIFY(config_save_safe(cfg, "tmp", nullptr) != CONFIG_SUCCESS);
        QCOMPARE(readAll(path), QByteArray("[General]\nLanguage=zh-CN\n"));
        QVERIFY(QDir(dir.path()).rmdir("global.ini.tmp"));

        // A backup that cannot be written stops the save too.
        QVERIFY(QDir(dir.path()).mkpath("global.ini.bak/inner"));
        QVERIFY(config_save_safe(cfg, "tmp", "bak") != CONFIG_SUCCESS);
        QCOMPARE(readAll(path), QByteArray("[General]\nLanguage=zh-CN\n"));
        // A save that stops at the backup must not leave its temporary file behind.
        QVERIFY(!QFile::exists(path + ".tmp"));
        QVERIFY(QDir(path + ".bak").removeRecursively());

        QCOMPARE(config_save_safe(cfg, "tmp", "bak"), CONFIG_SUCCESS);
        // The new text is now in the file and the previous one, zh-CN, in the backup.
        QCOMPARE(readAll(path), QByteArray("[General]\nLanguage=de-DE\n"));
        QCOMPARE(readAll(path + ".bak"), QByteArray("[General]\nLanguage=zh-CN\n"));
        QVERIFY(!QFile::exists(path + ".tmp"));
        config_close(cfg);

        // Both ways of saving must report failure when the folder of the path does not exist.
        config_t *orphan = config_create(file("no-such-folder/basic.ini").toUtf8().constData());
        config_set_int(orphan, "Video", "BaseCX", 1920);
        QVERIFY(config_save_safe(orphan, "tmp", nullptr) != CONFIG_SUCCESS);
        QVERIFY(config_save(orphan) != CONFIG_SUCCESS);
        config_close(orphan);
    }

    // Written as it is, this value would come back as a second section with its own Language key.
    // Each line break is saved as a blank instead, so the reload finds one section and the value
    // on a single line.
    void lineBreakInValueCannotInjectEntries()
    {
        QString path = file("inject.ini");
        config_t *cfg = config_create(path.toUtf8().constData());
        config_set_string(cfg, "Basic", "Profile", "Name\n[General]\nLanguage=xx");
        QCOMPARE(config_save(cfg), CONFIG_SUCCESS);
        config_close(cfg);

        cfg = reopen(path);
        QVERIFY(cfg);
        QCOMPARE(config_num_sections(cfg), size_t(1));
        QCOMPARE(QByteArray(config_get_string(cfg, "Basic", "Profile")), QByteArray("Name [General] Language=xx"));
        config_close(cfg);
    }

    // Text returned by config_get_string must stay valid while other keys and sections are added,
    // since callers hold the bare pointer.
    void returnedTextSurvivesOtherChanges()
    {
        config_t *cfg = config_create(nullptr);
        config_set_string(cfg, "General", "Theme", "Dark");
        const char *theme = config_get_string(cfg, "General", "Theme");
        // Odd numbers add 1000 keys to General, the section that holds Theme, and even ones add
        // 1000 new sections, so containers at both levels have to grow. The temporary byte arrays
        // live until the call ends, which keeps their pointers valid for it.
        for (int i = 0; i < 2000; ++i)
            config_set_int(cfg, i % 2 ? "General" : QByteArray::number(i).constData(), QByteArray::number(i).constData(), i);
        QCOMPARE(QByteArray(theme), QByteArray("Dark"));
        // Setting a key from its own text is allowed.
        config_set_string(cfg, "General", "Theme", theme);
        QCOMPARE(QByteArray(config_get_string(cfg, "General", "Theme")), QByteArray("Dark"));
        config_close(cfg);
    }

    // Four threads read one key while this thread adds and changes keys in another section. Mode
    // is not written during that time, so each read must give "Simple".
    void concurrentReadersAndWriter()
    {
        config_t *cfg = config_create(nullptr);
        config_set_string(cfg, "Output", "Mode", "Simple");
        std::atomic<bool> stop{false};
        std::atomic<int> wrongReads{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t)
            readers.emplace_back([&] {
                while (!stop.load())
                    if (strcmp(config_get_string(cfg, "Output", "Mode"), "Simple") != 0)
                        ++wrongReads;
            });
        for (int i = 0; i < 5000; ++i)
            config_set_int(cfg, "Stats", QByteArray::number(i % 300).constData(), i);
        // No check that can return early may stand between starting the readers and joining them:
        // destroying a joinable std::thread ends the process. The joins also come before
        // config_close, as the readers use cfg until they stop.
        stop = true;
        for (auto &reader : readers)
            reader.join();
        QCOMPARE(wrongReads.load(), 0);
        // The 5000 writes use names from 0 to 299, so later rounds must replace values and not add
        // keys.
        QCOMPARE(config_num_keys(cfg, "Stats"), size_t(300));
        config_close(cfg);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestConfig)
#include "test_config.moc"
