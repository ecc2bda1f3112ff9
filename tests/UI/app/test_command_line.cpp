// The command-line table, in-process and through the built program.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QProcess>
#include <QTest>

#include "command-line.h"
#include "kiv-build-paths.h"
#include "kiv-test-support.h"

#include <cstdio>
#include <vector>

namespace {

// Checks command-line parsing in two ways: by calling ParseCommandLine directly and by running the
// built kiv-studio program. Parse turns a string list into a C argument array, resets the global
// options and captures what the parser prints; OptionState then reads those globals back as one
// string, so a table row can compare the whole state. The options are process-wide, so what one
// Parse sets lasts until the next reset. The other tests cover the marker files for portable mode,
// looked up relative to the current directory, and starting another process with unaltered
// arguments.
struct ParsedOptions {
    bool exited;
    std::string output;
};

// Pairs the parser's return value, true when help or version ended the reading, with the text
// written to the stream. The options themselves stay in the globals for OptionState to read.
ParsedOptions Parse(const QStringList &args)
{
    std::vector<QByteArray> storage;
    storage.push_back("kiv-studio");
    for (const QString &arg : args)
        storage.push_back(arg.toUtf8());
    // Pointers are taken in a second pass, once storage has stopped growing, and stay valid
    // because storage outlives the call.
    std::vector<char *> argv;
    for (QByteArray &arg : storage)
        argv.push_back(arg.data());
    // The closing null follows the C convention for argv and is not counted in argc: {"-p"} gives
    // argc 2 and three array entries.
    argv.push_back(nullptr);

    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    // Without this, options set by an earlier row would show up in this row's state.
    ResetCommandLineOptions();
    bool exited = ParseCommandLine(int(storage.size()), argv.data(), out);
    // Closing flushes the stream and brings buffer and size up to date, so they are read only
    // afterwards. open_memstream allocates the buffer and leaves it to the caller to free.
    fclose(out);
    std::string text(buffer, size);
    free(buffer);
    return {exited, text};
}

// A compact picture of every option value, to compare whole states in one go.
QString OptionState()
{
    // Entries follow the order of the table, not of the arguments, with collection, profile and
    // scene at the end. Options at their defaults add nothing, so an untouched state is the empty
    // string.
    QStringList set;
    struct {
        const char *name;
        bool value;
    } const flags[] = {
        {"portable", portable_mode},           {"verbose", log_verbose},
        {"unfiltered", unfiltered_log},        {"ontop", opt_always_on_top},
        {"stream", opt_start_streaming},       {"record", opt_start_recording},
        {"replay", opt_start_replaybuffer},    {"tray", opt_minimize_tray},
        {"studio", opt_studio_mode},           {"opengl", opt_allow_opengl},
    };
    for (const auto &flag : flags) {
        if (flag.value)
            set << flag.name;
    }
    if (!opt_starting_collection.empty())
        set << "collection=" + QString::fromStdString(opt_starting_collection);
    if (!opt_starting_profile.empty())
        set << "profile=" + QString::fromStdString(opt_starting_profile);
    if (!opt_starting_scene.empty())
        set << "scene=" + QString::fromStdString(opt_starting_scene);
    return set.join(",");
}

// Compared character for character, blank lines included, with the output of both the parser and
// the built program. A change to the help text has to be made here as well.
const char *const helpText =
    "--help, -h: Get list of available commands.\n\n"
    "--startstreaming: Automatically start streaming.\n"
    "--startrecording: Automatically start recording.\n"
    "--startreplaybuffer: Start replay buffer.\n\n"
    "--collection <string>: Use specific scene collection.\n"
    "--profile <string>: Use specific profile.\n"
    "--scene <string>: Start with specific scene.\n\n"
    "--studio-mode: Enable studio mode.\n"
    "--minimize-to-tray: Minimize to system tray.\n"
    "--portable, -p: Use portable mode.\n"
    "--multi, -m: Don't warn when launching multiple instances.\n\n"
    "--verbose: Make log more verbose.\n"
    "--always-on-top: Start in 'always on top' mode.\n\n"
    "--unfiltered_log: Make log unfiltered.\n\n"
    "--allow-opengl: Allow OpenGL on Windows.\n\n"
    "--version, -V: Get current version.\n";

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the slot ending in _data first, then runs the slot of the same name once for
    // each row.
    void parses_data();
    void parses();
    void program_data();
    void program();
    void portableMarkers_data();
    void portableMarkers();
    void newInstanceTakesArgumentsLiterally();
};

void TestCommandLine::parses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("exits");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("output");

    QTest::newRow("nothing") << QStringList() << false << "" << "";
    QTest::newRow("flags") << QStringList{"--portable", "--verbose", "--unfiltered_log",
                                          "--always-on-top", "--startstreaming",
                                          "--startrecording", "--startreplaybuffer",
                                          "--minimize-to-tray", "--studio-mode", "--allow-opengl"}
                           << false
                           << "portable,verbose,unfiltered,ontop,stream,record,replay,tray,"
                              "studio,opengl"
                           << "";
    QTest::newRow("short portable") << QStringList{"-p"} << false << "portable" << "";
    // Short options are case-sensitive: -p sets portable mode, -P is skipped like any unknown
    // word.
    QTest::newRow("capital P is unknown") << QStringList{"-P"} << false << "" << "";
    QTest::newRow("multi has no effect") << QStringList{"--multi", "-m"} << false << "" << "";
    // Neither the unknown option nor the stray word after it stops the reading, so --studio-mode
    // still counts.
    QTest::newRow("unknown ignored") << QStringList{"--bogus", "x", "--studio-mode"} << false
                                     << "studio" << "";
    QTest::newRow("values") << QStringList{"--collection", "My Scenes", "--profile", "Live",
                                           "--scene", "Intro"}
                            << false << "collection=My Scenes,profile=Live,scene=Intro" << "";
    // With no argument left to take as its value, the option is dropped without output and without
    // ending the program.
    QTest::newRow("value option last") << QStringList{"--scene"} << false << "" << "";
    // The argument after --scene is its value whatever it looks like, so studio mode stays off
    // here.
    QTest::newRow("value swallows next option")
        << QStringList{"--scene", "--studio-mode"} << false << "scene=--studio-mode" << "";
    // Options take effect as they are read: --verbose comes before --help and sticks, --portable
    // comes after it and is never reached.
    QTest::newRow("help stops reading")
        << QStringList{"--verbose", "--help", "--portable"} << true << "verbose" << helpText;
    QTest::newRow("short help") << QStringList{"-h"} << true << "" << helpText;
    QTest::newRow("version") << QStringList{"--version"} << true << ""
                             << "KIV Studio - 1.0.8 (mac)\n";
    // The first of the two ending options wins: -V prints the version and --help is not read,
    // while -p has already been applied.
    QTest::newRow("short version") << QStringList{"-p", "-V", "--help"} << true << "portable"
                                   << "KIV Studio - 1.0.8 (mac)\n";
}

void TestCommandLine::parses()
{
    QFETCH(QStringList, args);
    QFETCH(bool, exits);
    QFETCH(QString, state);
    QFETCH(QString, output);

    ParsedOptions parsed = Parse(args);
    QCOMPARE(parsed.exited, exits);
    QCOMPARE(OptionState(), state);
    QCOMPARE(QString::fromStdString(parsed.output), output);
    // A failed comparison returns before this line; the reset inside Parse still protects the next
    // row.
    ResetCommandLineOptions();
}

void TestCommandLine::program_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("output");

    QTest::newRow("help") << QStringList{"--help"} << helpText;
    QTest::newRow("version") << QStringList{"--version"} << "KIV Studio - 1.0.8 (mac)\n";
    QTest::newRow("unknown then help") << QStringList{"--no-such-option", "-h"} << helpText;
    QTest::newRow("verbose then help") << QStringList{"--verbose", "--help"} << helpText;
}

// The built program prints exactly the text, ends with 0 and touches no file.
void TestCommandLine::program()
{
    QFETCH(QStringList, args);
    QFETCH(QString, output);

    kivtest::TempHome home;
    QTemporaryDir work;
    // The program runs inside bin so that a relative path such as ../config would land in work,
    // where the last check lists the entries.
    QDir(work.path()).mkpath("bin");

    QProcess process;
    process.setWorkingDirectory(work.path() + "/bin");
    process.start(kivBinaryDir() + "/bin/kiv-studio", args);
    // False if the program fails to start or is still running after 60 seconds.
    QVERIFY(process.waitForFinished(60000));
    // The exit code means something only after a normal exit, so this is checked first.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), output);

    QVERIFY(!QDir(home.path() + "/.config/riravarar").exists());
    QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"bin"});
}

void TestCommandLine::portableMarkers_data()
{
    QTest::addColumn<QString>("marker");
    QTest::addColumn<bool>("portable");

    QTest::newRow("none") << QString() << false;
    QTest::newRow("portable_mode") << "portable_mode" << true;
    QTest::newRow("kiv_portable_mode") << "kiv_portable_mode" << true;
    QTest::newRow("portable_mode.txt") << "portable_mode.txt" << true;
    QTest::newRow("kiv_portable_mode.txt") << "kiv_portable_mode.txt" << true;
    QTest::newRow("other name") << "portable.txt" << false;
}

void TestCommandLine::portableMarkers()
{
    QFETCH(QString, marker);
    QFETCH(bool, portable);

    QTemporaryDir work;
    QDir(work.path()).mkpath("bin");
    // The null marker of the "none" row creates no file. For the others an empty file is enough,
    // since only its name matters.
    if (!marker.isEmpty()) {
        QFile file(work.path() + "/" + marker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QString old = QDir::currentPath();
    // The marker lies one level above the current directory, so the lookup has to start from bin.
    QDir::setCurrent(work.path() + "/bin");
    bool found = PortableMarkerPresent();
    // The current directory belongs to the whole process. It is put back before the comparison,
    // which returns at once on failure.
    QDir::setCurrent(old);
    QCOMPARE(found, portable);
}

// Shell characters in an argument reach the new process as they stand: no
// shell runs in between, so nothing is expanded and no second command runs.
void TestCommandLine::newInstanceTakesArgumentsLiterally()
{
    QTemporaryDir work;
    // A shell would end the first command at the semicolon and run "touch injected" as a second
    // one. Passed literally, the whole string is the name of one file.
    const QString literal = work.filePath("a;touch injected $(echo x) `id`");
    QVERIFY(StartNewInstance("/usr/bin/touch", {literal}));
    // The new process runs on its own, so the file may appear only after StartNewInstance has
    // returned.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(literal), 10000);
    // Gives a wrongly started second command time to leave its file before its absence is checked.
    QTest::qWait(200);
    QVERIFY(!QFileInfo::exists(work.filePath("injected")));
    // A relative "injected" would land in the current directory of the new process, so that place
    // is checked besides the temporary folder.
    QVERIFY(!QFileInfo::exists("injected"));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
