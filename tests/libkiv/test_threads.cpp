// The graphics and audio threads: frame rate, main render callbacks, the
// graphics mutex, frames on the media bus, clean stops.
#include <QtTest>
#include <kiv.h>

#include "src/media-bus.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

kiv_video_info videoAt(uint32_t fps)
{
    kiv_video_info ovi{};
    ovi.graphics_module = "libkiv-opengl.so";
    ovi.fps_num = fps;
    ovi.fps_den = 1;
    ovi.base_width = 640;
    ovi.base_height = 360;
    ovi.output_width = 32;
    ovi.output_height = 18;
    ovi.output_format = VIDEO_FORMAT_RGBA;
    return ovi;
}

struct RenderLog {
    std::mutex mutex;
    std::vector<Clock::time_point> calls;
    uint32_t cx = 0, cy = 0;
    std::atomic<bool> inside{false};
    std::atomic<int> sleep_ms{0};
    std::thread::id thread;

    static void render(void *param, uint32_t cx, uint32_t cy)
    {
        auto *log = static_cast<RenderLog *>(param);
        log->inside = true;
        {
            std::lock_guard<std::mutex> lock(log->mutex);
            log->calls.push_back(Clock::now());
            log->cx = cx;
            log->cy = cy;
            log->thread = std::this_thread::get_id();
        }
        if (log->sleep_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(log->sleep_ms.load()));
        log->inside = false;
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(calls.size());
    }
    double secondsBetween(int first, int last)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::chrono::duration<double>(calls[last] - calls[first]).count();
    }
};

} // namespace

class TestThreads : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(kiv_startup("en-US", nullptr, nullptr)); }
    void cleanup() { kiv_shutdown(); }

    void graphicsThreadTicksAtTheFrameRate()
    {
        RenderLog log;
        kiv_add_main_render_callback(RenderLog::render, &log);
        QTest::qWait(100);
        QCOMPARE(log.count(), 0); // no graphics thread before the first video reset

        kiv_video_info ovi = videoAt(50);
        QCOMPARE(kiv_reset_video(&ovi), 0);
        QTRY_VERIFY_WITH_TIMEOUT(log.count() >= 26, 20000);
        // Never faster than the rate: 25 intervals of 20 ms take 0.5 s at least.
        QVERIFY2(log.secondsBetween(0, 25) >= 0.5 - 0.005,
                 qPrintable(QString::number(log.secondsBetween(0, 25))));
        QCOMPARE(log.cx, 640u);
        QCOMPARE(log.cy, 360u);
        QVERIFY(log.thread != std::this_thread::get_id());

        // A slower rate after a new reset.
        kiv_video_info slow = videoAt(10);
        QCOMPARE(kiv_reset_video(&slow), 0);
        int start = log.count();
        QTRY_VERIFY_WITH_TIMEOUT(log.count() >= start + 6, 20000);
        QVERIFY(log.secondsBetween(start, start + 5) >= 0.5 - 0.005);
        QVERIFY(kiv_get_total_frames() > 0);
        kiv_remove_main_render_callback(RenderLog::render, &log);
    }

    void noRenderCallAfterRemoval()
    {
        RenderLog log;
        log.sleep_ms = 15; // widen the window in which removal meets a running call
        kiv_video_info ovi = videoAt(60);
        QCOMPARE(kiv_reset_video(&ovi), 0);
        kiv_add_main_render_callback(RenderLog::render, &log);
        for (int round = 0; round < 5; ++round) {
            QTRY_VERIFY_WITH_TIMEOUT(log.count() > round * 2, 20000);
            kiv_remove_main_render_callback(RenderLog::render, &log);
            QVERIFY(!log.inside);
            int after = log.count();
            QTest::qWait(80);
            QCOMPARE(log.count(), after);
            kiv_add_main_render_callback(RenderLog::render, &log);
        }
        kiv_remove_main_render_callback(RenderLog::render, &log);
    }

    void callbackMayRemoveItself()
    {
        struct Once {
            std::atomic<int> calls{0};
            static void render(void *param, uint32_t, uint32_t)
            {
                auto *self = static_cast<Once *>(param);
                ++self->calls;
                kiv_remove_main_render_callback(Once::render, param);
            }
        } once;
        kiv_video_info ovi = videoAt(60);
        QCOMPARE(kiv_reset_video(&ovi), 0);
        kiv_add_main_render_callback(Once::render, &once);
        QTRY_COMPARE_WITH_TIMEOUT(once.calls.load(), 1, 20000);
        QTest::qWait(100);
        QCOMPARE(once.calls.load(), 1);
    }

    void graphicsMutexHoldsTheFrame()
    {
        RenderLog log;
        kiv_video_info ovi = videoAt(60);
        QCOMPARE(kiv_reset_video(&ovi), 0);
        kiv_add_main_render_callback(RenderLog::render, &log);
        QTRY_VERIFY_WITH_TIMEOUT(log.count() > 0, 20000);

        kiv_enter_graphics();
        kiv_enter_graphics(); // recursive
        int held = log.count();
        QTest::qWait(150);
        QCOMPARE(log.count(), held);
        kiv_leave_graphics();
        kiv_leave_graphics();
        QTRY_VERIFY_WITH_TIMEOUT(log.count() > held, 20000);

        // A reset while this thread holds the graphics mutex does not hang.
        kiv_enter_graphics();
        QCOMPARE(kiv_reset_video(&ovi), 0);
        kiv_leave_graphics();
        kiv_remove_main_render_callback(RenderLog::render, &log);
    }

    void programFramesReachTheBus()
    {
        struct Sink {
            std::mutex mutex;
            int frames = 0;
            uint32_t width = 0, height = 0;
            bool black = true;
            static void receive(void *param, const media_video_frame *frame)
            {
                auto *sink = static_cast<Sink *>(param);
                std::lock_guard<std::mutex> lock(sink->mutex);
                ++sink->frames;
                sink->width = frame->width;
                sink->height = frame->height;
                for (uint32_t y = 0; y < frame->height; ++y)
                    for (uint32_t x = 0; x < frame->width; ++x) {
                        const uint8_t *px = frame->rgba + y * frame->linesize + x * 4;
                        if (px[0] || px[1] || px[2] || px[3] != 255)
                            sink->black = false;
                    }
            }
            int count()
            {
                std::lock_guard<std::mutex> lock(mutex);
                return frames;
            }
        } sink;
        kiv_video_info ovi = videoAt(30);
        QCOMPARE(kiv_reset_video(&ovi), 0);
        media_bus_subscribe_video(Sink::receive, &sink);
        QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 3, 20000);
        media_bus_unsubscribe_video(Sink::receive, &sink);
        QCOMPARE(sink.width, 32u);
        QCOMPARE(sink.height, 18u);
        QVERIFY(sink.black);
    }

    void audioBlocksReachTheBus()
    {
        struct Sink {
            std::mutex mutex;
            std::vector<media_audio_block> blocks;
            bool silent = true;
            static void receive(void *param, const media_audio_block *block)
            {
                auto *sink = static_cast<Sink *>(param);
                std::lock_guard<std::mutex> lock(sink->mutex);
                sink->blocks.push_back(*block);
                for (uint32_t c = 0; c < block->channels; ++c)
                    for (uint32_t i = 0; i < block->frames; ++i)
                        if (block->planes[c][i] != 0.0f)
                            sink->silent = false;
            }
            int count()
            {
                std::lock_guard<std::mutex> lock(mutex);
                return int(blocks.size());
            }
        } sink;
        kiv_audio_info oai{48000, SPEAKERS_STEREO};
        QVERIFY(kiv_reset_audio(&oai));
        media_bus_subscribe_audio(Sink::receive, &sink);
        QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 3, 20000);
        media_bus_unsubscribe_audio(Sink::receive, &sink);
        QVERIFY(sink.silent);
        const media_audio_block &first = sink.blocks[0];
        QCOMPARE(first.frames, 1024u);
        QCOMPARE(first.channels, 2u);
        QCOMPARE(first.sample_rate, 48000u);
        // Consecutive blocks are 1024 samples apart.
        uint64_t step = sink.blocks[1].timestamp_ns - sink.blocks[0].timestamp_ns;
        QVERIFY(step >= 21333000 - 1000 && step <= 21333333 + 1000);
    }

    void shutdownStopsBothThreads()
    {
        RenderLog log;
        kiv_video_info ovi = videoAt(60);
        QCOMPARE(kiv_reset_video(&ovi), 0);
        kiv_audio_info oai{44100, SPEAKERS_MONO};
        QVERIFY(kiv_reset_audio(&oai));
        kiv_add_main_render_callback(RenderLog::render, &log);
        QTRY_VERIFY_WITH_TIMEOUT(log.count() > 0, 20000);
        kiv_shutdown();
        int after = log.count();
        QTest::qWait(100);
        QCOMPARE(log.count(), after);
        kiv_remove_main_render_callback(RenderLog::render, &log);
        QVERIFY(kiv_startup("en-US", nullptr, nullptr)); // for cleanup()
    }
};

QTEST_GUILESS_MAIN(TestThreads)
#include "test_threads.moc"
