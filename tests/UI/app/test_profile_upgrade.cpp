// Upgrades of old profile settings before anything reads them.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "ConfigFile.h"
#include "command-line.h"
#include "kiv-test-support.h"
#include "profile-upgrade.h"

namespace {

// QFile::open does not create folders, so the parent path is made first. The file is closed and
// flushed when the local QFile goes out of scope, so an upgrade called next reads the whole
// content.
void WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

// A file that is absent, is not valid JSON or holds something other than an object at its top
// level gives an empty object, so later lookups read as undefined and their toString() as empty.
QJsonObject ReadJson(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString Str(config_t *config, const char *section, const char *key)
{
    return config_has_user_value(config, section, key)
               ? QString::fromUtf8(config_get_string(config, section, key))
               : QString("<none>");
}

} // namespace

// Qt Test runs each slot with a _data partner once per row of that partner. The three row-driven
// tests call one upgrade step on a small file, and the last test runs the steps together over a
// profiles folder, where their order matters.
class TestProfileUpgrade : public QObject {
    Q_OBJECT

private slots:
    void ffmpegFileOutput_data();
    void ffmpegFileOutput();
    void reconnectKeys_data();
    void reconnectKeys();
    void encoderRateControl_data();
    void encoderRateControl();
    void wholeProfilesFolder();
};

void TestProfileUpgrade::ffmpegFileOutput_data()
{
    QTest::addColumn<QByteArray>("adv");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("extension");

    // The folder ends at the last separator and the extension starts at the first dot of the file
    // name, so my.show.mp4 gives "show.mp4" and not "mp4".
    QTest::newRow("worked example") << QByteArray("FFURL=/Users/a/Movies/my.show.mp4\n") << true
                                    << "/Users/a/Movies" << "show.mp4";
    // Once C++ has resolved the escapes, the text is C:\rec\out.flv. The cut at the last backslash
    // leaves C:\rec, and the name out.flv gives "flv".
    QTest::newRow("backslashes") << QByteArray("FFURL=C:\\rec\\out.flv\n") << true << "C:\\rec"
                                 << "flv";
    // With nothing to cut at, the path takes the whole text, file name included, while the
    // extension is still split off.
    QTest::newRow("no separator keeps whole text")
        << QByteArray("FFURL=clip.mkv\n") << true << "clip.mkv" << "mkv";
    // The last part, app.x, has a dot like a file name, so it is the protocol in front that keeps
    // this value from being split.
    QTest::newRow("real url") << QByteArray("FFURL=rtmp://host/app.x\n") << false << "<none>"
                              << "<none>";
    // The dot belongs to the folder dir.v2. Only the part after the last separator is searched,
    // and "file" has none.
    QTest::newRow("no extension") << QByteArray("FFURL=/tmp/dir.v2/file\n") << false << "<none>"
                                  << "<none>";
    // The mere presence of FFOutputToFile stops the upgrade, even with the value false, so a
    // choice already stored is not overwritten.
    QTest::newRow("already a file output")
        << QByteArray("FFURL=/a/b.mp4\nFFOutputToFile=false\n") << false << "<none>" << "<none>";
    QTest::newRow("no url") << QByteArray() << false << "<none>" << "<none>";
}

void TestProfileUpgrade::ffmpegFileOutput()
{
    QFETCH(QByteArray, adv);
    QFETCH(bool, changed);
    QFETCH(QString, path);
    QFETCH(QString, extension);

    QTemporaryDir dir;
    WriteFile(dir.filePath("basic.ini"), "[AdvOut]\n" + adv);
    ConfigFile config;
    config.Open(dir.filePath("basic.ini").toUtf8().constData(), CONFIG_OPEN_EXISTING);

    // The upgrade changes the open configuration, and the checks below read that same object, so
    // this test says nothing about what reaches the disk.
    QCOMPARE(upgrade_ffmpeg_file_output(config), changed);
    QCOMPARE(Str(config, "AdvOut", "FFFilePath"), path);
    QCOMPARE(Str(config, "AdvOut", "FFExtension"), extension);
    // A split URL must be gone afterwards, or the next run would find it again. Unchanged rows
    // skip these checks because they may rightly still hold FFURL or their own FFOutputToFile.
    if (changed) {
        QVERIFY(!config_has_user_value(config, "AdvOut", "FFURL"));
        QVERIFY(config_get_bool(config, "AdvOut", "FFOutputToFile"));
    }
}

void TestProfileUpgrade::reconnectKeys_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("output");

    QTest::newRow("advanced") << QByteArray("[Output]\nMode=Advanced\n[AdvOut]\nReconnect=false\n"
                                            "RetryDelay=7\n[SimpleOutput]\nMaxRetries=3\n")
                              << true << "false,7,<none>";
    // The mirror case: MaxRetries moves from SimpleOutput, and the delay of 9 in the unused
    // section is not taken over.
    QTest::newRow("simple") << QByteArray("[Output]\nMode=Simple\n[SimpleOutput]\nMaxRetries=3\n"
                                          "[AdvOut]\nRetryDelay=9\n")
                            << true << "<none>,<none>,3";
    // The only key lies in the section that is not in use. That alone does not count as a change.
    QTest::newRow("nothing to move")
        << QByteArray("[Output]\nMode=Advanced\n[SimpleOutput]\nMaxRetries=3\n") << false
        << "<none>,<none>,<none>";
    // Without a mode there is no way to tell which section is in use, so nothing moves even though
    // AdvOut has a key.
    QTest::newRow("no mode") << QByteArray("[AdvOut]\nReconnect=true\n") << false
                             << "<none>,<none>,<none>";
}

void TestProfileUpgrade::reconnectKeys()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, changed);
    QFETCH(QString, output);

    QTemporaryDir dir;
    WriteFile(dir.filePath("basic.ini"), ini);
    ConfigFile config;
    config.Open(dir.filePath("basic.ini").toUtf8().constData(), CONFIG_OPEN_EXISTING);

    QCOMPARE(upgrade_reconnect_keys(config), changed);
    QCOMPARE(QStringList({Str(config, "Output", "Reconnect"), Str(config, "Output", "RetryDelay"),
                          Str(config, "Output", "MaxRetries")})
                 .join(","),
             output);
    // After a move both sections lose all three keys. In the "advanced" row MaxRetries=3 is
    // therefore dropped and not kept for a later change of mode.
    if (changed) {
        for (const char *section : {"SimpleOutput", "AdvOut"})
            for (const char *key : {"Reconnect", "RetryDelay", "MaxRetries"})
                QVERIFY(!config_has_user_value(config, section, key));
    }
}

void TestProfileUpgrade::encoderRateControl_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("rateControl");
    QTest::addColumn<bool>("rewritten");

    QTest::newRow("cbr true") << "other" << QByteArray(R"({"cbr": true})") << "CBR" << true;
    QTest::newRow("cbr false") << "other" << QByteArray(R"({"cbr": false})") << "VBR" << true;
    // The upper-case name shows that the encoder is matched without regard to case. For this
    // encoder a missing cbr means CBR.
    QTest::newRow("x264 without cbr")
        << "KIV_X264" << QByteArray(R"({"bitrate": 2500})") << "CBR" << true;
    // With cbr false, a buffer that is in use but has size 0 selects CRF; cbr false alone, as two
    // rows above, selects VBR.
    QTest::newRow("x264 crf") << "kiv_x264"
                              << QByteArray(R"({"cbr": false, "use_bufsize": true, "buffer_size": 0})")
                              << "CRF" << true;
    // A rate_control already present wins, so the file is left as it is.
    QTest::newRow("x264 keeps rate control")
        << "kiv_x264" << QByteArray(R"({"rate_control": "VBR"})") << "VBR" << false;
    // No rate_control is added, and the missing value reads as an empty string, which equals the
    // null QString expected here.
    QTest::newRow("other encoder untouched")
        << "other" << QByteArray(R"({"bitrate": 1})") << QString() << false;
}

void TestProfileUpgrade::encoderRateControl()
{
    QFETCH(QString, encoder);
    QFETCH(QByteArray, json);
    QFETCH(QString, rateControl);
    QFETCH(bool, rewritten);

    QTemporaryDir dir;
    QString path = dir.filePath("streamEncoder.json");
    WriteFile(path, json);
    // Unlike the ini steps, this one takes a path and does its own loading and saving, so the
    // result has to be read back from the file.
    upgrade_encoder_rate_control(encoder.toUtf8().constData(), path.toUtf8().constData());

    QJsonObject result = ReadJson(path);
    QCOMPARE(result.value("rate_control").toString(), rateControl);
    QVERIFY(!result.contains("cbr"));
    // A safe save keeps the previous file as a backup; no change, no save.
    QCOMPARE(QFile::exists(path + ".bak"), rewritten);
}

// Each profile folder is upgraded; the reconnect keys wait a run after an FFmpeg upgrade.
void TestProfileUpgrade::wholeProfilesFolder()
{
    kivtest::TempHome home;
    portable_mode = false;
    QString profiles = home.path() + "/.config/riravarar/basic/profiles";
    // A has both a file path in FFURL and a key to move, so it needs two runs. RecEncoder matters
    // as well: recordEncoder.json has no cbr, and only the encoder's name turns it into CBR.
    WriteFile(profiles + "/A/basic.ini",
              "[Output]\nMode=Simple\n[AdvOut]\nFFURL=/m/a.mp4\nRecEncoder=kiv_x264\n"
              "[SimpleOutput]\nReconnect=false\n");
    WriteFile(profiles + "/A/recordEncoder.json", R"({"bitrate": 1})");
    // B's FFURL is a real URL and is not split, so its RetryDelay can move in the first run. Its
    // encoder file needs no encoder name, because cbr is present.
    WriteFile(profiles + "/B/basic.ini",
              "[Output]\nMode=Simple\n[AdvOut]\nFFURL=rtmp://x/y\n[SimpleOutput]\nRetryDelay=4\n");
    WriteFile(profiles + "/B/streamEncoder.json", R"({"cbr": true})");
    // A plain file among the profile folders. Nothing reads it back below; the run just has to get
    // past it.
    WriteFile(profiles + "/C.ini", "[AdvOut]\nFFURL=/m/c.mp4\n");

    upgrade_profile_settings();

    // Opened after the upgrade, so that the checks see what was saved to disk.
    ConfigFile a, b;
    a.Open((profiles + "/A/basic.ini").toUtf8().constData(), CONFIG_OPEN_EXISTING);
    QCOMPARE(Str(a, "AdvOut", "FFExtension"), QString("mp4"));
    QCOMPARE(Str(a, "SimpleOutput", "Reconnect"), QString("false"));
    QCOMPARE(Str(a, "Output", "Reconnect"), QString("<none>"));
    QCOMPARE(ReadJson(profiles + "/A/recordEncoder.json").value("rate_control").toString(),
             QString("CBR"));

    b.Open((profiles + "/B/basic.ini").toUtf8().constData(), CONFIG_OPEN_EXISTING);
    QCOMPARE(Str(b, "AdvOut", "FFURL"), QString("rtmp://x/y"));
    QCOMPARE(Str(b, "Output", "RetryDelay"), QString("4"));
    QCOMPARE(ReadJson(profiles + "/B/streamEncoder.json").value("rate_control").toString(),
             QString("CBR"));

    // The next start moves A's reconnect key.
    upgrade_profile_settings();
    // Opened again because the object still holds the values read after the first run.
    a.Open((profiles + "/A/basic.ini").toUtf8().constData(), CONFIG_OPEN_EXISTING);
    QCOMPARE(Str(a, "Output", "Reconnect"), QString("false"));
}

// Starts a QCoreApplication without any windowing, so the test needs no display.
QTEST_GUILESS_MAIN(TestProfileUpgrade)
#include "test_profile_upgrade.moc"
