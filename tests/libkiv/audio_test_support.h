// Helpers of the audio tests: a tone handed to a source as a capture device
// hands in its audio, and a level meter on one source.
#pragma once

#include <kiv.h>

#include "../../libkiv/src/audio/audio-internal.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace kivtest {

// Hands the source a 440 Hz tone at 48 kHz in 10 ms blocks, paced by the wall
// clock and 100 ms ahead, so that every mixed block finds a full period.
class ToneFeed {
public:
    // Holds its own reference: the source outlives the feeding thread even
    // when its owner lets it go first.
    explicit ToneFeed(kiv_source_t *source, float amplitude = 0.05f)
        : source(kiv_source_get_ref(source)), amplitude(amplitude)
    {
        worker = std::thread([this] { run(); });
    }
    ~ToneFeed()
    {
        stopping = true;
        worker.join();
        kiv_source_release(source);
    }

private:
    void run()
    {
        using clock = std::chrono::steady_clock;
        constexpr int kBlock = 480, kLeadBlocks = 10;
        std::vector<float> samples(kBlock);
        const float *planes[2] = {samples.data(), samples.data()};
        const auto begin = clock::now();
        long long blocks = 0;
        double phase = 0.0;
        while (!stopping) {
            const double elapsed = std::chrono::duration<double>(clock::now() - begin).count();
            while (blocks < (long long)(elapsed * 100) + kLeadBlocks) {
                for (float &sample : samples) {
                    sample = amplitude * float(std::sin(phase));
                    phase = std::fmod(phase + 2.0 * M_PI * 440.0 / 48000.0, 2.0 * M_PI);
                }
                audio_source_output(source, planes, 2, kBlock);
                ++blocks;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    kiv_source_t *source;
    float amplitude;
    std::atomic<bool> stopping{false};
    std::thread worker;
};

// The peak of the latest block a source made (dBFS, louder channel).
class LevelMeter {
public:
    explicit LevelMeter(kiv_source_t *source) : meter(kiv_volmeter_create(KIV_FADER_LOG))
    {
        kiv_volmeter_attach_source(meter, source);
        kiv_volmeter_add_callback(meter, update, this);
    }
    ~LevelMeter()
    {
        kiv_volmeter_remove_callback(meter, update, this);
        kiv_volmeter_destroy(meter);
    }
    float peak() const { return latest.load(); }
    int blocks() const { return count.load(); }
    bool hears() const { return peak() > -20.0f; }
    bool silent() const { return peak() < -60.0f; }
    // True when the meter reads silence for every block of the given time.
    bool staysSilent(int ms) const
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ms) {
            if (!silent())
                return false;
            QTest::qWait(10);
        }
        return true;
    }

private:
    static void update(void *data, const float *, const float peak[8], const float *)
    {
        auto *self = static_cast<LevelMeter *>(data);
        self->latest = std::max(peak[0], peak[1]);
        ++self->count;
    }

    kiv_volmeter_t *meter;
    std::atomic<float> latest{-INFINITY};
    std::atomic<int> count{0};
};

} // namespace kivtest
