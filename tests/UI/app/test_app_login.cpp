// The second start-up step up to the login window, and the hand-over from a
// successful login to the main window (with a stand-in main window).
#include <QMessageBox>
#include <QTimer>
#include <QTest>

#include "KIVApp.h"
#include "SLogin.h"
#include "UpdateUi.h"
#include "ZQConfig.h"
#include "interrupt.h"
#include "kiv-test-support.h"
#include "modal-driver.h"

#include <csignal>

namespace {

QStringList logged;
void CaptureLog(int, const char *format, va_list args, void *)
{
    char text[4096];
    vsnprintf(text, sizeof(text), format, args);
    logged << QString::fromUtf8(text);
}

// A main window whose start-up sequence can fail like the real one.
class StandInMainWindow : public KIVMainWindow {
public:
    static QString token;
    static const char *failure;
    static int started;

    config_t *Config() const override { return nullptr; }
    void KIVInit() override
    {
        started++;
        if (failure)
            throw failure;
    }
    int GetProfilePath(char *, size_t, const char *) const override { return 0; }
    void setLoginUserToken(QString answer) override { token = answer; }
};
QString StandInMainWindow::token;
const char *StandInMainWindow::failure = nullptr;
int StandInMainWindow::started = 0;

} // namespace

class TestAppLogin : public QObject {
    Q_OBJECT

    kivtest::TempHome home;
    log_handler_t oldHandler = nullptr;
    void *oldParam = nullptr;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void kivInitStopsAtClosedLoginWindow();
    void loginSuccessOpensMainWindow();
    void interruptClosesMainWindowOnly();
    void failingMainWindowStartEndsRun();
};

void TestAppLogin::initTestCase()
{
    // The platform is unreachable; only 127.0.0.1 is ever asked.
    gConfig.setConfigStr("Platform", "platformAddress", "http://127.0.0.1:9/");
    gConfig.setConfigStr("Platform", "resourceAddress", "http://127.0.0.1:9/");
    base_get_log_handler(&oldHandler, &oldParam);
    base_set_log_handler(CaptureLog, nullptr);
    App()->AppInit();
}

void TestAppLogin::cleanupTestCase()
{
    base_set_log_handler(oldHandler, oldParam);
}

// The engine starts, the update check and the login window are created; the
// user closes the login window, so the gate declines.
void TestAppLogin::kivInitStopsAtClosedLoginWindow()
{
    bool sawLogin = false, updateHidden = false;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&]() {
        auto *login = qobject_cast<SLogin *>(QApplication::activeModalWidget());
        if (!login)
            return;
        sawLogin = true;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<UpdateUi *>(widget))
                updateHidden = !widget->isVisible();
        }
        login->close();
    });
    timer.start(50);

    QVERIFY(!App()->KIVInit());
    QVERIFY(sawLogin);
    QVERIFY(updateHidden);
    QVERIFY(logged.contains("Portable mode: false"));
    QVERIFY(!QApplication::quitOnLastWindowClosed());
    QCOMPARE(App()->StartupFailureStatus(), 0);
}

void TestAppLogin::loginSuccessOpensMainWindow()
{
    KIVApp::SetMainWindowFactory([]() { return new StandInMainWindow; });
    StandInMainWindow::failure = nullptr;
    StandInMainWindow::started = 0;

    App()->loginSuccessSlots(R"({"token": "t", "name": "alice"})");
    QPointer<KIVMainWindow> window = App()->GetMainWindow();
    QVERIFY(window);
    QCOMPARE(StandInMainWindow::token, QString(R"({"token": "t", "name": "alice"})"));
    QCOMPARE(StandInMainWindow::started, 1);
    QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(App()->StartupFailureStatus(), 0);

    window->close();
    QTRY_VERIFY(window.isNull());
    QVERIFY(!App()->GetMainWindow());
}

// Before the main window exists an interrupt does nothing; afterwards it
// closes the main window like any close request.
void TestAppLogin::interruptClosesMainWindowOnly()
{
    InstallInterruptHandler();
    WatchInterrupts(*App());

    raise(SIGINT);
    QTest::qWait(200);
    QVERIFY(!App()->GetMainWindow());

    KIVApp::SetMainWindowFactory([]() { return new StandInMainWindow; });
    StandInMainWindow::failure = nullptr;
    App()->loginSuccessSlots("{}");
    QPointer<KIVMainWindow> window = App()->GetMainWindow();
    window->show();
    QVERIFY(window);

    raise(SIGINT);
    QTRY_VERIFY(window.isNull());
}

// Shown once, logged, and the run ends with -1; nothing leaves the handler.
void TestAppLogin::failingMainWindowStartEndsRun()
{
    KIVApp::SetMainWindowFactory([]() { return new StandInMainWindow; });
    StandInMainWindow::failure = "Failed to load basic.ini";
    logged.clear();

    QStringList shown;
    kivtest::ModalCloser<QMessageBox> closer([&shown](QMessageBox *box) {
        shown << box->text();
        box->accept();
    });

    App()->loginSuccessSlots("{}");
    QCOMPARE(shown, QStringList{"Failed to load basic.ini"});
    QVERIFY(logged.contains("Failed to load basic.ini"));
    QCOMPARE(App()->StartupFailureStatus(), -1);
}

int main(int argc, char *argv[])
{
    KIVApp app(argc, argv, nullptr);
    TestAppLogin test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_app_login.moc"
