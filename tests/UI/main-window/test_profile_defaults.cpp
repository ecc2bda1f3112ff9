// Profile defaults: the canvas and scaled output size rules, the default table,
// the sizes written on first use and the conversions of older settings.
#include <QTest>

#include <kiv.h>

#include "ProfileDefaults.h"
#include "kiv-test-support.h"

class TestProfileDefaults : public QObject {
    Q_OBJECT

private:
    kivtest::TempHome home;

    config_t *OpenProfile(const QString &name, const QByteArray &contents = QByteArray())
    {
        const QString path = home.path() + "/" + name;
        if (!contents.isEmpty()) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(contents);
        }
        config_t *profile = nullptr;
        config_open(&profile, path.toUtf8().constData(), CONFIG_OPEN_ALWAYS);
        return profile;
    }

    QByteArray FileText(const QString &name)
    {
        QFile file(home.path() + "/" + name);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

private slots:
    void canvasAndOutputSizes_data()
    {
        QTest::addColumn<uint>("screenCX");
        QTest::addColumn<uint>("screenCY");
        QTest::addColumn<bool>("pre19");
        QTest::addColumn<uint>("canvasCX");
        QTest::addColumn<uint>("canvasCY");
        QTest::addColumn<uint>("outputCX");
        QTest::addColumn<uint>("outputCY");

        QTest::newRow("1080p") << 1920u << 1080u << false << 1920u << 1080u << 1280u << 720u;
        QTest::newRow("1440p") << 2560u << 1440u << false << 1920u << 1080u << 1280u << 720u;
        QTest::newRow("1440p pre19") << 2560u << 1440u << true << 2560u << 1440u << 1280u << 720u;
        QTest::newRow("720p") << 1280u << 720u << false << 1280u << 720u << 1280u << 720u;
        QTest::newRow("1440x900") << 1440u << 900u << false << 1440u << 900u << 1152u << 720u;
        QTest::newRow("1366x768") << 1366u << 768u << false << 1366u << 768u << 1092u << 614u;
        QTest::newRow("5K pre19 runs out") << 5120u << 2880u << true << 5120u << 2880u << 1706u
                                           << 960u;
    }

    void canvasAndOutputSizes()
    {
        QFETCH(uint, screenCX);
        QFETCH(uint, screenCY);
        QFETCH(bool, pre19);
        const ProfileDefaults::Size canvas = ProfileDefaults::CanvasSize(screenCX, screenCY, pre19);
        QTEST(uint(canvas.cx), "canvasCX");
        QTEST(uint(canvas.cy), "canvasCY");
        const ProfileDefaults::Size output = ProfileDefaults::ScaledOutputSize(canvas);
        QTEST(uint(output.cx), "outputCX");
        QTEST(uint(output.cy), "outputCY");
    }

    void newProfileGetsDefaultsAndWrittenSizes()
    {
        config_t *global = config_create("");
        config_t *profile = OpenProfile("new.ini");
        ProfileDefaults::Apply(profile, global, {2560, 1440}, "/home/me/Videos", "Default");

        // Defaults answer reads but are never saved.
        QCOMPARE(config_get_string(profile, "Output", "Mode"), "Simple");
        QCOMPARE(config_get_string(profile, "SimpleOutput", "FilePath"), "/home/me/Videos");
        QCOMPARE(config_get_string(profile, "AdvOut", "FFFilePath"), "/home/me/Videos");
        QCOMPARE(config_get_uint(profile, "AdvOut", "Track6Bitrate"), 160u);
        QCOMPARE(config_get_int(profile, "SimpleOutput", "RecRBTime"), 20);
        QCOMPARE(config_get_string(profile, "Output", "FilenameFormatting"),
                 "%CCYY-%MM-%DD %hh-%mm-%ss");
        QCOMPARE(config_get_double(profile, "Audio", "MeterDecayRate"), 23.53);
        QCOMPARE(config_get_string(profile, "Audio", "MonitoringDeviceName"), "Default");
        QCOMPARE(config_get_uint(profile, "Audio", "SampleRate"), 44100u);
        QVERIFY(!config_has_user_value(profile, "Output", "Mode"));

        // The sizes are user values and reached the file.
        QCOMPARE(config_get_uint(profile, "Video", "BaseCX"), 1920u);
        QCOMPARE(config_get_uint(profile, "Video", "OutputCY"), 720u);
        const QByteArray text = FileText("new.ini");
        QVERIFY(text.contains("BaseCX=1920"));
        QVERIFY(text.contains("OutputCX=1280"));
        QVERIFY(!text.contains("Mode=Simple"));
        QCOMPARE(QByteArray(config_get_string(profile, "Panels", "CookieId")).size(), 16);

        config_close(profile);
        config_close(global);
    }

    void userValuesWinAndHalfSizeIsRewritten()
    {
        config_t *global = config_create("");
        config_t *profile = OpenProfile("half.ini", "[Video]\nBaseCX=800\nOutputCX=640\nOutputCY=360\n"
                                                    "[Output]\nMode=Advanced\n");
        ProfileDefaults::Apply(profile, global, {1920, 1080}, "/v", "Default");
        QCOMPARE(config_get_string(profile, "Output", "Mode"), "Advanced");
        // BaseCY was missing, so both are written with the canvas size.
        QCOMPARE(config_get_uint(profile, "Video", "BaseCX"), 1920u);
        QCOMPARE(config_get_uint(profile, "Video", "BaseCY"), 1080u);
        // The output size was complete and stays.
        QCOMPARE(config_get_uint(profile, "Video", "OutputCX"), 640u);
        config_close(profile);
        config_close(global);
    }

    void olderSettingsAreConverted()
    {
        config_t *global = config_create("");
        config_t *profile = OpenProfile("old.ini", "[AdvOut]\nFFAudioTrack=3\nRecTrackIndex=2\n");
        ProfileDefaults::Apply(profile, global, {1920, 1080}, "/v", "Default");
        QCOMPARE(config_get_int(profile, "AdvOut", "FFAudioMixes"), 4);
        QVERIFY(config_get_bool(profile, "AdvOut", "Pre22.1Settings"));
        QCOMPARE(config_get_uint(profile, "AdvOut", "RecTracks"), 2u);
        QVERIFY(!config_has_user_value(profile, "AdvOut", "RecTrackIndex"));
        QVERIFY(!FileText("old.ini").contains("RecTrackIndex"));

        // A second start changes nothing more.
        config_set_int(profile, "AdvOut", "FFAudioMixes", 7);
        ProfileDefaults::Apply(profile, global, {1920, 1080}, "/v", "Default");
        QCOMPARE(config_get_int(profile, "AdvOut", "FFAudioMixes"), 7);
        config_close(profile);
        config_close(global);
    }

    void pre24DefaultsSetTheAddonChoice()
    {
        config_t *global = config_create("");
        config_set_bool(global, "General", "Pre24.1Defaults", true);
        config_t *profile = OpenProfile("addon.ini");
        ProfileDefaults::Apply(profile, global, {1920, 1080}, "/v", "Default");
        QCOMPARE(config_get_int(profile, "Twitch", "AddonChoice"), 3);
        QVERIFY(FileText("addon.ini").contains("AddonChoice=3"));
        config_close(profile);
        config_close(global);
    }
};

QTEST_GUILESS_MAIN(TestProfileDefaults)
#include "test_profile_defaults.moc"
