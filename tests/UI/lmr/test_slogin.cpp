#include <QSignalSpy>
#include <QTest>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "modal-driver.h"
#include "SLogin.h"
#include "ZQConfig.h"
#include "ZQCredentialStore.h"
#include "ZQMsgBox.h"
#include "ZQResolveJson.h"
#include "fake-http-server.h"
#include "stall-watch.h"
#include "kiv-test-support.h"
#include "platform-standin.h"

namespace {

// Contains characters that have a meaning in form data, so a login with it also proves the
// encoding of the request.
const QString kAlicePassword = "p&ss+%=1 x";
// The window keeps two failures apart: a refused password and a platform that cannot be reached or
// gives no usable answer. answerShapes_data shows which answer leads to which text.
const char *const kRejected = "您的密码错误";
const char *const kUnreachable = "网络或服务器异常，请稍后重试";

template <typename T> T *child(SLogin *window, const char *name)
{
    // Gives null when no child has both this name and this type, and callers use the result
    // unchecked, so the names must follow the window's form.
    return window->findChild<T *>(name);
}

QString config(const char *key)
{
    return gConfig.getConfigStr("Login", key);
}

void setConfig(const char *key, const QString &value)
{
    gConfig.setConfigStr("Login", key, value);
}

QString field(const QString &answer, const char *key)
{
    return Singleton<ZQResolveJson>::Instance().getString(answer, key);
}

// Runs the action once the condition holds, polling on the event loop (also
// inside a modal run).
void whenTrue(std::function<bool()> condition, std::function<void()> action, int left = 400)
{
    // Checks every 25 ms, at most 401 times or about ten seconds, and then gives up without
    // running the action. Condition and action are captured by copy, because this function has
    // returned long before the timer fires.
    QTimer::singleShot(25, [=] {
        if (condition())
            action();
        else if (left > 0)
            whenTrue(condition, action, left - 1);
    });
}

} // namespace

class TestSLogin : public QObject {
    Q_OBJECT

public slots:
    // Called by name through QDesktopServices, so it has to remain a slot.
    void openUrl(const QUrl &url) { m_openedUrls << url; }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void constructionWritesAutoLoginFalse();
    void loginWithoutRememberKeepsNothing();
    void loginWithRememberKeepsSecretsInStoreOnly();
    void wrongPasswordShowsErrorAndAllowsRetry();
    void noAnswerWithinTimeoutFails();
    void resetDuringLoginIsANetworkFailure();
    void hugeAnswerIsRefusedWhileTheWindowAnswers();
    void answerShapes_data();
    void answerShapes();
    void autoLoginRule_data();
    void autoLoginRule();
    void legacyPasswordMovesToStore();
    void legacyPasswordBlankedWhenStoreRefuses();
    void rememberWithoutStoreSaysSoAndKeepsNothing();
    void closingModalWindowReturnsFalse();
    void closingAfterFailedAutoLoginQuits();
    void linksOpenManagePages();

private:
    SLogin *makeWindow();
    bool storeAvailable();

    std::unique_ptr<PlatformStandIn> m_standIn;
    std::unique_ptr<kivtest::TempHome> m_home;
    // Becomes null by itself if the window is deleted earlier, which keeps the delete in cleanup
    // harmless.
    QPointer<SLogin> m_window;
    QList<QUrl> m_openedUrls;
};

void TestSLogin::initTestCase()
{
    // The process id keeps these entries apart from those of the real application and of a test
    // run going on at the same time.
    ZQCredentialStore::setServiceName(
        QString("kiv-test-slogin-%1").arg(QCoreApplication::applicationPid()));
    m_standIn = std::make_unique<PlatformStandIn>(
        QStringList { "--account", "alice:" + kAlicePassword, "--account", "bob:secret" });
    // The later tests take the server's address in init, so there is no point in going on without
    // it.
    QVERIFY2(m_standIn->isRunning(), "platform stand-in did not start");
    // Without these handlers, linksOpenManagePages would start a browser.
    QDesktopServices::setUrlHandler("http", this, "openUrl");
    QDesktopServices::setUrlHandler("https", this, "openUrl");
}

void TestSLogin::init()
{
    // Runs before each test and each data row. The new home gives empty settings, which
    // constructionWritesAutoLoginFalse relies on when it expects autoLogin to be unset.
    m_home = std::make_unique<kivtest::TempHome>();
    gConfig.setConfigStr("Platform", "platformAddress", m_standIn->base());
    gConfig.setConfigStr("Platform", "manageAddress", "https://manage.test/");
    // Secrets stored by one test would otherwise be found by the next.
    ZQCredentialStore::erase(ZQCredentialStore::Password);
    ZQCredentialStore::erase(ZQCredentialStore::Token);
    m_openedUrls.clear();
}

void TestSLogin::cleanup()
{
    // A failed check leaves the test function at once and skips its own call that enables the
    // store, so it is repeated here, where it runs in any case.
    ZQCredentialStore::setEnabled(true);
    // The window goes before the temporary home that its settings live in.
    delete m_window;
    m_home.reset();
}

SLogin *TestSLogin::makeWindow()
{
    // The test object owns the window until cleanup, so tests must not delete the pointer they
    // get.
    m_window = new SLogin;
    return m_window;
}

bool TestSLogin::storeAvailable()
{
    return ZQCredentialStore::isAvailable();
}

void TestSLogin::constructionWritesAutoLoginFalse()
{
    QCOMPARE(config("autoLogin"), QString());
    SLogin *window = makeWindow();
    // Creating the window is enough to write the missing entry; no login is needed.
    QCOMPARE(config("autoLogin"), QString("false"));
    QVERIFY(!child<QCheckBox>(window, "checkBox_remember")->isChecked());
    // The window is not shown here, so isVisible would be false for every label and prove nothing.
    QVERIFY(child<QLabel>(window, "label_errorImage")->isHidden());
    QCOMPARE(child<QLineEdit>(window, "lineEdit_password")->echoMode(), QLineEdit::Password);
}

void TestSLogin::loginWithoutRememberKeepsNothing()
{
    // A token left in the settings in clear text must be wiped by the constructor, as the check
    // after makeWindow shows.
    setConfig("token", "old-clear-token");
    SLogin *window = makeWindow();
    QCOMPARE(config("token"), QString());
    // The spy must exist before the click, or a quick answer could be missed.
    QSignalSpy success(window, &SLogin::loginSuccessSignals);
    window->show();
    child<QLineEdit>(window, "lineEdit_username")->setText("alice");
    child<QLineEdit>(window, "lineEdit_password")->setText(kAlicePassword);
    QTest::mouseClick(child<QPushButton>(window, "pushButton_login"), Qt::LeftButton);
    // Checked right after the click, before the event loop can deliver an answer: the button
    // changes its text and is disabled as soon as the request is sent.
    QCOMPARE(child<QPushButton>(window, "pushButton_login")->text(), QString("登录中..."));
    QVERIFY(!child<QPushButton>(window, "pushButton_login")->isEnabled());

    QVERIFY(success.wait(30000));
    // The signal passes the platform's answer as JSON text, which the window has completed with
    // the name typed in.
    const QString answer = success.at(0).at(0).toString();
    QCOMPARE(field(answer, "name"), QString("alice"));
    QVERIFY(!field(answer, "token").isEmpty());
    QVERIFY(!window->isVisible());
    QCOMPARE(window->result(), int(QDialog::Accepted));

    QCOMPARE(config("3RDNVESQI"), QString());
    QCOMPARE(config("autoLogin"), QString("false"));
    // The start day is written even when nothing else is remembered.
    QCOMPARE(config("startDay"), QString::number(SLogin::today()));
    QCOMPARE(config("CI8RNT6WZ"), QString());
    QCOMPARE(config("token"), QString());
    QCOMPARE(ZQCredentialStore::read(ZQCredentialStore::Password, "alice"), QString());
    QCOMPARE(ZQCredentialStore::read(ZQCredentialStore::Token, "alice"), QString());
}

void TestSLogin::loginWithRememberKeepsSecretsInStoreOnly()
{
    // The store depends on the desktop session, so its absence skips the test instead of failing
    // it.
    if (!storeAvailable())
        QSKIP("no credential store on this session bus");
    SLogin *window = makeWindow();
    QSignalSpy success(window, &SLogin::loginSuccessSignals);
    window->show();
    child<QCheckBox>(window, "checkBox_remember")->setChecked(true);
    child<QLineEdit>(window, "lineEdit_username")->setText("alice");
    child<QLineEdit>(window, "lineEdit_password")->setText(kAlicePassword);
    // Logs in with the Return key instead of the button, so this way in is covered too.
    QTest::keyClick(window, Qt::Key_Return);
    QVERIFY(success.wait(30000));

    QCOMPARE(config("3RDNVESQI"), QString("alice"));
    QCOMPARE(config("autoLogin"), QString("true"));
    // Secrets are looked up by kind and user name together.
    QCOMPARE(ZQCredentialStore::read(ZQCredentialStore::Password, "alice"), kAlicePassword);
    QCOMPARE(ZQCredentialStore::read(ZQCredentialStore::Token, "alice"),
        field(success.at(0).at(0).toString(), "token"));

    // Reads the raw file instead of single entries, so a clear-text secret is found under whatever
    // key it was written.
    QFile file(ZQConfig::defaultPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    QVERIFY(!contents.contains(kAlicePassword.toUtf8()));
    QVERIFY(!contents.contains(field(success.at(0).at(0).toString(), "token").toUtf8()));
}

void TestSLogin::wrongPasswordShowsErrorAndAllowsRetry()
{
    SLogin *window = makeWindow();
    QSignalSpy success(window, &SLogin::loginSuccessSignals);
    window->show();
    child<QLineEdit>(window, "lineEdit_username")->setText("alice");
    child<QLineEdit>(window, "lineEdit_password")->setText("wrong");
    QPushButton *login = child<QPushButton>(window, "pushButton_login");
    QTest::mouseClick(login, Qt::LeftButton);
    // The button is enabled again once the answer has been handled, which makes it the sign to
    // wait for when no success signal will come.
    QTRY_VERIFY_WITH_TIMEOUT(login->isEnabled(), 30000);
    QCOMPARE(login->text(), QString("登录"));
    QVERIFY(child<QLabel>(window, "label_errorImage")->isVisible());
    QCOMPARE(child<QLabel>(window, "label_errorImage")->text(), QString("您的密码错误"));
    QVERIFY(child<QLabel>(window, "label_errorInfo")->isVisible());
    QCOMPARE(success.count(), 0);

    child<QLineEdit>(window, "lineEdit_password")->setText(kAlicePassword);
    QTest::mouseClick(login, Qt::LeftButton);
    // The old error disappears with the click, before the new answer is there.
    QVERIFY(child<QLabel>(window, "label_errorImage")->isHidden());
    QVERIFY(success.wait(30000));
}

void TestSLogin::noAnswerWithinTimeoutFails()
{
    // This server takes the request and never answers, so only the window's own time limit can end
    // the login. The limit has to be shorter than the 30 seconds waited below.
    FakeHttpServer silent([](const FakeRequest &) {
        FakeAnswer answer;
        answer.never = true;
        return answer;
    });
    gConfig.setConfigStr("Platform", "platformAddress", silent.base());
    SLogin *window = makeWindow();
    window->show();
    QPushButton *login = child<QPushButton>(window, "pushButton_login");
    QTest::mouseClick(login, Qt::LeftButton);
    // A second click while the first request is pending sends nothing.
    QTest::mouseClick(login, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(login->isEnabled(), 30000);
    QVERIFY(child<QLabel>(window, "label_errorImage")->isVisible());
    QCOMPARE(child<QLabel>(window, "label_errorImage")->text(), QString(kUnreachable));
    // One request for two clicks. It is sent although both fields are empty.
    QCOMPARE(silent.requests().size(), 1);
}

// The platform drops the connection with a reset: a network failure, not a
// rejected password.
void TestSLogin::resetDuringLoginIsANetworkFailure()
{
    FakeHttpServer platform([](const FakeRequest &) {
        FakeAnswer answer;
        answer.reset = true;
        return answer;
    });
    gConfig.setConfigStr("Platform", "platformAddress", platform.base());
    SLogin *window = makeWindow();
    QSignalSpy success(window, &SLogin::loginSuccessSignals);
    window->show();
    child<QLineEdit>(window, "lineEdit_username")->setText("alice");
    child<QLineEdit>(window, "lineEdit_password")->setText(kAlicePassword);
    QPushButton *login = child<QPushButton>(window, "pushButton_login");
    QTest::mouseClick(login, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(login->isEnabled(), 30000);
    QVERIFY(!platform.requests().isEmpty()); // the network layer may send it once more
    // The connection error must not be reported as a login, whichever attempt it hits.
    QCOMPARE(success.count(), 0);
    QCOMPARE(child<QLabel>(window, "label_errorImage")->text(), QString(kUnreachable));
}

// A 50 MB answer, streamed by the server, is refused past the cap; meanwhile
// the main thread keeps serving its timers and the memory peak stays low.
void TestSLogin::hugeAnswerIsRefusedWhileTheWindowAnswers()
{
    FakeHttpServer platform([](const FakeRequest &) {
        FakeAnswer answer;
        // The body holds a good token, so the size is the only reason to refuse the answer.
        answer.body = R"({"token": "t1"})";
        answer.streamedBlanks = 50LL * 1024 * 1024;
        return answer;
    });
    gConfig.setConfigStr("Platform", "platformAddress", platform.base());
    SLogin *window = makeWindow();
    window->show();
    // Measured after the window is shown, so that its own memory is not charged to the download.
    const qint64 peakBefore = kivtest::peakMemoryKiB();
    QVERIFY(peakBefore > 0);

    StallWatch stalls;
    QPushButton *login = child<QPushButton>(window, "pushButton_login");
    QTest::mouseClick(login, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(login->isEnabled(), 30000);
    // Stopped before the checks, so the time they take does not count as a stall.
    stalls.stop();
    const qint64 longestGap = stalls.longestMs();

    QCOMPARE(child<QLabel>(window, "label_errorImage")->text(), QString(kUnreachable));
    QVERIFY2(longestGap < 500, qPrintable(QString("main thread stalled %1 ms").arg(longestGap)));
    const qint64 peakAfter = kivtest::peakMemoryKiB();
    // The values are in KiB: the peak may grow by less than 64 MiB and must stay below 200 MiB in
    // total.
    QVERIFY2(peakAfter - peakBefore < 64 * 1024 && peakAfter < 200 * 1024,
             qPrintable(QString("peak %1 KiB, %2 KiB before").arg(peakAfter).arg(peakBefore)));
}

void TestSLogin::answerShapes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("failure"); // empty: the login succeeds

    const QByteArray token = R"({"token": "t1"})";
    QTest::newRow("token") << 200 << token << "";
    // The name in the answer is overwritten with the typed one, so the platform cannot log in a
    // user under another name.
    QTest::newRow("platform name replaced")
        << 200 << QByteArray(R"({"token": "t1", "name": "someone else"})") << "";
    // An answer object without a string token is how a platform may refuse a password.
    QTest::newRow("empty token") << 200 << QByteArray(R"({"token": ""})") << kRejected;
    // The getter gives an empty string for a number, so this counts as an answer without a token.
    QTest::newRow("numeric token") << 200 << QByteArray(R"({"token": 5})") << kRejected;
    QTest::newRow("no token") << 200 << QByteArray(R"({"message": "no"})") << kRejected;
    // The statuses 401, 403 and 422 mean a refused password, with or without a body.
    QTest::newRow("401") << 401 << QByteArray(R"({"message": "wrong"})") << kRejected;
    QTest::newRow("403") << 403 << QByteArray() << kRejected;
    QTest::newRow("422") << 422 << QByteArray(R"({"message": "wrong"})") << kRejected;
    // The word "token" in the page must not matter: with status 200, text that is not JSON still
    // counts as a platform failure.
    QTest::newRow("not JSON") << 200 << QByteArray("<html>token</html>") << kUnreachable;
    // This is valid JSON, so the platform did answer, but the token inside the array is not looked
    // for.
    QTest::newRow("JSON array") << 200 << QByteArray(R"([{"token": "t1"}])") << kRejected;
    // The status outweighs the body: even a good token is ignored when the server reports an
    // error.
    QTest::newRow("500") << 500 << token << kUnreachable;
    QTest::newRow("503") << 503 << QByteArray() << kUnreachable;
    // Leading blanks are valid JSON whitespace, so this would be a good answer if it were not so
    // large.
    QTest::newRow("50 MB") << 200 << QByteArray(50 * 1024 * 1024, ' ') + token << kUnreachable;
}

void TestSLogin::answerShapes()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, failure);
    const bool succeeds = failure.isEmpty();

    // Status and body are captured by value, so the handler holds its own copies for as long as
    // the server uses it.
    FakeHttpServer platform([status, body](const FakeRequest &) {
        FakeAnswer answer;
        answer.status = status;
        answer.reason = "Status";
        answer.body = body;
        return answer;
    });
    gConfig.setConfigStr("Platform", "platformAddress", platform.base());
    SLogin *window = makeWindow();
    QSignalSpy success(window, &SLogin::loginSuccessSignals);
    window->show();
    child<QLineEdit>(window, "lineEdit_username")->setText("typed name");
    child<QLineEdit>(window, "lineEdit_password")->setText("a&b=c+d%e");
    QPushButton *login = child<QPushButton>(window, "pushButton_login");
    QTest::mouseClick(login, Qt::LeftButton);
    // Both outcomes enable the button again, so one wait serves the successful and the failing
    // rows.
    QTRY_VERIFY_WITH_TIMEOUT(login->isEnabled(), 30000);

    // With no request at all, value(0) gives a default one, and the comparisons below fail instead
    // of reading past the end.
    const FakeRequest request = platform.requests().value(0);
    QCOMPARE(request.path, QByteArray("/api/agent/token"));
    // The blank becomes %20, & becomes %26, = becomes %3D, + becomes %2B and % becomes %25, so
    // nothing typed can add a field of its own.
    QCOMPARE(request.body, QByteArray("name=typed%20name&password=a%26b%3Dc%2Bd%25e"));
    // A login is made without a token, so no authorization header may be sent.
    QVERIFY(!request.headers.contains("authorization"));
    QCOMPARE(success.count(), succeeds ? 1 : 0);
    QCOMPARE(child<QLabel>(window, "label_errorImage")->isVisible(), !succeeds);
    if (!succeeds)
        QCOMPARE(child<QLabel>(window, "label_errorImage")->text(), failure);
    if (succeeds) {
        const QString answer = success.at(0).at(0).toString();
        QCOMPARE(field(answer, "name"), QString("typed name"));
        QCOMPARE(field(answer, "token"), QString("t1"));
    }
}

void TestSLogin::autoLoginRule_data()
{
    QTest::addColumn<QString>("autoLogin");
    QTest::addColumn<QString>("startDay");
    QTest::addColumn<bool>("sentAtOnce");

    const QString today = QString::number(SLogin::today());
    // The start day is a day number. An age of 29 days still logs in at once and 30 days does not,
    // so the limit lies between these two rows.
    QTest::newRow("29 days old") << "true" << QString::number(SLogin::today() - 29) << true;
    QTest::newRow("today") << "true" << today << true;
    // Today minus the start day is -5 here, which is below the limit and therefore accepted.
    QTest::newRow("future start day") << "true" << QString::number(SLogin::today() + 5) << true;
    QTest::newRow("30 days old") << "true" << QString::number(SLogin::today() - 30) << false;
    // A start day that is missing or not a number must not be taken for a recent one.
    QTest::newRow("start day missing") << "true"
                                       << "" << false;
    QTest::newRow("start day not a number") << "true"
                                            << "abc" << false;
    QTest::newRow("auto login off") << "false" << today << false;
}

void TestSLogin::autoLoginRule()
{
    QFETCH(QString, autoLogin);
    QFETCH(QString, startDay);
    QFETCH(bool, sentAtOnce);
    if (!storeAvailable())
        QSKIP("no credential store on this session bus");

    setConfig("autoLogin", autoLogin);
    setConfig("startDay", startDay);
    setConfig("3RDNVESQI", "alice");
    // The stored password is correct in every row, so only the two settings decide whether it is
    // used.
    QVERIFY(ZQCredentialStore::store(ZQCredentialStore::Password, "alice", kAlicePassword));

    SLogin *window = makeWindow();
    QSignalSpy success(window, &SLogin::loginSuccessSignals);
    bool shownModal = false;
    bool fieldsEmpty = false;
    bool boxTicked = false;
    if (!sentAtOnce) {
        // Must be armed before initLogin, which blocks while the window is modal. The action runs
        // inside that call, so the locals it refers to are still alive, and it closes the window
        // to let the call return.
        whenTrue([window] { return window->isVisible(); },
            [&, window] {
                shownModal = window->isModal();
                fieldsEmpty = child<QLineEdit>(window, "lineEdit_username")->text().isEmpty()
                    && child<QLineEdit>(window, "lineEdit_password")->text().isEmpty();
                boxTicked = child<QCheckBox>(window, "checkBox_remember")->isChecked();
                window->close();
            });
    }
    // True means that the request went out without showing the window, even though its answer is
    // still to come. False means that the window was shown and then closed without a login.
    const bool result = window->initLogin();
    QCOMPARE(result, sentAtOnce);
    if (sentAtOnce) {
        QVERIFY(!window->isVisible());
        QVERIFY(success.wait(30000));
        QCOMPARE(field(success.at(0).at(0).toString(), "name"), QString("alice"));
        QCOMPARE(config("startDay"), QString::number(SLogin::today()));
    } else {
        QVERIFY(shownModal);
        QVERIFY(fieldsEmpty);
        // The box follows the autoLogin setting even when the saved login is too old to be used
        // and the fields stay empty.
        QCOMPARE(boxTicked, autoLogin == "true");
        QCOMPARE(success.count(), 0);
    }
}

void TestSLogin::legacyPasswordMovesToStore()
{
    if (!storeAvailable())
        QSKIP("no credential store on this session bus");
    setConfig("autoLogin", "true");
    setConfig("startDay", QString::number(SLogin::today() - 3));
    setConfig("3RDNVESQI", "bob");
    // The entry "CI8RNT6WZ" holds bob's password in clear text, as the login with it shows.
    setConfig("CI8RNT6WZ", "secret");

    SLogin *window = makeWindow();
    QSignalSpy success(window, &SLogin::loginSuccessSignals);
    QVERIFY(window->initLogin());
    QVERIFY(success.wait(30000));
    // The password must be gone from the settings and be readable from the store, so moving it
    // loses nothing.
    QCOMPARE(config("CI8RNT6WZ"), QString());
    QVERIFY(gConfig.getConfigStr("Login", "CI8RNT6WZ").isEmpty());
    QCOMPARE(ZQCredentialStore::read(ZQCredentialStore::Password, "bob"), QString("secret"));
}

void TestSLogin::legacyPasswordBlankedWhenStoreRefuses()
{
    // With the store off, the clear password has nowhere to go. It still serves for this one login
    // and is then lost on purpose.
    ZQCredentialStore::setEnabled(false);
    setConfig("autoLogin", "true");
    setConfig("startDay", QString::number(SLogin::today()));
    setConfig("3RDNVESQI", "bob");
    setConfig("CI8RNT6WZ", "secret");
    SLogin *window = makeWindow();
    QSignalSpy success(window, &SLogin::loginSuccessSignals);
    QVERIFY(window->initLogin());
    // Checked before waiting for the answer: the entry is emptied even if the login were to fail
    // later.
    QCOMPARE(config("CI8RNT6WZ"), QString());
    QVERIFY(success.wait(30000));
    ZQCredentialStore::setEnabled(true);
}

void TestSLogin::rememberWithoutStoreSaysSoAndKeepsNothing()
{
    ZQCredentialStore::setEnabled(false);
    SLogin *window = makeWindow();
    QSignalSpy success(window, &SLogin::loginSuccessSignals);
    window->show();
    child<QCheckBox>(window, "checkBox_remember")->setChecked(true);
    child<QLineEdit>(window, "lineEdit_username")->setText("alice");
    child<QLineEdit>(window, "lineEdit_password")->setText(kAlicePassword);
    QString message;
    // Armed before the click, because the message box appears during the login and has to be
    // answered. Its text is copied out while the box exists.
    kivtest::AnswerNext<ZQMsgBox>([&](ZQMsgBox *box) {
        message = box->findChild<QLabel *>("label_info")->text();
        QTest::mouseClick(box->findChild<QPushButton *>("pushButton_ok"), Qt::LeftButton);
    });
    QTest::mouseClick(child<QPushButton>(window, "pushButton_login"), Qt::LeftButton);
    QVERIFY(success.wait(30000));
    ZQCredentialStore::setEnabled(true);

    QVERIFY(!message.isEmpty());
    // The window takes the tick back itself, so the box shows what was really kept.
    QVERIFY(!child<QCheckBox>(window, "checkBox_remember")->isChecked());
    QCOMPARE(config("autoLogin"), QString("false"));
    QCOMPARE(config("3RDNVESQI"), QString());
    QFile file(ZQConfig::defaultPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(kAlicePassword.toUtf8()));
}

void TestSLogin::closingModalWindowReturnsFalse()
{
    SLogin *window = makeWindow();
    // Nothing is saved in the settings, so initLogin shows the modal window, and the click has to
    // be waiting for it.
    whenTrue([window] { return window->isVisible(); },
        [window] {
            QTest::mouseClick(child<QPushButton>(window, "pushButton_close"), Qt::LeftButton);
        });
    QVERIFY(!window->initLogin());
    QVERIFY(!window->isVisible());
}

void TestSLogin::closingAfterFailedAutoLoginQuits()
{
    if (!storeAvailable())
        QSKIP("no credential store on this session bus");
    setConfig("autoLogin", "true");
    setConfig("startDay", QString::number(SLogin::today()));
    setConfig("3RDNVESQI", "alice");
    // The stored password is wrong, so the request is sent but gets refused.
    QVERIFY(ZQCredentialStore::store(ZQCredentialStore::Password, "alice", "not it"));

    SLogin *window = makeWindow();
    // Still true, because the result only says that a request went out; the refusal arrives later
    // and brings up the window with the name filled in.
    QVERIFY(window->initLogin());
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 30000);
    QCOMPARE(child<QLineEdit>(window, "lineEdit_username")->text(), QString("alice"));
    QVERIFY(child<QLabel>(window, "label_errorImage")->isVisible());

    // The application's event loop ends when the window is closed.
    QEventLoop loop;
    bool timedOut = false;
    // The delay lets the loop start first, since a quit that comes before exec has no effect on
    // it.
    QTimer::singleShot(50, window, [window] { window->close(); });
    // Nothing here connects the window to this loop, so unless closing the window quits the
    // application, this timer ends the wait and marks the failure.
    QTimer::singleShot(30000, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    loop.exec();
    QVERIFY(!timedOut);
}

void TestSLogin::linksOpenManagePages()
{
    SLogin *window = makeWindow();
    window->show();
    QTest::mouseClick(child<QPushButton>(window, "pushButton_regist"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(window, "pushButton_findPwd"), Qt::LeftButton);
    // The list is compared as a whole, so each click must open exactly one page, in this order,
    // made from the manageAddress set in init.
    QCOMPARE(m_openedUrls,
        QList<QUrl>({ QUrl("https://manage.test/signup"), QUrl("https://manage.test/lostpass") }));
    QVERIFY(window->isVisible());
}

QTEST_MAIN(TestSLogin)
#include "test_slogin.moc"
