/*
 * Starts one local server and sends it HTTP requests through NetworkHelper, then compares the
 * error codes and JSON bodies that come back. The test slots go through get, post and login, which
 * turn the callback interface into a plain return value by running the event loop until the
 * callback has filled a Reply. The slots share that one server, so a comment left behind by one
 * test would be seen by a later one. initTestCase has to come first, because it creates the server
 * whose address the helpers use.
 */
#include <QTest>

#include "NetworkHelper.h"
#include "ZQResolveJson.h"
#include "platform-standin.h"

namespace {

// The code -1 is neither success, which is 0, nor a QNetworkReply error value, so it can stand for
// a request that has not been answered.
struct Reply {
    bool done = false;
    int code = -1;
    QByteArray body;
};

void keep(int code, const QByteArray &body, void *user, QString)
{
    // The pointer is the address of the local Reply in get or post, passed through NetworkHelper
    // untyped, so the cast must name that same type.
    auto *reply = static_cast<Reply *>(user);
    reply->done = true;
    reply->code = code;
    reply->body = body;
}

ZQResolveJson &json()
{
    return Singleton<ZQResolveJson>::Instance();
}

} // namespace

// The local platform stand-in answers what the studio calls, in the shapes
// the studio reads, and checks the bearer token.
class TestPlatformStandIn : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void loginGivesTokenOnlyForKnownAccount();
    void activitiesNeedTheToken_data();
    void activitiesNeedTheToken();
    void commentsArePostedListedAndCleared();
    void idsStayInsideTheirSegment();
    void metaFileAndPages();

private:
    Reply get(const QString &path, const QString &token = QString());
    Reply post(
        const QString &path, const QString &body, int kind, const QString &token = QString());
    QString login(const QString &name, const QString &password);

    std::unique_ptr<PlatformStandIn> m_standIn;
    QTemporaryDir m_dir;
};

void TestPlatformStandIn::initTestCase()
{
    QFile metaFile(m_dir.filePath("meta.json"));
    QVERIFY(metaFile.open(QIODevice::WriteOnly));
    metaFile.write(R"({"description": "d", "windows": {"major": 9, "minor": 0, "patch": 0}})");
    metaFile.close();
    // The password holds &, =, + and a blank, which all have a meaning in form data, so a login
    // succeeds only if both sides encode and decode them alike.
    m_standIn = std::make_unique<PlatformStandIn>(
        QStringList { "--account", "carol:c&=+ 1", "--meta", metaFile.fileName() });
    QVERIFY(m_standIn->isRunning());
    QVERIFY(m_standIn->base().startsWith("http://127.0.0.1:"));
}

Reply TestPlatformStandIn::get(const QString &path, const QString &token)
{
    Reply reply;
    // The base address must end in a slash, because the paths passed in have none in front.
    NetworkHelper::get(m_standIn->base() + path, keep, &reply, token, "", 5000);
    // The callback is delivered by the event loop, which qWaitFor keeps running while it checks
    // the flag.
    const bool answered = QTest::qWaitFor([&reply] { return reply.done; }, 30000);
    Q_UNUSED(answered); // an unanswered request keeps code -1 and fails the caller
    return reply;
}

Reply TestPlatformStandIn::post(
    const QString &path, const QString &body, int kind, const QString &token)
{
    Reply reply;
    const QString address = m_standIn->base() + path;
    // A kind other than Post and PostJson is sent as a delete.
    if (kind == NetworkHelper::Post)
        NetworkHelper::post(address, body, keep, &reply, token, "", 5000);
    else if (kind == NetworkHelper::PostJson)
        NetworkHelper::postJson(address, body, keep, &reply, token, "", 5000);
    else
        NetworkHelper::postDelete(address, body, keep, &reply, token, "", 5000);
    const bool answered = QTest::qWaitFor([&reply] { return reply.done; }, 30000);
    Q_UNUSED(answered); // an unanswered request keeps code -1 and fails the caller
    return reply;
}

QString TestPlatformStandIn::login(const QString &name, const QString &password)
{
    // Name and password are encoded one by one, so an & or = inside them is not taken for a form
    // separator. When the body has no string token, getString gives the empty string that callers
    // read as a refusal.
    const Reply reply = post("api/agent/token",
        "name=" + NetworkHelper::queryValue(name)
            + "&password=" + NetworkHelper::queryValue(password),
        NetworkHelper::Post);
    return json().getString(QString::fromUtf8(reply.body), "token");
}

void TestPlatformStandIn::loginGivesTokenOnlyForKnownAccount()
{
    QVERIFY(!login("carol", "c&=+ 1").isEmpty());
    // Differs from the right password in its last character alone, so a comparison that stops at
    // the & or the blank would be noticed.
    QVERIFY(login("carol", "c&=+ 2").isEmpty());
    QVERIFY(login("demo", "demo1234").isEmpty()); // the demo account is replaced
    QVERIFY(login("", "").isEmpty());
}

void TestPlatformStandIn::activitiesNeedTheToken_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("no token") << "" << false;
    QTest::newRow("wrong token") << "not-a-token" << false;
    // LOGIN is a marker, not a token. The test swaps it for a real one, which exists only after a
    // login has been made.
    QTest::newRow("login token") << "LOGIN" << true;
}

void TestPlatformStandIn::activitiesNeedTheToken()
{
    QFETCH(QString, token);
    QFETCH(bool, accepted);
    if (token == "LOGIN")
        token = login("carol", "c&=+ 1");

    const Reply reply = get("api/activity?status=enabled&page=1&pageSize=1000", token);
    if (!accepted) {
        // Qt reports HTTP status 401 as this error.
        QCOMPARE(reply.code, int(QNetworkReply::AuthenticationRequiredError));
        return;
    }
    QCOMPARE(reply.code, 0);
    const QStringList items = json().getArray(QString::fromUtf8(reply.body), "items");
    // Two items are the least that can show both progress values checked below.
    QVERIFY(items.size() >= 2);
    QStringList progress;
    for (const QString &item : items) {
        // The getter gives an empty string for a JSON number, so an id sent as 1001 instead of
        // "1001" fails here.
        for (const char *key : { "id", "name", "pushDomain", "app", "stream" })
            QVERIFY2(!json().getString(item, key).isEmpty(), key);
        progress << json().getString(item, "progress");
    }
    QVERIFY(progress.contains("OnGoing"));
    QVERIFY(progress.contains("Finished"));
}

void TestPlatformStandIn::commentsArePostedListedAndCleared()
{
    const QString token = login("carol", "c&=+ 1");
    const QString comments = "api/v3/activity/1001/recent-comment?limit=100";
    // The refused comment must not be stored: of the three posts in this test, two may appear in
    // the list.
    QCOMPARE(post("api/activity/1001/comment", R"({"content": "x"})", NetworkHelper::PostJson).code,
        int(QNetworkReply::AuthenticationRequiredError));

    QCOMPARE(post("api/activity/1001/comment", R"({"content": "主播好"})", NetworkHelper::PostJson,
                 token)
                 .code,
        0);
    // The test endpoint stands for an audience member writing a comment.
    QCOMPARE(
        post("_test/comment", R"({"activity": "1001", "nickname": "观众", "content": "<b>hi</b>"})",
            NetworkHelper::PostJson)
            .code,
        0);

    // The list is read without a token, unlike posting and deleting, which need one.
    const QStringList listed = json().getArrayWithoutKey(QString::fromUtf8(get(comments).body));
    QCOMPARE(listed.size(), 2);
    // Newest first; each with a numeric id, content and user.
    QCOMPARE(json().getString(listed[0], "content"), QString("<b>hi</b>"));
    QCOMPARE(json().getString(json().getObject(listed[0], "user"), "role"), QString("user"));
    QCOMPARE(json().getString(json().getObject(listed[1], "user"), "role"), QString("agent"));
    QCOMPARE(json().getString(json().getObject(listed[1], "user"), "nickname"), QString("carol"));
    // The getter returns text, and as text "10" would sort before "9", hence the conversion to
    // numbers.
    QVERIFY(json().getInt(listed[0], "id").toInt() > json().getInt(listed[1], "id").toInt());

    QCOMPARE(post("api/activity/1001/comment", "", NetworkHelper::PostDelete).code,
        int(QNetworkReply::AuthenticationRequiredError));
    // This also leaves the shared server without comments for activity 1001.
    QCOMPARE(post("api/activity/1001/comment", "", NetworkHelper::PostDelete, token).code, 0);
    QCOMPARE(json().getArrayWithoutKey(QString::fromUtf8(get(comments).body)).size(), 0);
}

void TestPlatformStandIn::idsStayInsideTheirSegment()
{
    const QString token = login("carol", "c&=+ 1");
    // Put in raw, the first two ids would climb out of their path segment, and the ? in the third
    // would start a query and cut the path to api/activity/1. Encoded, each is an unknown id and
    // gives 404. The valid token rules out a refusal for want of a login.
    for (const QString &id :
        { QString("1001/../../api/activity"), QString(".."), QString("1?x") }) {
        const Reply reply = post("api/activity/" + NetworkHelper::pathSegment(id) + "/comment",
            R"({"content": "x"})", NetworkHelper::PostJson, token);
        QCOMPARE(reply.code, int(QNetworkReply::ContentNotFoundError));
    }
}

void TestPlatformStandIn::metaFileAndPages()
{
    const Reply meta = get("mac-client-meta.json");
    QCOMPARE(meta.code, 0);
    // The 9 comes from the file written in initTestCase, which shows that the --meta file is what
    // gets served.
    QCOMPARE(json().getInt(json().getObject(QString::fromUtf8(meta.body), "windows"), "major"),
        QString("9"));
    // The last entry has no path of its own, so it asks for the root page with a query.
    for (const char *page : { "signup", "lostpass", "watch/1001", "?create=1" })
        QCOMPARE(get(QString::fromLatin1(page)).code, 0);
}

QTEST_MAIN(TestPlatformStandIn)
#include "test_platform_standin.moc"
