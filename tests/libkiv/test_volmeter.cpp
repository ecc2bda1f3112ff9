// Volume meters: callbacks on the audio thread at the block rate, -inf for
// silence, a sensible level for a tone handed in, volume and mute applied
// after the input peak, and no call once the callback is removed.
#include <QTest>
#include <kiv.h>

#include "audio_test_support.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

namespace {

// Long enough for a sanitizer build on a loaded machine, where the tone's
// feeding thread may fall behind and leave a block without the tone.
constexpr int kWaitMs = 20000;

struct Levels {
    std::mutex mutex;
    int calls = 0;
    float magnitude[8] = {};
    float peak[8] = {};
    float input_peak[8] = {};
    std::thread::id thread;
    std::atomic<bool> removed{false};
    std::atomic<int> calls_after_removal{0};

    static void update(void *data, const float mag[8], const float pk[8], const float in[8])
    {
        auto *self = static_cast<Levels *>(data);
        if (self->removed)
            ++self->calls_after_removal;
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->calls;
        std::copy(mag, mag + 8, self->magnitude);
        std::copy(pk, pk + 8, self->peak);
        std::copy(in, in + 8, self->input_peak);
        self->thread = std::this_thread::get_id();
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    /* Waits for two more calls, so that the latest values follow any change
     * made before this call. */
    bool settle()
    {
        const int seen = count();
        return reach([&] { return calls >= seen + 2; });
    }
    /* Whether the latest values pass the check (made under the lock). */
    template <typename Check> bool show(Check check)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return check();
    }
    /* Waits until some block's values pass the check. Once they have, a later
     * block that missed part of the tone does not undo it (QTRY would look
     * again after the check first held). */
    template <typename Check> bool reach(Check check)
    {
        return QTest::qWaitFor([&] { return show(check); }, kWaitMs);
    }
};

bool minus_inf(float value)
{
    return std::isinf(value) && value < 0;
}

} // namespace

class TestVolmeter : public QObject {
    Q_OBJECT

private slots:
    // The devices stay silent: no sound server of the machine takes part.
    void initTestCase() { qputenv("PULSE_SERVER", "unix:/nonexistent/kiv-test-socket"); }
    void init()
    {
        QVERIFY(kiv_startup("en-US", nullptr, nullptr));
        kiv_audio_info oai{48000, SPEAKERS_STEREO};
        QVERIFY(kiv_reset_audio(&oai));
    }
    void cleanup() { kiv_shutdown(); }

    void toneLevelsOnAudioThread()
    {
        kiv_source_t *mic = kiv_source_create("coreaudio_input_capture", "mic", nullptr, nullptr);
        kivtest::ToneFeed feed(mic);
        kiv_volmeter_t *meter = kiv_volmeter_create(KIV_FADER_LOG);
        QVERIFY(kiv_volmeter_attach_source(meter, mic));
        QCOMPARE(kiv_volmeter_get_nr_channels(meter), 2);
        Levels levels;
        kiv_volmeter_add_callback(meter, Levels::update, &levels);
        // A failed check returns early: the meter must not call into this frame afterwards.
        struct Detach {
            kiv_volmeter_t *meter;
            kiv_source_t *source;
            Levels *levels;
            ~Detach()
            {
                kiv_volmeter_remove_callback(meter, Levels::update, levels);
                kiv_volmeter_destroy(meter);
                kiv_source_release(source);
            }
        } detach{meter, mic, &levels};
        QVERIFY(levels.settle());
        {
            std::lock_guard<std::mutex> lock(levels.mutex);
            QVERIFY(levels.thread != std::this_thread::get_id());
        }
        // A quiet tone: peak well below full scale, RMS 3 dB under the peak. On a
        // loaded machine a block may miss part of the tone, so a later one must show it.
        QVERIFY(levels.reach([&] {
            for (int c = 0; c < 2; ++c) {
                if (!(levels.peak[c] > -40.0f && levels.peak[c] < -12.0f) ||
                    std::fabs(levels.peak[c] - levels.magnitude[c] - 3.01f) >= 0.5f ||
                    std::fabs(levels.input_peak[c] - levels.peak[c]) >= 0.01f)
                    return false;
            }
            return true;
        }));
        {
            std::lock_guard<std::mutex> lock(levels.mutex);
            for (int c = 2; c < 8; ++c)
                QVERIFY(minus_inf(levels.magnitude[c]) && minus_inf(levels.peak[c]));
        }

        // Volume lowers peak and magnitude, not the input peak. Each check
        // waits for a block that carries the tone.
        kiv_source_set_volume(mic, 0.5f);
        QVERIFY(levels.settle());
        QVERIFY(levels.reach([&] {
            return std::fabs(levels.input_peak[0] - levels.peak[0] - 6.02f) < 0.1f;
        }));

        // Muted: silence reads -inf.
        kiv_source_set_muted(mic, true);
        QVERIFY(levels.settle());
        QVERIFY(levels.reach([&] {
            return minus_inf(levels.magnitude[0]) && minus_inf(levels.peak[0]) &&
                   !minus_inf(levels.input_peak[0]);
        }));

        kiv_volmeter_set_peak_meter_type(meter, KIV_PEAK_METER_TRUE);
        kiv_source_set_muted(mic, false);
        QVERIFY(levels.settle());
        QVERIFY(levels.reach([&] {
            return levels.peak[0] > -40.0f && levels.peak[0] < -12.0f;
        }));

        kiv_volmeter_remove_callback(meter, Levels::update, &levels);
        levels.removed = true;
        QTest::qWait(100);
        QCOMPARE(levels.calls_after_removal.load(), 0);
    }

    void silentSourceReadsMinusInfinity()
    {
        kiv_source_t *desktop =
            kiv_source_create("coreaudio_output_capture", "desktop", nullptr, nullptr);
        kiv_volmeter_t *meter = kiv_volmeter_create(KIV_FADER_LOG);
        kiv_volmeter_attach_source(meter, desktop);
        Levels levels;
        kiv_volmeter_add_callback(meter, Levels::update, &levels);
        QVERIFY(levels.settle());
        {
            std::lock_guard<std::mutex> lock(levels.mutex);
            for (int c = 0; c < 8; ++c)
                QVERIFY(minus_inf(levels.magnitude[c]) && minus_inf(levels.peak[c]) &&
                        minus_inf(levels.input_peak[c]));
        }
        // Destroying the meter with the callback still added stops the calls.
        kiv_volmeter_destroy(meter);
        levels.removed = true;
        QTest::qWait(100);
        QCOMPARE(levels.calls_after_removal.load(), 0);
        kiv_source_release(desktop);
    }

    void detachedMeterIsQuiet()
    {
        kiv_source_t *mic = kiv_source_create("coreaudio_input_capture", "mic", nullptr, nullptr);
        kiv_volmeter_t *meter = kiv_volmeter_create(KIV_FADER_LOG);
        Levels levels;
        kiv_volmeter_add_callback(meter, Levels::update, &levels);
        kiv_volmeter_attach_source(meter, mic);
        QVERIFY(levels.settle());
        kiv_volmeter_detach_source(meter);
        QTest::qWait(50); // a call in flight may still end
        levels.removed = true;
        QTest::qWait(100);
        QCOMPARE(levels.calls_after_removal.load(), 0);
        QVERIFY(!kiv_volmeter_attach_source(meter, nullptr));
        kiv_volmeter_destroy(meter);
        kiv_source_release(mic);
    }

    void removalWhileRunningNeverCallsAfterwards()
    {
        // Many add/remove rounds against the running audio thread.
        kiv_source_t *mic = kiv_source_create("coreaudio_input_capture", "mic", nullptr, nullptr);
        kiv_volmeter_t *meter = kiv_volmeter_create(KIV_FADER_LOG);
        kiv_volmeter_attach_source(meter, mic);
        for (int round = 0; round < 20; ++round) {
            Levels levels;
            kiv_volmeter_add_callback(meter, Levels::update, &levels);
            QTest::qWait(7);
            kiv_volmeter_remove_callback(meter, Levels::update, &levels);
            levels.removed = true;
            QTest::qWait(3);
            QCOMPARE(levels.calls_after_removal.load(), 0);
        }
        kiv_volmeter_destroy(meter);
        kiv_source_release(mic);
    }
};

QTEST_GUILESS_MAIN(TestVolmeter)
#include "test_volmeter.moc"
