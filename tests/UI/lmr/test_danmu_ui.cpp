/*
 * Checks the overlay that shows audience comments, from the request to the drawn line. Answers
 * reach it either as texts handed to recvNewMsg() or by polling, which flushActivityID() starts
 * and an empty id stops. New comments are told from known ones by id, announced through
 * showDanmuTextSignals and drawn later through a queued connection, so signals can be counted at
 * once while lineCount() has to be waited for. Tests with their own FakeHttpServer store its
 * address in the config before they build the overlay.
 */
#include <QSignalSpy>
#include <QTest>

#include <QGroupBox>
#include <QScrollBar>
#include <QTextEdit>

#include "SDanMuUI.h"
#include "ZQConfig.h"
#include "fake-http-server.h"
#include "kiv-test-support.h"
#include "platform-standin.h"
#include "stall-watch.h"
#include "test_danmu_support.h"

using namespace danmutest;

namespace {

// Reads the ids back from the JSON text that each signal carries as its first argument, in the
// order of emission. An id that is no JSON number becomes -1, so {"id":7} gives 7 and {"id":"7"}
// gives -1.
QList<qint64> idsOf(const QSignalSpy &spy)
{
    QList<qint64> ids;
    for (const QList<QVariant> &arguments : spy) {
        const QJsonValue id
            = QJsonDocument::fromJson(arguments.at(0).toString().toUtf8()).object().value("id");
        ids << (id.isDouble() ? qint64(id.toDouble()) : -1);
    }
    return ids;
}

// recvNewMsg() is fed the list under "data", while the fake servers below answer with the bare
// list.
QString wrapped(const QJsonArray &array)
{
    return "{\"data\":" + QString::fromUtf8(body(array)) + "}";
}

QTextEdit *view(SDanMuUI *overlay)
{
    return overlay->findChild<QTextEdit *>("textEdit");
}

} // namespace

class TestDanMuUi : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void passesOnNewIdsOnlyOldestFirst_data();
    void passesOnNewIdsOnlyOldestFirst();
    void remembersTheLastHundredIds();
    void crowdedAnswersAddTheNewestHundredOnce_data();
    void crowdedAnswersAddTheNewestHundredOnce();
    void bidiControlsAreNeutralised_data();
    void bidiControlsAreNeutralised();
    void commentsWithoutAWholeNumberIdAreShownOnce();
    void clearKeepsTheRememberedIds();
    void showsCommentsAsTypedWithRoleColours();
    void keepsAtMost500LinesAndShowsScrollBarFrom27();
    void pollsTheStandInEverySecond();
    void lateAndOutOfOrderRepliesAddNothingTwice();
    void onePollInFlightAndNextOneASecondAfterTheAnswer();
    void encodesTheActivityIdAndStopsWithAnEmptyOne();
    void replyAfterDestructionReachesNothing();
    void lateReplyForAnotherActivityIsDropped();
    void opacityAndPosition();

private:
    std::unique_ptr<PlatformStandIn> m_standIn;
    std::unique_ptr<kivtest::TempHome> m_home;
};

void TestDanMuUi::initTestCase()
{
    m_standIn = std::make_unique<PlatformStandIn>();
    // When a check in initTestCase() fails, QtTest runs none of the test functions.
    QVERIFY2(m_standIn->isRunning(), "platform stand-in did not start");
}

void TestDanMuUi::init()
{
    m_home = std::make_unique<kivtest::TempHome>();
    // Set again for each test, because tests with their own server overwrite the address.
    gConfig.setConfigStr("Platform", "platformAddress", m_standIn->base());
}

void TestDanMuUi::cleanup()
{
    m_home.reset();
}

void TestDanMuUi::passesOnNewIdsOnlyOldestFirst_data()
{
    QTest::addColumn<QList<QString>>("replies");
    QTest::addColumn<QList<qint64>>("passedOn");

    QTest::newRow("two new, oldest first")
        << QList<QString> { wrapped(newestFirst({ 1, 2 })) } << QList<qint64> { 1, 2 };
    QTest::newRow("repeats add nothing") << QList<QString> { wrapped(newestFirst({ 1, 2 })),
        wrapped(newestFirst({ 1, 2 })), wrapped(newestFirst({ 1, 2, 3 })) }
                                         << QList<qint64> { 1, 2, 3 };
    QTest::newRow("an older reply after a newer one")
        << QList<QString> { wrapped(newestFirst({ 1, 2, 3 })), wrapped(newestFirst({ 1, 2 })) }
        << QList<qint64> { 1, 2, 3 };
    // Nine broken entries surround one whole comment, id 5. The list is read from its end, so
    // several of them come before 5 and must not stop the reading. The entry without an id fails
    // here for its missing user; commentsWithoutAWholeNumberIdAreShownOnce() covers a missing id
    // in an otherwise whole comment.
    QJsonObject noUser = comment(8, "d");
    noUser.remove("user");
    QJsonObject numericContent = comment(9, "e");
    numericContent.insert("content", 9);
    QJsonObject noRole = comment(4, "g");
    noRole.insert("user", QJsonObject { { "nickname", "x" } });
    const QJsonArray malformed { QJsonObject { { "content", "a" } },
        QJsonObject { { "id", "7" }, { "content", "b" } }, comment(5, "c"), noUser,
        numericContent, noRole, QJsonValue(42), QJsonValue(), QJsonArray { 1 },
        "text" };
    QTest::newRow("entries that are no comment are skipped")
        << QList<QString> { wrapped(malformed) } << QList<qint64> { 5 };
    // The first two texts are not valid JSON; the third is, but holds an object where the list
    // belongs.
    QTest::newRow("failed requests show nothing") << QList<QString> { "{\"data\":}",
        "{\"data\":Operation timed out}", "{\"data\":{\"message\":\"Not found\"}}" }
                                                  << QList<qint64> {};
}

void TestDanMuUi::passesOnNewIdsOnlyOldestFirst()
{
    QFETCH(QList<QString>, replies);
    QFETCH(QList<qint64>, passedOn);
    SDanMuUI overlay;
    QSignalSpy spy(&overlay, &SDanMuUI::showDanmuTextSignals);
    for (const QString &reply : replies)
        overlay.recvNewMsg(reply);
    // The signals are emitted within recvNewMsg(), so the spy is complete before the event loop
    // has run.
    QCOMPARE(idsOf(spy), passedOn);
    // Each one is drawn later, through the queued connection.
    QCOMPARE(overlay.lineCount(), 0);
    QTRY_COMPARE(overlay.lineCount(), passedOn.size());
}

void TestDanMuUi::remembersTheLastHundredIds()
{
    SDanMuUI overlay;
    QSignalSpy spy(&overlay, &SDanMuUI::showDanmuTextSignals);
    QList<qint64> first;
    for (qint64 id = 1; id <= 100; ++id)
        first << id;
    // A first reply may pass on a hundred comments at once.
    overlay.recvNewMsg(wrapped(newestFirst(first)));
    QCOMPARE(spy.count(), 100);
    overlay.recvNewMsg(wrapped(newestFirst({ 1 })));
    QCOMPARE(spy.count(), 100);

    // Ids 1 to 100 fill the memory. Adding 101 pushes out the oldest, which leaves 2 to 101.
    overlay.recvNewMsg(wrapped(newestFirst({ 101 })));
    QCOMPARE(overlay.seenIds().size(), 100);
    QCOMPARE(overlay.seenIds().first(), qint64(2));
    // Id 1 has now been forgotten and shows again; id 3 is still known.
    overlay.recvNewMsg(wrapped(newestFirst({ 1, 3 })));
    // mid(100) skips the first hundred signals. Id 3 is used as the known one, not 2, because
    // remembering 1 again costs the memory its oldest entry, which is 2.
    QCOMPARE(idsOf(spy).mid(100), (QList<qint64> { 101, 1 }));
}

void TestDanMuUi::crowdedAnswersAddTheNewestHundredOnce_data()
{
    QTest::addColumn<int>("entries");
    QTest::newRow("150") << 150;
    QTest::newRow("20,000") << 20000;
}

void TestDanMuUi::crowdedAnswersAddTheNewestHundredOnce()
{
    QFETCH(int, entries);
    QList<qint64> ids;
    for (qint64 id = 1; id <= entries; ++id)
        ids << id;
    // Built once, before the stall watch starts, so that making 20,000 comments is not measured as
    // a stall.
    const QByteArray crowded = body(newestFirst(ids));
    FakeHttpServer server([&](const FakeRequest &) {
        FakeAnswer answer;
        answer.body = crowded;
        return answer;
    });
    gConfig.setConfigStr("Platform", "platformAddress", server.base());
    SDanMuUI overlay;
    overlay.show();
    QSignalSpy spy(&overlay, &SDanMuUI::showDanmuTextSignals);

    // The window keeps answering while the answers are read.
    StallWatch stalls(20);

    overlay.flushActivityID("1001");
    QTRY_COMPARE_WITH_TIMEOUT(overlay.lineCount(), SDanMuUI::kMaxCommentsPerAnswer, 30000);
    // Later polls bring the same answer again and add nothing.
    const int polls = server.requests().size();
    // A poll goes out only after the previous answer, so two further requests mean that at least
    // one repeated answer has been read in full.
    QTRY_VERIFY_WITH_TIMEOUT(server.requests().size() >= polls + 2, 30000);
    // Gives the last answer and its queued drawing time to show up before the counts are checked.
    QTest::qWait(300);
    overlay.flushActivityID(QString());
    stalls.stop();

    QCOMPARE(overlay.lineCount(), SDanMuUI::kMaxCommentsPerAnswer);
    QCOMPARE(spy.count(), SDanMuUI::kMaxCommentsPerAnswer);
    const QList<qint64> passedOn = idsOf(spy);
    // With a limit of 100, an answer of 150 entries passes on 51 to 150, and one of 20,000 passes
    // on 19901 to 20000. The older entries are left out for good, as the repeated answers do not
    // bring them in either.
    QCOMPARE(passedOn.first(), qint64(entries - SDanMuUI::kMaxCommentsPerAnswer + 1));
    QCOMPARE(passedOn.last(), qint64(entries));
    QVERIFY2(stalls.longestMs() < 2000, qPrintable(QString("stalled %1 ms").arg(stalls.longestMs())));
}

// The embedding, override and isolate controls with their closing characters, and the three
// direction marks. They are invisible themselves but can change the order in which the text around
// them is displayed. Row names are padded to four digits, so 0x061C becomes U+061C.
void TestDanMuUi::bidiControlsAreNeutralised_data()
{
    QTest::addColumn<QChar>("control");
    for (const ushort code : { 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068,
             0x2069, 0x200E, 0x200F, 0x061C })
        QTest::newRow(qPrintable(QString("U+%1").arg(code, 4, 16, QChar('0')).toUpper()))
            << QChar(code);
}

void TestDanMuUi::bidiControlsAreNeutralised()
{
    QFETCH(QChar, control);
    SDanMuUI overlay;
    const QString nickname = QString(control) + "evil";
    // With U+202E as the control, the text after it would be displayed from right to left, and
    // "photo gnp.exe" would look like "photo exe.png".
    const QString content = QString("photo ") + control + "gnp.exe";
    overlay.recvNewMsg(wrapped(QJsonArray { comment(1, content, nickname) }));
    QTRY_COMPARE(overlay.lineCount(), 1);
    // The exact match shows that the control is taken out and that no other character takes its
    // place.
    QCOMPARE(view(&overlay)->toPlainText().split('\n').first(), QString("evil: photo gnp.exe"));
    // The panel builds its lines the same way.
    const QString line
        = SDanMuUI::commentParagraph(nickname, content, "#949CA5", "#555555", "<br />");
    QVERIFY(!line.contains(control));
    QVERIFY(line.contains("gnp.exe"));
}

void TestDanMuUi::commentsWithoutAWholeNumberIdAreShownOnce()
{
    // Starts from a whole comment so that the id is all that differs. Undefined stands for a
    // missing key, whereas QJsonValue() puts a JSON null into the object.
    const auto withId = [](const QJsonValue &id, const QString &content) {
        QJsonObject object = comment(0, content);
        if (id.isUndefined())
            object.remove("id");
        else
            object.insert("id", id);
        return object;
    };
    SDanMuUI overlay;
    QSignalSpy spy(&overlay, &SDanMuUI::showDanmuTextSignals);
    // Newest first: a missing, a text and a null id all read as -1, a
    // fractional and a huge one as 0; only the oldest of each is shown.
    overlay.recvNewMsg(wrapped(QJsonArray { comment(5, "e"), withId(1e300, "d"),
        withId(QJsonValue(), "c"), withId(QJsonValue::Undefined, "b"), withId("7", "a"),
        withId(6.5, "z") }));
    overlay.recvNewMsg(wrapped(QJsonArray { withId(QJsonValue::Undefined, "later") }));
    QCOMPARE(spy.count(), 3);
    // Read from the oldest: 6.5 gives 0, "7" gives -1, the missing and the null id repeat -1,
    // 1e300 repeats 0, and 5 is new. The later comment without an id finds -1 already known.
    QCOMPARE(overlay.seenIds(), (QList<qint64> { 0, -1, 5 }));
    QTRY_COMPARE(overlay.lineCount(), 3);
    QCOMPARE(view(&overlay)->toPlainText().split('\n').mid(0, 3),
        (QStringList { "观众: z", "观众: a", "观众: e" }));
}

// Clearing empties the view but not the memory of ids. Otherwise the next poll, which repeats the
// same comments, would fill the view again with what was just cleared.
void TestDanMuUi::clearKeepsTheRememberedIds()
{
    SDanMuUI overlay;
    overlay.recvNewMsg(wrapped(newestFirst({ 1, 2 })));
    QTRY_COMPARE(overlay.lineCount(), 2);
    overlay.clearDanMuUI();
    QCOMPARE(overlay.lineCount(), 0);
    QVERIFY(view(&overlay)->toPlainText().trimmed().isEmpty());
    overlay.recvNewMsg(wrapped(newestFirst({ 1, 2, 3 })));
    QTRY_COMPARE(overlay.lineCount(), 1);
    QCOMPARE(view(&overlay)->toPlainText().trimmed(), QString("观众: c3"));
}

void TestDanMuUi::showsCommentsAsTypedWithRoleColours()
{
    SDanMuUI overlay;
    // Each text would change if it were handled wrongly: tags and the written-out ampersand if
    // they were taken as HTML, %1 and %2 if nickname and content were filled in by chained arg()
    // calls.
    QJsonArray reply { comment(4, "x", "guest", "robot"),
        comment(3, "%1 <i>%2</i>", "主播", "agent"),
        comment(2, "a &amp; b", "%2 <u>nick</u>", "anonymous"),
        comment(1, "<b>bold</b> <img src=x>", "<b>name</b>", "user") };
    overlay.recvNewMsg(wrapped(reply));
    QTRY_COMPARE(overlay.lineCount(), 4);
    const QStringList lines = view(&overlay)->toPlainText().split('\n');
    // The oldest comment comes first. The last one, with the role "robot", counts as a line but is
    // drawn empty.
    QCOMPARE(lines.mid(0, 4),
        (QStringList { "<b>name</b>: <b>bold</b> <img src=x>", "%2 <u>nick</u>: a &amp; b",
            "主播: %1 <i>%2</i>", "" }));

    const QString html = view(&overlay)->toHtml();
    QVERIFY(html.contains("#108ee9", Qt::CaseInsensitive));
    QVERIFY(html.contains("#949ca5", Qt::CaseInsensitive));
    QVERIFY(!html.contains("<b>"));
}

void TestDanMuUi::keepsAtMost500LinesAndShowsScrollBarFrom27()
{
    SDanMuUI overlay;
    overlay.show();
    QScrollBar *bar = overlay.findChild<QScrollBar *>("verticalScrollBar");
    QList<qint64> ids;
    for (qint64 id = 1; id <= 26; ++id)
        ids << id;
    overlay.recvNewMsg(wrapped(newestFirst(ids)));
    QTRY_COMPARE(overlay.lineCount(), 26);
    QVERIFY(bar->isHidden());
    overlay.recvNewMsg(wrapped(newestFirst({ 27 })));
    QTRY_COMPARE(overlay.lineCount(), 27);
    QVERIFY(!bar->isHidden());
    // The view has to follow the newest line as soon as the scroll bar appears.
    QCOMPARE(bar->value(), bar->maximum());

    // Sent in batches of at most 100, because more in one answer would lose the oldest: 28 to 127,
    // 128 to 227, 228 to 327, 328 to 427, then the 74 from 428 to 501.
    for (qint64 start = 28; start <= 501; start += 100) {
        ids.clear();
        for (qint64 id = start; id < start + 100 && id <= 501; ++id)
            ids << id;
        overlay.recvNewMsg(wrapped(newestFirst(ids)));
    }
    // Waits for the first line, not for the count: the count is already 500 once id 500 is drawn,
    // while c2 moves to the top only when 501 has pushed out c1.
    QTRY_COMPARE(view(&overlay)->toPlainText().split('\n').first(), QString("观众: c2"));
    QCOMPARE(overlay.lineCount(), 500);
    QVERIFY(view(&overlay)->toPlainText().contains("观众: c501"));
    // Only shown, never edited: no undo history grows with the lines, also
    // after the view was emptied.
    QCOMPARE(view(&overlay)->document()->availableUndoSteps(), 0);
    overlay.clearDanMuUI();
    overlay.recvNewMsg(wrapped(newestFirst({ 502, 503 })));
    QTRY_COMPARE(overlay.lineCount(), 2);
    QCOMPARE(view(&overlay)->document()->availableUndoSteps(), 0);
}

void TestDanMuUi::pollsTheStandInEverySecond()
{
    SDanMuUI overlay;
    QSignalSpy spy(&overlay, &SDanMuUI::showDanmuTextSignals);
    QVERIFY(!overlay.isPolling());
    QVERIFY(!addAudienceComment(m_standIn->base(), "1002", "<b>hi</b>", "a<i>").isEmpty());
    addAudienceComment(m_standIn->base(), "1002", "second");
    overlay.flushActivityID("1002");
    QVERIFY(overlay.isPolling());
    QTRY_COMPARE_WITH_TIMEOUT(overlay.lineCount(), 2, 30000);
    // Added while polling is under way, so only a later poll can bring it.
    addAudienceComment(m_standIn->base(), "1002", "third");
    QTRY_COMPARE_WITH_TIMEOUT(overlay.lineCount(), 3, 30000);
    QTest::qWait(2500); // later polls repeat the same comments
    QCOMPARE(spy.count(), 3);
    QCOMPARE(view(&overlay)->toPlainText().split('\n').mid(0, 3),
        (QStringList { "a<i>: <b>hi</b>", "观众: second", "观众: third" }));
    overlay.flushActivityID(QString());
    QVERIFY(!overlay.isPolling());
}

void TestDanMuUi::lateAndOutOfOrderRepliesAddNothingTwice()
{
    // The first answer holds ids 1 and 2 and comes 2.5 seconds late; the later ones hold 1, 2 and
    // 3. Whichever is read first, each id has to be passed on once and in rising order: 1 and 2
    // followed by 3, or all three at once.
    int requestCount = 0;
    FakeHttpServer server([&](const FakeRequest &) {
        FakeAnswer answer;
        ++requestCount;
        if (requestCount == 1) {
            answer.body = body(newestFirst({ 1, 2 }));
            answer.delayMs = 2500; // overtaken by the next polls
        } else {
            answer.body = body(newestFirst({ 1, 2, 3 }));
        }
        return answer;
    });
    gConfig.setConfigStr("Platform", "platformAddress", server.base());
    SDanMuUI overlay;
    QSignalSpy spy(&overlay, &SDanMuUI::showDanmuTextSignals);
    overlay.flushActivityID("1001");
    QTRY_VERIFY_WITH_TIMEOUT(requestCount >= 2 && spy.count() == 3, 30000);
    QCOMPARE(idsOf(spy), (QList<qint64> { 1, 2, 3 }));
    QTest::qWait(3000); // the late reply has come by now
    overlay.flushActivityID(QString());
    QCOMPARE(idsOf(spy), (QList<qint64> { 1, 2, 3 }));
}

void TestDanMuUi::onePollInFlightAndNextOneASecondAfterTheAnswer()
{
    // The poll timer is a coarse one: it may fire up to 5 % early.
    const int kLeastPause = 950;

    // A slow platform: no second poll while the first is pending, and the
    // next one a second after the late answer.
    {
        QElapsedTimer clock;
        clock.start();
        // The clock and this list are declared ahead of the server because its handler refers to
        // them, so they outlive it.
        QList<qint64> times;
        FakeHttpServer slow([&](const FakeRequest &) {
            times << clock.elapsed();
            FakeAnswer answer;
            answer.body = "[]";
            answer.delayMs = 2500;
            return answer;
        });
        gConfig.setConfigStr("Platform", "platformAddress", slow.base());
        SDanMuUI overlay;
        overlay.flushActivityID("1001");
        QTest::qWait(5000);
        // An answer after 2.5 seconds and a pause of one put the second request at about 3.5
        // seconds and a third at about 7. Polling each second without waiting for the answer would
        // have sent about five by now.
        QVERIFY2(slow.requests().size() <= 2, qPrintable(QString::number(slow.requests().size())));
        QVERIFY(overlay.isPolling());
        // The least gap accepted below is 2375 + 950 = 3325 ms, which is above the 3000 ms of a
        // fixed beat and below the expected 3500 ms.
        QTRY_VERIFY_WITH_TIMEOUT(times.size() >= 2, 30000);
        // The server's own delay timer is as coarse; a poll on a fixed beat
        // would follow about three seconds after the first.
        QVERIFY2(times[1] - times[0] >= 2500 * 95 / 100 + kLeastPause,
            qPrintable(QString::number(times[1] - times[0])));
    }

    // Failures (an error status, an answer that is no list) keep the pace:
    // each next poll follows a second later, no longer pause builds up.
    QElapsedTimer clock;
    clock.start();
    QList<qint64> times;
    FakeHttpServer failing([&](const FakeRequest &) {
        times << clock.elapsed();
        FakeAnswer answer;
        // The list already counts the present request, so the first, third and fifth get status
        // 500, and the second and fourth a page that is no JSON.
        if (times.size() % 2 == 1) {
            answer.status = 500;
            answer.reason = "Internal Server Error";
        } else {
            answer.body = "<html>busy</html>";
        }
        return answer;
    });
    gConfig.setConfigStr("Platform", "platformAddress", failing.base());
    SDanMuUI overlay;
    overlay.flushActivityID("1001");
    // Five requests are needed to measure four pauses, two after each kind of failure.
    QTRY_VERIFY_WITH_TIMEOUT(times.size() >= 5, 30000);
    for (int i = 1; i < 5; ++i)
        QVERIFY2(times[i] - times[i - 1] >= kLeastPause,
            qPrintable(QString::number(times[i] - times[i - 1])));
    // Four pauses of a second; growing pauses would need half a minute.
    QVERIFY2(times[4] - times[0] < 10000, qPrintable(QString::number(times[4] - times[0])));
    QVERIFY(overlay.isPolling());
}

void TestDanMuUi::encodesTheActivityIdAndStopsWithAnEmptyOne()
{
    FakeHttpServer server([](const FakeRequest &) {
        FakeAnswer answer;
        answer.body = "[]";
        return answer;
    });
    gConfig.setConfigStr("Platform", "platformAddress", server.base());
    SDanMuUI overlay;
    overlay.flushActivityID("a/b?c#d");
    QTRY_VERIFY_WITH_TIMEOUT(!server.requests().isEmpty(), 30000);
    const FakeRequest first = server.requests().first();
    QCOMPARE(first.method, QByteArray("GET"));
    // Left as they are, the slash would split the id into two path segments, the question mark
    // would start the query, and the number sign would cut off the rest as a fragment that is
    // never sent.
    QCOMPARE(first.path, QByteArray("/api/v3/activity/a%2Fb%3Fc%23d/recent-comment?limit=100"));
    QVERIFY(!first.headers.contains("authorization"));

    overlay.flushActivityID(QString());
    QVERIFY(!overlay.isPolling());
    // Lets a request that was already on its way arrive before the count is taken. The count then
    // has to hold for 2.5 seconds, longer than two polling pauses.
    QTest::qWait(200);
    const int count = server.requests().size();
    QTest::qWait(2500);
    QCOMPARE(server.requests().size(), count);

    // An empty id only pauses the overlay: a new activity has to start the polling again.
    overlay.flushActivityID("1001");
    QTRY_VERIFY_WITH_TIMEOUT(server.requests().size() > count, 30000);
    QCOMPARE(server.requests().last().path,
        QByteArray("/api/v3/activity/1001/recent-comment?limit=100"));
}

// There is nothing to compare at the end. A reply that still called into the deleted overlay would
// be expected to show as a crash during the last wait.
void TestDanMuUi::replyAfterDestructionReachesNothing()
{
    FakeHttpServer server([](const FakeRequest &) {
        FakeAnswer answer;
        answer.body = body(newestFirst({ 1 }));
        answer.delayMs = 1500;
        return answer;
    });
    gConfig.setConfigStr("Platform", "platformAddress", server.base());
    auto *overlay = new SDanMuUI;
    overlay->flushActivityID("1001");
    // Deletes the overlay only once the server has the request, so that a reply is really pending.
    QTRY_VERIFY_WITH_TIMEOUT(!server.requests().isEmpty(), 30000);
    delete overlay;
    // The pending reply would land now; with the overlay gone nothing runs.
    QTest::qWait(2500);
}

// The two activities answer with different ids, 1 and 2. With the same id, the memory of known ids
// would hide a late reply that was wrongly let through.
void TestDanMuUi::lateReplyForAnotherActivityIsDropped()
{
    FakeHttpServer server([](const FakeRequest &request) {
        FakeAnswer answer;
        if (request.path.contains("/old/")) {
            answer.body = body(newestFirst({ 1 }));
            answer.delayMs = 1500;
        } else {
            answer.body = body(newestFirst({ 2 }));
        }
        return answer;
    });
    gConfig.setConfigStr("Platform", "platformAddress", server.base());
    SDanMuUI overlay;
    QSignalSpy spy(&overlay, &SDanMuUI::showDanmuTextSignals);
    overlay.flushActivityID("old");
    // The old request has to be on the server before the switch, or there would be no late reply
    // to drop.
    QTRY_VERIFY_WITH_TIMEOUT(!server.requests().isEmpty(), 30000);
    overlay.flushActivityID("new");
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 30000);
    QTest::qWait(2500); // the old activity's reply has come by now
    overlay.flushActivityID(QString());
    QCOMPARE(idsOf(spy), (QList<qint64> { 2 }));
}

void TestDanMuUi::opacityAndPosition()
{
    SDanMuUI overlay;
    auto *background = overlay.findChild<QGroupBox *>("groupBox_bg");
    // Before any signal arrives the overlay starts at 80%, the same value the title bar's slider
    // shows when nothing is stored.
    QCOMPARE(background->styleSheet(),
        QString("QGroupBox{background-color: rgba(0, 0, 0, 80%);border:0px;}"));
    overlay.setTranslateSlots(35);
    QCOMPARE(background->styleSheet(),
        QString("QGroupBox{background-color: rgba(0, 0, 0, 35%);border:0px;}"));
    overlay.moveSlots(QPoint(120, 60));
    // The point is the title bar's corner. The overlay keeps its x and sits 41 lower, 60 + 41 =
    // 101, just below the bar when its panel is closed.
    QCOMPARE(overlay.pos(), QPoint(120, 101));
    QVERIFY(overlay.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(overlay.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(overlay.size(), QSize(290, 584));
}

QTEST_MAIN(TestDanMuUi)
#include "test_danmu_ui.moc"
