/*
 * Tests the update notice, first its version and link checks alone and then whole runs against a
 * local web server. runCheck serves a JSON description of the newest version, starts the check,
 * and lets a timer read the notice and click one of its buttons. Addresses the notice opens arrive
 * in openUrl, which is registered as handler for the schemes used, so no browser starts. Versions
 * are judged against 1.0.8, so a notice needs at least 1.0.9.
 */
#include <QTest>

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>

#include <functional>

#include "UpdateUi.h"
#include "ZQConfig.h"
#include "fake-http-server.h"
#include "kiv-test-support.h"
#include "zq-msgbox-answer.h"

namespace {

// The windows part is inserted as raw JSON and the description is not escaped, so it must not
// contain double quotes or backslashes; HTML passed in here uses single quotes. Both arguments are
// filled in one pass, so a percent sign in the description is left alone.
QByteArray meta(const QString &windows, const QString &description = "1. 修复问题")
{
    return QString(R"({"description": "%1", "windows": %2})").arg(description, windows).toUtf8();
}

} // namespace

class TestUpdateUi : public QObject {
    Q_OBJECT

public slots:
    // Must remain a slot with this name, since QDesktopServices calls it by name.
    void openUrl(const QUrl &url) { m_openedUrls << url; }

private slots:
    void initTestCase();
    void versionComparison_data();
    void versionComparison();
    void safeUpdateUrl_data();
    void safeUpdateUrl();
    void newerVersionShowsNotice();
    void formattedDescriptionLoadsNothing();
    void descriptionIsNotReordered_data();
    void descriptionIsNotReordered();
    void noNoticeWithoutNewerVersion_data();
    void noNoticeWithoutNewerVersion();
    void updateButtonOpensOnlyWebAddresses_data();
    void updateButtonOpensOnlyWebAddresses();

private:
    // Serves the body as the meta file, runs init() and returns the notice
    // as it stood when shown (or nothing when it never showed).
    void runCheck(const QByteArray &body, const char *button, bool *shown,
        QString *version = nullptr, QString *description = nullptr,
        const std::function<void(QTextEdit *)> &inspect = nullptr, int *requests = nullptr);

    QList<QUrl> m_openedUrls;
};

void TestUpdateUi::initTestCase()
{
    // File and javascript are registered too, so that a link which should have been refused is
    // recorded here and does not reach the system.
    QDesktopServices::setUrlHandler("http", this, "openUrl");
    QDesktopServices::setUrlHandler("https", this, "openUrl");
    QDesktopServices::setUrlHandler("file", this, "openUrl");
    QDesktopServices::setUrlHandler("javascript", this, "openUrl");
}

void TestUpdateUi::versionComparison_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("patch");
    QTest::addColumn<bool>("newer");

    QTest::newRow("1.0.9") << 1 << 0 << 9 << true;
    QTest::newRow("1.0.8 same") << 1 << 0 << 8 << false;
    QTest::newRow("0.9.99") << 0 << 9 << 99 << false;
    QTest::newRow("1.1.0") << 1 << 1 << 0 << true;
    QTest::newRow("1.0.100") << 1 << 0 << 100 << true;
    QTest::newRow("0.200.0 not newer") << 0 << 200 << 0 << false;
    QTest::newRow("2.0.0") << 2 << 0 << 0 << true;
    QTest::newRow("only major 2") << 2 << -1 << -1 << false;
    QTest::newRow("all missing") << -1 << -1 << -1 << false;
    QTest::newRow("negative patch") << 1 << 1 << -3 << false;
}

void TestUpdateUi::versionComparison()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, patch);
    QFETCH(bool, newer);
    QCOMPARE(UpdateUi::isNewerVersion(major, minor, patch), newer);
}

void TestUpdateUi::safeUpdateUrl_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("safe");

    QTest::newRow("https") << "https://dl.example/kiv.dmg" << true;
    QTest::newRow("http upper case") << "HTTP://dl.example/" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("no host") << "https:///x" << false;
    QTest::newRow("relative") << "/download" << false;
    QTest::newRow("custom scheme") << "smb://host/share" << false;
}

void TestUpdateUi::safeUpdateUrl()
{
    QFETCH(QString, address);
    QFETCH(bool, safe);
    QCOMPARE(UpdateUi::isSafeUpdateUrl(address), safe);
}

// Results are written to the caller's variables on the way, but shownOut only at the very end. A
// failed wait returns early and leaves it as it was, so callers start it with the value that would
// fail their check.
void TestUpdateUi::runCheck(const QByteArray &body, const char *button, bool *shownOut,
    QString *version, QString *description, const std::function<void(QTextEdit *)> &inspect,
    int *requests)
{
    kivtest::TempHome home;
    // The handler refers to this copy because the server's address is known only once it runs. The
    // placeholder is replaced below, before init() sends the request.
    QByteArray served = body;
    FakeHttpServer server([&served](const FakeRequest &request) {
        FakeAnswer answer;
        if (request.path == "/res/mac-client-meta.json")
            answer.body = served;
        else
            answer.status = 404;
        return answer;
    });
    // The address ends in "res/", so that with the file name added it matches the path the handler
    // answers; anything else gets a 404.
    gConfig.setConfigStr("Platform", "resourceAddress", server.base() + "res/");
    served.replace("%SERVER%", server.base().toUtf8());

    // The window deletes itself when closed. QPointer turns null at that moment, which the timer
    // and the waits below rely on.
    QPointer<UpdateUi> window = new UpdateUi;
    window->setAttribute(Qt::WA_DeleteOnClose);
    bool shown = false;
    // The notice runs modally inside the reply; answer it from a timer.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!window || !window->isVisible())
            return;
        // Everything is read before the click, because the click may close and so delete the
        // window.
        shown = true;
        if (version)
            *version = window->findChild<QLabel *>("label_version")->text();
        if (description)
            *description = window->findChild<QTextEdit *>("textEdit")->toPlainText();
        if (inspect)
            inspect(window->findChild<QTextEdit *>("textEdit"));
        // Once: the button may run a message box of its own.
        poll.stop();
        QTest::mouseClick(window->findChild<QPushButton *>(button), Qt::LeftButton);
    });
    poll.start(20);
    window->init();
    QTRY_VERIFY_WITH_TIMEOUT(server.requests().size() == 1, 30000);
    // The request has arrived, but the reply still has to be handled. Without this pause, a run
    // that expects no notice could finish before one had the chance to appear.
    QTest::qWait(300);
    QTRY_VERIFY_WITH_TIMEOUT(!window || !window->isVisible(), 30000);
    // A window that was not shown is not closed either, so it does not delete itself.
    if (window && !shown)
        delete window;
    QTRY_VERIFY_WITH_TIMEOUT(!window, 30000);
    *shownOut = shown;
    if (requests)
        *requests = server.requests().size();
}

void TestUpdateUi::newerVersionShowsNotice()
{
    QString version, description;
    bool shown = false;
    runCheck(meta(R"({"major": 1, "minor": 0, "patch": 9})", "<b>新</b>功能"),
        "pushButton_nextTime", &shown, &version, &description);
    QVERIFY(shown);
    QCOMPARE(version, QString("版本：1.0.9"));
    QCOMPARE(description, QString("新功能")); // shown formatted, not as markup

    // Reset so that the second run cannot pass on the first one's result.
    shown = false;
    // The single "<" is not markup and must be shown as typed. Patch 100 also checks that three
    // digits are not cut.
    runCheck(meta(R"({"major": 1, "minor": 0, "patch": 100})", "plain <text"), "pushButton_close",
        &shown, &version, &description);
    QVERIFY(shown);
    QCOMPARE(version, QString("版本：1.0.100"));
    QCOMPARE(description, QString("plain <text"));
}

void TestUpdateUi::formattedDescriptionLoadsNothing()
{
    // A large picture on disk would make the text tall if it were loaded.
    QTemporaryDir dir;
    const QString picture = dir.filePath("big.png");
    QImage big(400, 400, QImage::Format_RGB32);
    big.fill(Qt::red);
    // The same file is offered as a file URL and as a plain path. At 400 pixels either one would
    // push the text well above the limit of 200 checked below.
    QVERIFY(big.save(picture));
    const QString local = QUrl::fromLocalFile(picture).toString();

    QStringList anchors;
    qreal textHeight = 0;
    // Starts at -1 so that 0 can come only from the inspection.
    int undoSteps = -1;
    int requests = 0;
    bool shown = false;
    // The network picture is on the meta file's own server, which counts requests.
    const QString description = QString("<p>新版本</p><img src='%1'><img src='%2'>"
                                         "<img src='%SERVER%res/remote.png'>"
                                         "<a href='https://dl.example/notes'>notes</a> "
                                         "<a href='file:///etc/passwd'>file</a> "
                                         "<a href='javascript:alert(1)'>script</a>"
                                         "<link rel='stylesheet' href='%1'>")
                                    .arg(local, picture);
    runCheck(meta(R"({"major": 1, "minor": 0, "patch": 9})", description), "pushButton_nextTime",
        &shown, nullptr, nullptr,
        [&](QTextEdit *edit) {
            QTextDocument *document = edit->document();
            textHeight = document->size().height();
            undoSteps = document->availableUndoSteps();
            // Qt keeps a link as a character format on pieces of text, so the document is walked
            // block by block and piece by piece to find the links left over.
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
                for (auto it = block.begin(); !it.atEnd(); ++it)
                    if (it.fragment().charFormat().isAnchor())
                        anchors << it.fragment().charFormat().anchorHref();
        },
        &requests);
    QVERIFY(shown);
    QVERIFY2(textHeight < 200, qPrintable(QString::number(textHeight)));
    QCOMPARE(anchors, QStringList { "https://dl.example/notes" });
    // The one request is for the meta file; fetching the remote picture would have made it two.
    QCOMPARE(requests, 1);
    QCOMPARE(undoSteps, 0); // only shown: the link cleaning leaves no history
}

void TestUpdateUi::descriptionIsNotReordered_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("shown");
    // U+202E makes the text after it run from right to left, so "gnp.exe" would be displayed as
    // "exe.png" and hide the real file ending. The character has to go whether it comes raw or as
    // an HTML reference.
    const QString override = QString(QChar(0x202E));
    QTest::newRow("override as typed") << "photo " + override + "gnp.exe" << "photo gnp.exe";
    QTest::newRow("override as a reference, formatted")
        << "<p>photo <b>&#x202E;gnp</b>.exe</p>" << "photo gnp.exe";
    // Mixes decimal and hexadecimal references with a raw U+2066, so removal cannot depend on one
    // way of writing them. Only the four letters may remain.
    QTest::newRow("embeddings, isolates and marks")
        << QString("&#8235;a&#x202C;%1b&#x2067;c&#x2069;&#x200E;&#x200F;&#x061C;d<br>")
               .arg(QChar(0x2066))
        << "abcd";
}

void TestUpdateUi::descriptionIsNotReordered()
{
    QFETCH(QString, description);
    QFETCH(QString, shown);
    QString text;
    bool wasShown = false;
    runCheck(meta(R"({"major": 1, "minor": 0, "patch": 9})", description), "pushButton_nextTime",
        &wasShown, nullptr, &text);
    QVERIFY(wasShown);
    // trimmed() drops the line break that a closing <br> can leave behind.
    QCOMPARE(text.trimmed(), shown);
}

void TestUpdateUi::noNoticeWithoutNewerVersion_data()
{
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("same version") << meta(R"({"major": 1, "minor": 0, "patch": 8})");
    QTest::newRow("older") << meta(R"({"major": 0, "minor": 9, "patch": 99})");
    QTest::newRow("only major") << meta(R"({"major": 2})");
    QTest::newRow("no windows block") << QByteArray(R"({"description": "x"})");
    QTest::newRow("not JSON") << QByteArray("<html>oops</html>");
    // As numbers these parts would be a newer version, but text is not converted and counts as
    // missing.
    QTest::newRow("parts as text") << meta(R"({"major": "2", "minor": "0", "patch": "0"})");
}

void TestUpdateUi::noNoticeWithoutNewerVersion()
{
    QFETCH(QByteArray, body);
    // Starts as true so that a run which breaks off early fails the check below.
    bool shown = true;
    runCheck(body, "pushButton_nextTime", &shown);
    QVERIFY(!shown);
}

void TestUpdateUi::updateButtonOpensOnlyWebAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opened");

    QTest::newRow("https") << "https://dl.example/kiv-1.1.0.dmg" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("file") << "file:///tmp/x.sh" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
}

void TestUpdateUi::updateButtonOpensOnlyWebAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, opened);
    // The list belongs to the test object and would otherwise still hold the addresses of earlier
    // rows.
    m_openedUrls.clear();
    const QString windows
        = QString(R"({"major": 1, "minor": 1, "patch": 0, "updateUrl": "%1"})").arg(address);
    bool shown = false;
    // A link that is not opened is not passed over in silence.
    kivbasictest::MsgBoxAnswer notice(true);
    runCheck(meta(windows), "pushButton_startUpdate", &shown);
    QVERIFY(shown);
    // Exactly one of two things happens: the address is opened, or a message box says that it
    // could not be.
    QCOMPARE(m_openedUrls.size(), opened ? 1 : 0);
    QCOMPARE(notice.answered, !opened);
    if (!opened)
        QCOMPARE(notice.text, QString("无法打开更新链接"));
    if (opened)
        QCOMPARE(m_openedUrls[0], QUrl(address));
}

QTEST_MAIN(TestUpdateUi)
#include "test_update_ui.moc"
