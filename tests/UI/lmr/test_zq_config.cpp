/*
 * Checks that settings written through gConfig reach an owner-only config.ini and come back
 * unchanged, that the platform addresses are derived from it, and that login secrets go through a
 * separate credential store. Tests that touch the settings first create a temporary home, so the
 * path resolves inside it and no state passes from one test to the next. The file is also changed
 * from outside, by a plain append and by a Python script, and the following reads must show those
 * edits without any reload call. The credential test uses the session's real store under its own
 * service name and is skipped where there is none.
 */
#include <QTest>
#include <QProcess>

#include "ZQConfig.h"
#include "ZQCredentialStore.h"
#include "kiv-build-paths.h"
#include "kiv-test-support.h"

class TestZQConfig : public QObject {
    Q_OBJECT

private slots:
    void readingCreatesNothingAndWritingCreatesFolder();
    void textsRoundTripUnchanged();
    void platformAddressesHaveHttpsDefaultsAndSlash();
    void runScriptPointsAddressesAtStandIn();
    void credentialStoreRoundTrip();
};

void TestZQConfig::readingCreatesNothingAndWritingCreatesFolder()
{
    kivtest::TempHome home;
    const QString path = ZQConfig::defaultPath();
    // Guards the tests themselves: a path outside the temporary home would mean writing to the
    // user's real settings.
    QVERIFY(path.startsWith(home.path()));
    QVERIFY(path.endsWith("/riravarar/config.ini"));

    // A missing key reads as an empty string, and reading must leave no file behind.
    QCOMPARE(gConfig.getConfigStr("Login", "autoLogin"), QString());
    QVERIFY(!QFileInfo::exists(path));

    gConfig.setConfigStr("Login", "autoLogin", "false");
    QVERIFY(QFileInfo::exists(path));
    // Only the user may read the settings and the login's remembered name;
    // the mode survives the replacing save of a later write.
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const auto otherBits = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Only the group and other bits are compared, so the folder's owner bits, such as the one
    // needed to enter it, do not matter.
    QCOMPARE(QFileInfo(QFileInfo(path).absolutePath()).permissions() & otherBits,
        QFile::Permissions());
    // The first pass checks the file as the first write created it, the second checks it after a
    // further save.
    for (int write = 0; write < 2; ++write) {
        QCOMPARE(QFileInfo(path).permissions() & (ownerOnly | otherBits), ownerOnly);
        gConfig.setConfigStr("Login", "startDay", QString::number(write));
    }
    QCOMPARE(gConfig.getConfigStr("Login", "autoLogin"), QString("false"));
    QCOMPARE(gConfig.getConfigStr("Login", "missing"), QString());

    // An edit made to the file between two calls is seen at once.
    QFile file(path);
    // Appending goes around gConfig. The leading newline keeps the section header on a line of its
    // own whatever the file ended with.
    QVERIFY(file.open(QIODevice::Append));
    file.write("\n[Activity]\ncurrentIndex=4\n");
    file.close();
    QCOMPARE(gConfig.getConfigStr("Activity", "currentIndex"), QString("4"));
}

void TestZQConfig::textsRoundTripUnchanged()
{
    kivtest::TempHome home;
    // Holds what an INI file can easily damage: line breaks, leading spaces, quotes, backslashes,
    // a comma, a semicolon and non-ASCII text.
    const QString value = "{\n    \"id\": \"a,b\",\n    \"name\": \"say \\\"hi\\\"; 中文\"\n}\n";
    gConfig.setConfigStr("Activity", "currentJson", value);
    QCOMPARE(gConfig.getConfigStr("Activity", "currentJson"), value);
}

void TestZQConfig::platformAddressesHaveHttpsDefaultsAndSlash()
{
    kivtest::TempHome home;
    // Nothing has been written in this home yet, so these are the built-in defaults.
    for (const QString &address :
        { platformAddress(), manageAddress(), supportAddress(), resourceAddress() }) {
        QVERIFY2(address.startsWith("https://") && address.endsWith('/'), qPrintable(address));
    }
    // One address lacks the final slash and gets it when read; the other has it and must not get a
    // second one. Plain http is kept when it is configured.
    gConfig.setConfigStr("Platform", "platformAddress", "http://127.0.0.1:9");
    gConfig.setConfigStr("Platform", "resourceAddress", "http://127.0.0.1:8/res/");
    QCOMPARE(platformAddress(), QString("http://127.0.0.1:9/"));
    QCOMPARE(resourceAddress(), QString("http://127.0.0.1:8/res/"));
}

void TestZQConfig::runScriptPointsAddressesAtStandIn()
{
    kivtest::TempHome home;
    const QString json = "{\n    \"id\": \"1\",\n    \"name\": \"a, \\\"b\\\"\"\n}\n";
    // These three values are not named in the script's arguments and must survive its rewrite of
    // the file, the multi-line JSON above all.
    gConfig.setConfigStr("Activity", "currentJson", json);
    gConfig.setConfigStr("Login", "autoLogin", "true");
    gConfig.setConfigStr("Platform", "supportAddress", "https://keep.example/");

    // What tools/start-platform.sh does to the run's config.ini.
    const QString source = qEnvironmentVariable("KIV_SOURCE_DIR", kivSourceDir());
    QProcess script;
    // The arguments are the file, the section and then key=value pairs. A failed start also makes
    // waitForFinished() return false.
    script.start("python3",
        { source + "/tools/ini-set.py", ZQConfig::defaultPath(), "Platform",
            "platformAddress=http://127.0.0.1:4321/", "resourceAddress=http://127.0.0.1:4321/" });
    QVERIFY(script.waitForFinished(120000));
    QCOMPARE(script.exitCode(), 0);

    QCOMPARE(platformAddress(), QString("http://127.0.0.1:4321/"));
    QCOMPARE(resourceAddress(), QString("http://127.0.0.1:4321/"));
    QCOMPARE(supportAddress(), QString("https://keep.example/"));
    QCOMPARE(gConfig.getConfigStr("Activity", "currentJson"), json);
    QCOMPARE(gConfig.getConfigStr("Login", "autoLogin"), QString("true"));
}

void TestZQConfig::credentialStoreRoundTrip()
{
    // The process id keeps the entries apart from the user's own and from those of a test run at
    // the same time. It is set before the first access to the store.
    ZQCredentialStore::setServiceName(
        QString("kiv-test-config-%1").arg(QCoreApplication::applicationPid()));
    QString why;
    // When the store is unavailable, the reason must be filled in.
    if (!ZQCredentialStore::isAvailable(&why)) {
        QVERIFY(!why.isEmpty());
        QSKIP("no credential store on this session bus");
    }
    QVERIFY(ZQCredentialStore::store(ZQCredentialStore::Password, "alice", "p&ss=1"));
    QCOMPARE(ZQCredentialStore::read(ZQCredentialStore::Password, "alice"), QString("p&ss=1"));
    // Passwords and tokens are separate entries: storing one must not make the other readable.
    QCOMPARE(ZQCredentialStore::read(ZQCredentialStore::Token, "alice"), QString());

    // Storing for another name replaces the entry of the first one.
    QVERIFY(ZQCredentialStore::store(ZQCredentialStore::Password, "bob", "b"));
    // There is one entry per kind, and the name is checked on reading, so alice gets an empty
    // string and not bob's password.
    QCOMPARE(ZQCredentialStore::read(ZQCredentialStore::Password, "alice"), QString());
    QCOMPARE(ZQCredentialStore::read(ZQCredentialStore::Password, "bob"), QString("b"));

    QVERIFY(ZQCredentialStore::erase(ZQCredentialStore::Password));
    QCOMPARE(ZQCredentialStore::read(ZQCredentialStore::Password, "bob"), QString());
    // Erasing an entry that is already gone still counts as success.
    QVERIFY(ZQCredentialStore::erase(ZQCredentialStore::Password));
}

QTEST_MAIN(TestZQConfig)
#include "test_zq_config.moc"
