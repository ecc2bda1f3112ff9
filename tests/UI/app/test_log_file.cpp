// The log handler's folding, line splitting and level filter, log names and pruning.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "command-line.h"
#include "config-paths.h"
#include "file-names.h"
#include "kiv-test-support.h"
#include "log-file.h"

#include <cstdarg>
#include <fstream>
#include <sstream>

namespace {

// Calls the handler the way blog does, with one fixed format per call site.
void Log(std::fstream &file, int level, const char *format, ...) KIV_PRINTF_FORMAT(3, 4);
// Passes the stream as the handler's last argument, which is where the handler writes. The format
// pointer goes through unchanged, because folding tells call sites apart by it.
void Log(std::fstream &file, int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    log_to_file_handler(level, format, args, &file);
    va_end(args);
}

// Set back to zero by init(), so the count covers a single test or data row.
int consoleMessages = 0;
void CountingConsole(int, const char *, va_list, void *)
{
    consoleMessages++;
}

// The lines of a log text with their time prefix removed.
QStringList TextLines(const QString &text)
{
    QStringList lines = text.split('\n');
    // For an empty text, split still gives one empty string, and removing it leaves an empty list.
    lines.removeLast(); // after the last line end
    QRegularExpression prefix("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d: ");
    for (QString &line : lines) {
        QRegularExpressionMatch match = prefix.match(line);
        if (match.hasMatch())
            line = line.mid(match.capturedLength());
        else
            line = "NO PREFIX: " + line;
    }
    return lines;
}

// The lines of the file with their time prefix removed.
QStringList Lines(const QString &path)
{
    // Reads through a second handle while the test's stream is still open. This works because the
    // handler flushes what it writes.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return TextLines(QString::fromUtf8(file.readAll()));
}

// A stream buffer keeping what had been written at each flush.
class FlushRecorder : public std::stringbuf {
public:
    QList<QStringList> flushed;

protected:
    // Flushing a stream ends up here. The buffer is never emptied, so each entry holds everything
    // written so far, not just the newest line. Returning 0 reports success; -1 would put the
    // stream into a failed state.
    int sync() override
    {
        flushed << TextLines(QString::fromStdString(str()));
        return 0;
    }
};

// Creates an empty file. The folder must exist already.
void Touch(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
}

} // namespace

class TestLogFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The same file name is used by the tests in turn, and init() truncates it before each one.
    QString path;
    std::fstream file;

private slots:
    void init();
    void cleanup();
    void foldsRepetitions_data();
    void foldsRepetitions();
    void differentCallSitesAreNotFolded();
    void nearlyEqualTextsAreFolded();
    void unfilteredWritesEverything();
    void debugNeedsVerbose();
    void splitsLines();
    void flushesEveryLine();
    void cutsLongMessages();
    void logNameNumbers_data();
    void logNameNumbers();
    void profilerDumpName();
    void prunesOldest();
    void createsDatedLogAndFindsPrevious();
};

void TestLogFile::init()
{
    path = dir.filePath("log.txt");
    file.open(path.toStdString(), std::ios_base::in | std::ios_base::out | std::ios_base::trunc);
    // The handler remembers the last message between calls, so without this reset the first line
    // of a test could be folded into the previous test's last one.
    reset_log_repetition_state();
    unfiltered_log = log_verbose = false;
    consoleMessages = 0;
    def_log_handler = CountingConsole;
}

void TestLogFile::cleanup()
{
    file.close();
    def_log_handler = nullptr;
    unfiltered_log = log_verbose = false;
}

void TestLogFile::foldsRepetitions_data()
{
    QTest::addColumn<int>("repeats");
    QTest::addColumn<int>("written");
    QTest::addColumn<QString>("summary");

    // The first line and 30 repeats are written, which makes 31. The other 69 of the 100 are only
    // counted.
    QTest::newRow("100 identical") << 100 << 31 << "Last log entry repeated for 69 more lines";
    QTest::newRow("31 identical: exactly 30 repeats") << 31 << 31 << QString();
    QTest::newRow("32 identical") << 32 << 31 << "Last log entry repeated for 1 more lines";
    QTest::newRow("5 identical") << 5 << 5 << QString();
}

void TestLogFile::foldsRepetitions()
{
    QFETCH(int, repeats);
    QFETCH(int, written);
    QFETCH(QString, summary);

    for (int i = 0; i < repeats; i++)
        Log(file, LOG_INFO, "frame %d", 7);
    // A pending summary is written only when a different message arrives, so this line brings it
    // out and must follow it in the file.
    Log(file, LOG_INFO, "something else");

    QStringList expected;
    for (int i = 0; i < written; i++)
        expected << "frame 7";
    if (!summary.isEmpty())
        expected << summary;
    expected << "something else";
    QCOMPARE(Lines(path), expected);
    // The console receives every message.
    QCOMPARE(consoleMessages, repeats + 1);
}

void TestLogFile::differentCallSitesAreNotFolded()
{
    // Equal texts through two different format strings.
    static const char formatA[] = "%s";
    // The trailing blank changes the byte sum by only 32, far within the folding tolerance, so it
    // is the different format that keeps the two apart. Alternating them gives 80 lines from 40
    // rounds.
    static const char formatB[] = "%s ";
    for (int i = 0; i < 40; i++) {
        Log(file, LOG_INFO, formatA, "tick");
        Log(file, LOG_INFO, formatB, "tick");
    }
    QCOMPARE(Lines(path).size(), 80);
}

void TestLogFile::nearlyEqualTextsAreFolded()
{
    // Byte sums within 764 of each other count as the same line.
    for (int i = 0; i < 40; i++)
        Log(file, LOG_INFO, "frame %d", i);
    Log(file, LOG_INFO, "done");
    QStringList lines = Lines(path);
    // "frame 0" to "frame 30" are written, "frame 31" to "frame 39" are counted as 9, and the
    // summary and "done" make 33 lines.
    QCOMPARE(lines.size(), 31 + 2);
    QCOMPARE(lines.at(30), QString("frame 30"));
    QCOMPARE(lines.at(31), QString("Last log entry repeated for 9 more lines"));
}

void TestLogFile::unfilteredWritesEverything()
{
    // Switches folding off: 50 equal messages would otherwise give 31 lines.
    unfiltered_log = true;
    for (int i = 0; i < 50; i++)
        Log(file, LOG_WARNING, "same");
    QCOMPARE(Lines(path).size(), 50);
}

void TestLogFile::debugNeedsVerbose()
{
    Log(file, LOG_DEBUG, "hidden debug");
    Log(file, LOG_ERROR, "an error");
    log_verbose = true;
    Log(file, LOG_DEBUG, "verbose debug");
    QCOMPARE(Lines(path), (QStringList{"an error", "verbose debug"}));
    // The console receives every line, the one kept out of the file too.
    QCOMPARE(consoleMessages, 3);
}

void TestLogFile::splitsLines()
{
    Log(file, LOG_INFO, "a\r\nb\n");
    Log(file, LOG_INFO, "\nstarts with a line end");
    // The line end closing the first message yields an empty third line, and the one opening the
    // second message yields the fourth. The carriage return is dropped.
    QCOMPARE(Lines(path), (QStringList{"a", "b", "", "", "starts with a line end"}));

    // One prefix serves every line of a message.
    QFile raw(path);
    raw.open(QIODevice::ReadOnly);
    QStringList rawLines = QString::fromUtf8(raw.readAll()).split('\n');
    // The first line is the prefix followed by "a", so cutting one character leaves the prefix
    // without knowing the time.
    QString prefix = rawLines.at(0).left(rawLines.at(0).size() - 1);
    QCOMPARE(rawLines.at(1), prefix + "b");
    QCOMPARE(rawLines.at(2), prefix);
}

// Each line reaches the file as it is written, so that a crash in the middle
// of a long message loses none of the lines before it.
void TestLogFile::flushesEveryLine()
{
    // Declared before the stream that uses it, so it is destroyed after it.
    FlushRecorder recorder;
    std::fstream stream;
    // std::fstream has its own rdbuf() without arguments, which hides the setter of the base
    // class, hence the qualified name.
    stream.std::ios::rdbuf(&recorder);
    Log(stream, LOG_INFO, "first\nsecond\r\nthird");
    // Three flushes, each showing the lines so far. A single flush at the end of the message would
    // give only the last entry.
    const QList<QStringList> expected{
        {"first"}, {"first", "second"}, {"first", "second", "third"}};
    QCOMPARE(recorder.flushed, expected);
}

void TestLogFile::cutsLongMessages()
{
    std::string longText(5000, 'x');
    Log(file, LOG_INFO, "%s", longText.c_str());
    // Counts message characters only, since Lines has removed the time prefix: 4094 of the 5000
    // are kept.
    QCOMPARE(Lines(path).at(0).size(), 4094);
}

void TestLogFile::logNameNumbers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint64>("number");

    // The digits of date and time are joined into one number, so a later log has a larger number.
    // The extension plays no part, and 0 means that the name is not of this form.
    QTest::newRow("log") << "2026-12-13 19-00-05.txt" << Q_UINT64_C(20261213190005);
    QTest::newRow("dump") << "2026-12-13 19-00-05.csv.gz" << Q_UINT64_C(20261213190005);
    QTest::newRow("no blank") << "2026-01-02_03-04-05.txt" << Q_UINT64_C(0);
    QTest::newRow("notes") << "notes.txt" << Q_UINT64_C(0);
    QTest::newRow("cut short") << "2026-12-13 19-00" << Q_UINT64_C(0);
    QTest::newRow("empty") << "" << Q_UINT64_C(0);
}

void TestLogFile::logNameNumbers()
{
    QFETCH(QString, name);
    QFETCH(quint64, number);
    QCOMPARE(quint64(log_name_to_number(name.toUtf8().constData())), number);
}

void TestLogFile::profilerDumpName()
{
    QCOMPARE(profiler_dump_relative_path("2026-12-13 19-00-05.txt"),
             std::string("riravarar/profiler_data/2026-12-13 19-00-05.csv.gz"));
    // A name that is empty or has no dot to cut the extension at gives an empty path.
    QCOMPARE(profiler_dump_relative_path(""), std::string());
    QCOMPARE(profiler_dump_relative_path("nodot"), std::string());
}

void TestLogFile::prunesOldest()
{
    kivtest::TempHome home;
    // Makes the paths start from the temporary HOME.
    portable_mode = false;
    QString logs = home.path() + "/.config/riravarar/logs";
    QVERIFY(QDir().mkpath(logs));
    // Eleven dated logs, one above the limit of 10 used first.
    for (int day = 10; day <= 20; day++)
        Touch(logs + QString("/2026-11-%1 08-00-00.txt").arg(day));
    Touch(logs + "/notes.txt");
    // Its date is older than the others, but the leading dot keeps it from being counted or
    // removed.
    Touch(logs + "/.2026-11-01 08-00-00.txt");

    prune_oldest_file("riravarar/logs", 10);
    QStringList left = QDir(logs).entryList(QDir::Files | QDir::Hidden);
    // Of 13 files only the log of day 10 goes. The two other files do not count towards the limit,
    // otherwise the second call would remove one more.
    QCOMPARE(left.size(), 12);
    QVERIFY(!left.contains("2026-11-10 08-00-00.txt"));
    QVERIFY(left.contains("notes.txt"));

    // At most one file per call; at the limit nothing goes.
    prune_oldest_file("riravarar/logs", 10);
    QCOMPARE(QDir(logs).entryList(QDir::Files | QDir::Hidden).size(), 12);
    // Ten dated logs are two above the limit of 8, but a call removes just one, leaving nine and
    // the two other files.
    prune_oldest_file("riravarar/logs", 8);
    QCOMPARE(QDir(logs).entryList(QDir::Files | QDir::Hidden).size(), 11);
}

void TestLogFile::createsDatedLogAndFindsPrevious()
{
    kivtest::TempHome home;
    portable_mode = false;
    QString logs = home.path() + "/.config/riravarar/logs";
    QVERIFY(QDir().mkpath(logs));
    Touch(logs + "/2020-05-06 07-08-09.txt");
    Touch(logs + "/2021-01-01 00-00-00.txt");
    // Sorts after the dated names, so a plain comparison of names would take it for the newest
    // log.
    Touch(logs + "/zzz.txt");

    std::fstream logFile;
    log_handler_t oldHandler;
    void *oldParam;
    // create_log_file installs its own handler, so the current one is saved first.
    base_get_log_handler(&oldHandler, &oldParam);
    QVERIFY(create_log_file(logFile));
    blog(LOG_INFO, "hello from the test");
    // The handler writes into the local logFile, so it must be replaced before that stream is
    // closed and destroyed.
    base_set_log_handler(oldHandler, oldParam);
    logFile.close();

    // The newest of the older logs, not the one just created.
    QCOMPARE(lastLogFile, std::string("2021-01-01 00-00-00.txt"));
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.txt$")
                .match(QString::fromStdString(currentLogFile))
                .hasMatch());
    QCOMPARE(Lines(logs + "/" + QString::fromStdString(currentLogFile)),
             QStringList{"hello from the test"});
}

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestLogFile)
#include "test_log_file.moc"
