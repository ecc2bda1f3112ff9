/*
 * Runs the network helper against a fake HTTP server on this machine and checks what is sent and
 * what the callback is told. The path of a request selects the behaviour of the server, such as an
 * error, a delay, a size or silence, and a recorder collects every report, so a second one would
 * show up. Reports arrive through the event loop, so the tests poll for them, and where nothing
 * more may come they wait a while and count again. Code 0 means an answer, 1 a time-out or refused
 * connection, and other codes an HTTP error or an answer past the size cap. The server usually
 * shares the test's thread; one test gives it a thread of its own.
 */
#include <QTest>

#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>

#include <algorithm>

#include "NetworkHelper.h"
#include "fake-http-server.h"

namespace {

// One call of the callback, with its arguments as they came, so that tests can compare the user
// pointer and tag too.
struct Report {
    int code;
    QByteArray body;
    void *user;
    QString tag;
};

struct Recorder {
    QList<Report> reports;
};

// The callback given to the helper. It casts the user pointer back without a check, so a request
// using it must pass a Recorder that lives until the request has ended. It appends and never
// overwrites, which lets the size of the list reveal a repeated report.
void record(int code, const QByteArray &body, void *user, QString tag)
{
    static_cast<Recorder *>(user)->reports.append(Report { code, body, user, tag });
}

// Chooses the answer from the path alone, except that the fallback echoes the body: "x" posted to
// /ok gives "hello x". Sizes are read from the end of the path: "/size/1024" loses its first 6
// characters and gives 1024 bytes.
FakeAnswer answerFor(const FakeRequest &request)
{
    FakeAnswer answer;
    if (request.path == "/missing") {
        answer.status = 404;
        answer.reason = "Not Found";
        answer.body = "server page";
    } else if (request.path == "/redirect") {
        answer.status = 302;
        answer.reason = "Found";
        answer.headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere")));
        answer.body = "moved";
    } else if (request.path == "/late") {
        answer.body = "too late";
        // Far beyond the 300 ms limit of the time-out test, yet inside the 5 s that test goes on
        // waiting.
        answer.delayMs = 4000;
    } else if (request.path.startsWith("/size/")) {
        answer.body = QByteArray(request.path.mid(6).toInt(), 'x');
    } else if (request.path.startsWith("/chunked/")) {
        answer.body = QByteArray(request.path.mid(9).toInt(), 'x');
        answer.chunked = true;
    } else if (request.path.startsWith("/flood/")) {
        // A flood is described by its length instead of being built as a body, so 500 MB need not
        // be held in memory. The length is read as a 64-bit number.
        answer.streamedBlanks = request.path.mid(7).toLongLong();
        answer.chunked = true;
    } else if (request.path == "/never") {
        answer.never = true;
    } else {
        answer.body = "hello " + request.body;
    }
    return answer;
}

// Starts one request of the given kind, reporting to the recorder.
void send(int kind, const QString &address, const QString &body, Recorder *recorder,
    const QString &token, int timeout)
{
    // The tag is left empty for all four kinds, and a get ignores the body. A kind outside these
    // four starts nothing, so the caller's wait for a report would run out.
    switch (kind) {
    case NetworkHelper::Get:
        NetworkHelper::get(address, record, recorder, token, "", timeout);
        break;
    case NetworkHelper::Post:
        NetworkHelper::post(address, body, record, recorder, token, "", timeout);
        break;
    case NetworkHelper::PostJson:
        NetworkHelper::postJson(address, body, record, recorder, token, "", timeout);
        break;
    case NetworkHelper::PostDelete:
        NetworkHelper::postDelete(address, body, record, recorder, token, "", timeout);
        break;
    }
}

// A fake server on a thread of its own: it keeps sending while the window's
// thread is busy, as a remote platform would.
class ServerThread : public QThread {
public:
    // Starts the thread and returns only once the server listens, so base() can be used right
    // after construction.
    explicit ServerThread(FakeHttpServer::Handler handler)
        : m_handler(std::move(handler))
    {
        start();
        // Waits for the release in run(), which comes after the address is written; that order is
        // what lets other threads read the address without a lock.
        m_ready.acquire();
    }
    // A thread object must not be destroyed while its thread runs. After an earlier stopServing()
    // this second call finds the thread finished and returns at once.
    ~ServerThread() override { stopServing(); }

    QString base() const { return m_base; }
    // Ends the server; what it sent is known afterwards.
    qint64 stopServing()
    {
        // Ends the event loop in run(), then waits for the thread. The byte count is written just
        // before run() returns, so it may be read only after the wait.
        quit();
        wait();
        return m_streamed;
    }

protected:
    void run() override
    {
        // Built here and not in the constructor, because Qt objects belong to the thread that
        // creates them: the server's events must be handled by the loop below, not by the test's
        // thread.
        FakeHttpServer server(m_handler);
        m_base = server.base();
        m_ready.release();
        exec();
        // Taken while the server still exists, as it is destroyed when run() returns.
        m_streamed = server.streamedBytes();
    }

private:
    FakeHttpServer::Handler m_handler;
    QSemaphore m_ready;
    QString m_base;
    qint64 m_streamed = 0;
};

// A context that counts the requests still holding on to it.
class RequestOwner : public QObject {
public:
    // Counts the connections to the destroyed signal, which a request keeps on its context until
    // it ends. The subclass is needed because receivers() is protected in QObject.
    int pendingRequests() const { return receivers(SIGNAL(destroyed(QObject *))); }
};

} // namespace

class TestNetworkHelper : public QObject {
    Q_OBJECT

private slots:
    void sendsHeadersOfEachKind_data();
    void sendsHeadersOfEachKind();
    void answerReachesCallbackWithUserAndTag();
    void httpErrorGivesErrorTextNotServerPage();
    void timeOutReportsOneOnceAndNeverAgain();
    void refusedPortReportsOne();
    void redirectIsReportedNotFollowed();
    void answersPastTheCapAreRefused_data();
    void answersPastTheCapAreRefused();
    void floodWaitsForABusyWindow_data();
    void floodWaitsForABusyWindow();
    void nullCallbackIsAllowed();
    void destroyedContextGetsNoReportAndAbortsTransfer();
    void pathSegmentKeepsIdsInsideTheirSegment_data();
    void pathSegmentKeepsIdsInsideTheirSegment();
};

void TestNetworkHelper::sendsHeadersOfEachKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<bool>("override");

    // Expected for a get as well, although it has no body.
    const QByteArray form = "application/x-www-form-urlencoded";
    QTest::newRow("get, no token")
        << int(NetworkHelper::Get) << "" << QByteArray("GET") << form << false;
    QTest::newRow("get, token") << int(NetworkHelper::Get) << "tok-1" << QByteArray("GET") << form
                                << false;
    QTest::newRow("post") << int(NetworkHelper::Post) << "" << QByteArray("POST") << form << false;
    QTest::newRow("postJson, token")
        << int(NetworkHelper::PostJson) << "tok-2" << QByteArray("POST")
        << QByteArray("application/json; charset=utf-8") << false;
    // A delete travels as a POST; the last column expects the header that names the real method.
    QTest::newRow("postDelete, token")
        << int(NetworkHelper::PostDelete) << "tok-3" << QByteArray("POST") << form << true;
}

void TestNetworkHelper::sendsHeadersOfEachKind()
{
    QFETCH(int, kind);
    QFETCH(QString, token);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, contentType);
    QFETCH(bool, override);

    FakeHttpServer server(answerFor);
    Recorder recorder;
    const QString address = server.base() + "api/x";
    // The ü takes two bytes in UTF-8, so the body check below would catch any other encoding.
    const QString body = kind == NetworkHelper::Get ? QString() : QString("a=1&b=ü");
    send(kind, address, body, &recorder, token, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reports.size(), 1, 30000);

    // value(0) gives an empty request if the list has none, so a missing request fails in the
    // comparisons instead of reading out of range. The reference keeps the returned copy alive.
    const FakeRequest &request = server.requests().value(0);
    QCOMPARE(request.method, method);
    QCOMPARE(request.headers.value("content-type"), contentType);
    QCOMPARE(request.headers.value("user-agent"), QByteArray("VanteoClient"));
    // Without a token the header must be absent altogether, not sent with an empty value.
    QCOMPARE(request.headers.contains("authorization"), !token.isEmpty());
    if (!token.isEmpty())
        QCOMPARE(request.headers.value("authorization"), "Bearer " + token.toUtf8());
    QCOMPARE(request.headers.value("x-http-method-override"),
        override ? QByteArray("DELETE") : QByteArray());
    QCOMPARE(request.body, body.toUtf8());
}

void TestNetworkHelper::answerReachesCallbackWithUserAndTag()
{
    FakeHttpServer server(answerFor);
    Recorder recorder;
    NetworkHelper::post(server.base() + "ok", "x", record, &recorder, "", "the tag", 5000);
    // The wait is much longer than the request's own 5 s limit, so a request that hangs shows up
    // as a report with a wrong code.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reports.size(), 1, 30000);
    QCOMPARE(recorder.reports[0].code, 0);
    QCOMPARE(recorder.reports[0].body, QByteArray("hello x"));
    QCOMPARE(recorder.reports[0].user, static_cast<void *>(&recorder));
    QCOMPARE(recorder.reports[0].tag, QString("the tag"));
}

void TestNetworkHelper::httpErrorGivesErrorTextNotServerPage()
{
    FakeHttpServer server(answerFor);
    Recorder recorder;
    // The failure also goes to the debug output: status and error number, then the text.
    QTest::ignoreMessage(QtDebugMsg,
        qPrintable(QString("found error ....code: 404 %1\n")
                       .arg(int(QNetworkReply::ContentNotFoundError))));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("Not Found"));
    NetworkHelper::get(server.base() + "missing", record, &recorder, "", "", 5000);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reports.size(), 1, 30000);
    // The callback gets Qt's error number 203, not the HTTP status 404.
    QCOMPARE(recorder.reports[0].code, int(QNetworkReply::ContentNotFoundError));
    QVERIFY(!recorder.reports[0].body.isEmpty());
    QVERIFY(!recorder.reports[0].body.contains("server page"));
}

void TestNetworkHelper::timeOutReportsOneOnceAndNeverAgain()
{
    FakeHttpServer server(answerFor);
    Recorder recorder;
    NetworkHelper::get(server.base() + "late", record, &recorder, "", "", 300);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reports.size(), 1, 30000);
    QCOMPARE(recorder.reports[0].code, 1);
    QVERIFY(recorder.reports[0].body.isEmpty());
    // The server answers later; that answer must not be reported.
    QTest::qWait(5000);
    QCOMPARE(recorder.reports.size(), 1);
}

void TestNetworkHelper::refusedPortReportsOne()
{
    quint16 port = 0;
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of its block, so
        // nothing listens on that port when the request goes out.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    Recorder recorder;
    NetworkHelper::get(QString("http://127.0.0.1:%1/x").arg(port), record, &recorder, "", "", 5000);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reports.size(), 1, 30000);
    QCOMPARE(recorder.reports[0].code, 1);
}

void TestNetworkHelper::redirectIsReportedNotFollowed()
{
    FakeHttpServer server(answerFor);
    Recorder recorder;
    // Were the redirect followed, /elsewhere would answer "hello " and the server would count two
    // requests. The caller gets the 302's own body with code 0 instead, and the token is not sent
    // on to another address.
    NetworkHelper::get(server.base() + "redirect", record, &recorder, "secret-token", "", 5000);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reports.size(), 1, 30000);
    QCOMPARE(recorder.reports[0].code, 0);
    QCOMPARE(recorder.reports[0].body, QByteArray("moved"));
    // Leaves time for a second request to arrive before they are counted.
    QTest::qWait(200);
    QCOMPARE(server.requests().size(), 1);
}

void TestNetworkHelper::answersPastTheCapAreRefused_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("framing");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("refused");
    const qint64 cap = NetworkHelper::kMaxAnswerBytes;
    const QList<QPair<int, QString>> kinds { { NetworkHelper::Get, "get" },
        { NetworkHelper::Post, "post" }, { NetworkHelper::PostJson, "postJson" },
        { NetworkHelper::PostDelete, "postDelete" } };
    // Every kind of request reads its answer under the same cap.
    for (const auto &kind : kinds) {
        // Starts a row with the kind already filled in, named for example "get, at the cap"; the
        // caller streams the other three columns. The return type is spelled out because a plain
        // deduced one would drop the reference.
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(kind.second + ", " + name)) << kind.first;
        };
        // The cap itself is still accepted, and one byte more is refused. The chunked rows repeat
        // both edges for answers that announce no total length.
        row("at the cap") << "size" << cap << false;
        row("one byte past") << "size" << cap + 1 << true;
        row("50 MB") << "size" << qint64(50) * 1024 * 1024 << true;
        row("chunked, at the cap") << "chunked" << cap << false;
        row("chunked, one byte past") << "chunked" << cap + 1 << true;
        // Refused long before its end: the server has handed out little of it.
        row("chunked flood, 500 MB") << "flood" << qint64(500) * 1024 * 1024 << true;
    }
}

void TestNetworkHelper::answersPastTheCapAreRefused()
{
    QFETCH(int, kind);
    QFETCH(QString, framing);
    QFETCH(qint64, size);
    QFETCH(bool, refused);
    FakeHttpServer server(answerFor);
    Recorder recorder;
    QElapsedTimer clock;
    clock.start();
    // The framing word becomes the first part of the path: "size" with 52428800 asks for
    // /size/52428800, which answerFor() turns into a body of that length.
    send(kind, server.base() + framing + "/" + QString::number(size), "a=1", &recorder, "",
        20000);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reports.size(), 1, 30000);
    QVERIFY(clock.elapsed() < 20000); // ended by the cap, not the time-out
    QCOMPARE(recorder.reports[0].code, refused ? int(NetworkHelper::AnswerTooLarge) : 0);
    // A refused answer is reported with an empty body, never with the part that had arrived.
    QCOMPARE(recorder.reports[0].body.size(), refused ? 0 : int(size));
    if (refused)
        QVERIFY2(server.streamedBytes() < 32 * 1024 * 1024,
            qPrintable(QString::number(server.streamedBytes())));
    QTest::qWait(100);
    QCOMPARE(recorder.reports.size(), 1);
}

void TestNetworkHelper::floodWaitsForABusyWindow_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("get") << int(NetworkHelper::Get);
    QTest::newRow("post") << int(NetworkHelper::Post);
    QTest::newRow("postJson") << int(NetworkHelper::PostJson);
    QTest::newRow("postDelete") << int(NetworkHelper::PostDelete);
}

void TestNetworkHelper::floodWaitsForABusyWindow()
{
    // While the window's thread is busy, the transfer must wait for it: what
    // arrives meanwhile stays within a small buffer instead of piling up.
    QFETCH(int, kind);
    // On the test's own thread the server would sleep along with the busy window and could not run
    // ahead of the reader.
    ServerThread server(answerFor);
    QTimer busyWindow;
    // A timer of 0 ms fires on each round of the event loop, so the thread sleeps 50 ms again and
    // again and has only short gaps for reading.
    QObject::connect(&busyWindow, &QTimer::timeout, [] { QThread::msleep(50); });
    busyWindow.start(0);
    Recorder recorder;
    send(kind, server.base() + "flood/" + QString::number(qint64(500) * 1024 * 1024), "a=1",
        &recorder, "", 60000);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reports.size(), 1, 60000);
    // Stopped as soon as the report is in, so that the remaining steps are not slowed down.
    busyWindow.stop();
    QCOMPARE(recorder.reports[0].code, int(NetworkHelper::AnswerTooLarge));
    // Joins the server thread first, which makes the count final before it is compared.
    const qint64 streamed = server.stopServing();
    QVERIFY2(streamed < 32 * 1024 * 1024, qPrintable(QString::number(streamed)));
}

void TestNetworkHelper::nullCallbackIsAllowed()
{
    // An answer and a time-out both end without a callback to call. A request
    // holds on to its context until it ends, so the context tells when both
    // have, whatever the time the machine takes.
    FakeHttpServer server(answerFor);
    RequestOwner owner;
    // The two limits differ on purpose: 30 s leaves the first request time to be answered, while
    // 200 ms ends the second one, which the server never answers.
    NetworkHelper::get(server.base() + "ok", nullptr, nullptr, "", "", 30000, &owner);
    NetworkHelper::get(server.base() + "never", nullptr, nullptr, "", "", 200, &owner);
    QTRY_COMPARE_WITH_TIMEOUT(owner.pendingRequests(), 0, 30000);
    // The count would also fall to 0 if the first request had failed early, so the server is asked
    // whether it arrived.
    QVERIFY(std::any_of(server.requests().begin(), server.requests().end(),
                        [](const FakeRequest &request) { return request.path == "/ok"; }));
}

void TestNetworkHelper::destroyedContextGetsNoReportAndAbortsTransfer()
{
    FakeHttpServer server(answerFor);
    Recorder recorder;
    auto *context = new QObject;
    NetworkHelper::get(server.base() + "never", record, &recorder, "", "", 3000, context);
    // The context is deleted only after the server has the request, so the deletion meets a
    // transfer under way and not one still to be sent.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 30000);
    delete context;
    // Not even the time-out may reach the callback.
    QTest::qWait(4000);
    QCOMPARE(recorder.reports.size(), 0);

    // A living context does not hold back the report.
    QObject living;
    NetworkHelper::get(server.base() + "ok", record, &recorder, "", "", 5000, &living);
    // The recorder was still empty, so this one report can only come from the second request.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reports.size(), 1, 30000);
}

void TestNetworkHelper::pathSegmentKeepsIdsInsideTheirSegment_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("expectedPath");

    QTest::newRow("plain") << "1001" << QByteArray("/api/activity/1001/comment");
    // The slashes become %2F, which leaves the dots between them harmless: they no longer form a
    // segment of their own.
    QTest::newRow("slash") << "1/../x" << QByteArray("/api/activity/1%2F..%2Fx/comment");
    QTest::newRow("query") << "1?a=b" << QByteArray("/api/activity/1%3Fa%3Db/comment");
    QTest::newRow("fragment") << "1#x" << QByteArray("/api/activity/1%23x/comment");
    // An id made of dots alone needs more: even %2E%2E counts as ".." when a URL is normalized,
    // and would climb out of "activity". The percent sign is therefore encoded too, giving
    // %252E%252E.
    QTest::newRow("dot dot") << ".." << QByteArray("/api/activity/%252E%252E/comment");
    QTest::newRow("dot") << "." << QByteArray("/api/activity/%252E/comment");
    // An empty id adds nothing, so two slashes meet and "comment" keeps its place in the path.
    QTest::newRow("empty") << "" << QByteArray("/api/activity//comment");
}

void TestNetworkHelper::pathSegmentKeepsIdsInsideTheirSegment()
{
    QFETCH(QString, id);
    QFETCH(QByteArray, expectedPath);

    FakeHttpServer server(answerFor);
    Recorder recorder;
    NetworkHelper::get(
        server.base() + "api/activity/" + NetworkHelper::pathSegment(id) + "/comment", record,
        &recorder, "tok", "", 5000);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reports.size(), 1, 30000);
    // Compares the path as the server received it, after any normalizing on the way out, and not
    // just the string that pathSegment() returned.
    QCOMPARE(server.requests().value(0).path, expectedPath);
}

QTEST_MAIN(TestNetworkHelper)
#include "test_network_helper.moc"
