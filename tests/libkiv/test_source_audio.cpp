// Audio state of sources: signals only on change, values read back, the
// audio activation signals, the mix of active sources on the frame bus and
// the short queue of live captures.
#include <QScopeGuard>
#include <QTest>
#include <kiv.h>

#include "test_core_support.h"
#include "../../libkiv/src/audio/audio-internal.h"
#include "../../libkiv/src/media-bus.h"

#include <atomic>
#include <mutex>
#include <vector>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct Received {
    std::string name;
    double volume = 0;
    bool flag = false;
    long long number = 0;
};

struct Listener {
    std::vector<Received> events;
    static void record(void *data, const char *signal, calldata_t *cd)
    {
        Received r;
        r.name = signal;
        r.volume = calldata_float(cd, "volume");
        r.flag = calldata_bool(cd, "muted") || calldata_bool(cd, "enabled");
        r.number = calldata_int(cd, "offset") + calldata_int(cd, "mixers") +
                   calldata_int(cd, "delay");
        static_cast<Listener *>(data)->events.push_back(r);
    }
    int count(const std::string &name) const
    {
        int n = 0;
        for (auto &e : events)
            n += e.name == name;
        return n;
    }
};

/* Peak of the mixed audio seen on the frame bus, with stereo audio reset. */
struct BusPeak {
    std::mutex mutex;
    std::vector<float> peaks; // one per mixed block, in order
    BusPeak()
    {
        kiv_audio_info oai{48000, SPEAKERS_STEREO};
        if (!kiv_reset_audio(&oai))
            qWarning("audio reset refused");
        media_bus_subscribe_audio(take, this);
    }
    ~BusPeak() { media_bus_unsubscribe_audio(take, this); }
    static void take(void *data, const media_audio_block *block)
    {
        auto *self = static_cast<BusPeak *>(data);
        float peak = 0.0f;
        for (uint32_t c = 0; c < block->channels; ++c)
            for (uint32_t i = 0; i < block->frames; ++i)
                peak = std::max(peak, std::fabs(block->planes[c][i]));
        std::lock_guard<std::mutex> lock(self->mutex);
        self->peaks.push_back(peak);
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return peaks.size();
    }
    /* Peak of the first block that starts after this call. A mixer that runs
     * late mixes several blocks at once, so later blocks may already be past
     * what was queued. */
    float next()
    {
        const std::vector<float> block = blocks(count() + 1, 1);
        return block.empty() ? -1.0f : block.front();
    }
    /* Peaks of the blocks numbered first .. first + n - 1, once mixed. */
    std::vector<float> blocks(size_t first, size_t n)
    {
        QElapsedTimer waited;
        waited.start();
        while (count() < first + n && waited.elapsed() < 10000)
            QTest::qWait(5);
        std::lock_guard<std::mutex> lock(mutex);
        if (peaks.size() < first + n)
            return {};
        return std::vector<float>(peaks.begin() + long(first), peaks.begin() + long(first + n));
    }
};

/* Queues frames of a steady level, a second by default: a mixer that runs
 * late and catches up still finds it in the blocks read next. */
void queueLevel(kiv_source_t *source, float level, size_t frames = 48000)
{
    std::vector<float> samples(frames, level);
    const float *planes[2] = {samples.data(), samples.data()};
    audio_source_output(source, planes, 2, uint32_t(samples.size()));
}

} // namespace

class TestSourceAudio : public QObject {
    Q_OBJECT

private slots:
    // The devices stay silent: no sound server of the machine takes part.
    void initTestCase() { qputenv("PULSE_SERVER", "unix:/nonexistent/kiv-test-socket"); }
    void init() { QVERIFY(kiv_startup("en-US", nullptr, nullptr)); }
    void cleanup() { kiv_shutdown(); }

    void signalsOnlyOnChange()
    {
        kiv_source_t *mic = kiv_source_create("coreaudio_input_capture", "mic", nullptr, nullptr);
        Listener listener;
        signal_handler_connect_global(kiv_source_get_signal_handler(mic), Listener::record,
                                      &listener);

        QCOMPARE(kiv_source_get_volume(mic), 1.0f);
        QVERIFY(!kiv_source_muted(mic));
        kiv_source_set_muted(mic, false); // no change
        kiv_source_set_muted(mic, true);
        kiv_source_set_muted(mic, true);
        QVERIFY(kiv_source_muted(mic));
        QCOMPARE(listener.count("mute"), 1);

        kiv_source_set_volume(mic, 0.5f);
        kiv_source_set_volume(mic, 0.5f);
        QCOMPARE(listener.count("volume"), 1);
        QCOMPARE(listener.events.back().volume, 0.5);

        kiv_source_set_sync_offset(mic, 20000000);
        kiv_source_set_audio_mixers(mic, 0x5);
        kiv_source_enable_push_to_talk(mic, true);
        kiv_source_set_push_to_talk_delay(mic, 300);
        kiv_source_enable_push_to_mute(mic, true);
        kiv_source_set_push_to_mute_delay(mic, 100);
        QCOMPARE(listener.count("audio_sync"), 1);
        QCOMPARE(listener.count("audio_mixers"), 1);
        QCOMPARE(listener.count("push_to_talk_changed"), 1);
        QCOMPARE(listener.count("push_to_talk_delay"), 1);
        QCOMPARE(listener.count("push_to_mute_changed"), 1);
        QCOMPARE(listener.count("push_to_mute_delay"), 1);
        QCOMPARE(kiv_source_get_sync_offset(mic), int64_t(20000000));
        QCOMPARE(kiv_source_get_audio_mixers(mic), 0x5u);
        QCOMPARE(kiv_source_get_push_to_talk_delay(mic), uint64_t(300));
        QVERIFY(kiv_source_push_to_mute_enabled(mic));
        QCOMPARE(kiv_source_get_speaker_layout(mic), SPEAKERS_STEREO);

        kiv_source_set_balance_value(mic, 2.0f);
        QCOMPARE(kiv_source_get_balance_value(mic), 1.0f);
        kiv_source_set_monitoring_type(mic, KIV_MONITORING_TYPE_MONITOR_ONLY);
        QCOMPARE(kiv_source_get_monitoring_type(mic), KIV_MONITORING_TYPE_MONITOR_ONLY);

        signal_handler_disconnect_global(kiv_source_get_signal_handler(mic), Listener::record,
                                         &listener);
        kiv_source_release(mic);
    }

    void muteFromWorkerThread()
    {
        kiv_source_t *mic = kiv_source_create("coreaudio_input_capture", "mic", nullptr, nullptr);
        kivtest::SignalRecorder recorder(kiv_source_get_signal_handler(mic));
        std::thread::id worker_id;
        std::thread worker([&] {
            worker_id = std::this_thread::get_id();
            kiv_source_set_muted(mic, true);
        });
        worker.join();
        auto mutes = recorder.named("mute");
        QCOMPARE(int(mutes.size()), 1);
        QCOMPARE(mutes[0].thread, worker_id);
        kiv_source_release(mic);
    }

    void audioActivationSignals()
    {
        kivtest::SignalRecorder recorder(kiv_get_signal_handler());
        kiv_source_t *media = kiv_source_create("ffmpeg_source", "clip", nullptr, nullptr);
        QVERIFY(kiv_source_audio_active(media));
        kiv_source_set_audio_active(media, true); // no change
        kiv_source_set_audio_active(media, false);
        kiv_source_set_audio_active(media, true);
        QCOMPARE(recorder.count("source_audio_deactivate"), 1);
        QCOMPARE(recorder.count("source_audio_activate"), 1);
        QCOMPARE(recorder.named("source_audio_activate")[0].source, (void *)media);
        kiv_source_release(media);
    }

    void stateFollowsNewSourceAtSameAddress()
    {
        // State is dropped with the source: a new source starts at the defaults.
        for (int round = 0; round < 3; ++round) {
            kiv_source_t *mic =
                kiv_source_create("coreaudio_input_capture", "mic", nullptr, nullptr);
            QCOMPARE(kiv_source_get_volume(mic), 1.0f);
            QVERIFY(!kiv_source_muted(mic));
            kiv_source_set_volume(mic, 0.1f);
            kiv_source_set_muted(mic, true);
            kiv_source_release(mic);
        }
    }

    void readingMakesNoState()
    {
        // Reading gives the values a new state starts with, and keeps none
        // (a web page is monitored by default; a media file and a colour
        // source are not, so that desktop audio does not record a file twice).
        for (const char *type : {"browser_source", "ffmpeg_source", "color_source"}) {
            kiv_source_t *source = kiv_source_create(type, type, nullptr, nullptr);
            const kiv_monitoring_type monitoring = kiv_source_get_monitoring_type(source);
            const float volume = kiv_source_get_volume(source);
            const float balance = kiv_source_get_balance_value(source);
            const uint32_t mixers = kiv_source_get_audio_mixers(source);
            QVERIFY(!audio::find_state(source));

            kiv_source_set_muted(source, true);
            QVERIFY(audio::find_state(source));
            QCOMPARE(kiv_source_get_monitoring_type(source), monitoring);
            QCOMPARE(kiv_source_get_volume(source), volume);
            QCOMPARE(kiv_source_get_balance_value(source), balance);
            QCOMPARE(kiv_source_get_audio_mixers(source), mixers);
            QCOMPARE(monitoring, strcmp(type, "browser_source") == 0
                                     ? KIV_MONITORING_TYPE_MONITOR_AND_OUTPUT
                                     : KIV_MONITORING_TYPE_NONE);
            kiv_source_release(source);
        }
    }

    void volumeAndMuteApplyToTheMix()
    {
        BusPeak bus;
        kiv_source_t *mic = kiv_source_create("coreaudio_input_capture", "mic", nullptr, nullptr);
        kiv_source_t *desktop =
            kiv_source_create("coreaudio_output_capture", "desktop", nullptr, nullptr);
        const auto release = qScopeGuard([&] {
            kiv_set_output_source(1, nullptr);
            kiv_set_output_source(2, nullptr);
            kiv_source_release(mic);
            kiv_source_release(desktop);
        });

        queueLevel(mic, 0.05f);
        QCOMPARE(bus.next(), 0.0f); // not active: not in the mix
        queueLevel(mic, 0.05f);
        kiv_set_output_source(1, mic);
        bus.next();
        const float full = bus.next();
        QVERIFY2(std::fabs(full - 0.05f) < 0.005f, qPrintable(QString::number(full)));
        queueLevel(mic, 0.05f);
        kiv_source_set_volume(mic, 0.5f);
        bus.next();
        QVERIFY(std::fabs(bus.next() - full * 0.5f) < 0.005f);
        kiv_source_set_muted(mic, true);
        bus.next();
        QCOMPARE(bus.next(), 0.0f);

        // A device without a sound server is silent; fed audio is played instead.
        kiv_set_output_source(2, desktop);
        bus.next();
        QCOMPARE(bus.next(), 0.0f);
        queueLevel(desktop, 0.75f);
        bus.next();
        QVERIFY(std::fabs(bus.next() - 0.75f) < 1e-4f);
    }

    void liveCaptureQueueStaysShort()
    {
        BusPeak bus;
        kiv_source_t *mic = kiv_source_create("coreaudio_input_capture", "mic", nullptr, nullptr);
        kiv_set_output_source(1, mic);
        auto state = audio::state_of(mic);
        state->jitter_frames = 960;

        // Less than a block and the allowance queued: held back, not played in pieces.
        queueLevel(mic, 0.5f, 1500);
        bus.next();
        QCOMPARE(bus.next(), 0.0f);

        // A capture a second ahead of the mix is cut back to the allowance:
        // it plays in a block and what is left of the allowance, not for a
        // second. The block being mixed while it arrives may miss it.
        const size_t before = bus.count();
        queueLevel(mic, 0.5f);
        const std::vector<float> played = bus.blocks(before, 4);
        QCOMPARE(played.size(), size_t(4));
        const auto loud = std::count(played.begin(), played.end(), 0.5f);
        QVERIFY2(loud >= 1 && loud <= 2 && played.back() == 0.0f,
                 qPrintable(QString("%1 %2 %3 %4")
                                .arg(played[0])
                                .arg(played[1])
                                .arg(played[2])
                                .arg(played[3])));
        {
            std::lock_guard<std::mutex> lock(state->buffer_mutex);
            QVERIFY2(state->buffered[0].size() < 1024 + 960,
                     qPrintable(QString::number(state->buffered[0].size())));
        }

        kiv_set_output_source(1, nullptr);
        kiv_source_release(mic);
    }
};

QTEST_GUILESS_MAIN(TestSourceAudio)
#include "test_source_audio.moc"
