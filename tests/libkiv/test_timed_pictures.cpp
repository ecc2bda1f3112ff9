// A playing clip's pictures at the renderer's frames: each rendered frame that
// showed an older picture than the one due is counted as missed, once, by its
// time; a clip on time, or one nobody drew, counts nothing.
#include <QTest>

#include "src/sources/TimedPictures.h"
#include "test_render_support.h"

#include <algorithm>
#include <chrono>
#include <vector>

using sources::TimedPictures;

namespace {

constexpr int64_t kFrameNs = 1000000000LL / 60; // the small video's 60 fps
// A minute ahead of the steady clock: pictures due then are not yet stale
// for the queue, whatever the test's own pace.
int64_t g_startNs = 0;

std::vector<uint64_t> g_missed;

void noteMissed(uint64_t frameTimeNs)
{
    g_missed.push_back(frameTimeNs);
}

int64_t frameAt(int k)
{
    return g_startNs + k * kFrameNs;
}

QImage pictureNumbered(int n)
{
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(QColor(n, 0, 0));
    return picture;
}

} // namespace

class TestTimedPictures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(kivtest::startSmallVideo()); }
    void cleanupTestCase() { kiv_shutdown(); }
    void init()
    {
        g_missed.clear();
        g_startNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch() + std::chrono::minutes(1))
                        .count();
    }

    void overdueFramesAreCounted_data()
    {
        QTest::addColumn<int>("picturesPerFrame"); // 1: the frame rate; 0: half of it
        QTest::addColumn<int>("lateFrom");   // first picture pushed late; -1: none
        QTest::addColumn<int>("pushedAt");   // the frame before which the late ones come
        QTest::addColumn<bool>("drawnWhileLate");
        QTest::addColumn<QList<int>>("missedFrames");
        QTest::newRow("on time") << 1 << -1 << 0 << true << QList<int>{};
        QTest::newRow("on time at half the frame rate") << 0 << -1 << 0 << true << QList<int>{};
        QTest::newRow("two frames late") << 1 << 5 << 7 << true << QList<int>{5, 6};
        QTest::newRow("late at half the frame rate") << 0 << 3 << 9 << true
                                                     << QList<int>{6, 7, 8};
        QTest::newRow("late while nothing drew it") << 1 << 3 << 7 << false << QList<int>{};
    }

    void overdueFramesAreCounted()
    {
        QFETCH(int, picturesPerFrame);
        QFETCH(int, lateFrom);
        QFETCH(int, pushedAt);
        QFETCH(bool, drawnWhileLate);
        QFETCH(QList<int>, missedFrames);
        const int step = picturesPerFrame ? 1 : 2; // frames a picture is shown for
        const int count = 12;
        TimedPictures pictures(this, noteMissed);
        const auto push = [&](int n) {
            pictures.push(pictureNumbered(n), frameAt(n * step) - kFrameNs / 2);
        };
        int pushed = 0;
        for (int k = 0; k < count * step; ++k) {
            // Decoded two frames ahead, the late ones only from pushedAt on.
            const bool decoderBehind = lateFrom >= 0 && k < pushedAt;
            while (pushed < count && pushed * step <= k + 2 &&
                   !(decoderBehind && pushed >= lateFrom))
                push(pushed++);
            const bool late = lateFrom >= 0 && k >= lateFrom * step && k < pushedAt;
            if (late && !drawnWhileLate)
                continue;
            const QImage shown = pictures.at(frameAt(k), true);
            QCOMPARE(qRed(shown.pixel(0, 0)), late ? lateFrom - 1 : k / step);
        }
        std::vector<uint64_t> expected;
        for (int k : missedFrames)
            expected.push_back(uint64_t(frameAt(k)));
        std::sort(g_missed.begin(), g_missed.end());
        QCOMPARE(g_missed, expected);
    }

    void longStallCountsAtMostASecond()
    {
        TimedPictures pictures(this, noteMissed);
        pictures.push(pictureNumbered(0), frameAt(0) - kFrameNs / 2);
        for (int k = 0; k < 120; ++k)
            pictures.at(frameAt(k), true);
        pictures.push(pictureNumbered(1), frameAt(1) - kFrameNs / 2);
        pictures.at(frameAt(120), true);
        QCOMPARE(int(g_missed.size()), 61); // frames 59 to 119
        QCOMPARE(*std::min_element(g_missed.begin(), g_missed.end()), uint64_t(frameAt(59)));
    }

    void timesOffTheFrameClockCountNothing()
    {
        TimedPictures pictures(this, noteMissed);
        pictures.push(pictureNumbered(0), frameAt(0));
        pictures.at(frameAt(0), false);
        pictures.at(frameAt(5), false);
        pictures.push(pictureNumbered(1), frameAt(1));
        QCOMPARE(qRed(pictures.at(frameAt(6), false).pixel(0, 0)), 1);
        QVERIFY(g_missed.empty());
    }
};

QTEST_GUILESS_MAIN(TestTimedPictures)
#include "test_timed_pictures.moc"
