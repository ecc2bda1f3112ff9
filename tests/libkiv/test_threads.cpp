// The graphics and audio threads: frame rate, main render callbacks, the
// graphics mutex, frames on the media bus, clean stops.
#include <QTest>
#include <kiv.h>

#include "src/engine-internal.h"
#include "src/media-bus.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The output format is RGBA, so the sinks below can read four bytes per pixel. Base and output
// sizes differ, 640x360 against 32x18, which lets a test tell which of the two it was given.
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

// Written by the graphics thread through render() and read by the test thread. The mutex guards
// the list of calls, the size and the thread id; the two atomics are used outside it. The engine
// holds a plain pointer to the log, so a test has to remove the callback before its log goes out
// of scope.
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
        // Set before anything else and cleared after the sleep, so the flag covers nearly the
        // whole call and shows whether a removal returned too early.
        log->inside = true;
        {
            std::lock_guard<std::mutex> lock(log->mutex);
            log->calls.push_back(Clock::now());
            log->cx = cx;
            log->cy = cy;
            log->thread = std::this_thread::get_id();
        }
        // The sleep comes after the lock is released; otherwise count() in the test thread would
        // block for the length of a slow render.
        if (log->sleep_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(log->sleep_ms.load()));
        log->inside = false;
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(calls.size());
    }
    // The index must be below count(), as it is not checked here. Callers first wait until enough
    // calls were logged.
    double secondsAfter(Clock::time_point start, int index)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::chrono::duration<double>(calls[index] - start).count();
    }
};

} // namespace

class TestThreads : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init() before and cleanup() after each test, so every test starts with a fresh
    // library and has to reset video or audio itself if it needs those threads.
    void init() { QVERIFY(kiv_startup("en-US", nullptr, nullptr)); }
    void cleanup() { kiv_shutdown(); }

    void graphicsThreadTicksAtTheFrameRate()
    {
        RenderLog log;
        kiv_add_main_render_callback(RenderLog::render, &log);
        QTest::qWait(100);
        QCOMPARE(log.count(), 0); // no graphics thread before the first video reset

        // Never faster than the rate: the n-th frame comes n intervals after the reset
        // at the earliest.
        kiv_video_info ovi = videoAt(50);
        // Taken before the reset, so the time spent setting up video can only lengthen the
        // measured span and never break the lower bound.
        auto resetTime = Clock::now();
        QCOMPARE(kiv_reset_video(&ovi), 0);
        QTRY_VERIFY_WITH_TIMEOUT(log.count() >= 25, 20000);
        // Index 24 is the 25th frame, and 25 intervals of 20 ms are 0.5 s. Only the lower bound is
        // checked, so a slow machine does not fail the test.
        QVERIFY2(log.secondsAfter(resetTime, 24) >= 0.5,
                 qPrintable(QString::number(log.secondsAfter(resetTime, 24))));
        {
            // The graphics thread keeps writing these while the test reads them.
            std::lock_guard<std::mutex> lock(log.mutex);
            QCOMPARE(log.cx, 640u);
            QCOMPARE(log.cy, 360u);
            QVERIFY(log.thread != std::this_thread::get_id());
        }

        // A slower rate after a new reset.
        kiv_video_info slow = videoAt(10);
        resetTime = Clock::now();
        QCOMPARE(kiv_reset_video(&slow), 0);
        int start = log.count(); // the old thread has stopped: no more calls at 50 fps
        QTRY_VERIFY_WITH_TIMEOUT(log.count() >= start + 5, 20000);
        // The fifth call after the reset at 10 fps: five intervals of 100 ms are again 0.5 s. If
        // calls of the old thread still came in, they would arrive far sooner.
        QVERIFY(log.secondsAfter(resetTime, start + 4) >= 0.5);
        QVERIFY(kiv_get_total_frames() > 0);
        kiv_remove_main_render_callback(RenderLog::render, &log);
    }

    // A render slower than the frame rate: every frame time is either
    // rendered or counted as missed, none twice.
    void slowRenderCountsEveryMissedFrame()
    {
        RenderLog log;
        log.sleep_ms = 50; // two and a half frames at 50 fps
        kiv_video_info ovi = videoAt(50);
        QCOMPARE(kiv_reset_video(&ovi), 0);
        // Waiting for the first frame keeps the start of the graphics thread out of the counts,
        // which are then compared as differences from this point.
        QTRY_VERIFY_WITH_TIMEOUT(kiv_get_total_frames() > 0, 20000);
        const auto start = Clock::now();
        const uint32_t totalBefore = kiv_get_total_frames();
        const uint32_t missedBefore = kiv_get_lagged_frames();
        kiv_add_main_render_callback(RenderLog::render, &log);
        QTest::qWait(1500);
        kiv_remove_main_render_callback(RenderLog::render, &log);
        // The span is measured rather than assumed, since qWait and the removal can take longer
        // than asked. 1.5 s at 50 fps gives about 75 frame times.
        const double frameTimes = std::chrono::duration<double>(Clock::now() - start).count() * 50;
        const uint32_t rendered = kiv_get_total_frames() - totalBefore;
        const uint32_t missed = kiv_get_lagged_frames() - missedBefore;
        // Each render takes at least 2.5 frame times, so more than half of them are missed. For 75
        // frame times, at least 37.5 must be missed, and rendered plus missed must lie between 60
        // and 82.5. The margins absorb frames cut off at both ends of the span; counting misses
        // twice would exceed the upper one.
        QVERIFY2(missed >= frameTimes / 2 && rendered + missed >= frameTimes * 0.8 &&
                     rendered + missed <= frameTimes * 1.1,
                 qPrintable(QString("%1 rendered, %2 missed of %3 frame times")
                                .arg(rendered)
                                .arg(missed)
                                .arg(frameTimes)));
    }

    // An output far behind the renderer reports the frames it repeats long
    // after they were first counted: each frame time still counts once.
    void lateReportOfAMissedFrameCountsOnce()
    {
        const uint64_t frameNs = 1000000000ull / 30;
        const uint64_t first = uint64_t(1) << 60; // far from any frame time of the clock
        // This test never resets video, so no graphics thread adds to the counter and the
        // difference comes from the calls below alone.
        const uint32_t before = kiv_get_lagged_frames();
        const uint64_t frames = 30 * 40; // the first frame is named again 40 s later
        for (uint64_t i = 0; i < frames; ++i)
            engine::video_count_missed_frame(first + i * frameNs);
        // Both times were already reported at the start of the loop, 1200 frames earlier. The
        // count must stay at 1200 and not reach 1202, so the engine has to remember reported times
        // over at least that span.
        engine::video_count_missed_frame(first);
        engine::video_count_missed_frame(first + frameNs);
        QCOMPARE(kiv_get_lagged_frames() - before, uint32_t(frames));
    }

    void noRenderCallAfterRemoval()
    {
        RenderLog log;
        log.sleep_ms = 15; // widen the window in which removal meets a running call
        kiv_video_info ovi = videoAt(60);
        QCOMPARE(kiv_reset_video(&ovi), 0);
        kiv_add_main_render_callback(RenderLog::render, &log);
        for (int round = 0; round < 5; ++round) {
            // The threshold climbs from one call in the first round to nine in the last, so the
            // callback has to go on running after it is added again.
            QTRY_VERIFY_WITH_TIMEOUT(log.count() > round * 2, 20000);
            kiv_remove_main_render_callback(RenderLog::render, &log);
            // Removal must wait for a call that is already running. A render sleeps 15 ms of a
            // 16.7 ms frame, so removal will often meet one; if it returned early, the flag would
            // still be set.
            QVERIFY(!log.inside);
            int after = log.count();
            // Nearly five frame times at 60 fps, enough for a stray call to show.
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
                // Runs on the graphics thread inside the very call being removed. Removal
                // otherwise waits for a running call to end, so here it must not wait, or the
                // thread would block on itself.
                kiv_remove_main_render_callback(Once::render, param);
            }
        } once;
        kiv_video_info ovi = videoAt(60);
        QCOMPARE(kiv_reset_video(&ovi), 0);
        kiv_add_main_render_callback(Once::render, &once);
        QTRY_COMPARE_WITH_TIMEOUT(once.calls.load(), 1, 20000);
        // Six frame times, in which a callback that was still registered would be called again.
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
        // Read after the mutex is taken. A frame's callbacks run under the graphics mutex, so the
        // number cannot change until this thread leaves; the 150 ms wait spans nine frame times.
        int held = log.count();
        QTest::qWait(150);
        QCOMPARE(log.count(), held);
        kiv_leave_graphics();
        // Only this second leave frees the mutex, as it was entered twice; rendering then resumes.
        kiv_leave_graphics();
        QTRY_VERIFY_WITH_TIMEOUT(log.count() > held, 20000);

        // A reset while this thread holds the graphics mutex does not hang.
        kiv_enter_graphics();
        // The reset has to stop a graphics thread that may itself be waiting for the mutex held
        // here.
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
                        // Rows are linesize bytes apart, which need not equal width times four, so
                        // the row offset must not be worked out from the width.
                        const uint8_t *px = media_video_frame_pixels(frame) + y * frame->linesize + x * 4;
                        // No source is set as output, so the picture must be black and still
                        // opaque: colour bytes 0, alpha 255.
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
        // The fields below are read without the lock, so they may only be read after the sink is
        // unsubscribed.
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
                // The samples are examined here, while the block is being delivered. The copies
                // kept in the list serve only for their counts, rate and timestamps.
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
        // 1024 samples at 48000 Hz last 21333333 ns. The range allows for timestamps rounded to
        // whole microseconds or nanoseconds, with 1000 ns to spare on either side.
        QVERIFY(step >= 21333000 - 1000 && step <= 21333333 + 1000);
    }

    void graphicsHooksAndProgramRenderer()
    {
        struct Hook {
            std::atomic<int> calls{0};
            static void onFrame(void *param, uint64_t) { ++static_cast<Hook *>(param)->calls; }
        } hook;
        struct Red {
            static void render(void *, kiv_frame_canvas *canvas)
            {
                // Only the first byte of each pixel is written. The sink also expects alpha 255,
                // so the canvas must arrive opaque.
                for (uint32_t y = 0; y < canvas->height; ++y)
                    for (uint32_t x = 0; x < canvas->width; ++x)
                        canvas->rgba[y * canvas->linesize + x * 4] = 255;
            }
        };
        struct Sink {
            std::atomic<int> frames{0};
            std::atomic<bool> red{true};
            static void receive(void *param, const media_video_frame *frame)
            {
                auto *sink = static_cast<Sink *>(param);
                const uint8_t *pixels = media_video_frame_pixels(frame);
                if (pixels[0] != 255 || pixels[3] != 255)
                    sink->red = false;
                ++sink->frames;
            }
        } sink;

        kiv_video_info ovi = videoAt(60);
        QCOMPARE(kiv_reset_video(&ovi), 0);
        engine::add_graphics_hook(Hook::onFrame, &hook);
        // Set before the sink subscribes, because a single frame that is not red clears the sink's
        // flag for good.
        engine::set_program_renderer(Red::render, nullptr);
        media_bus_subscribe_video(Sink::receive, &sink);
        QTRY_VERIFY_WITH_TIMEOUT(hook.calls >= 3 && sink.frames >= 3, 20000);
        media_bus_unsubscribe_video(Sink::receive, &sink);
        engine::set_program_renderer(nullptr, nullptr);
        engine::remove_graphics_hook(Hook::onFrame, &hook);
        // Read once removal has returned; a further call within the next 80 ms would change it.
        int after = hook.calls;
        QTest::qWait(80);
        QCOMPARE(hook.calls.load(), after);
        QVERIFY(sink.red);
    }

    void audioHooksSeeTheMixAndStopOnRemoval()
    {
        struct Tone {
            static void mix(void *, float **planes, uint32_t channels, uint32_t frames, uint32_t,
                            uint64_t)
            {
                for (uint32_t c = 0; c < channels; ++c)
                    for (uint32_t i = 0; i < frames; ++i)
                        planes[c][i] = 0.25f;
            }
        };
        struct Meter {
            std::atomic<int> blocks{0};
            std::atomic<bool> inside{false};
            std::atomic<bool> sawTone{true};
            static void onBlock(void *param, const media_audio_block *block)
            {
                auto *self = static_cast<Meter *>(param);
                self->inside = true;
                // Checks the first sample of the first channel and the last sample of the second.
                // The indices hold only for stereo blocks of 1024 frames, as set up below.
                if (block->planes[0][0] != 0.25f || block->planes[1][1023] != 0.25f)
                    self->sawTone = false;
                // Long enough for removal to meet a running call, yet well below the 21.3 ms a
                // block lasts, so the audio thread keeps pace.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ++self->blocks;
                self->inside = false;
            }
        } meter;
        // The mixer is in place before audio starts and the meter is added after it, so the first
        // block metered already carries the tone.
        engine::set_audio_mixer(Tone::mix, nullptr);
        kiv_audio_info oai{48000, SPEAKERS_STEREO};
        QVERIFY(kiv_reset_audio(&oai));
        engine::add_audio_hook(Meter::onBlock, &meter);
        QTRY_VERIFY_WITH_TIMEOUT(meter.blocks >= 3, 20000);
        engine::remove_audio_hook(Meter::onBlock, &meter);
        QVERIFY(!meter.inside);
        int after = meter.blocks;
        // More than four block lengths, enough for a hook that was still registered to be called.
        QTest::qWait(100);
        QCOMPARE(meter.blocks.load(), after);
        QVERIFY(meter.sawTone);
        engine::set_audio_mixer(nullptr, nullptr);
    }

    // A scene whose last reference went while the graph was locked is
    // destroyed when the lock ends; removing one of its sources before that
    // must not bring it back and destroy it twice.
    void sceneGoingAwayIsNotHeldAgain()
    {
        kiv_source_t *scene = kiv_source_create("scene", "Going", nullptr, nullptr);
        kiv_source_t *colour = kiv_source_create("color_source", "Colour", nullptr, nullptr);
        QVERIFY(kiv_scene_add(kiv_scene_from_source(scene), colour));
        int removals = 0;
        auto onRemove = [](void *param, calldata_t *) { ++*static_cast<int *>(param); };
        signal_handler_connect(kiv_source_get_signal_handler(scene), "item_remove", onRemove,
                               &removals);
        // A weak reference lets the test ask later whether the scene still exists without keeping
        // it alive.
        kiv_weak_source_t *weak = kiv_source_get_weak_source(scene);
        {
            engine::GraphLock lock;
            // Drops the test's only strong reference, but destruction waits for the lock to end.
            // The removal on the next line therefore finds a scene that is still in the graph and
            // already has no owner.
            kiv_source_release(scene);
            kiv_source_remove(colour);
        }
        QVERIFY(!kiv_weak_source_get_source(weak));
        // The dying scene must not announce the removal of its item either.
        QCOMPARE(removals, 0);
        kiv_weak_source_release(weak);
        // The test's own reference kept the colour source alive through both its removal and the
        // scene's end.
        kiv_source_release(colour);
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
        // Shutdown must return only after the graphics thread has ended, so the count is final
        // here; the wait covers six frame times.
        int after = log.count();
        QTest::qWait(100);
        QCOMPARE(log.count(), after);
        // Made while the library is down, so removal has to work in that state too. The log is
        // about to go out of scope and must not stay registered when the library starts again.
        kiv_remove_main_render_callback(RenderLog::render, &log);
        QVERIFY(kiv_startup("en-US", nullptr, nullptr)); // for cleanup()
    }
};

QTEST_GUILESS_MAIN(TestThreads)
#include "test_threads.moc"
