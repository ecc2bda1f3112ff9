/*
 * Tests the comment panel from login and activity JSON through showing, posting and clearing
 * comments. The panel works on plain widgets from PanelWidgets and, where a test needs it,
 * together with an SDanMuUI overlay that polls the server and is cleared along with it. The server
 * address comes from gConfig: init() points it at the shared PlatformStandIn, and tests that
 * inspect requests switch it to their own FakeHttpServer before building the panel. The last test
 * joins the parts, with the overlay's signal feeding comments back into the panel.
 */
#include <QSignalSpy>
#include <QTest>

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include "modal-driver.h"
#include "SDanMuUI.h"
#include "ZQCommentPanel.h"
#include "ZQConfig.h"
#include "ZQMsgBox.h"
#include "fake-http-server.h"
#include "kiv-test-support.h"
#include "platform-standin.h"
#include "test_danmu_support.h"

using namespace danmutest;

namespace {

// The main window's panel widgets, held by one parent for the test.
struct PanelWidgets {
    // Must stay the first member: members are initialised in the order of declaration, and the
    // widgets below take this one as their parent. It also deletes them when it is destroyed.
    QWidget window;
    QTextEdit *comments = new QTextEdit(&window);
    QTextEdit *input = new QTextEdit(&window);
    QLabel *title = new QLabel(&window);
    QPushButton *enterLive = new QPushButton(&window);
    QLabel *userName = new QLabel(&window);

    // Starts hidden so that choosingAnActivity() can tell that the panel showed it.
    PanelWidgets() { enterLive->hide(); }
    // Hands out bare pointers without ownership, so this object has to outlive the panel. The
    // tests declare it first, and locals are destroyed in reverse order.
    ZQCommentPanel::Widgets widgets() const
    {
        ZQCommentPanel::Widgets w;
        w.comments = comments;
        w.input = input;
        w.title = title;
        w.enterLive = enterLive;
        w.userName = userName;
        return w;
    }
};

const QString kActivity = "{\"id\":\"1001\",\"name\":\"演示直播\"}";

QStringList lines(QTextEdit *edit)
{
    return edit->toPlainText().split('\n');
}

// Answers the question box once it runs, with OK or Cancel.
void answerQuestion(bool ok)
{
    // The flag is captured by value because the box is answered after this function has returned.
    // Call it before the step that opens the box.
    kivtest::AnswerNext<ZQMsgBox>([ok](ZQMsgBox *box) {
        box->findChild<QPushButton *>(ok ? "pushButton_ok" : "pushButton_cancel")->click();
    });
}

FakeAnswer okAnswer(const FakeRequest &)
{
    FakeAnswer answer;
    answer.body = "{}";
    return answer;
}

} // namespace

class TestCommentPanel : public QObject {
    Q_OBJECT

public slots:
    // Qt calls this slot by its name, given as a string in initTestCase(), so renaming it here
    // alone would not be caught by the compiler. URLs are recorded instead of reaching a browser.
    void openUrl(const QUrl &url) { m_openedUrls << url; }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void masksLongUserNames_data();
    void masksLongUserNames();
    void showsCommentsAsTypedAtTheEnd();
    void keepsAtMost500Comments();
    void returnPostsWithTheBearerToken_data();
    void returnPostsWithTheBearerToken();
    void nothingIsPostedOrClearedWithoutAnActivity();
    void clearAsksThenClearsBothViewsAndTheServer();
    void choosingAnActivity();
    void watchPageOfTheCurrentActivity();
    void standInRoundTrip();

private:
    // Started once and kept for all tests, whereas the home directory below is replaced for each
    // one.
    std::unique_ptr<PlatformStandIn> m_standIn;
    std::unique_ptr<kivtest::TempHome> m_home;
    QList<QUrl> m_openedUrls;
};

void TestCommentPanel::initTestCase()
{
    m_standIn = std::make_unique<PlatformStandIn>();
    QVERIFY2(m_standIn->isRunning(), "platform stand-in did not start");
    QDesktopServices::setUrlHandler("http", this, "openUrl");
}

void TestCommentPanel::init()
{
    m_home = std::make_unique<kivtest::TempHome>();
    // Set again every time, because some tests leave the address of a FakeHttpServer that no
    // longer exists.
    gConfig.setConfigStr("Platform", "platformAddress", m_standIn->base());
    m_openedUrls.clear();
}

void TestCommentPanel::cleanup()
{
    m_home.reset();
}

// The first three and last four characters stay, with one star for each character between them.
// Seven characters leave nothing to hide, eight give one star and eleven give four. The last row
// has eight characters including the control, yet is shown unmasked, so the control must go before
// the length is counted.
void TestCommentPanel::masksLongUserNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("7 characters") << "abcdefg"
                                  << "abcdefg";
    QTest::newRow("8 characters") << "abcdefgh"
                                  << "abc*efgh";
    QTest::newRow("11 digits") << "13812345678"
                               << "138****5678";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("reordering control") << QString(QChar(0x202E)) + "gnp.exe"
                                        << "gnp.exe";
}

void TestCommentPanel::masksLongUserNames()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    PanelWidgets ui;
    ZQCommentPanel panel(ui.widgets(), nullptr);
    QJsonObject answer { { "token", "tok" }, { "name", name } };
    panel.setLoginUserToken(text(answer));
    QCOMPARE(ui.userName->text(), shown);
    // Only the label is shortened; the panel keeps the full name.
    QCOMPARE(panel.userName(), name);
    QCOMPARE(panel.token(), QString("tok"));
}

void TestCommentPanel::showsCommentsAsTypedAtTheEnd()
{
    PanelWidgets ui;
    ZQCommentPanel panel(ui.widgets(), nullptr);
    panel.showDanmuTextSlots(text(comment(1, "<b>bold</b> 100%1", "<i>n</i> %2")));
    // Wherever the user clicked, the next one goes to the end.
    QTextCursor start(ui.comments->document());
    // Selects the first three characters, so an insertion at the user's cursor would overwrite
    // them.
    start.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 3);
    ui.comments->setTextCursor(start);
    panel.showDanmuTextSlots(text(comment(2, "hello", "主播", "agent")));
    panel.showDanmuTextSlots(text(comment(3, "x", "who", "robot")));
    panel.showDanmuTextSlots(
        text(QJsonObject { { "id", 4 }, { "user", QJsonObject { { "role", "user" } } } }));

    QCOMPARE(panel.shownCount(), 4);
    // A comment takes two lines, the name with ": " and then the content. The one with the role
    // "robot" leaves a single blank line but still counts as shown, and the one without name and
    // content gives ": " and an empty line: 2 + 2 + 1 + 2 = 7. Tags and percent signs appear as
    // typed, so neither markup nor placeholders are interpreted.
    QCOMPARE(lines(ui.comments).mid(0, 7),
        (QStringList { "<i>n</i> %2: ", "<b>bold</b> 100%1", "主播: ", "hello", "", ": ", "" }));
    const QString html = ui.comments->toHtml();
    QVERIFY(html.contains("#108ee9", Qt::CaseInsensitive));
    QVERIFY(html.contains("#555555", Qt::CaseInsensitive));
    QVERIFY(!html.contains("<b>"));
    QVERIFY(!ui.comments->textCursor().hasSelection());
    QVERIFY(ui.comments->textCursor().atEnd());
}

void TestCommentPanel::keepsAtMost500Comments()
{
    PanelWidgets ui;
    SDanMuUI overlay;
    ZQCommentPanel panel(ui.widgets(), &overlay);
    // The second round repeats the same ids after a clear and must end in the same state, so
    // clearing has to reset the count as well as the text.
    for (int round = 0; round < 2; ++round) {
        for (int id = 1; id <= 501; ++id)
            panel.showDanmuTextSlots(text(comment(id, QString("c%1").arg(id))));
        QCOMPARE(panel.shownCount(), 500);
        // The 501st comment pushes out the oldest, which leaves c2 to c501.
        QCOMPARE(lines(ui.comments).mid(0, 2), (QStringList { "观众: ", "c2" }));
        QVERIFY(ui.comments->toPlainText().contains("c501"));
        // Only shown, never edited: no undo history grows with the comments.
        QCOMPARE(ui.comments->document()->availableUndoSteps(), 0);
        panel.clearMsgConfirmed(); // no activity: clears here only
        QCOMPARE(panel.shownCount(), 0);
        QVERIFY(ui.comments->toPlainText().isEmpty());
    }
}

// Shift does not turn Return into a line break, and an empty input is posted too. The quote and
// backslash check that the JSON body is escaped.
void TestCommentPanel::returnPostsWithTheBearerToken_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("typed");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << "你好 <b>";
    QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "a\"b\\";
    QTest::newRow("empty input") << int(Qt::Key_Return) << int(Qt::NoModifier) << "";
}

void TestCommentPanel::returnPostsWithTheBearerToken()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, typed);
    FakeHttpServer server(okAnswer);
    gConfig.setConfigStr("Platform", "platformAddress", server.base());
    PanelWidgets ui;
    ZQCommentPanel panel(ui.widgets(), nullptr);
    panel.setLoginUserToken("{\"token\":\"secret-token\",\"name\":\"alice\"}");
    // The blank and the slash in the id must reach the server as %20 and %2F, so that the id stays
    // one segment of the path.
    panel.setCurrentActivity("{\"id\":\"10 01/x\",\"name\":\"n\"}");
    ui.input->setPlainText(typed);
    QTest::keyClick(ui.input, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The input empties during the key press, before the server has answered.
    QVERIFY(ui.input->toPlainText().isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 30000);
    const FakeRequest request = server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/api/activity/10%2001%2Fx/comment"));
    QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer secret-token"));
    QVERIFY(request.headers.value("content-type").startsWith("application/json"));
    // This header marks a deletion sent as POST, so a normal comment must not carry it.
    QVERIFY(!request.headers.contains("x-http-method-override"));
    // Comparing parsed objects ignores spacing and shows that "content" is the only key.
    QCOMPARE(
        QJsonDocument::fromJson(request.body).object(), (QJsonObject { { "content", typed } }));
}

void TestCommentPanel::nothingIsPostedOrClearedWithoutAnActivity()
{
    FakeHttpServer server(okAnswer);
    gConfig.setConfigStr("Platform", "platformAddress", server.base());
    PanelWidgets ui;
    SDanMuUI overlay;
    ZQCommentPanel panel(ui.widgets(), &overlay);
    panel.setLoginUserToken("{\"token\":\"tok\"}");
    panel.showDanmuTextSlots(text(comment(1, "old")));
    overlay.recvNewMsg("{\"data\":[" + text(comment(1, "old")) + "]}");
    QTRY_COMPARE(overlay.lineCount(), 1);

    ui.input->setPlainText("lost?");
    QTest::keyClick(ui.input, Qt::Key_Return);
    // The input is emptied even when there is no activity and nothing is sent.
    QVERIFY(ui.input->toPlainText().isEmpty());
    panel.clearMsgConfirmed();
    QCOMPARE(panel.shownCount(), 0);
    QCOMPARE(overlay.lineCount(), 0);
    // An activity without an id counts as none, so neither Return nor clearing sends a request.
    panel.setCurrentActivity("{\"name\":\"no id\"}");
    QTest::keyClick(ui.input, Qt::Key_Return);
    panel.clearMsgConfirmed();

    // The keypad's Enter only breaks the line.
    panel.setCurrentActivity(kActivity);
    ui.input->setPlainText("a");
    ui.input->moveCursor(QTextCursor::End);
    QTest::keyClick(ui.input, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(ui.input->toPlainText(), QString("a\n"));

    // A request now is the first and only one the server sees.
    QTest::keyClick(ui.input, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 30000);
    // The comparison above stops at the first request; this pause lets a late second one arrive
    // before the count is checked again.
    QTest::qWait(200);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().path, QByteArray("/api/activity/1001/comment"));
}

void TestCommentPanel::clearAsksThenClearsBothViewsAndTheServer()
{
    FakeHttpServer server(okAnswer);
    gConfig.setConfigStr("Platform", "platformAddress", server.base());
    PanelWidgets ui;
    SDanMuUI overlay;
    ZQCommentPanel panel(ui.widgets(), &overlay);
    panel.setLoginUserToken("{\"token\":\"tok\"}");
    panel.setCurrentActivity(kActivity);
    panel.showDanmuTextSlots(text(comment(1, "kept?")));

    answerQuestion(false);
    panel.clearMsgAsked();
    QCOMPARE(panel.shownCount(), 1);
    // Gives a wrongly sent request time to show up before the count of 0 is trusted.
    QTest::qWait(200);
    QCOMPARE(server.requests().size(), 0);

    answerQuestion(true);
    panel.clearMsgAsked();
    // The view is already empty when the call returns, without waiting for the server.
    QCOMPARE(panel.shownCount(), 0);
    QVERIFY(ui.comments->toPlainText().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 30000);
    const FakeRequest request = server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    // Path and method are the same as for posting a comment; the override header is what tells the
    // server to delete.
    QCOMPARE(request.path, QByteArray("/api/activity/1001/comment"));
    QCOMPARE(request.headers.value("x-http-method-override"), QByteArray("DELETE"));
    QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer tok"));
}

void TestCommentPanel::choosingAnActivity()
{
    PanelWidgets ui;
    SDanMuUI overlay;
    ZQCommentPanel panel(ui.widgets(), &overlay);
    panel.showDanmuTextSlots(text(comment(1, "before")));

    panel.selectCurrentActivity(kActivity);
    QCOMPARE(panel.shownCount(), 0);
    QCOMPARE(ui.title->text(), QString("演示直播"));
    QVERIFY(!ui.enterLive->isHidden());
    QCOMPARE(overlay.activityId(), QString("1001"));
    QVERIFY(overlay.isPolling());

    // An empty activity clears the title and stops the polling, but the button stays shown once it
    // has appeared.
    panel.selectCurrentActivity(QString());
    QCOMPARE(ui.title->text(), QString());
    QVERIFY(!overlay.isPolling());
    QVERIFY(!ui.enterLive->isHidden());

    // The name is shown in the order it is stored.
    panel.selectCurrentActivity(R"({"id":"1002","name":"\u202Egnp.exe"})");
    QCOMPARE(ui.title->text(), QString("gnp.exe"));
}

void TestCommentPanel::watchPageOfTheCurrentActivity()
{
    PanelWidgets ui;
    ZQCommentPanel panel(ui.widgets(), nullptr);
    panel.openWatchPage();
    QVERIFY(m_openedUrls.isEmpty());
    panel.setCurrentActivity("{\"id\":\"1001\"}");
    panel.openWatchPage();
    // The base address already ends with a slash, so the page path is simply appended.
    QCOMPARE(m_openedUrls, (QList<QUrl> { QUrl(m_standIn->base() + "watch/1001") }));
}

void TestCommentPanel::standInRoundTrip()
{
    const QString base = m_standIn->base();
    // Log in with the stand-in's form to get a real token.
    QNetworkAccessManager manager;
    QNetworkRequest request { QUrl(base + "api/agent/token") };
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QNetworkReply *reply = manager.post(request, "name=demo&password=demo1234");
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // Turns the event loop until the reply has finished, so that readAll() below gets the whole
    // answer.
    QVERIFY(finished.wait(30000));
    const QString answer = QString::fromUtf8(reply->readAll());
    delete reply;

    PanelWidgets ui;
    SDanMuUI overlay;
    ZQCommentPanel panel(ui.widgets(), &overlay);
    // Queued, so the panel handles each comment on a later turn of the event loop and not inside
    // the overlay's own code.
    connect(&overlay, &SDanMuUI::showDanmuTextSignals, &panel, &ZQCommentPanel::showDanmuTextSlots,
        Qt::QueuedConnection);
    QJsonObject loginAnswer = QJsonDocument::fromJson(answer.toUtf8()).object();
    loginAnswer.insert("name", "demo");
    panel.setLoginUserToken(text(loginAnswer));
    QVERIFY(!panel.token().isEmpty());
    panel.selectCurrentActivity("{\"id\":\"1003\",\"name\":\"往期回顾\"}");

    addAudienceComment(base, "1003", "<b>hi</b>", "观众A");
    ui.input->setPlainText("welcome");
    QTest::keyClick(ui.input, Qt::Key_Return);
    // Both comments come back through the server: the overlay polls them and passes them to the
    // panel. An extra local copy of the panel's own comment would make the count three.
    QTRY_COMPARE_WITH_TIMEOUT(panel.shownCount(), 2, 30000);
    QCOMPARE(lines(ui.comments).mid(0, 4),
        (QStringList { "观众A: ", "<b>hi</b>", "demo: ", "welcome" }));
    QTRY_COMPARE(overlay.lineCount(), 2);

    answerQuestion(true);
    panel.clearMsgAsked();
    QCOMPARE(panel.shownCount(), 0);
    QCOMPARE(overlay.lineCount(), 0);
    // The views empty at once but the deletion travels separately, so wait until the server's list
    // is empty too.
    QTRY_COMPARE_WITH_TIMEOUT(
        get(base + "api/v3/activity/1003/recent-comment?limit=100"), QByteArray("[]"), 30000);
    QTest::qWait(1500); // polls go on; nothing comes back
    QCOMPARE(panel.shownCount(), 0);
}

QTEST_MAIN(TestCommentPanel)
#include "test_comment_panel.moc"
