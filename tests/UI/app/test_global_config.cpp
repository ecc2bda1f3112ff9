// "global.ini": defaults, version flags and upgrades, starting collection and profile.
#include <QDir>
#include <QFile>
#include <QTest>

#include "command-line.h"
#include "global-config.h"
#include "kiv-test-support.h"

namespace {

// Runs OpenGlobalConfig against a temporary home folder and checks the values it supplies and the
// ones it writes to global.ini. Most tests prepare a file with WriteFile, open the configuration,
// and look at the open object or at the file read back. Defaults and saved values are kept apart
// throughout: a default can be read but must not reach the file. The starting collection, the
// starting profile and portable mode come in through global options, which have to be set before
// the call and are cleared after each test.
QString GlobalIni(const kivtest::TempHome &home)
{
    return home.path() + "/.config/riravarar/global.ini";
}

// Creates missing parent folders and replaces old content. The file is closed on return, so the
// text is on disk before the configuration is opened.
void WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

// A file that cannot be opened gives an empty array, which then fails the caller's comparison.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

class TestGlobalConfig : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ResetCommandLineOptions(); }
    void firstStartDefaults_data();
    void firstStartDefaults();
    void firstStartSavesOnlyTheFlags();
    void versionUpgrades_data();
    void versionUpgrades();
    void existingFlagsStay();
    void multiviewLayout_data();
    void multiviewLayout();
    void themeDefaultFollowsPre21();
    void startingCollectionAndProfile();
    void unknownStartingNamesChangeNothing();
    void portableModeUsesConfigFolder();
};

void TestGlobalConfig::firstStartDefaults_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    // Values are kept as text so that one table can hold all types; the test picks the matching
    // getter.
    const char *const rows[][3] = {
        {"General", "Language", "en-US"},
        {"General", "MaxLogs", "10"},
        {"General", "InfoIncrement", "-1"},
        {"General", "ProcessPriority", "Normal"},
        {"General", "EnableAutoUpdates", "true"},
        {"Video", "Renderer", "OpenGL"},
        {"BasicWindow", "PreviewEnabled", "true"},
        {"BasicWindow", "PreviewProgramMode", "false"},
        {"BasicWindow", "SceneDuplicationMode", "true"},
        {"BasicWindow", "SwapScenesMode", "true"},
        {"BasicWindow", "SnappingEnabled", "true"},
        {"BasicWindow", "ScreenSnapping", "true"},
        {"BasicWindow", "SourceSnapping", "true"},
        {"BasicWindow", "CenterSnapping", "false"},
        {"BasicWindow", "SnapDistance", "10"},
        {"BasicWindow", "RecordWhenStreaming", "false"},
        {"BasicWindow", "KeepRecordingWhenStreamStops", "false"},
        {"BasicWindow", "SysTrayEnabled", "true"},
        {"BasicWindow", "SysTrayWhenStarted", "false"},
        {"BasicWindow", "SaveProjectors", "false"},
        {"BasicWindow", "ShowTransitions", "true"},
        {"BasicWindow", "ShowListboxToolbars", "true"},
        {"BasicWindow", "ShowStatusBar", "true"},
        {"BasicWindow", "ShowSourceIcons", "true"},
        {"BasicWindow", "StudioModeLabels", "true"},
        {"General", "CurrentTheme", "Dark"},
        {"General", "HotkeyFocusType", "NeverDisableHotkeys"},
        {"BasicWindow", "VerticalVolControl", "false"},
        {"BasicWindow", "MultiviewMouseSwitch", "true"},
        {"BasicWindow", "MultiviewDrawNames", "true"},
        {"BasicWindow", "MultiviewDrawAreas", "true"},
        {"Video", "DisableOSXVSync", "true"},
        {"Video", "ResetOSXVSyncOnExit", "true"},
    };
    for (const auto &row : rows)
        QTest::newRow(row[1]) << row[0] << row[1] << row[2];
}

void TestGlobalConfig::firstStartDefaults()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);

    kivtest::TempHome home;
    // The folder is made beforehand, so that only the file itself is left to be created.
    QDir().mkpath(home.path() + "/.config/riravarar");
    ConfigFile config;
    QVERIFY(OpenGlobalConfig(config));

    QByteArray s = section.toUtf8(), k = key.toUtf8();
    // The value must come from the defaults and not count as set by the user, or it would be saved
    // and later changes of the default would not reach this user.
    QVERIFY(!config_has_user_value(config, s, k));
    QString read;
    // Each value is read with the getter of its own type and turned back into text: SnapDistance
    // as a double, MaxLogs unsigned, and InfoIncrement signed because it is -1.
    if (value == "true" || value == "false")
        read = config_get_bool(config, s, k) ? "true" : "false";
    else if (key == "SnapDistance")
        read = QString::number(config_get_double(config, s, k));
    else if (key == "MaxLogs")
        read = QString::number(config_get_uint(config, s, k));
    else if (key == "InfoIncrement")
        read = QString::number(config_get_int(config, s, k));
    else
        read = QString::fromUtf8(config_get_string(config, s, k));
    QCOMPARE(read, value);
}

// A first start writes the four version flags (all false) and no default.
void TestGlobalConfig::firstStartSavesOnlyTheFlags()
{
    kivtest::TempHome home;
    QDir().mkpath(home.path() + "/.config/riravarar");
    ConfigFile config;
    QVERIFY(OpenGlobalConfig(config));

    // Read while config is still open, so the flags must have been saved by OpenGlobalConfig
    // itself. Comparing all the lines also shows that no default slipped in.
    QList<QByteArray> lines = ReadFile(GlobalIni(home)).trimmed().split('\n');
    QCOMPARE(lines, (QList<QByteArray>{"[General]", "Pre19Defaults=false", "Pre21Defaults=false",
                                       "Pre23Defaults=false", "Pre24.1Defaults=false"}));
}

void TestGlobalConfig::versionUpgrades_data()
{
    QTest::addColumn<qint64>("lastVersion");
    // One digit for each flag in the order Pre19, Pre21, Pre23, Pre24.1; 1 means the last version
    // was older than that.
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("focusType");

    QTest::newRow("18.0.2") << qint64(MakePackedVersion(18, 0, 2)) << "1111" << "DisableHotkeysInFocus";
    // A version equal to the limit is not older: 21.0.0 gives 0 for Pre19 and Pre21, and 1 for
    // Pre23 and Pre24.1.
    QTest::newRow("21.0.0") << qint64(MakePackedVersion(21, 0, 0)) << "0011" << "DisableHotkeysInFocus";
    QTest::newRow("23.0.0") << qint64(MakePackedVersion(23, 0, 0)) << "0001" << "DisableHotkeysInFocus";
    // Same flags as 23.0.0 but a different focus type, so the old hotkey setting is carried over
    // by a version limit of its own and not by the Pre24.1 flag.
    QTest::newRow("24.0.6") << qint64(MakePackedVersion(24, 0, 6)) << "0001" << "NeverDisableHotkeys";
    QTest::newRow("24.1.0") << qint64(MakePackedVersion(24, 1, 0)) << "0000" << "NeverDisableHotkeys";
}

void TestGlobalConfig::versionUpgrades()
{
    QFETCH(qint64, lastVersion);
    QFETCH(QString, flags);
    QFETCH(QString, focusType);

    kivtest::TempHome home;
    // The file holds the old on/off hotkey setting. Where it is carried over, it becomes
    // DisableHotkeysInFocus; otherwise HotkeyFocusType stays at its default, NeverDisableHotkeys.
    WriteFile(GlobalIni(home), "[General]\nLastVersion=" + QByteArray::number((qlonglong)lastVersion) +
                                   "\nDisableHotkeysInFocus=true\n");
    {
        // The inner block closes this configuration before the file is opened a second time.
        ConfigFile config;
        QVERIFY(OpenGlobalConfig(config));
    }

    // What was saved, read back from the file.
    ConfigFile saved;
    QCOMPARE(saved.Open(GlobalIni(home).toUtf8().constData(), CONFIG_OPEN_EXISTING),
             CONFIG_SUCCESS);
    QString read;
    for (const char *key : {"Pre19Defaults", "Pre21Defaults", "Pre23Defaults", "Pre24.1Defaults"}) {
        // No defaults have been set on this object yet, so the flag can only come from the file.
        QVERIFY(config_has_user_value(saved, "General", key));
        read += config_get_bool(saved, "General", key) ? "1" : "0";
    }
    QCOMPARE(read, flags);
    // Comes after the flags have been read. It fills in the focus type for the rows where none was
    // saved, so both kinds of row can be compared the same way.
    SetGlobalConfigDefaults(saved);
    QCOMPARE(QString(config_get_string(saved, "General", "HotkeyFocusType")), focusType);
}

void TestGlobalConfig::existingFlagsStay()
{
    kivtest::TempHome home;
    // Version 18.0.0 alone would make Pre19Defaults true. The stored false must win, while the
    // missing Pre21Defaults is still worked out from the version.
    WriteFile(GlobalIni(home), "[General]\nLastVersion=" +
                                   QByteArray::number((qlonglong)MakePackedVersion(18, 0, 0)) +
                                   "\nPre19Defaults=false\n");
    ConfigFile config;
    QVERIFY(OpenGlobalConfig(config));
    QCOMPARE(config_get_bool(config, "General", "Pre19Defaults"), false);
    QCOMPARE(config_get_bool(config, "General", "Pre21Defaults"), true);
}

void TestGlobalConfig::multiviewLayout_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("after");

    // Layout names are matched without regard to case and replaced by their number, 0 to 3. A
    // value that is already a number, or an unknown word, is left as it is.
    QTest::newRow("horizontaltop") << QByteArray("horizontaltop") << QByteArray("0");
    QTest::newRow("HorizontalBottom") << QByteArray("HorizontalBottom") << QByteArray("1");
    QTest::newRow("verticalLeft") << QByteArray("verticalLeft") << QByteArray("2");
    QTest::newRow("VERTICALRIGHT") << QByteArray("VERTICALRIGHT") << QByteArray("3");
    QTest::newRow("number kept") << QByteArray("3") << QByteArray("3");
    QTest::newRow("unknown kept") << QByteArray("diagonal") << QByteArray("diagonal");
}

void TestGlobalConfig::multiviewLayout()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, after);

    kivtest::TempHome home;
    WriteFile(GlobalIni(home), "[BasicWindow]\nMultiviewLayout=" + stored + "\n");
    {
        ConfigFile config;
        QVERIFY(OpenGlobalConfig(config));
    }
    // The line break is part of the search, so that 3 cannot match a longer value such as 30.
    QVERIFY(ReadFile(GlobalIni(home)).contains("MultiviewLayout=" + after + "\n"));
}

void TestGlobalConfig::themeDefaultFollowsPre21()
{
    kivtest::TempHome home;
    WriteFile(GlobalIni(home), "[General]\nLastVersion=" +
                                   QByteArray::number((qlonglong)MakePackedVersion(20, 0, 0)) + "\n");
    ConfigFile config;
    QVERIFY(OpenGlobalConfig(config));
    // Coming from 20.0.0, which is before 21, CurrentTheme gets no default at all and reads as
    // null; a first start gets "Dark" instead.
    QVERIFY(config_get_string(config, "General", "CurrentTheme") == nullptr);
}

void TestGlobalConfig::startingCollectionAndProfile()
{
    kivtest::TempHome home;
    QString basic = home.path() + "/.config/riravarar/basic";
    WriteFile(basic + "/scenes/Other.json", R"({"name": "Other Show"})");
    // The file name differs from the name stored inside, and so does the profile folder below.
    // This shows that the search goes by the stored name and returns the file or folder name.
    WriteFile(basic + "/scenes/Evening_Show.json", R"({"name": "Evening Show"})");
    WriteFile(basic + "/profiles/Live_Profile/basic.ini", "[General]\nName=Live Profile\n");
    WriteFile(basic + "/profiles/Other/basic.ini", "[General]\nName=Other\n");

    // Upper and lower case differ on purpose from the stored names; the match has to ignore case.
    opt_starting_collection = "evening SHOW";
    opt_starting_profile = "LIVE profile";
    {
        ConfigFile config;
        QVERIFY(OpenGlobalConfig(config));
    }

    ConfigFile saved;
    saved.Open(GlobalIni(home).toUtf8().constData(), CONFIG_OPEN_EXISTING);
    // The name is saved as it was given on the command line, not as the scene file spells it.
    QCOMPARE(QString(config_get_string(saved, "Basic", "SceneCollection")),
             QString("evening SHOW"));
    // The file is saved without its .json ending, taken from the entry that matched.
    QCOMPARE(QString(config_get_string(saved, "Basic", "SceneCollectionFile")),
             QString("Evening_Show"));
    QCOMPARE(QString(config_get_string(saved, "Basic", "Profile")), QString("LIVE profile"));
    QCOMPARE(QString(config_get_string(saved, "Basic", "ProfileDir")), QString("Live_Profile"));
}

void TestGlobalConfig::unknownStartingNamesChangeNothing()
{
    kivtest::TempHome home;
    WriteFile(GlobalIni(home), "[Basic]\nSceneCollection=Mine\nSceneCollectionFile=Mine\n");
    WriteFile(home.path() + "/.config/riravarar/basic/scenes/Mine.json", R"({"name": "Mine"})");
    // Neither name matches anything: the stored collection has to stay, and no profile entry may
    // be written.
    opt_starting_collection = "Nothing like it";
    opt_starting_profile = "No profile";

    ConfigFile config;
    QVERIFY(OpenGlobalConfig(config));
    QCOMPARE(QString(config_get_string(config, "Basic", "SceneCollection")), QString("Mine"));
    QVERIFY(!config_has_user_value(config, "Basic", "Profile"));
}

void TestGlobalConfig::portableModeUsesConfigFolder()
{
    kivtest::TempHome home;
    QTemporaryDir work;
    QDir(work.path()).mkpath("bin");
    QDir(work.path()).mkpath("config/riravarar");
    QString old = QDir::currentPath();
    // In portable mode the path is ../config, so starting from bin it leads to the config folder
    // made above.
    QDir::setCurrent(work.path() + "/bin");
    portable_mode = true;
    {
        ConfigFile config;
        QVERIFY(OpenGlobalConfig(config));
    }
    // Both process-wide settings are put back before the final checks, which return on failure.
    // The paths checked there are absolute and do not depend on them.
    portable_mode = false;
    QDir::setCurrent(old);

    QVERIFY(QFile::exists(work.path() + "/config/riravarar/global.ini"));
    // The temporary home must stay untouched; a file there would mean that portable mode was
    // ignored.
    QVERIFY(!QFile::exists(GlobalIni(home)));
}

QTEST_GUILESS_MAIN(TestGlobalConfig)
#include "test_global_config.moc"
