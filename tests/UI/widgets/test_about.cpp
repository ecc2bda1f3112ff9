// Remote text fetch against a local server (200, 500, silence, refused
// schemes, deletion while running), the link scheme table and the
// contributor list's HTML, the about box over a real main window, and the
// log-upload reply.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include "KIVAbout.h"
#include "KIVLogReply.h"
#include "RemoteTextThread.h"
#include "StreamCredentials.h"
#include "ZQCredentialStore.h"
#include "kiv-test-support.h"
#include "kivbasic-fixture.h"
#include "modal-driver.h"
#include "platform.h"

using kivbasictest::Fixture;

namespace {

// Answers every request with one fixed status and body, or not at all
// (status 0); keeps the last request it read.
class LocalServer : public QTcpServer {
public:
    // With 0 the server still reads and records the request but sends nothing back, which is how
    // the time-out and abort tests get a silent peer.
    int status = 200;
    QByteArray body;
    // Goes out as raw bytes right after the status line, so a value must bring its own closing
    // \r\n, as "X-Signature: abc\r\n" does; without it the Content-Type header would run into the
    // same line.
    QByteArray extraHeader;
    // Grows by appending, across connections too, and the server never empties it. A test that
    // asks whether a further request came has to clear it first.
    QByteArray lastRequest;
    int delayMs = 0;

    // No port is given to listen(), so the system picks a free one and Address() reads it back.
    // All the serving happens in signal handlers, so the thread that owns the server must keep its
    // event loop running or no answer goes out.
    LocalServer()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so they are
            // taken until none is left.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    lastRequest += socket->readAll();
                    // A request may arrive in pieces; the answer waits for the blank line that
                    // ends the headers.
                    if (!lastRequest.contains("\r\n\r\n") || status == 0)
                        return;
                    // The socket is the timer's context, so a pending answer is dropped if the
                    // socket is destroyed during the delay.
                    QTimer::singleShot(delayMs, socket, [this, socket] {
                        socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\n" +
                                      extraHeader +
                                      "Content-Type: application/json\r\nContent-Length: " +
                                      QByteArray::number(body.size()) +
                                      "\r\nConnection: close\r\n\r\n" + body);
                        // Closes only after the buffered reply has been written out; abort() here
                        // would throw the reply away.
                        socket->disconnectFromHost();
                    });
                });
            }
        });
    }
    std::string Address() const
    {
        return "http://127.0.0.1:" + std::to_string(serverPort()) + "/patrons.json";
    }
};

// GetRemoteFile blocks: run it off this thread, whose loop serves the answer.
bool FetchOffThisThread(const LocalServer &server, std::string *text, std::string *error,
                        long *code, std::string *signature, int timeoutSec)
{
    bool ok = false;
    const std::string address = server.Address();
    // The lambda works on this function's locals and the caller's strings by reference, so the
    // thread has to be over before the function returns.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        ok = GetRemoteFile(address.c_str(), *text, *error, code, nullptr, nullptr, {},
                           signature, timeoutSec);
    }));
    worker->start();
    // Waiting this way keeps the event loop turning, so a server living on this thread can answer;
    // wait() alone would block it. The wait() that follows joins the thread before ok is read.
    QTest::qWaitFor([&] { return worker->isFinished(); }, 60000);
    worker->wait();
    return ok;
}

// The amounts 10000 and 9999 sit on either side of the limit between the large-type names and the
// rest. The entries also cover characters that need escaping, a script link, a missing link and an
// empty one.
const char *kPatrons =
    "[{\"name\":\"Big <One>\",\"link\":\"https://a.example/?x=1&y=2\",\"amount\":20000},"
    "{\"name\":\"Second\",\"link\":\"javascript:alert(1)\",\"amount\":10000},"
    "{\"name\":\"Third\",\"amount\":9999},{\"name\":\"Fourth\",\"link\":\"\",\"amount\":50}]";

} // namespace

// Qt Test runs the private slots in order of declaration and feeds each test from the _data slot
// of the same name. One fixture serves them all, so window state left by one test is seen by the
// next unless that test builds a new window.
class TestAbout : public QObject {
    Q_OBJECT

    Fixture *fixture = nullptr;
    // Folder in which the licence file may be renamed; the about box test checks the file's real
    // location against it first.
    QString dataFolder;

public:
    explicit TestAbout(const QString &privateDataFolder) : dataFolder(privateDataFolder) {}

private slots:
    void initTestCase()
    {
        // The stores are named before the fixture exists, so nothing built by the fixture can run
        // ahead of the naming.
        kivbasictest::NameCredentialStores("about");
        fixture = new Fixture;
    }
    void cleanupTestCase() { delete fixture; }

    void remoteFetch_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("200") << 200 << "[1]" << "";
        // The server sends the body "[1]" here as well, so the empty text expected shows that the
        // body of a failed reply is not handed on.
        QTest::newRow("500") << 500 << "" << "HTTP status 500";
        // The asterisk is a marker for the test: any non-empty error will do, as the wording of a
        // time-out is not pinned down.
        QTest::newRow("no answer: time-out") << 0 << "" << "*";
    }
    void remoteFetch()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(QString, error);
        LocalServer server;
        server.status = status;
        server.body = "[1]";

        // The last argument is the time limit in seconds: at 1, the silent row gives up well
        // inside the 5000 ms allowed for the result.
        RemoteTextThread thread(server.Address(), "application/json", "", 1);
        QSignalSpy result(&thread, &RemoteTextThread::Result);
        thread.start();
        QTRY_COMPARE_WITH_TIMEOUT(result.count(), 1, 5000);
        QCOMPARE(result[0][0].toString(), text);
        if (error == "*")
            QVERIFY(!result[0][1].toString().isEmpty());
        else
            QCOMPARE(result[0][1].toString(), error);
        QVERIFY(thread.wait(2000));
        // Counted again once the thread has ended, so a second Result emitted on the way out would
        // be caught.
        QCOMPARE(result.count(), 1);
        QVERIFY(server.lastRequest.contains("User-Agent: kiv-basic 1.0.8"));
        QVERIFY(server.lastRequest.contains("Content-Type: application/json"));
    }

    void remoteFetchRefusesOtherSchemes()
    {
        for (const char *address : {"file:///etc/passwd", "ftp://127.0.0.1/x", "data:,hi", ""}) {
            std::string text, error;
            // Starts at -1 so that the 0 expected below can only come from the function writing
            // it. The call may block this thread, since a refused address needs no server to
            // answer.
            long code = -1;
            QVERIFY(!GetRemoteFile(address, text, error, &code));
            QVERIFY(text.empty());
            QVERIFY(!error.empty());
            QCOMPARE(code, 0L);
        }
    }

    void blockingFetchReportsStatusAndSignature()
    {
        LocalServer server;
        server.body = "text";
        server.extraHeader = "X-Signature: abc\r\n";
        std::string text, error, signature = "unchanged";
        long code = 0;
        QStringList extra{"X-Extra: 1"};
        bool ok = false;
        // Blocking: run it off this thread, whose loop serves the answer.
        std::unique_ptr<QThread> worker(QThread::create([&] {
            // Passing a body, "posted", is what turns the request into a POST; the calls that pass
            // null there send none.
            ok = GetRemoteFile(server.Address().c_str(), text, error, &code, nullptr, "posted",
                               extra, &signature, 2);
        }));
        worker->start();
        QTRY_VERIFY(worker->isFinished());
        QVERIFY(ok);
        QCOMPARE(text, std::string("text"));
        QCOMPARE(code, 200L);
        QCOMPARE(signature, std::string("abc"));
        QVERIFY(server.lastRequest.startsWith("POST "));
        QVERIFY(server.lastRequest.contains("X-Extra: 1"));
    }

    // The caller's string is replaced only when a line matches exactly, case and the blank after
    // the colon included. It starts as "unchanged", which tells a line with an empty value, giving
    // "", from no match at all.
    void signatureNeedsTheExactHeaderLine_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("signature");
        QTest::newRow("exact") << QByteArray("X-Signature: abc\r\n") << "abc";
        QTest::newRow("first of two")
            << QByteArray("X-Signature: one\r\nX-Signature: two\r\n") << "one";
        QTest::newRow("empty value") << QByteArray("X-Signature: \r\n") << "";
        QTest::newRow("lower case name") << QByteArray("x-signature: abc\r\n") << "unchanged";
        QTest::newRow("no blank after colon") << QByteArray("X-Signature:abc\r\n") << "unchanged";
        QTest::newRow("no such line") << QByteArray() << "unchanged";
    }
    void signatureNeedsTheExactHeaderLine()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, signature);
        LocalServer server;
        server.body = "text";
        server.extraHeader = header;
        std::string text, error, found = "unchanged";
        QVERIFY(FetchOffThisThread(server, &text, &error, nullptr, &found, 2));
        QCOMPARE(QString::fromStdString(found), signature);
    }

    void noTimeLimitAndOnlyTheUserAgentByDefault()
    {
        LocalServer server;
        server.body = "late";
        // The answer comes after 1500 ms while the limit passed is 0, so the fetch succeeds only
        // if 0 means no limit rather than one that has already run out.
        server.delayMs = 1500;
        std::string text, error;
        QVERIFY2(FetchOffThisThread(server, &text, &error, nullptr, nullptr, 0), error.c_str());
        QCOMPARE(text, std::string("late"));
        QVERIFY(server.lastRequest.contains("User-Agent: kiv-basic 1.0.8"));
        QVERIFY(!server.lastRequest.contains("Content-Type"));
    }

    void redirectToAnotherSchemeIsRefused()
    {
        LocalServer server;
        server.status = 302;
        server.extraHeader = "Location: file:///etc/passwd\r\n";
        std::string text, error;
        long code = -1;
        QVERIFY(!FetchOffThisThread(server, &text, &error, &code, nullptr, 2));
        QVERIFY(text.empty());
        QVERIFY(!error.empty());
        // The refusal comes after the server has answered, so the code is that of the redirect
        // itself; an address refused at the start gives 0 instead.
        QCOMPARE(code, 302L);
    }

    void deletingARunningFetchAbortsItWithoutAResult()
    {
        LocalServer server;
        server.status = 0;
        // The 30 second limit lies far beyond the 5000 ms checked below, so a quick deletion can't
        // be the time-out at work.
        auto *thread = new RemoteTextThread(server.Address(), "", "", 30);
        QSignalSpy result(thread, &RemoteTextThread::Result);
        thread->start();
        // Once the request has arrived the transfer is under way, so the deletion hits a running
        // fetch and not a thread that has yet to start.
        QTRY_VERIFY(!server.lastRequest.isEmpty());
        QElapsedTimer timer;
        timer.start();
        delete thread;
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(result.count(), 0);
    }

    void linkSchemes_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("web");
        QTest::newRow("https") << "https://a.example/p?q=1" << true;
        QTest::newRow("http") << "http://a.example" << true;
        QTest::newRow("upper case scheme") << "HTTPS://a.example" << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
        QTest::newRow("ftp") << "ftp://a.example" << false;
        // A web scheme is not enough by itself; the link must name a host too.
        QTest::newRow("no host") << "http://" << false;
        QTest::newRow("relative") << "/patrons" << false;
        QTest::newRow("empty") << "" << false;
    }
    void linkSchemes()
    {
        QFETCH(QString, link);
        QFETCH(bool, web);
        QCOMPARE(KIVAbout::IsWebLink(link), web);
    }

    void contributorHtml()
    {
        // Big (20000) and Second (10000) fall inside the 16px paragraph, Third (9999) and Fourth
        // (50) after it. Second loses its javascript link but keeps its name, and the ampersand
        // and angle brackets come out escaped.
        QCOMPARE(KIVAbout::PatronHtml(kPatrons),
                 QString("<h1>Top Patreon contributors:</h1><p style=\"font-size:16px;\">"
                         "<a href=\"https://a.example/?x=1&amp;y=2\">Big &lt;One&gt;</a>"
                         "<br/>Second</p>Third<br/>Fourth"));
        const QString heading =
            "<h1>Top Patreon contributors:</h1><p style=\"font-size:16px;\">";
        // With nobody at 10000 or more the paragraph closes empty. B has no amount and is listed
        // with the small ones.
        QCOMPARE(KIVAbout::PatronHtml("[{\"name\":\"A\",\"amount\":9999},{\"name\":\"B\"}]"),
                 heading + "</p>A<br/>B");
        QCOMPARE(KIVAbout::PatronHtml("not json"), heading);
    }

    void aboutBoxShowsVersionAndFetchedContributors()
    {
        LocalServer server;
        server.body = kPatrons;
        config_set_string(GetGlobalConfig(), "About", "PatronListAddress",
                          server.Address().c_str());
        KIVBasic &w = fixture->Window();

        w.on_actionShowAbout_triggered();
        // A QPointer turns null when its object is destroyed, which is how the test later sees
        // that the first box is gone.
        QPointer<KIVAbout> box = w.findChild<KIVAbout *>();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->findChild<QLabel *>("version")->text(), QString("1.0.8 (64 bit)"));
        auto *text = box->findChild<QTextBrowser *>("textBrowser");
        QTRY_VERIFY(text->toPlainText().contains("Fourth"));
        QVERIFY(text->toHtml().contains("https://a.example/?x=1&amp;y=2"));
        QVERIFY(!text->toHtml().contains("javascript"));
        QVERIFY(text->toPlainText().contains("Big <One>"));

        // A second box replaces the first and shows the kept list at once,
        // without a second request.
        server.lastRequest.clear();
        w.on_actionShowAbout_triggered();
        QTRY_VERIFY(!box);
        box = w.findChildren<KIVAbout *>().last();
        QVERIFY(box->findChild<QTextBrowser *>("textBrowser")->toPlainText().contains("Third"));
        // Gives the event loop time to deliver a stray request; checking at once would pass even
        // if one were on its way.
        QTest::qWait(50);
        QVERIFY(server.lastRequest.isEmpty());

        // The data folder carries the authors file and the licence text.
        auto *shown = box->findChild<QTextBrowser *>("textBrowser");
        box->ShowAuthors();
        QVERIFY(shown->toPlainText().startsWith("KIV Studio is written by"));
        box->ShowLicense();
        QVERIFY(shown->toPlainText().contains("GNU GENERAL PUBLIC LICENSE"));
        QVERIFY(shown->toPlainText().contains("Version 2, June 1991"));

        // A missing data file shows the error text. The file goes from this
        // test's own copy of the data folder, not from the one others read.
        std::string licence;
        QVERIFY(GetDataFilePath("license/gplv2.txt", licence));
        const QString path = QString::fromStdString(licence);
        // Must hold before the rename. Canonical paths resolve links on both sides, so a link
        // leading out of the copy is caught, and the added slash keeps a sibling such as data2
        // from passing as data.
        QVERIFY2(QFileInfo(path).canonicalFilePath().startsWith(
                     QDir(dataFolder).canonicalPath() + "/"),
                 qPrintable(QFileInfo(path).canonicalFilePath()));
        QVERIFY(QFile::rename(path, path + ".away"));
        box->ShowLicense();
        // Put back before the text is checked, because a failing check leaves the function at once
        // and the file would stay away.
        QVERIFY(QFile::rename(path + ".away", path));
        QVERIFY(shown->toPlainText().startsWith("Error! File could not be read."));
        box->close();
    }

    void failedFetchLeavesTheListEmpty()
    {
        // A fresh window: its list and fetch start empty.
        delete fixture->window;
        // Deleting the window does not clear the fixture's pointer; reset, it can't dangle when
        // Window() is called next.
        fixture->window = nullptr;
        LocalServer server;
        server.status = 500;
        server.body = kPatrons;
        config_set_string(GetGlobalConfig(), "About", "PatronListAddress",
                          server.Address().c_str());
        KIVBasic &w = fixture->Window();
        w.on_actionShowAbout_triggered();
        QTRY_VERIFY(!server.lastRequest.isEmpty());
        // The request has been read by now but its reply may still be travelling. The pause lets
        // it arrive, so names from the 500 body would show up if they were used.
        QTest::qWait(200);
        auto *box = w.findChild<KIVAbout *>();
        QVERIFY(box->findChild<QTextBrowser *>("textBrowser")->toPlainText().isEmpty());
        box->close();
    }

    void logReplyShowsTheAddressAsTextAndCopiesIt()
    {
        KIVBasic &w = fixture->Window();
        QString shown;
        // Has to be in place before logUploadFinished is called: the comparison right after that
        // call relies on the lambda having filled shown by then.
        auto *answer = new kivtest::ModalAnswer<KIVLogReply>([&shown](KIVLogReply *reply) {
            auto *edit = reply->findChild<QLineEdit *>("urlEdit");
            shown = edit->text();
            QVERIFY(edit->isReadOnly());
            reply->findChild<QPushButton *>("copyURL")->click();
            reply->accept();
        });
        answer->goWhenAnswered = true;
        // The address carries tags on purpose: shown as rich text it would lose them, so the exact
        // match proves it is treated as plain text.
        w.logUploadFinished("{\"url\":\"https://logs.example/<b>a</b>\"}", QString());
        QCOMPARE(shown, QString("https://logs.example/<b>a</b>"));
        QCOMPARE(QGuiApplication::clipboard()->text(), shown);
    }
};

int main(int argc, char *argv[])
{
    // Locals are destroyed in reverse order, so the application goes first, then the copied data
    // folder, and the temporary home last.
    kivtest::TempHome home;
    // One test takes the licence file away: from a copy of the data folder,
    // never from the build's, which other tests read meanwhile.
    std::string shipped;
    GetDataFilePath("", shipped);
    kivtest::PrivateDataFolder data(QString::fromStdString(shipped));
    KIVApp app(argc, argv, nullptr);
    TestAbout test(data.path());
    return QTest::qExec(&test, argc, argv);
}
#include "test_about.moc"
