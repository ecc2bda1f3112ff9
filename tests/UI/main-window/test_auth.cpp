// The account-integration registry: matching of service names, the profile's
// "Auth"/"Type" key kept by Load and Save, the stream preparation call, and
// the dock wrapper's close notice.
#include <QCheckBox>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

#include "Auth.h"
#include "KIVDock.h"
#include "kivbasic-fixture.h"
#include "modal-driver.h"
#include "rtmp-server.h"

using kivbasictest::Fixture;

namespace {

// Counts calls across all instances, because the objects are made inside the registry and a test
// cannot reach them before Load has already used them. The flag "usable" is the other direction:
// it is what LoadState will answer.
struct Calls {
    int saved = 0;
    int loaded = 0;
    int widgets = 0;
    int prepared = 0;
    bool usable = true;
};

Calls gCalls;

class TestIntegration : public Auth {
public:
    explicit TestIntegration(const Def &def) : Auth(def) {}
    void SaveState() override { gCalls.saved++; }
    bool LoadState() override
    {
        gCalls.loaded++;
        return gCalls.usable;
    }
    void LoadWidgets() override { gCalls.widgets++; }
    void PrepareStream() override { gCalls.prepared++; }
};

// The definition is captured by value, so the stored callback does not depend on the caller's
// temporary.
Auth::create_cb Factory(const Auth::Def &def)
{
    return [def]() { return std::make_shared<TestIntegration>(def); };
}

// Registered once for the whole run: the registry only grows.
void RegisterTestIntegrations()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The order matters: "ab" must come before "b", or a text holding both would be matched as
    // "b".
    Auth::RegisterAuth({"ab", 5}, Factory({"ab", 5}));
    Auth::RegisterAuth({"b", 6}, Factory({"b", 6}));
    Auth::RegisterAuth({"TestService", 7}, Factory({"TestService", 7}));
}

// A started window whose profile names the test integration, loaded.
void LoadTestIntegration(Fixture &f)
{
    RegisterTestIntegrations();
    QCOMPARE(f.Start(), QString());
    // Counters are cleared after the window has started, so only calls from the Load below onwards
    // are counted. The key has to be set before Load, which picks the integration by it.
    gCalls = Calls();
    config_set_string(f.Window().Config(), "Auth", "Type", "TestService");
    Auth::Load(&f.Window());
}

} // namespace

class TestAuth : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the slots in the order declared here. This one must stay first, as the tests
    // after it fill the registry.
    void emptyRegistryCreatesNothing();
    void firstContainedNameWins_data();
    void firstContainedNameWins();
    void saveWithoutIntegrationRemovesStaleKey();
    void loadAndSaveKeepTheIntegration();
    void streamStartPreparesIntegration();
    void closingDockWarnsUntilAcknowledged();
};

void TestAuth::emptyRegistryCreatesNothing()
{
    // Runs first: nothing is registered yet.
    for (const char *text : {"", "Twitch", "anything"}) {
        QVERIFY(!Auth::Create(text));
        QCOMPARE(Auth::AuthType(text), 0);
    }
}

void TestAuth::firstContainedNameWins_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("created");
    QTest::addColumn<int>("type");
    // "xab" contains both "ab" and "b"; the earlier registration wins, giving type 5. The
    // registered name is searched for in the text, so extra characters around it do no harm.
    QTest::newRow("contains ab") << "xab" << "ab" << 5;
    QTest::newRow("exactly b") << "b" << "b" << 6;
    QTest::newRow("b inside") << "cbc" << "b" << 6;
    QTest::newRow("none") << "xyz" << "" << 0;
}

void TestAuth::firstContainedNameWins()
{
    QFETCH(QString, service);
    QFETCH(QString, created);
    QFETCH(int, type);
    RegisterTestIntegrations();
    std::shared_ptr<Auth> auth = Auth::Create(service.toStdString());
    // A null result becomes a null QString, which compares equal to the empty text of the "none"
    // row.
    QCOMPARE(auth ? QString::fromStdString(auth->service()) : QString(), created);
    QCOMPARE(Auth::AuthType(service.toStdString()), type);
}

void TestAuth::saveWithoutIntegrationRemovesStaleKey()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    QVERIFY(!w.GetAuth());

    // A profile without the key is not written.
    const QString ini = f.ProfileFile("basic.ini");
    // With the file deleted, its return is the proof that Save wrote the profile.
    QVERIFY(QFile::remove(ini));
    Auth::Save(&w);
    QVERIFY(!QFile::exists(ini));

    // A stale key is removed and the profile written.
    config_set_string(w.Config(), "Auth", "Type", "OldService");
    Auth::Save(&w);
    QVERIFY(QFile::exists(ini));
    QVERIFY(!Fixture::Read(ini).contains("OldService"));
    QVERIFY(!config_has_user_value(w.Config(), "Auth", "Type"));

    // An unknown name loads no integration.
    config_set_string(w.Config(), "Auth", "Type", "Unknown");
    Auth::Load(&w);
    QVERIFY(!w.GetAuth());
}

void TestAuth::loadAndSaveKeepTheIntegration()
{
    Fixture f;
    LoadTestIntegration(f);
    KIVBasic &w = f.Window();
    QVERIFY(w.GetAuth());
    QCOMPARE(Auth::AuthType(w.GetAuth()->service()), 7);
    QCOMPARE(gCalls.loaded, 1);
    QCOMPARE(gCalls.widgets, 1);

    // Unusable state: no widgets.
    gCalls.usable = false;
    // A second Load asks the state again, so "loaded" rises to 2, but the false answer keeps
    // LoadWidgets from being called.
    Auth::Load(&w);
    QCOMPARE(gCalls.loaded, 2);
    QCOMPARE(gCalls.widgets, 1);

    // The key is taken away to show that Save writes it anew from the integration held by the
    // window. That integration is still kept, even though its state was reported as unusable.
    config_remove_value(w.Config(), "Auth", "Type");
    Auth::Save(&w);
    QCOMPARE(gCalls.saved, 1);
    QCOMPARE(QString(config_get_string(w.Config(), "Auth", "Type")), QString("TestService"));
    QVERIFY(Fixture::Read(f.ProfileFile("basic.ini")).contains("TestService"));
}

void TestAuth::streamStartPreparesIntegration()
{
    Fixture f;
    LoadTestIntegration(f);
    KIVBasic &w = f.Window();
    QVERIFY(w.GetAuth());
    // The window's own activity dialog comes and goes first, so that only the
    // failed connection's box is answered below.
    QTRY_COMPARE(f.activityDialogsClosed, 1);

    // Without this a failed connection would be retried, and the wait for the stream to end could
    // run out.
    config_set_bool(w.Config(), "Output", "Reconnect", false);
    KIVData settings = kiv_data_create();
    const QString url = QString("rtmp://127.0.0.1:%1/live").arg(kivtest::closedPort());
    kiv_data_set_string(settings, "server", url.toUtf8().constData());
    kiv_data_set_string(settings, "key", "prepare-test");
    KIVService service = kiv_service_create("rtmp_custom", "prepare_service", settings, nullptr);

    // The failed connection's error box, whichever kind, is answered.
    QTimer answer;
    // A timer keeps firing inside the nested event loop of a modal box, where the test's own code
    // is held up. A box with its own OK button is clicked; another dialog is ended with result 0.
    connect(&answer, &QTimer::timeout, []() {
        QWidget *modal = QApplication::activeModalWidget();
        auto *ok = modal ? modal->findChild<QPushButton *>("pushButton_ok") : nullptr;
        if (ok)
            ok->click();
        else if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->done(0);
    });
    answer.start(20);

    for (const char *mode : {"Simple", "Advanced"}) {
        config_set_string(w.Config(), "Output", "Mode", mode);
        // The outputs are rebuilt after the mode changes, and the handler is fetched only then,
        // since one obtained earlier may belong to the previous mode.
        w.resetOutputs();
        BasicOutputHandler *handler = w.GetOutputHandler();
        QVERIFY(handler);
        // The counter runs on through both modes, so each pass compares with its own starting
        // value.
        const int before = gCalls.prepared;
        handler->StartStreaming(service);
        QCOMPARE(gCalls.prepared, before + 1);
        // Both the handler and the global flag must be idle before the next pass resets the
        // outputs.
        QTRY_VERIFY_WITH_TIMEOUT(!handler->StreamingActive() && !streaming_active.load(), 20000);
    }
}

void TestAuth::closingDockWarnsUntilAcknowledged()
{
    Fixture f;
    config_t *global = App()->GlobalConfig();
    int shown = 0;
    bool tick = false;
    QString text;
    // The lambda captures by reference, so changing "tick" later changes how the next box is
    // answered.
    kivtest::ModalCloser<QMessageBox> answer([&](QMessageBox *box) {
        shown++;
        text = box->text();
        if (box->checkBox())
            box->checkBox()->setChecked(tick);
        box->accept();
    });

    KIVDock dock;
    dock.show();
    dock.close();
    // The notice may appear after close() has returned, hence the wait instead of a direct
    // comparison.
    QTRY_COMPARE(shown, 1);
    QCOMPARE(text, LookupQText("DockCloseWarning.Text"));
    // Closing the box without the tick must not store the acknowledgement, or the second notice
    // would never come.
    QVERIFY(!config_get_bool(global, "General", "WarnedAboutClosingDocks"));

    tick = true;
    dock.show();
    dock.close();
    QTRY_COMPARE(shown, 2);
    QVERIFY(config_get_bool(global, "General", "WarnedAboutClosingDocks"));

    // Acknowledged: closing shows nothing more.
    dock.show();
    dock.close();
    // Pending events are delivered first; a notice that was merely queued would otherwise be
    // missed and the count would pass too early.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(shown, 2);
    QVERIFY(!dock.isVisible());
}

int main(int argc, char *argv[])
{
    // Built before the application and destroyed after it, so the temporary home is in place for
    // the application's whole life.
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    // Tests close their windows while others are still to run; by default Qt would ask the
    // application to quit when the last one closes.
    app.setQuitOnLastWindowClosed(false);
    TestAuth test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_auth.moc"
