// Volume meter: ballistics driven by an injected clock (peak decay, holds,
// magnitude integration, idle reset), the clip state, painting of silent and
// out-of-range levels, channel layout and the shared repaint timer.
#include <QTest>
#include <kiv.h>

#include "VolumeMeter.h"
#include "VolumeMeterTimer.h"
#include "paint-counter.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// Tests build a VolumeMeter on an engine meter, set the clock, feed levels and paint, then compare
// display fields, sizes or pixels with worked-out values. The overridden clock stands still
// between calls to at(), so decay, hold and idle results depend on the chosen times and not on how
// fast the test runs. The end of the clip state and the shared repaint timer run in real time
// instead, so those tests wait on the event loop. The clock has to be set before levels are sent
// or painted, because both steps measure elapsed time with it.
constexpr uint64_t kSecond = 1000000000ULL;
// Starts well away from zero, because an idle meter marks its last update time with 0; a test time
// of 0 could not be told from that mark.
constexpr uint64_t kStart = 1000 * kSecond;

// One value per kind of level, spread over eight channels, so a test gets the same result
// whichever channel it looks at. A test that needs channels to differ fills its own arrays.
struct LevelSet {
    float magnitude[8];
    float peak[8];
    float inputPeak[8];
    LevelSet(float mag, float pk, float in)
    {
        std::fill(magnitude, magnitude + 8, mag);
        std::fill(peak, peak + 8, pk);
        std::fill(inputPeak, inputPeak + 8, in);
    }
};

// What happens to a shown meter between two ticks of the repaint timer.
enum class Change { None, SameLevels, PeakRises, TimePasses, ClipEnds, ColourChanges };

} // namespace

// Lets QVariant carry the enum, which the data column and QFETCH need. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Change)

class TestVolumeMeter : public QObject {
    Q_OBJECT

    kiv_volmeter_t *engineMeter = nullptr;

    // Freezes the clock at ns until the next call; cleanup() gives the real clock back.
    void at(uint64_t ns) { os_set_gettime_override(true, ns); }
    static void send(VolumeMeter &meter, float magnitude, float peak, float inputPeak)
    {
        LevelSet levels(magnitude, peak, inputPeak);
        meter.setLevels(levels.magnitude, levels.peak, levels.inputPeak);
    }
    // grab() renders the widget at once, even when it was never shown. Tests also call it for its
    // side effects: the idle reset and a changed channel count show up in the meter's fields only
    // after a paint.
    static QImage paint(VolumeMeter &meter) { return meter.grab().toImage(); }

private slots:
    // Qt Test runs this before each test function and each data row, so every case starts with a
    // fresh engine on stereo output, whatever layout the previous one left behind.
    void init()
    {
        QVERIFY(kiv_startup("en-US", nullptr, nullptr));
        kiv_audio_info oai{48000, SPEAKERS_STEREO};
        QVERIFY(kiv_reset_audio(&oai));
        engineMeter = kiv_volmeter_create(KIV_FADER_LOG);
    }
    // Runs after the test function has returned, when its local meters are already gone, so no
    // VolumeMeter still holds engineMeter as it is destroyed. The engine meter has to go before
    // the engine shuts down.
    void cleanup()
    {
        os_set_gettime_override(false, 0);
        kiv_volmeter_destroy(engineMeter);
        kiv_shutdown();
    }

    void peakDecaysAtRateBoundedByCurrentPeak()
    {
        VolumeMeter meter(nullptr, engineMeter, false);
        meter.resize(130, 16);
        at(kStart);
        send(meter, -20.0f, -10.0f, -10.0f);
        paint(meter);
        QCOMPARE(meter.displayPeak[0], -10.0f);

        at(kStart + kSecond / 10);
        send(meter, -60.0f, -60.0f, -60.0f);
        paint(meter);
        // The default rate is 11.76 dB per second, so 0.1 s takes 1.176 dB off: -10 becomes
        // -11.176, although the current peak has dropped to -60.
        QVERIFY(std::fabs(meter.displayPeak[0] - (-10.0f - 1.176f)) < 0.001f);

        at(kStart + 2 * kSecond / 10);
        send(meter, -60.0f, -11.5f, -60.0f);
        paint(meter);
        // The decayed value (-12.35) lies below the current peak, which wins.
        QCOMPARE(meter.displayPeak[0], -11.5f);

        // A custom decay rate applies.
        meter.setPeakDecayRate(20.0);
        at(kStart + 3 * kSecond / 10);
        send(meter, -60.0f, -60.0f, -60.0f);
        paint(meter);
        // At 20 dB per second, 0.1 s takes 2 dB off the -11.5 shown before, which gives -13.5.
        QVERIFY(std::fabs(meter.displayPeak[0] - (-13.5f)) < 0.001f);
    }

    // No paint happens here: setLevels alone has to keep the holds up to date. A lower peak leaves
    // a hold untouched until its time is over, then the current peak replaces it.
    void holdsExpireAfterTheirDurations()
    {
        VolumeMeter meter(nullptr, engineMeter, false);
        at(kStart);
        send(meter, -20.0f, -10.0f, -5.0f);
        at(kStart + kSecond / 2);
        send(meter, -40.0f, -30.0f, -25.0f);
        QCOMPARE(meter.displayPeakHold[0], -10.0f);
        QCOMPARE(meter.displayInputPeakHold[0], -5.0f);

        // The input-peak hold lasts 1 s, the peak hold 20 s.
        at(kStart + kSecond + kSecond / 10);
        send(meter, -40.0f, -30.0f, -25.0f);
        QCOMPARE(meter.displayPeakHold[0], -10.0f);
        QCOMPARE(meter.displayInputPeakHold[0], -25.0f);

        // At 20.1 s the first peak's hold has run out. The lower levels sent at 0.5 s and 1.1 s
        // must not have restarted it, or -10 would still be held.
        at(kStart + 20 * kSecond + kSecond / 10);
        send(meter, -40.0f, -30.0f, -25.0f);
        QCOMPARE(meter.displayPeakHold[0], -30.0f);

        // A higher peak replaces the hold at once.
        send(meter, -40.0f, -3.0f, -25.0f);
        QCOMPARE(meter.displayPeakHold[0], -3.0f);
    }

    void magnitudeIntegrates()
    {
        VolumeMeter meter(nullptr, engineMeter, false);
        meter.displayMagnitude[0] = -20.0f;
        meter.currentMagnitude[0] = -40.0f;
        // Calls the ballistics directly with an elapsed time in seconds, so only the integration
        // step is measured, without setLevels or a paint.
        meter.updateChannelBallistics(0, kStart, 0.3);
        // In 0.3 s the display covers 99% of the way to the current value: 0.99 of the 20 dB
        // between -20 and -40 is 19.8, which gives -39.8.
        QVERIFY(std::fabs(meter.displayMagnitude[0] - (-39.8f)) < 0.001f);

        // Never below the minimum level, never above 0.
        meter.currentMagnitude[0] = -FLT_MAX;
        meter.updateChannelBallistics(0, kStart, 0.3);
        QCOMPARE(meter.displayMagnitude[0], -60.0f);
        meter.currentMagnitude[0] = 10.0f;
        // The target of +10 lies above the scale, and 3 s is ten times the integration time, so
        // without the upper bound the value would pass 0.
        meter.updateChannelBallistics(0, kStart, 3.0);
        QCOMPARE(meter.displayMagnitude[0], 0.0f);

        // An infinite display value takes the current one.
        meter.displayMagnitude[0] = -std::numeric_limits<float>::infinity();
        meter.currentMagnitude[0] = -33.0f;
        // Integrating from minus infinity would subtract infinity from infinity and give NaN,
        // which no later level could replace by arithmetic. Hence the current value is taken over
        // directly.
        meter.updateChannelBallistics(0, kStart, 0.1);
        QCOMPARE(meter.displayMagnitude[0], -33.0f);
    }

    void idleMeterResetsAfterHalfASecond()
    {
        VolumeMeter meter(nullptr, engineMeter, false);
        meter.resize(130, 16);
        at(kStart);
        send(meter, -20.0f, -10.0f, -10.0f);
        // 0.4 s without new levels is still within the limit, so the old peak stays; at 0.6 s the
        // meter counts as idle.
        at(kStart + 4 * kSecond / 10);
        paint(meter);
        QCOMPARE(meter.displayPeak[0], -10.0f);

        at(kStart + 6 * kSecond / 10);
        QImage image = paint(meter);
        QCOMPARE(meter.displayPeak[0], -FLT_MAX);
        QCOMPARE(meter.currentLastUpdateTime, uint64_t(0));
        // Both channels painted, in background colours only.
        QCOMPARE(image.pixelColor(10, 2), QColor(0xdd, 0xdd, 0xdd));
        QCOMPARE(image.pixelColor(10, 6), QColor(0xdd, 0xdd, 0xdd));
    }

    void silentAndInvalidLevelsPaintTheBackground_data()
    {
        QTest::addColumn<float>("peak");
        QTest::addColumn<bool>("vertical");
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        QTest::newRow("-inf horizontal") << -inf << false;
        QTest::newRow("-inf vertical") << -inf << true;
        QTest::newRow("lowest float horizontal") << -FLT_MAX << false;
        QTest::newRow("lowest float vertical") << -FLT_MAX << true;
        QTest::newRow("NaN horizontal") << nan << false;
        QTest::newRow("NaN vertical") << nan << true;
        // -80 lies below the -60 end of the scale, so a bar length computed without a bound would
        // be negative.
        QTest::newRow("below minimum horizontal") << -80.0f << false;
    }
    void silentAndInvalidLevelsPaintTheBackground()
    {
        QFETCH(float, peak);
        QFETCH(bool, vertical);
        VolumeMeter meter(nullptr, engineMeter, vertical);
        meter.resize(vertical ? QSize(22, 130) : QSize(130, 16));
        at(kStart);
        send(meter, peak, peak, peak);
        QImage image = paint(meter);
        // The second round has an earlier display value to decay from, so an infinity or NaN kept
        // from the first round would show up here.
        at(kStart + kSecond / 10);
        send(meter, peak, peak, peak);
        image = paint(meter);
        // A NaN peak must not pass for one that reaches the clip level.
        QVERIFY(!meter.clipping);
        if (!vertical)
            QCOMPARE(image.pixelColor(10, 2), QColor(0xdd, 0xdd, 0xdd));
        else
            QCOMPARE(image.pixelColor(1, 130 - 20), QColor(0xdd, 0xdd, 0xdd));
    }

    void levelsPaintTheBarInTheirZones()
    {
        VolumeMeter meter(nullptr, engineMeter, false);
        meter.resize(135, 16);
        at(kStart);
        send(meter, -60.0f, -30.0f, -30.0f); // bar up to x = 5 + 65
        QImage image = paint(meter);
        // The 60 dB scale covers 130 pixels from x = 5, so -30 dB ends at x = 70: x = 20 lies
        // inside the bar and x = 80 beyond it.
        QCOMPARE(image.pixelColor(20, 2), QColor(0, 0, 0));
        QCOMPARE(image.pixelColor(80, 2), QColor(0xdd, 0xdd, 0xdd));
        // While levels arrive only channel 0 is painted; -5 dB reaches the error zone.
        send(meter, -60.0f, -5.0f, -5.0f);
        image = paint(meter);
        // -5 dB ends at 5 + 130 * 55 / 60, about x = 124. With an error level of -9 dB that zone
        // begins near x = 115, so x = 120 falls inside it.
        QCOMPARE(image.pixelColor(120, 2), QColor(0xff, 0x4c, 0x4c));
        QVERIFY(image.pixelColor(120, 6) != QColor(0xdd, 0xdd, 0xdd));
    }

    void clipStateLastsOneSecond()
    {
        VolumeMeter meter(nullptr, engineMeter, false);
        meter.resize(130, 16);
        at(kStart);
        send(meter, 0.0f, 0.0f, 0.0f);
        paint(meter);
        QVERIFY(meter.clipping);
        // Ends by its own timer, whatever the peak does meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(!meter.clipping, 10000);
        send(meter, 0.0f, 0.0f, 0.0f);
        paint(meter);
        QVERIFY(meter.clipping);
    }

    // Both thresholds shift by 7 dB between the types. Switching back shows that each type sets
    // fixed levels instead of adding to the present ones.
    void peakMeterTypeMovesThresholds()
    {
        VolumeMeter meter(nullptr, engineMeter, false);
        meter.setPeakMeterType(KIV_PEAK_METER_TRUE);
        QCOMPARE(meter.getWarningLevel(), -13.0);
        QCOMPARE(meter.getErrorLevel(), -2.0);
        meter.setPeakMeterType(KIV_PEAK_METER_SAMPLE);
        QCOMPARE(meter.getWarningLevel(), -20.0);
        QCOMPARE(meter.getErrorLevel(), -9.0);
    }

    void channelCountFollowsTheEngine()
    {
        VolumeMeter horizontal(nullptr, engineMeter, false);
        VolumeMeter vertical(nullptr, engineMeter, true);
        QCOMPARE(horizontal.minimumSize(), QSize(130, 16));
        QCOMPARE(vertical.minimumSize(), QSize(22, 130));

        at(kStart);
        send(horizontal, -20.0f, -10.0f, -10.0f);
        kiv_audio_info mono{48000, SPEAKERS_MONO};
        QVERIFY(kiv_reset_audio(&mono));
        // The meter takes over the new layout while painting. The minimum height drops from 16 to
        // 12, and the peak sent under stereo is discarded.
        paint(horizontal);
        QCOMPARE(horizontal.minimumSize(), QSize(130, 12));
        QCOMPARE(horizontal.displayPeak[0], -FLT_MAX);
    }

    void oneChannelOnSurroundOutputShowsChannelTwo()
    {
        // The layout at construction is surround, then the output turns mono before the first
        // paint, so the meter has to cope with a single channel that arrives late.
        kiv_audio_info surround{48000, SPEAKERS_5POINT1};
        QVERIFY(kiv_reset_audio(&surround));
        VolumeMeter meter(nullptr, engineMeter, false);
        meter.resize(130, 16);
        kiv_audio_info mono{48000, SPEAKERS_MONO};
        QVERIFY(kiv_reset_audio(&mono));
        at(kStart);
        paint(meter); // takes over the single channel

        float magnitude[8], peak[8], input[8];
        std::fill(magnitude, magnitude + 8, -60.0f);
        std::fill(peak, peak + 8, -FLT_MAX);
        std::fill(input, input + 8, -FLT_MAX);
        // Only index 2 carries a level, so a black pixel at x = 20 can come from no other channel.
        peak[2] = -30.0f;
        meter.setLevels(magnitude, peak, input);
        QImage image = paint(meter);
        QCOMPARE(image.pixelColor(20, 2), QColor(0, 0, 0));
    }

    // The timer repaints a meter only when its drawn bars change, so that an
    // idle or steady meter costs no repaint of itself and what lies beneath.
    void timerRepaintsOnlyChangedMeters_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("repainted");
        QTest::newRow("idle, no levels ever") << Change::None << false;
        QTest::newRow("the same levels again") << Change::SameLevels << false;
        QTest::newRow("the peak rises") << Change::PeakRises << true;
        QTest::newRow("the peak decays with time") << Change::TimePasses << true;
        QTest::newRow("the clip state ends") << Change::ClipEnds << true;
        QTest::newRow("a colour changes") << Change::ColourChanges << true;
    }
    void timerRepaintsOnlyChangedMeters()
    {
        QFETCH(Change, change);
        QFETCH(bool, repainted);
        VolumeMeter meter(nullptr, engineMeter, false);
        meter.resize(130, 16);
        at(kStart);
        // A peak of 0 dB starts the clip state, which the ClipEnds case needs before it can end
        // it; -30 leaves the other cases unclipped.
        const float peak = change == Change::ClipEnds ? 0.0f : -30.0f;
        if (change != Change::None)
            send(meter, -40.0f, peak, peak);
        meter.show();
        QVERIFY(QTest::qWaitForWindowExposed(&meter));
        // Lets the paints caused by showing the window finish, over more than two 34 ms timer
        // intervals, so that the counter installed below sees only what the change causes.
        QTest::qWait(80);
        QCOMPARE(meter.clipping, change == Change::ClipEnds);

        kivtest::PaintCounter counter;
        meter.installEventFilter(&counter);
        switch (change) {
        case Change::None:
            break;
        case Change::SameLevels:
            send(meter, -40.0f, peak, peak);
            break;
        case Change::PeakRises:
            send(meter, -40.0f, -10.0f, -10.0f);
            break;
        case Change::TimePasses:
            at(kStart + kSecond / 10);
            // Lower levels after 0.1 s let the shown peak fall from -30 to about -31.18, enough to
            // shorten the bar by some two pixels.
            send(meter, -40.0f, -60.0f, -60.0f);
            break;
        case Change::ClipEnds:
            meter.ClipEnding();
            break;
        case Change::ColourChanges:
            meter.setForegroundNominalColor(QColor(0x20, 0x80, 0x20));
            break;
        }
        // Runs the tick directly, so the result does not hang on when the shared timer fires. The
        // wait after it delivers the posted paint event.
        meter.advanceAndUpdate();
        QTest::qWait(80);
        QCOMPARE(counter.paints > 0, repainted);
    }

    void sharedTimerLivesWithTheMeters()
    {
        // Holds only if every earlier test has destroyed its meters, since the timer is shared by
        // all of them.
        QVERIFY(!VolumeMeter::updateTimer);
        auto *first = new VolumeMeter(nullptr, engineMeter, false);
        auto *second = new VolumeMeter(nullptr, engineMeter, false);
        QSharedPointer<VolumeMeterTimer> timer = VolumeMeter::updateTimer.toStrongRef();
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 34);
        QCOMPARE(second->updateTimerRef, timer);
        // Gives up the test's own strong reference; otherwise it would keep the timer alive after
        // both meters are gone and the last check would fail.
        timer.reset();
        delete first;
        QVERIFY(VolumeMeter::updateTimer);
        delete second;
        QVERIFY(!VolumeMeter::updateTimer);

        // A meter created after the timer has gone has to bring up a new, running one.
        VolumeMeter third(nullptr, engineMeter, false);
        QVERIFY(VolumeMeter::updateTimer);
        QVERIFY(third.updateTimerRef->isActive());
    }
};

QTEST_MAIN(TestVolumeMeter)
#include "test_volume_meter.moc"
