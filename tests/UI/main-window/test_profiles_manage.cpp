// Profile management: the folders under "basic/profiles/", global.ini naming
// the current profile, the profile menu's entries, switching (canvas, stream
// service, encoder fallback), the stream secrets following a profile's folder,
// and the failure paths (clashes, cancel, an incomplete copy, removal without
// Yes).
#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>

#include <memory>

#include "encoder-stand-ins.h"
#include "StreamCredentials.h"
#include "kivbasic-fixture.h"
#include "listing-test.h"
#include "modal-driver.h"

using kivbasictest::CredentialStoreAvailable;
using kivbasictest::Fixture;
using kivtest::ModalDriver;
using listingtest::Global;

namespace {

// global.ini as written to disk.
QString SavedGlobal(Fixture &f, const char *name)
{
    ConfigFile global;
    global.Open(f.ConfigFile("global.ini").toUtf8(), CONFIG_OPEN_EXISTING);
    return QString::fromUtf8(config_get_string(global, "Basic", name));
}

QString IniValue(const QString &path, const char *section, const char *name)
{
    ConfigFile ini;
    ini.Open(path.toUtf8(), CONFIG_OPEN_EXISTING);
    return QString::fromUtf8(config_get_string(ini, section, name));
}

const listingtest::Listing profiles{
    "profileMenu",
    "actionRemoveProfile",
    {KIV_FRONTEND_EVENT_PROFILE_LIST_CHANGED, KIV_FRONTEND_EVENT_PROFILE_CHANGED}};

using kivtest::Action;

QString Profiles(Fixture &f, const QString &rest = QString())
{
    return f.ConfigFile("basic/profiles/") + rest;
}

// A profile folder outside the configuration, ready to be imported.
QString MakeProfileToImport(Fixture &f, const QString &folder, const QByteArray &ini,
                            const QByteArray &service = QByteArray())
{
    const QString path = f.home.path() + "/import/" + folder;
    Fixture::Write(path + "/basic.ini", ini);
    if (!service.isEmpty())
        Fixture::Write(path + "/service.json", service);
    return path;
}

void Import(KIVBasic &w, ModalDriver &driver, const QString &path)
{
    driver.ChooseFile(path);
    Action(w, "actionImportProfile")->trigger();
}

} // namespace

class TestProfilesManage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kivbasictest::NameCredentialStores("profiles", true); }

    void newProfilesGetFreeSafeFolders()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        QCOMPARE(profiles.EntryTexts(w), QStringList({"Untitled"}));
        QVERIFY(profiles.OnlyEntryCannotBeRemoved(w));

        ModalDriver driver;
        FrontendEvents events;
        driver.TypeName("My Profile");
        Action(w, "actionNewProfile")->trigger();
        QCOMPARE(profiles.Events(events), profiles.listThenCurrent);
        QCOMPARE(IniValue(Profiles(f, "My_Profile/basic.ini"), "General", "Name"),
                 QString("My Profile"));
        QCOMPARE(SavedGlobal(f, "Profile"), QString("My Profile"));
        QCOMPARE(SavedGlobal(f, "ProfileDir"), QString("My_Profile"));
        // Defaults are applied to the new profile at once.
        QVERIFY(config_get_string(w.Config(), "Panels", "CookieId"));

        driver.TypeName("My Profile!");
        Action(w, "actionNewProfile")->trigger();
        QVERIFY(driver.Done());
        QCOMPARE(Global("ProfileDir"), QString("My_Profile2"));
        QCOMPARE(profiles.EntryTexts(w).size(), 3);
        QCOMPARE(profiles.EntryTexts(w, true), QStringList({"My Profile!"}));
        QVERIFY(Action(w, "actionRemoveProfile")->isEnabled());
        QVERIFY(f.log.Contains("Created profile 'My Profile!' (clean, My_Profile2)"));
    }

    void promptRefusesEmptyAndExistingNames()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        ModalDriver driver;
        driver.TypeName("  ").Press(QMessageBox::Ok).TypeName("Untitled").Press(QMessageBox::Ok);
        driver.Cancel();
        Action(f.Window(), "actionDupProfile")->trigger();
        QVERIFY(driver.Done());
        QCOMPARE(driver.titles.at(1), LookupQText("NoNameEntered.Title"));
        QCOMPARE(driver.titles.at(3), LookupQText("NameExists.Title"));
        QCOMPARE(QDir(Profiles(f)).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList({"Untitled"}));
        QCOMPARE(Global("ProfileDir"), QString("Untitled"));
    }

    void duplicateCopiesFilesAndCookieId()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        const QString cookie = QString::fromUtf8(config_get_string(w.Config(), "Panels", "CookieId"));
        QVERIFY(QRegularExpression("^ *[0-9A-F]{1,16}$").match(cookie).hasMatch());
        QCOMPARE(cookie.size(), 16);
        // The copy takes the cookie id from the file.
        QCOMPARE(config_save_safe(w.Config(), "tmp", nullptr), CONFIG_SUCCESS);
        Fixture::Write(f.ProfileFile("streamEncoder.json"), R"({"bitrate": 1234})");

        ModalDriver driver;
        driver.TypeName("Copy");
        Action(w, "actionDupProfile")->trigger();
        QCOMPARE(Fixture::Read(Profiles(f, "Copy/streamEncoder.json")),
                 QByteArray(R"({"bitrate": 1234})"));
        QCOMPARE(IniValue(Profiles(f, "Copy/basic.ini"), "Panels", "CookieId"), cookie);
        QCOMPARE(IniValue(Profiles(f, "Copy/basic.ini"), "General", "Name"), QString("Copy"));
        QCOMPARE(IniValue(f.ProfileFile("basic.ini"), "General", "Name"), QString("Untitled"));
        QCOMPARE(SavedGlobal(f, "ProfileDir"), QString("Copy"));
    }

    void switchWhileIdleChangesCanvasAndService()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        kiv_video_info before = {};
        kiv_get_video_info(&before);

        ModalDriver driver;
        Import(w, driver,
               MakeProfileToImport(f, "Small",
                                   "[General]\nName=Small\n[Video]\nBaseCX=640\nBaseCY=360\n"
                                   "OutputCX=640\nOutputCY=360\n"
                                   "[SimpleOutput]\nStreamEncoder=amd\nRecEncoder=nvenc\n",
                                   "{\"type\": \"rtmp_custom\", \"settings\": "
                                   "{\"server\": \"rtmp://small.invalid/live\"}}"));
        QVERIFY(driver.Done());
        QCOMPARE(profiles.EntryTexts(w), QStringList({"Small", "Untitled"}));
        // Importing does not switch.
        QCOMPARE(Global("Profile"), QString("Untitled"));

        FrontendEvents events;
        std::unique_ptr<EncoderStandIns> devices(new EncoderStandIns("amd_amf_h264,ffmpeg_nvenc"));
        profiles.Entry(w, "Small")->trigger();
        QCOMPARE(profiles.Events(events), QList<int>({KIV_FRONTEND_EVENT_PROFILE_CHANGED}));
        QCOMPARE(Global("Profile"), QString("Small"));
        QCOMPARE(SavedGlobal(f, "ProfileDir"), QString("Small"));
        kiv_video_info after = {};
        QVERIFY(kiv_get_video_info(&after));
        QCOMPARE(after.base_width, 640u);
        QCOMPARE(after.base_height, 360u);
        QCOMPARE(kiv_service_get_type(w.GetService()), "rtmp_custom");
        QCOMPARE(kiv_service_get_url(w.GetService()), "rtmp://small.invalid/live");
        // Encoders whose device the engine finds are kept.
        const QString ini = Profiles(f, "Small/basic.ini");
        QCOMPARE(IniValue(ini, "SimpleOutput", "StreamEncoder"), QString("amd"));
        QCOMPARE(IniValue(ini, "SimpleOutput", "RecEncoder"), QString("nvenc"));
        QCOMPARE(profiles.EntryTexts(w, true), QStringList({"Small"}));

        profiles.Entry(w, "Untitled")->trigger();
        kiv_get_video_info(&after);
        QCOMPARE(after.base_width, before.base_width);
        QCOMPARE(kiv_service_get_type(w.GetService()), "rtmp_common");
        QVERIFY(f.log.Contains("Switched to profile 'Untitled' (Untitled)"));

        // Without the devices, the profile falls back to the software encoder.
        devices.reset();
        profiles.Entry(w, "Small")->trigger();
        const QString fallen = Profiles(f, "Small/basic.ini");
        QCOMPARE(IniValue(fallen, "SimpleOutput", "StreamEncoder"), QString("x264"));
        QCOMPARE(IniValue(fallen, "SimpleOutput", "RecEncoder"), QString("x264"));
    }

    // A profile whose canvas the engine would refuse is repaired when it is
    // switched to, as at start-up, and the user is told.
    void switchRepairsAnUnusableCanvas()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        {
            ModalDriver driver;
            Import(w, driver,
                   MakeProfileToImport(f, "Huge", "[General]\nName=Huge\n[Video]\nBaseCX=7680\n"
                                                  "BaseCY=4320\nOutputCX=1280\nOutputCY=720\n"));
            QVERIFY(driver.Done());
        }

        QString message;
        kivtest::AnswerNext<QMessageBox>([&message](QMessageBox *box) {
            message = box->text();
            box->accept();
        });
        profiles.Entry(w, "Huge")->trigger();
        QTRY_VERIFY(!message.isEmpty());
        for (const char *entry : {"Video/BaseCX=7680", "Video/BaseCY=4320"})
            QVERIFY2(message.contains(entry), qPrintable(message));
        kiv_video_info video = {};
        QVERIFY(kiv_get_video_info(&video));
        QCOMPARE(QString::number(video.base_width),
                 IniValue(Profiles(f, "Huge/basic.ini"), "Video", "BaseCX"));
        QVERIFY(video.base_width <= 4096 && video.base_height <= 4096);
    }

    // A fresh profile's simple-mode encoders: NVENC where its device is
    // found, the software encoder elsewhere.
    void freshProfileEncoderFollowsTheDevice_data()
    {
        QTest::addColumn<QString>("devices");
        QTest::addColumn<QString>("encoder");
        QTest::newRow("no device") << "" << "x264";
        QTest::newRow("NVENC") << "ffmpeg_nvenc" << "nvenc";
    }

    void freshProfileEncoderFollowsTheDevice()
    {
        QFETCH(QString, devices);
        QFETCH(QString, encoder);
        EncoderStandIns standIns(devices.toUtf8().constData());
        Fixture f;
        QCOMPARE(f.Start(), QString());
        config_t *profile = f.Window().Config();
        QCOMPARE(QString(config_get_string(profile, "SimpleOutput", "StreamEncoder")), encoder);
        QCOMPARE(QString(config_get_string(profile, "SimpleOutput", "RecEncoder")), encoder);
    }

    void renameMovesFolderAndStreamKey()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        const bool store = CredentialStoreAvailable();
        if (store)
            QVERIFY(StreamCredentials::store("Untitled", "key", "live-key"));

        ModalDriver driver;
        FrontendEvents events;
        driver.TypeName("Renamed");
        Action(w, "actionRenameProfile")->trigger();
        QVERIFY(driver.Done());
        QCOMPARE(profiles.Events(events), profiles.listThenCurrent + profiles.listThenCurrent);
        QVERIFY(!QFileInfo::exists(Profiles(f, "Untitled")));
        QCOMPARE(IniValue(Profiles(f, "Renamed/basic.ini"), "General", "Name"), QString("Renamed"));
        QCOMPARE(SavedGlobal(f, "Profile"), QString("Renamed"));
        QCOMPARE(SavedGlobal(f, "ProfileDir"), QString("Renamed"));
        QCOMPARE(profiles.EntryTexts(w), QStringList({"Renamed"}));
        if (store) {
            QCOMPARE(StreamCredentials::read("Renamed", "key"), QString("live-key"));
            QCOMPARE(StreamCredentials::read("Untitled", "key"), QString());
            StreamCredentials::erase("Renamed", "key");
        }
    }

    void renameWithAFailedCopyDeletesNothing()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        // A file that cannot be read: a link to nowhere.
        QVERIFY(QFile::link(f.home.path() + "/missing", f.ProfileFile("broken.json")));

        ModalDriver driver;
        driver.TypeName("Renamed").Press(QMessageBox::Ok);
        Action(w, "actionRenameProfile")->trigger();
        QVERIFY(driver.Done());
        QCOMPARE(driver.titles.last(), LookupQText("RenameFailed.Title"));
        QVERIFY(QFile::exists(f.ProfileFile("basic.ini")));
        QVERIFY(!QFileInfo::exists(Profiles(f, "Renamed")));
        QCOMPARE(Global("ProfileDir"), QString("Untitled"));
        QCOMPARE(profiles.EntryTexts(w), QStringList({"Untitled"}));
    }

    void cancelledRenameChangesNothing()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        ModalDriver driver;
        FrontendEvents events;
        driver.Cancel();
        Action(f.Window(), "actionRenameProfile")->trigger();
        QVERIFY(driver.Done());
        // Fired also when nothing was renamed.
        QCOMPARE(profiles.Events(events), profiles.listThenCurrent);
        QCOMPARE(QDir(Profiles(f)).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList({"Untitled"}));
    }

    void removeOnlyOnYes_data() { listingtest::AddRemovalAnswerRows(); }

    void removeOnlyOnYes()
    {
        QFETCH(int, answer);
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        ModalDriver driver;
        driver.TypeName("Second");
        Action(w, "actionNewProfile")->trigger();
        const bool store = CredentialStoreAvailable();
        if (store)
            QVERIFY(StreamCredentials::store("Second", "key", "second-key"));

        driver.Press(QMessageBox::StandardButton(answer));
        Action(w, "actionRemoveProfile")->trigger();
        QVERIFY(driver.Done());

        const bool removed = answer == QMessageBox::Yes;
        QCOMPARE(QFileInfo::exists(Profiles(f, "Second")), !removed);
        QCOMPARE(SavedGlobal(f, "ProfileDir"), removed ? QString("Untitled") : QString("Second"));
        QCOMPARE(profiles.EntryTexts(w).size(), removed ? 1 : 2);
        if (store) {
            QCOMPARE(StreamCredentials::read("Second", "key").isEmpty(), removed);
            StreamCredentials::erase("Second", "key");
        }
    }

    void importRefusesClashes_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("ini");
        // By display name, by the folder of an existing profile, and by the
        // display name inside the imported file.
        QTest::newRow("display name") << "Shown" << QByteArray("[General]\nName=Other\n");
        QTest::newRow("existing folder") << "Untitled" << QByteArray("[General]\nName=Fresh\n");
        QTest::newRow("name in file") << "Fresh" << QByteArray("[General]\nName=Shown\n");
    }

    void importRefusesClashes()
    {
        QFETCH(QString, folder);
        QFETCH(QByteArray, ini);
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        config_set_string(w.Config(), "General", "Name", "Shown");
        config_set_string(App()->GlobalConfig(), "Basic", "Profile", "Shown");
        QVERIFY(config_save_safe(w.Config(), "tmp", nullptr) == CONFIG_SUCCESS);
        const QByteArray current = Fixture::Read(f.ProfileFile("basic.ini"));

        // The window's own activity dialog comes and goes before the prompts.
        QTRY_COMPARE(f.activityDialogsClosed, 1);
        ModalDriver driver;
        driver.ChooseFile(MakeProfileToImport(f, folder, ini)).Press(QMessageBox::Ok);
        Action(w, "actionImportProfile")->trigger();
        QVERIFY(driver.Done());
        QCOMPARE(driver.titles.last(), LookupQText("Basic.MainMenu.Profile.Import"));
        QCOMPARE(QDir(Profiles(f)).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList({"Untitled"}));
        QCOMPARE(Fixture::Read(f.ProfileFile("basic.ini")), current);
    }

    void exportWritesTheFourFiles()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVBasic &w = f.Window();
        Fixture::Write(f.ProfileFile("recordEncoder.json"), R"({"crf": 20})");
        const QString target = f.home.path() + "/export";
        Fixture::Write(target + "/Untitled/recordEncoder.json", "old");
        Fixture::Write(target + "/Untitled/streamEncoder.json", "stale");

        QTRY_COMPARE(f.activityDialogsClosed, 1);
        ModalDriver driver;
        driver.ChooseFile(target);
        Action(w, "actionExportProfile")->trigger();
        QVERIFY(driver.Done());
        QCOMPARE(Fixture::Read(target + "/Untitled/basic.ini"),
                 Fixture::Read(f.ProfileFile("basic.ini")));
        QCOMPARE(Fixture::Read(target + "/Untitled/recordEncoder.json"),
                 QByteArray(R"({"crf": 20})"));
        // Not in the profile, so not left over in the export either.
        QVERIFY(!QFile::exists(target + "/Untitled/streamEncoder.json"));
    }
};

int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    // Qt's file dialog keeps its history in the user settings, whose folder
    // Qt picks once per process: kept in this home, not in the first
    // fixture's, which it would make again after that one is removed.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path() + "/.config");
    KIVApp app(argc, argv, nullptr);
    TestProfilesManage test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_profiles_manage.moc"
