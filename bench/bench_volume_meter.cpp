// Repaint cost of a mixer with 16 volume strips' meters on the shared 34 ms
// timer: main-thread CPU per second of wall time while levels arrive from
// another thread and while the sources are silent (no levels arrive), and the
// cost of one repaint round of all 16 meters.
#include <benchmark/benchmark.h>
#include <kiv.h>

#include "VolumeMeter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kStrips = 16;

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// 16 horizontal meters in one shown window, fed from a thread that stands in
// for the engine's audio thread (one block every ~21 ms, as at 48 kHz) unless
// the mixer is idle.
struct Mixer {
    kiv_volmeter_t *engineMeter = kiv_volmeter_create(KIV_FADER_LOG);
    QWidget window;
    std::vector<VolumeMeter *> meters;
    std::atomic<bool> running{true};
    std::thread feeder;

    explicit Mixer(bool fed = true)
    {
        auto *layout = new QVBoxLayout(&window);
        for (int i = 0; i < kStrips; ++i) {
            auto *meter = new VolumeMeter(&window, engineMeter, false);
            meter->setFixedSize(300, 16);
            layout->addWidget(meter);
            meters.push_back(meter);
        }
        window.show();
        runEventLoop(200); // let the window be exposed before measuring
        if (!fed)
            return;
        feeder = std::thread([this] {
            float level = -30.0f;
            while (running) {
                float magnitude[8], peak[8], input[8];
                level = level < -5.0f ? level + 0.5f : -40.0f;
                std::fill(magnitude, magnitude + 8, level - 3.0f);
                std::fill(peak, peak + 8, level);
                std::fill(input, input + 8, level);
                for (VolumeMeter *meter : meters)
                    meter->setLevels(magnitude, peak, input);
                std::this_thread::sleep_for(std::chrono::milliseconds(21));
            }
        });
    }
    ~Mixer()
    {
        running = false;
        if (feeder.joinable())
            feeder.join();
        for (VolumeMeter *meter : meters)
            delete meter;
        kiv_volmeter_destroy(engineMeter);
    }
};

void BM_SharedTimerCpuPerSecond(benchmark::State &state)
{
    Mixer mixer(state.range(0) != 0);
    double cpu = 0.0, wall = 0.0;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        const double before = threadCpuSeconds();
        runEventLoop(1000);
        cpu += threadCpuSeconds() - before;
        wall += elapsed.nsecsElapsed() * 1e-9;
    }
    state.counters["main_cpu_ms_per_s"] = cpu / wall * 1000.0;
}
// Argument 1: levels arrive; 0: the sources are silent.
BENCHMARK(BM_SharedTimerCpuPerSecond)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RepaintRound(benchmark::State &state)
{
    Mixer mixer;
    for (auto _ : state) {
        for (VolumeMeter *meter : mixer.meters)
            meter->repaint();
    }
}
BENCHMARK(BM_RepaintRound)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    if (!kiv_startup("en-US", nullptr, nullptr))
        return 1;
    kiv_audio_info oai{48000, SPEAKERS_STEREO};
    kiv_reset_audio(&oai);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    kiv_shutdown();
    return 0;
}
