// The main window's comment panel, login identity and current activity, run
// through the real window against the platform stand-in.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "SDanMuUI.h"
#include "SLogin.h"
#include "ZQCommentPanel.h"
#include "ZQConfig.h"
#include "ZQMsgBox.h"
#include "ZQVideoSettings.h"
#include "kivbasic-fixture.h"
#include "modal-driver.h"
#include "platform-standin.h"
#include "test_danmu_support.h"

using kivbasictest::Fixture;
using namespace danmutest;

namespace {

// Each test takes its window from its own Fixture, and any gConfig values it needs are written
// before f.Window() is called. One PlatformStandIn serves the whole run; tests that need the
// platform point platformAddress at it. Handlers for modal dialogs are registered before the call
// that opens the dialog. Comments travel from the platform through the overlay's poll and its
// showDanmuTextSignals to the panel, so the tests wait for them with a timeout.
const QString kActivity = "{\"id\":\"1001\",\"name\":\"演示直播\"}";

// Answers the maker's question box once it runs.
void answerQuestion(bool ok)
{
    // The handler runs after this function has returned, so ok has to be captured by value.
    kivtest::AnswerNext<ZQMsgBox>([ok](ZQMsgBox *box) {
        box->findChild<QPushButton *>(ok ? "pushButton_ok" : "pushButton_cancel")->click();
    });
}

// Fetches a real token straight from the platform, bypassing the login dialog. The base address
// must end in a slash. A failed request or a reply that isn't JSON yields an empty string, which
// the caller has to check.
QString login(const QString &base)
{
    const QByteArray answer = [&] {
        QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(base + "api/agent/token")};
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        QNetworkReply *reply = manager.post(request, "name=demo&password=demo1234");
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // The spy only counts signals from its creation onwards, so a reply that has already
        // finished must not be waited for. After a timeout the body is whatever has arrived.
        if (!reply->isFinished())
            finished.wait(30000);
        const QByteArray body = reply->readAll();
        delete reply;
        return body;
    }();
    return QJsonDocument::fromJson(answer).object().value("token").toString();
}

// textEdit_msg holds the received comments; the input box is the separate textEdit.
QTextEdit *panelOf(KIVBasic &w)
{
    return w.findChild<QTextEdit *>("textEdit_msg");
}

} // namespace

class TestKIVBasicComments : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        standIn = std::make_unique<PlatformStandIn>();
        QVERIFY2(standIn->isRunning(), "platform stand-in did not start");
    }

    // Earlier versions remembered the whole activity, its stream key included:
    // the window keeps polling it but cuts the file down to id and name.
    void rememberedActivityIsPolledButNotShown()
    {
        Fixture f;
        gConfig.setConfigStr("Platform", "platformAddress", standIn->base());
        gConfig.setConfigStr("Activity", "currentJson",
                             "{\"id\":\"1001\",\"name\":\"演示直播\",\"pushDomain\":\"h\","
                             "\"app\":\"live\",\"stream\":\"secret-1001\"}");
        KIVBasic &w = f.Window();
        // This compares text, not parsed JSON: the stored form has to be compact, with id before
        // name.
        QCOMPARE(gConfig.getConfigStr("Activity", "currentJson"), kActivity);
        QVERIFY(w.GetDanMuUI());
        QVERIFY(w.GetDanMuUI()->isPolling());
        QCOMPARE(w.GetDanMuUI()->activityId(), QString("1001"));
        QVERIFY(!w.GetDanMuUI()->isVisible());
        QVERIFY(w.findChild<QLabel *>("label_title")->text().isEmpty());
        // isHidden() tells whether the button itself was hidden; isVisible() would also depend on
        // the window being shown.
        QVERIFY(w.findChild<QPushButton *>("pushButton_enterLive")->isHidden());
    }

    // Dismissed without a choice, the activity dialog leaves the remembered
    // activity naming the title bar, with its watch button.
    void dismissedActivityDialogNamesTheRememberedActivity()
    {
        Fixture f;
        gConfig.setConfigStr("Activity", "currentJson", kActivity);
        KIVBasic &w = f.Window();
        // Registered first because the results are checked as soon as the slot returns, with the
        // dialog already closed.
        kivtest::AnswerNext<ZQVideoSettings>([](ZQVideoSettings *dialog) { dialog->reject(); },
                                             nullptr, &w);
        w.on_pushButton_definition_clicked();
        QCOMPARE(w.findChild<QLabel *>("label_title")->text(), QString("演示直播"));
        QVERIFY(!w.findChild<QPushButton *>("pushButton_enterLive")->isHidden());
        QCOMPARE(w.GetDanMuUI()->activityId(), QString("1001"));
    }

    // A token the platform turns away leads to the login; with the new token
    // the activity dialog opens again.
    void rejectedTokenLeadsBackToTheLogin()
    {
        Fixture f;
        // Leaves the activity dialog to the handler registered below.
        f.closeActivityDialogs = false;
        gConfig.setConfigStr("Platform", "platformAddress", standIn->base());
        KIVBasic &w = f.Window();
        w.setLoginUserToken(text(QJsonObject{{"token", "expired"}, {"name", "demo"}}));
        bool loginShown = false;
        kivtest::AnswerNext<SLogin>(
            [&](SLogin *login) {
                loginShown = true;
                login->findChild<QLineEdit *>("lineEdit_username")->setText("demo");
                login->findChild<QLineEdit *>("lineEdit_password")->setText("demo1234");
                login->findChild<QPushButton *>("pushButton_login")->click();
            },
            nullptr, &w);
        bool reopened = false;
        kivtest::AnswerNext<ZQVideoSettings>(
            [&](ZQVideoSettings *dialog) {
                reopened = true;
                dialog->reject();
            },
            [&](ZQVideoSettings *) { return loginShown; }, &w);
        w.on_pushButton_definition_clicked();
        QVERIFY(loginShown);
        QVERIFY(reopened);
        const QString token = w.GetCommentPanel()->token();
        QVERIFY(!token.isEmpty() && token != "expired");
    }

    // Text that doesn't parse gives no activity id to poll, but the window and its overlay must
    // still come up.
    void unreadableRememberedActivityIsNotPolled()
    {
        Fixture f;
        gConfig.setConfigStr("Activity", "currentJson", "not json");
        KIVBasic &w = f.Window();
        QVERIFY(!w.GetDanMuUI()->isPolling());
    }

    // Names of up to 7 characters stay whole. Longer ones keep the first 3 and last 4, with one
    // asterisk for each character between: 11 digits leave 11 - 7 = 4 asterisks.
    void maskedUserName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("7 characters") << "abcdefg"
                                      << "abcdefg";
        QTest::newRow("8 characters") << "abcdefgh"
                                      << "abc*efgh";
        QTest::newRow("11 digits") << "13812345678"
                                   << "138****5678";
        // The 8 characters are masked like any others: "<b>" and "</b>" are the kept 3 and 4, and
        // only the x is replaced.
        QTest::newRow("markup shown as typed") << "<b>x</b>"
                                               << "<b>*</b>";
    }

    void maskedUserName()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        Fixture f;
        KIVBasic &w = f.Window();
        w.setLoginUserToken(text(QJsonObject{{"token", "t"}, {"name", name}}));
        auto *label = w.findChild<QLabel *>("label_username");
        QCOMPARE(label->text(), shown);
        // With automatic format detection the label could render a name as rich text and swallow
        // its tags.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(w.GetCommentPanel()->token(), QString("t"));
    }

    // An audience comment and the presenter's own one reach the panel through
    // the overlay's poll; Return in the input posts with the login token.
    void commentsRoundTrip()
    {
        Fixture f;
        gConfig.setConfigStr("Platform", "platformAddress", standIn->base());
        KIVBasic &w = f.Window();
        const QString token = login(standIn->base());
        QVERIFY(!token.isEmpty());
        w.setLoginUserToken(text(QJsonObject{{"token", token}, {"name", "demo"}}));
        w.selectCurrentActivity(kActivity);
        QCOMPARE(w.findChild<QLabel *>("label_title")->text(), QString("演示直播"));
        QVERIFY(!w.findChild<QPushButton *>("pushButton_enterLive")->isHidden());
        QCOMPARE(w.GetDanMuUI()->activityId(), QString("1001"));

        // The tags would vanish from toPlainText() if the panel took the text as HTML, and %1
        // would be replaced if the text served as a pattern for a later arg().
        addAudienceComment(standIn->base(), "1001", "<i>hi</i> %1", "观众A");
        QTRY_VERIFY_WITH_TIMEOUT(panelOf(w)->toPlainText().contains("<i>hi</i> %1"), 15000);
        QVERIFY(panelOf(w)->toPlainText().contains("观众A: "));

        auto *input = w.findChild<QTextEdit *>("textEdit");
        input->setPlainText("主播来了");
        QTest::keyClick(input, Qt::Key_Return);
        // The input is emptied at once, before the poll brings the comment back.
        QVERIFY(input->toPlainText().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(panelOf(w)->toPlainText().contains("主播来了"), 15000);
        // One audience comment plus one from the presenter: a count of 3 would mean that the
        // posted comment was shown both on sending and on polling.
        QCOMPARE(w.GetCommentPanel()->shownCount(), 2);

        // Clearing asks first; on OK the platform, the panel and the overlay
        // are emptied.
        answerQuestion(true);
        // On the same thread this is a direct call, so it returns only after the question is
        // answered and the panel can be checked without waiting.
        QMetaObject::invokeMethod(&w, "on_pushButton_clearMsg_clicked");
        QVERIFY(panelOf(w)->toPlainText().isEmpty());
        QCOMPARE(w.GetDanMuUI()->lineCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(
            get(standIn->base() + "api/v3/activity/1001/recent-comment"), QByteArray("[]"), 15000);
    }

    void comingFromTheOverlayIsQueued()
    {
        Fixture f;
        KIVBasic &w = f.Window();
        // A direct connection would fill the panel before emit returns. The first check needs it
        // still empty, the second lets the event loop deliver the text.
        emit w.GetDanMuUI()->showDanmuTextSignals(text(comment(1, "later")));
        QVERIFY(panelOf(w)->toPlainText().isEmpty());
        QTRY_VERIFY(panelOf(w)->toPlainText().contains("later"));
    }

    void emptyActivityStopsPollingAndKeepsTheWatchButton()
    {
        Fixture f;
        KIVBasic &w = f.Window();
        w.selectCurrentActivity(kActivity);
        // Puts a line in the panel, so that finding it empty below proves it was cleared.
        w.showDanmuTextSlots(text(comment(1, "old")));
        w.selectCurrentActivity(QString());
        QVERIFY(!w.GetDanMuUI()->isPolling());
        QVERIFY(w.findChild<QLabel *>("label_title")->text().isEmpty());
        QVERIFY(!w.findChild<QPushButton *>("pushButton_enterLive")->isHidden());
        QVERIFY(panelOf(w)->toPlainText().isEmpty());
    }

    // The activity dialog reaches the handler by name.
    void activityHandlerIsReachableByName()
    {
        Fixture f;
        KIVBasic &w = f.Window();
        // A renamed slot or a changed parameter type would still compile and fail only here, at
        // run time.
        QVERIFY(QMetaObject::invokeMethod(&w, "selectCurrentActivity", Q_ARG(QString, kActivity)));
        QCOMPARE(w.GetCommentPanel()->currentActivityId(), QString("1001"));
    }

private:
    // Shared by all tests, so comments added to an activity stay for later tests unless cleared.
    std::unique_ptr<PlatformStandIn> standIn;
};

// The temporary home is set up before the application exists and, as locals are destroyed in
// reverse order, outlives it.
int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestKIVBasicComments test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_kivbasic_comments.moc"
