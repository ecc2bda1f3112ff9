// Faders: dB/deflection curves, silence below -96 dB, both-way sync with the
// source volume (also from a worker thread), callbacks and their removal.
#include <QTest>
#include <kiv.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Log of fader callbacks. Entry i of dbs and entry i of threads belong to the same call, and the
// mutex is needed because a callback runs on whichever thread changed the volume.
struct Calls {
    std::mutex mutex;
    std::vector<float> dbs;
    std::vector<std::thread::id> threads;
    // Static so that it fits a plain function pointer; data carries the Calls object, which must
    // stay alive as long as the callback is registered.
    static void record(void *data, float db)
    {
        auto *self = static_cast<Calls *>(data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->dbs.push_back(db);
        self->threads.push_back(std::this_thread::get_id());
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return dbs.size();
    }
};

} // namespace

class TestFader : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(kiv_startup("en-US", nullptr, nullptr)); }
    void cleanup() { kiv_shutdown(); }

    void dbConversions()
    {
        QCOMPARE(kiv_db_to_mul(-INFINITY), 0.0f);
        QVERIFY(std::isinf(kiv_mul_to_db(0.0f)) && kiv_mul_to_db(0.0f) < 0);
        QCOMPARE(kiv_db_to_mul(0.0f), 1.0f);
        // Half the amplitude is 20 * log10(0.5), about -6.0206 dB.
        QVERIFY(std::fabs(kiv_mul_to_db(0.5f) - (-6.0206f)) < 0.001f);
        QVERIFY(std::fabs(kiv_db_to_mul(kiv_mul_to_db(1.5f)) - 1.5f) < 1e-5f);
    }

    void curves_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<float>("deflection");
        QTest::addColumn<float>("db");
        // Log curve: full is 0 dB, none is silent; finer near the top.
        QTest::newRow("log full") << 2 << 1.0f << 0.0f;
        QTest::newRow("log none") << 2 << 0.0f << -INFINITY;
        // Fits db = -(97^(1 - d) - 1): at d = 0.5 this is -(9.849 - 1), about -8.85 dB, and at d =
        // 1 it is 0. At d = 0 it would reach -96, which is where the fader turns silent.
        QTest::newRow("log half") << 2 << 0.5f << float(-(std::sqrt(97.0) - 1.0));
        // The multiplier is the cube of the deflection: 0.5 gives 0.125, about -18.06 dB.
        QTest::newRow("cubic half") << 0 << 0.5f << 20.0f * std::log10(0.125f);
        QTest::newRow("cubic none") << 0 << 0.0f << -INFINITY;
        QTest::newRow("iec -20 dB") << 1 << 0.5f << -20.0f;
        QTest::newRow("iec -60 dB") << 1 << 0.025f << -60.0f;
    }

    void curves()
    {
        QFETCH(int, type);
        QFETCH(float, deflection);
        QFETCH(float, db);
        kiv_fader_t *fader = kiv_fader_create(kiv_fader_type(type));
        QVERIFY(kiv_fader_set_deflection(fader, deflection));
        float got = kiv_fader_get_db(fader);
        // Silence needs its own check, because infinity minus infinity is not a number and the
        // tolerance test below would fail.
        if (std::isinf(db))
            QVERIFY(std::isinf(got) && got < 0);
        else
            QVERIFY2(std::fabs(got - db) < 0.01f, qPrintable(QString::number(got)));
        // The mapping is consistent both ways.
        QVERIFY(std::fabs(kiv_fader_get_deflection(fader) - deflection) < 1e-4f);
        kiv_fader_destroy(fader);
    }

    void monotonicAndSilentBelowFloor()
    {
        kiv_fader_t *fader = kiv_fader_create(KIV_FADER_LOG);
        // Lower than any deflection, so the first step of the loop passes too.
        float previous = -1.0f;
        // Twenty steps from -95 to 0. Multiples of 5 are exact in a float, so the last step really
        // is 0 dB.
        for (float db = -95.0f; db <= 0.0f; db += 5.0f) {
            kiv_fader_set_db(fader, db);
            float def = kiv_fader_get_deflection(fader);
            QVERIFY(def > previous);
            previous = def;
        }
        // Just under the floor the multiplier must be exactly 0, not the 0.000015 that -96.5 dB
        // would otherwise convert to.
        kiv_fader_set_db(fader, -96.5f);
        QCOMPARE(kiv_fader_get_deflection(fader), 0.0f);
        QCOMPARE(kiv_fader_get_mul(fader), 0.0f);
        kiv_fader_set_db(fader, 6.0f); // above the top stays a full deflection
        QCOMPARE(kiv_fader_get_deflection(fader), 1.0f);
        kiv_fader_destroy(fader);
    }

    void followsSourceBothWays()
    {
        kiv_source_t *mic = kiv_source_create("coreaudio_input_capture", "mic", nullptr, nullptr);
        kiv_fader_t *fader = kiv_fader_create(KIV_FADER_LOG);
        QVERIFY(kiv_fader_attach_source(fader, mic));
        Calls calls;
        // Added after attaching, so the counts below cover only the volume changes made from here
        // on.
        kiv_fader_add_callback(fader, Calls::record, &calls);

        // Fader -> source.
        kiv_fader_set_deflection(fader, 0.5f);
        QVERIFY(std::fabs(kiv_source_get_volume(mic) - kiv_db_to_mul(kiv_fader_get_db(fader))) <
                1e-6f);
        // Exactly one call: the volume the fader writes to the source must not come back as a
        // second change.
        QCOMPARE(calls.count(), size_t(1));

        // Source -> fader, from a worker thread: the callback runs there.
        std::thread::id worker_id;
        std::thread worker([&] {
            worker_id = std::this_thread::get_id();
            kiv_source_set_volume(mic, 0.25f);
        });
        // Joining first makes worker_id and the recorded entries readable here without a race, and
        // the call must already have happened by then.
        worker.join();
        QCOMPARE(calls.count(), size_t(2));
        // The callback runs inside kiv_source_set_volume on the caller's thread and is not passed
        // on to another one.
        QCOMPARE(calls.threads.back(), worker_id);
        QVERIFY(std::fabs(calls.dbs.back() - kiv_mul_to_db(0.25f)) < 1e-4f);
        QVERIFY(std::fabs(kiv_fader_get_mul(fader) - 0.25f) < 1e-6f);

        // Unchanged volume: no call. Removed callback: no call.
        kiv_source_set_volume(mic, 0.25f);
        QCOMPARE(calls.count(), size_t(2));
        kiv_fader_remove_callback(fader, Calls::record, &calls);
        kiv_source_set_volume(mic, 1.0f);
        QCOMPARE(calls.count(), size_t(2));
        // The fader is still attached and follows the source to a multiplier of 1, or 0 dB; only
        // the callback is gone.
        QCOMPARE(kiv_fader_get_db(fader), 0.0f);

        kiv_fader_destroy(fader);
        kiv_source_set_volume(mic, 0.5f); // a destroyed fader hears nothing
        kiv_source_release(mic);
    }

    void refusesSourceWithoutAudio()
    {
        kiv_source_t *color = kiv_source_create("color_source", "c", nullptr, nullptr);
        kiv_fader_t *fader = kiv_fader_create(KIV_FADER_LOG);
        QVERIFY(!kiv_fader_attach_source(fader, color));
        // A null source is reported as a failure in the same way as one without audio.
        QVERIFY(!kiv_fader_attach_source(fader, nullptr));
        kiv_fader_destroy(fader);
        kiv_source_release(color);
    }

    void sourceDestroyedFirst()
    {
        kiv_source_t *mic = kiv_source_create("coreaudio_input_capture", "mic", nullptr, nullptr);
        kiv_fader_t *fader = kiv_fader_create(KIV_FADER_LOG);
        kiv_fader_attach_source(fader, mic);
        // Drops the test's only reference while the fader is still attached, so the fader has to
        // let go of the source by itself.
        kiv_source_release(mic);
        QVERIFY(kiv_fader_set_db(fader, -10.0f)); // works on its own now
        QCOMPARE(kiv_fader_get_db(fader), -10.0f);
        kiv_fader_destroy(fader);
    }
};

QTEST_GUILESS_MAIN(TestFader)
#include "test_fader.moc"
