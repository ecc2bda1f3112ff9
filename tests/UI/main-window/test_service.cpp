// The stream service file: defaults, round trip, hotkey data not written back,
// and the stream key kept in the credential store rather than in the file.
#include "StreamCredentials.h"
#include "kivbasic-fixture.h"

using kivbasictest::Fixture;

namespace {

// Finds out by a trial store whether secrets can be kept at all; callers skip their case on false.
// The service name set first stays in force for the whole process, and the process id in it keeps
// runs at the same time from sharing entries.
bool CredentialStoreAvailable()
{
    StreamCredentials::setServiceName("kiv-test-stream-" + QString::number(QCoreApplication::applicationPid()));
    if (!StreamCredentials::store("probe", "key", "x"))
        return false;
    StreamCredentials::erase("probe", "key");
    return true;
}

} // namespace

// Each case builds its own Fixture, writes a service.json into the profile, and only then loads
// it, so no window state passes from case to case. The credential store lies outside the fixture.
// The cases that put secrets there therefore erase them at their end, under the profile name
// "Untitled".
class TestService : public QObject {
    Q_OBJECT

private slots:
    void fileWithoutTypeLoadsCommonService()
    {
        Fixture f;
        KIVBasic &w = f.Window();
        QVERIFY(w.InitBasicConfig());
        // The "type" is left out on purpose, while the server setting shows that the rest of the
        // file is still used.
        Fixture::Write(f.ProfileFile("service.json"), R"({"settings": {"server": "auto"}})");
        QVERIFY(w.LoadService());
        // QCOMPARE compares the characters of two C strings, not their addresses.
        QCOMPARE(kiv_service_get_type(w.GetService()), "rtmp_common");
        KIVData settings = kiv_service_get_settings(w.GetService());
        QCOMPARE(kiv_data_get_string(settings, "server"), "auto");
    }

    void missingOrUnknownFileGivesDefaultService_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Empty content means that no file is written, not that an empty one is.
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("unparsable") << QByteArray("{not json");
        QTest::newRow("unknown type") << QByteArray(R"({"type": "no_such_service"})");
    }

    void missingOrUnknownFileGivesDefaultService()
    {
        QFETCH(QByteArray, content);
        Fixture f;
        KIVBasic &w = f.Window();
        QVERIFY(w.InitBasicConfig());
        if (!content.isEmpty())
            Fixture::Write(f.ProfileFile("service.json"), content);
        // LoadService must report the failure and not fall back by itself; InitService is the step
        // that then ends up with the default type.
        QVERIFY(!w.LoadService());
        QVERIFY(w.InitService());
        QCOMPARE(kiv_service_get_type(w.GetService()), "rtmp_common");
    }

    void customServiceRoundTripWithoutHotkeys()
    {
        Fixture f;
        KIVBasic &w = f.Window();
        QVERIFY(w.InitBasicConfig());
        // The hotkeys object has an entry, so there is something for the save to drop.
        Fixture::Write(f.ProfileFile("service.json"),
                       R"({"type": "rtmp_custom", "settings": {"server": "rtmp://host/app"},)"
                       R"( "hotkeys": {"x": []}})");
        QVERIFY(w.LoadService());
        QCOMPARE(kiv_service_get_type(w.GetService()), "rtmp_custom");
        w.SaveService();

        // Reads the result back from disk, since what counts is the written file and not the
        // service in memory.
        KIVData saved = kiv_data_create_from_json_file(f.ProfileFile("service.json").toUtf8());
        QCOMPARE(kiv_data_get_string(saved, "type"), "rtmp_custom");
        KIVData settings = kiv_data_get_obj(saved, "settings");
        QCOMPARE(kiv_data_get_string(settings, "server"), "rtmp://host/app");
        QVERIFY(!kiv_data_has_user_value(saved, "hotkeys"));
        // The previous file is kept as the backup.
        QVERIFY(QFile::exists(f.ProfileFile("service.json.bak")));
    }

    void plainKeyIsMovedToCredentialStore()
    {
        // QSKIP returns from the function it stands in, so it has to be here and not in the
        // helper.
        if (!CredentialStoreAvailable())
            QSKIP("no credential store on this session bus");
        Fixture f;
        KIVBasic &w = f.Window();
        QVERIFY(w.InitBasicConfig());
        Fixture::Write(f.ProfileFile("service.json"),
                       R"({"type": "rtmp_custom", "settings": {"server": "rtmp://host/app",)"
                       R"( "key": "secret-key", "password": "pw"}})");
        QVERIFY(w.LoadService());
        // The engine's service has the key ...
        QCOMPARE(kiv_service_get_key(w.GetService()), "secret-key");
        // ... the file no longer does, and the store holds it for this profile.
        const QByteArray file = Fixture::Read(f.ProfileFile("service.json"));
        QVERIFY(!file.contains("secret-key"));
        // The quotes are part of the search, so the short value matches only as a whole JSON
        // string and not as two letters inside another word.
        QVERIFY(!file.contains("\"pw\""));
        // Shows that the file was rewritten without the secrets and not simply emptied; an empty
        // file would pass the two checks above.
        QVERIFY(file.contains("rtmp://host/app"));
        QCOMPARE(StreamCredentials::read("Untitled", "key"), QString("secret-key"));

        // A later load takes the key from the store; saving keeps it out of the file.
        QVERIFY(w.LoadService());
        // The file has no key by now, so the value can only have come from the store.
        QCOMPARE(kiv_service_get_key(w.GetService()), "secret-key");
        w.SaveService();
        QVERIFY(!Fixture::Read(f.ProfileFile("service.json")).contains("secret-key"));
        // The entries would outlive this fixture and be found by the next case, which uses the
        // same profile name.
        StreamCredentials::erase("Untitled", "key");
        StreamCredentials::erase("Untitled", "password");
    }

    // The file replaced when the secrets move to the store becomes the backup:
    // it must not keep them in clear either, at load or at a later save.
    void backupKeepsNoMovedSecret_data()
    {
        // Both rows load a file with secrets in clear. The second then puts such a file back, so
        // that the save is the step that meets it.
        QTest::addColumn<bool>("movedBySave");
        QTest::newRow("moved at load") << false;
        QTest::newRow("moved at save") << true;
    }

    void backupKeepsNoMovedSecret()
    {
        QFETCH(bool, movedBySave);
        if (!CredentialStoreAvailable())
            QSKIP("no credential store on this session bus");
        Fixture f;
        KIVBasic &w = f.Window();
        QVERIFY(w.InitBasicConfig());
        const QByteArray plain = R"({"type": "rtmp_custom", "settings": {"server": "rtmp://host/app",)"
                                 R"( "key": "secret-key", "password": "pw"}})";
        Fixture::Write(f.ProfileFile("service.json"), plain);
        QVERIFY(w.LoadService());
        if (movedBySave) {
            // The load above has already moved the secrets out, so the plain file is written
            // again; otherwise the save would have nothing to move.
            Fixture::Write(f.ProfileFile("service.json"), plain);
            w.SaveService();
        }

        const QByteArray backup = Fixture::Read(f.ProfileFile("service.json.bak"));
        // Makes sure that there is a backup with the settings in it. On an empty read the checks
        // for absent secrets would pass without proving anything.
        QVERIFY(backup.contains("rtmp://host/app"));
        QVERIFY(!backup.contains("secret-key"));
        QVERIFY(!backup.contains("\"pw\""));
        QVERIFY(!Fixture::Read(f.ProfileFile("service.json")).contains("secret-key"));
        QCOMPARE(StreamCredentials::read("Untitled", "key"), QString("secret-key"));
        StreamCredentials::erase("Untitled", "key");
        StreamCredentials::erase("Untitled", "password");
    }

    // What the activity dialog leaves: the key in the store, an empty key in
    // the file. Loading must use the stored key and keep it.
    void emptyKeyInFileKeepsStoredKey()
    {
        if (!CredentialStoreAvailable())
            QSKIP("no credential store on this session bus");
        Fixture f;
        KIVBasic &w = f.Window();
        QVERIFY(w.InitBasicConfig());
        // Put in directly, under the same profile and entry names that the load reads.
        QVERIFY(StreamCredentials::store("Untitled", "key", "stored-key"));
        Fixture::Write(f.ProfileFile("service.json"),
                       "{\"type\": \"rtmp_custom\", \"settings\": "
                       "{\"key\": \"\", \"server\": \"rtmp://h/a\"}}");
        QVERIFY(w.LoadService());
        QCOMPARE(kiv_service_get_key(w.GetService()), "stored-key");
        QCOMPARE(StreamCredentials::read("Untitled", "key"), QString("stored-key"));
        // The second load shows that the first neither erased the stored key nor replaced it with
        // the empty one from the file.
        QVERIFY(w.LoadService());
        QCOMPARE(kiv_service_get_key(w.GetService()), "stored-key");
        StreamCredentials::erase("Untitled", "key");
    }
};

// Sets up only what the cases share: the temporary home, which must exist before the application
// starts, and the application itself. The windows come from the fixtures inside the cases.
int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestService test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_service.moc"
