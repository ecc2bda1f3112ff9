// The application object's first start-up step on fresh and old configurations,
// its hotkey focus flags, sleep inhibitor and main-thread execution.
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QTest>

#include "KIVApp.h"
#include "command-line.h"
#include "kiv-test-support.h"
#include "modal-driver.h"

namespace {

// Plants a file in the temporary home before start-up runs. Missing parent folders are created
// first because QFile does not create them, and an existing file is truncated. The QFile
// destructor closes the file on return, so the content is written out before AppInit looks for it.
void WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

// Closes every message box that appears and remembers its text.
class BoxCloser {
public:
    QStringList texts;

private:
    // Declared after texts, so the list is built before the callback can use it and destroyed
    // after it. The text is read before accept() closes the box.
    kivtest::ModalCloser<QMessageBox> closer{[this](QMessageBox *box) {
        texts << box->text();
        box->accept();
    }};
};

} // namespace

// The tests share the one KIVApp made in main. Those that call AppInit create a TempHome first, so
// each start-up sees only the files planted for it.
class TestAppInit : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, so options set in one do not
    // reach the next.
    void cleanup() { ResetCommandLineOptions(); }
    void firstStartCreatesTree();
    void movesOldSingleProfile();
    void keepsUserProfileNames();
    void hotkeyFocusType_data();
    void hotkeyFocusType();
    void unwritableConfigFolderFails();
    void sleepInhibitionCounts();
    void execRunsQueuedFunctions();
    void renderModule_data();
    void renderModule();
};

void TestAppInit::firstStartCreatesTree()
{
    kivtest::TempHome home;
    App()->AppInit();

    QString root = home.path() + "/.config/riravarar";
    for (const char *folder : {"basic", "logs", "profiler_data", "plugin_config",
                               "basic/profiles", "basic/scenes", "basic/profiles/Untitled"})
        QVERIFY2(QDir(root + "/" + folder).exists(), folder);
    QVERIFY(QFile::exists(root + "/global.ini"));

    config_t *global = App()->GlobalConfig();
    for (const char *key : {"Profile", "ProfileDir", "SceneCollection", "SceneCollectionFile"}) {
        // config_get_string also answers from registered defaults, so the value check alone would
        // pass without a stored entry. This line proves that start-up set the key itself.
        QVERIFY(config_has_user_value(global, "Basic", key));
        QCOMPARE(QString(config_get_string(global, "Basic", key)), QString("Untitled"));
    }
    QCOMPARE(QString(App()->GetLocale()), QString("en-US"));
}

void TestAppInit::movesOldSingleProfile()
{
    kivtest::TempHome home;
    QString basic = home.path() + "/.config/riravarar/basic";
    WriteFile(basic + "/basic.ini", "[General]\nName=Old\n");
    WriteFile(basic + "/service.json", "{}");
    // The target is still scenes/Untitled.json: the name inside the JSON does not decide the file
    // name.
    WriteFile(basic + "/scenes.json", R"({"name": "Old scenes"})");
    WriteFile(basic + "/noextension", "x");

    App()->AppInit();

    QVERIFY(QFile::exists(basic + "/profiles/Untitled/basic.ini"));
    QVERIFY(QFile::exists(basic + "/profiles/Untitled/service.json"));
    QVERIFY(QFile::exists(basic + "/scenes/Untitled.json"));
    QVERIFY(!QFile::exists(basic + "/basic.ini"));
    QVERIFY(!QFile::exists(basic + "/scenes.json"));
    // Only names with a "." were part of the old layout.
    QVERIFY(QFile::exists(basic + "/noextension"));
}

// Only the profile keys are preset, which shows that missing names are filled in one by one:
// Profile stays "Mine" while SceneCollection becomes "Untitled".
void TestAppInit::keepsUserProfileNames()
{
    kivtest::TempHome home;
    WriteFile(home.path() + "/.config/riravarar/global.ini",
              "[Basic]\nProfile=Mine\nProfileDir=Mine\n");
    App()->AppInit();
    config_t *global = App()->GlobalConfig();
    QCOMPARE(QString(config_get_string(global, "Basic", "Profile")), QString("Mine"));
    QCOMPARE(QString(config_get_string(global, "Basic", "SceneCollection")), QString("Untitled"));
}

void TestAppInit::hotkeyFocusType_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("inFocus");

    QTest::newRow("default") << QByteArray() << true;
    // The lower-case spelling checks that the setting is matched without regard to case.
    QTest::newRow("lower case in focus") << QByteArray("disablehotkeysinfocus") << false;
    QTest::newRow("out of focus") << QByteArray("DisableHotkeysOutOfFocus") << true;
}

void TestAppInit::hotkeyFocusType()
{
    QFETCH(QByteArray, type);
    QFETCH(bool, inFocus);

    kivtest::TempHome home;
    // The empty type of the "default" row writes no file, so that row covers a start without any
    // configuration.
    if (!type.isEmpty())
        WriteFile(home.path() + "/.config/riravarar/global.ini",
                  "[General]\nHotkeyFocusType=" + type + "\n");
    App()->AppInit();
    QCOMPARE(App()->HotkeysEnabledInFocus(), inFocus);
}

// A configuration folder that cannot be created: the box names the folder,
// then the start-up fails with its text; nothing on disk is touched.
void TestAppInit::unwritableConfigFolderFails()
{
    kivtest::TempHome home;
    // A plain file in the folder's place makes creating anything below it fail, even for a root
    // user, whom permission bits would not stop.
    WriteFile(home.path() + "/.config/riravarar", "not a folder");

    BoxCloser closer;
    QString error;
    try {
        App()->AppInit();
    } catch (const char *text) {
        // error stays empty when nothing is thrown, so the comparison below fails in that case
        // too.
        error = text;
    }
    QCOMPARE(error, QString("Failed to create required user directories"));
    // Comparing the whole list also checks that exactly one box appeared.
    QCOMPARE(closer.texts, QStringList{"Failed to create directory " + home.path() +
                                       "/.config/riravarar/basic"});
    QFile kept(home.path() + "/.config/riravarar");
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("not a folder"));
}

// Hold and Take each add one to the same count, Release and GiveBack each take one off, and a
// release at 0 stays at 0. The calls run 0, 2, 1, 0, leaving the shared application balanced.
void TestAppInit::sleepInhibitionCounts()
{
    KIVApp *app = App();
    QCOMPARE(app->SleepInhibitionCount(), 0);
    app->ReleaseSleepInhibition();
    QCOMPARE(app->SleepInhibitionCount(), 0);
    app->HoldSleepInhibition();
    app->TakeSleepInhibition();
    QCOMPARE(app->SleepInhibitionCount(), 2);
    app->ReleaseSleepInhibition();
    QCOMPARE(app->SleepInhibitionCount(), 1);
    app->GiveBackSleepInhibition();
    QCOMPARE(app->SleepInhibitionCount(), 0);
}

void TestAppInit::execRunsQueuedFunctions()
{
    // A queued call stores a copy of its argument, so the type must be registered under the name
    // that Q_ARG uses.
    qRegisterMetaType<VoidFunc>("VoidFunc");
    int runs = 0;
    VoidFunc func = [&runs]() { runs++; };
    QVERIFY(QMetaObject::invokeMethod(App(), "Exec", Qt::QueuedConnection, Q_ARG(VoidFunc, func)));
    // The call is only posted at this point; it runs once QTRY_COMPARE processes events.
    QCOMPARE(runs, 0);
    QTRY_COMPARE(runs, 1);
    App()->Exec(VoidFunc()); // an empty function does nothing
}

void TestAppInit::renderModule_data()
{
    QTest::addColumn<QByteArray>("renderer");
    QTest::addColumn<QString>("module");

    QTest::newRow("default") << QByteArray() << "libkiv-opengl.so";
    // A null QString compares equal to an empty one, so either result meets this expectation.
    QTest::newRow("direct3d") << QByteArray("direct3d 11") << "";
}

void TestAppInit::renderModule()
{
    QFETCH(QByteArray, renderer);
    QFETCH(QString, module);

    kivtest::TempHome home;
    if (!renderer.isEmpty())
        WriteFile(home.path() + "/.config/riravarar/global.ini",
                  "[Video]\nRenderer=" + renderer + "\n");
    App()->AppInit();
    QCOMPARE(QString(App()->GetRenderModule()), module);
}

int main(int argc, char *argv[])
{
    // Built before the tests because they reach it through App() and need its event loop.
    KIVApp app(argc, argv, nullptr);
    TestAppInit test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_app_init.moc"
