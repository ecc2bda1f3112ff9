// Transitions: types, showing at once, automatic and manual runs with their
// stop signals (from an engine thread, in order), refusals, swapping, and
// the fade's blend in the program picture.
#include "test_render_support.h"

#include <atomic>
#include <string>
#include <vector>

using namespace kivtest;

namespace {

// Records stop signals as they arrive. The three lists grow together under the mutex, so the same
// index in each describes one signal, and the order of names is the order of arrival.
struct StopLog {
    std::mutex mutex;
    std::vector<std::string> names;
    std::vector<std::thread::id> threads;
    std::vector<kiv_source_t *> sources;

    static void record(void *param, calldata_t *cd, const char *name)
    {
        auto *self = static_cast<StopLog *>(param);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->names.push_back(name);
        self->threads.push_back(std::this_thread::get_id());
        // Only the pointer is kept, with no reference taken, so it serves for comparing identity
        // and not for use later.
        self->sources.push_back(static_cast<kiv_source_t *>(calldata_ptr(cd, "source")));
    }
    // Signal callbacks are not told which signal fired, so each signal gets its own small function
    // that supplies the name.
    static void videoStop(void *param, calldata_t *cd) { record(param, cd, "transition_video_stop"); }
    static void stop(void *param, calldata_t *cd) { record(param, cd, "transition_stop"); }

    void connect(kiv_source_t *transition)
    {
        signal_handler_t *handler = kiv_source_get_signal_handler(transition);
        signal_handler_connect(handler, "transition_video_stop", videoStop, this);
        signal_handler_connect(handler, "transition_stop", stop, this);
    }
    // Must pass the same functions and pointer as connect(), and has to run before the transition
    // is released or the log goes away.
    void disconnect(kiv_source_t *transition)
    {
        signal_handler_t *handler = kiv_source_get_signal_handler(transition);
        signal_handler_disconnect(handler, "transition_video_stop", videoStop, this);
        signal_handler_disconnect(handler, "transition_stop", stop, this);
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(names.size());
    }
};

// Draws the program picture into a display, which is how the fade test gets to see the blended
// pixels.
struct MainTextureDrawer {
    static void draw(void *, uint32_t, uint32_t) { kiv_render_main_texture(); }
};

} // namespace

class TestTransition : public QObject {
    Q_OBJECT

    kiv_source_t *fade = nullptr;
    kiv_scene_t *sceneA = nullptr;
    kiv_scene_t *sceneB = nullptr;
    // Lives as long as the test object, across all tests, and is therefore emptied in cleanup().
    StopLog log;

    kiv_source_t *a() { return kiv_scene_get_source(sceneA); }
    kiv_source_t *b() { return kiv_scene_get_source(sceneB); }

private slots:
    void init()
    {
        QVERIFY(startSmallVideo());
        fade = kiv_source_create_private("fade_transition", "Fade", nullptr);
        sceneA = kiv_scene_create("A");
        sceneB = kiv_scene_create("B");
        log.connect(fade);
    }

    void cleanup()
    {
        // Disconnecting first keeps a late signal from landing in the log after it has been
        // emptied. The output is then cleared before the references go, and the shutdown comes
        // last, when the test holds no sources any more.
        log.disconnect(fade);
        {
            std::lock_guard<std::mutex> lock(log.mutex);
            log.names.clear();
            log.threads.clear();
            log.sources.clear();
        }
        kiv_set_output_source(0, nullptr);
        kiv_source_release(fade);
        kiv_scene_release(sceneA);
        kiv_scene_release(sceneB);
        kiv_shutdown();
    }

    void types()
    {
        std::vector<std::string> ids;
        const char *id = nullptr;
        // The enumeration returns false past the last type, which ends the loop. The comparison
        // below fixes the order of the types as well as their names.
        for (size_t i = 0; kiv_enum_transition_types(i, &id); ++i)
            ids.push_back(id);
        QVERIFY(ids == std::vector<std::string>({"cut_transition", "fade_transition",
                                                 "kiv_stinger_transition"}));
        kiv_source_t *cut = kiv_source_create_private("cut_transition", "Cut", nullptr);
        QVERIFY(kiv_transition_fixed(cut));
        QVERIFY(!kiv_transition_fixed(fade));
        QVERIFY(kiv_is_source_configurable("kiv_stinger_transition"));
        QVERIFY(!kiv_is_source_configurable("fade_transition"));
        QCOMPARE(kiv_source_get_type(cut), KIV_SOURCE_TYPE_TRANSITION);
        kiv_source_release(cut);
    }

    void setShowsAtOnce()
    {
        kiv_transition_set(fade, a());
        kiv_source_t *active = kiv_transition_get_active_source(fade);
        QCOMPARE(active, a());
        // The getter hands out a reference of its own, so each non-null result in these tests is
        // released after the comparison.
        kiv_source_release(active);
        QCOMPARE(kiv_transition_get_time(fade), 0.0f);

        // A source counts as active only while it is reachable from an output. With the fade on
        // channel 0, setting B must make A inactive and B active at once.
        kiv_set_output_source(0, fade);
        QVERIFY(kiv_source_active(a()));
        kiv_transition_set(fade, b());
        QVERIFY(!kiv_source_active(a()));
        QVERIFY(kiv_source_active(b()));
        kiv_transition_clear(fade);
        QVERIFY(!kiv_transition_get_active_source(fade));
        // Signals come from another thread, so a wrong one could arrive a little later. Setting or
        // clearing a source is not a run and must raise none.
        QTest::qWait(30);
        QCOMPARE(log.count(), 0);
    }

    void automaticRunEndsWithBothSignals()
    {
        kiv_transition_set(fade, a());
        QVERIFY(kiv_transition_start(fade, KIV_TRANSITION_MODE_AUTO, 200, b()));
        const float t = kiv_transition_get_time(fade);
        // Holds only while the run is going on: the time has already left 0, and the 200 ms are
        // not over yet.
        QVERIFY(t > 0.0f && t < 1.0f);
        kiv_source_t *active = kiv_transition_get_active_source(fade);
        // The destination counts as the active source from the start of the run, not from its end.
        QCOMPARE(active, b());
        kiv_source_release(active);

        // QTRY_COMPARE polls for up to five seconds by default while events are processed; two
        // entries mean that both signals arrived.
        QTRY_COMPARE(log.count(), 2);
        std::lock_guard<std::mutex> lock(log.mutex);
        QVERIFY(log.names == std::vector<std::string>({"transition_video_stop", "transition_stop"}));
        QVERIFY(log.threads[0] != std::this_thread::get_id());
        QCOMPARE(log.sources[0], fade);
        // A finished run reports time 0 again rather than staying at 1.
        QCOMPARE(kiv_transition_get_time(fade), 0.0f);
    }

    void cutEndsFromAnEngineThread()
    {
        kiv_source_t *cut = kiv_source_create_private("cut_transition", "Cut", nullptr);
        // The shared log is connected to the fade, so the cut needs a log of its own, disconnected
        // below before both go away.
        StopLog cutLog;
        cutLog.connect(cut);
        kiv_transition_set(cut, a());
        QVERIFY(kiv_transition_start(cut, KIV_TRANSITION_MODE_AUTO, 300, b()));
        // A cut has no blend to wait for, but it must still raise both signals, and not from
        // within the start call on this thread.
        QTRY_COMPARE(cutLog.count(), 2);
        {
            std::lock_guard<std::mutex> lock(cutLog.mutex);
            QVERIFY(cutLog.threads[0] != std::this_thread::get_id());
        }
        kiv_source_t *active = kiv_transition_get_active_source(cut);
        QCOMPARE(active, b());
        kiv_source_release(active);
        cutLog.disconnect(cut);
        kiv_source_release(cut);
    }

    void refusalsRaiseNoSignals()
    {
        kiv_source_t *colour = createColorSource("colour", Qt::red, 4, 4);
        // A colour source is not a transition, so the start is refused, as it is for null.
        QVERIFY(!kiv_transition_start(colour, KIV_TRANSITION_MODE_AUTO, 100, b()));
        QVERIFY(!kiv_transition_start(nullptr, KIV_TRANSITION_MODE_AUTO, 100, b()));

        kiv_transition_set(fade, a());
        QVERIFY(kiv_transition_start(fade, KIV_TRANSITION_MODE_MANUAL, 300, b()));
        // A held manual transition refuses a new start.
        QVERIFY(!kiv_transition_start(fade, KIV_TRANSITION_MODE_AUTO, 100, a()));
        kiv_transition_set_manual_time(fade, 0.0f); // cancel: back to A, no signals
        kiv_source_t *active = kiv_transition_get_active_source(fade);
        QCOMPARE(active, a());
        kiv_source_release(active);
        // Covers the whole test: neither the refused starts nor the cancelled run may have raised
        // a signal by now.
        QTest::qWait(60);
        QCOMPARE(log.count(), 0);
        kiv_source_release(colour);
    }

    void manualRunFinishesAtOne()
    {
        kiv_transition_set(fade, a());
        QVERIFY(kiv_transition_start(fade, KIV_TRANSITION_MODE_MANUAL, 300, b()));
        kiv_transition_set_manual_torque(fade, 8.0f, 0.05f);
        kiv_transition_set_manual_time(fade, 0.25f);
        // The torque set above must not bend the value reported: after setting 0.25, the time
        // reads back as 0.25 within 0.001.
        QVERIFY(qAbs(kiv_transition_get_time(fade) - 0.25f) < 0.001f);
        QTest::qWait(60);
        QCOMPARE(log.count(), 0); // manual time does not run out
        // Reaching 1 ends a manual run just as running out of time ends an automatic one, with
        // both signals and B as the active source.
        kiv_transition_set_manual_time(fade, 1.0f);
        QTRY_COMPARE(log.count(), 2);
        kiv_source_t *active = kiv_transition_get_active_source(fade);
        QCOMPARE(active, b());
        kiv_source_release(active);
    }

    void forceStopEndsAtTheDestination()
    {
        kiv_transition_set(fade, a());
        // A minute is far longer than the wait below, so the signals can only come from the forced
        // stop.
        QVERIFY(kiv_transition_start(fade, KIV_TRANSITION_MODE_AUTO, 60000, b()));
        kiv_transition_force_stop(fade);
        QTRY_COMPARE(log.count(), 2);
        kiv_source_t *active = kiv_transition_get_active_source(fade);
        QCOMPARE(active, b());
        kiv_source_release(active);
    }

    void swapHandsOverTheShownSource()
    {
        kiv_source_t *cut = kiv_source_create_private("cut_transition", "Cut", nullptr);
        kiv_transition_set(fade, a());
        // The output is switched between begin and end, so that the source shown by the fade
        // passes to the cut and A is still active afterwards.
        kiv_transition_swap_begin(cut, fade);
        kiv_set_output_source(0, cut);
        kiv_transition_swap_end(cut, fade);
        kiv_source_t *active = kiv_transition_get_active_source(cut);
        QCOMPARE(active, a());
        kiv_source_release(active);
        QVERIFY(kiv_source_active(a()));
        // Takes the cut off the output before its last reference held here is released.
        kiv_set_output_source(0, nullptr);
        kiv_source_release(cut);
    }

    void fadeBlendsThePictures()
    {
        kiv_source_t *red = createColorSource("red", Qt::red, 64, 36);
        kiv_source_t *blue = createColorSource("blue", Qt::blue, 64, 36);
        kiv_scene_add(sceneA, red);
        kiv_scene_add(sceneB, blue);
        PresentedPictures pictures;
        gs_init_data data = pictures.initData(64, 36);
        kiv_display_t *display = kiv_display_create(&data, 0xff000000);
        kiv_display_add_draw_callback(display, &MainTextureDrawer::draw, nullptr);

        kiv_transition_set(fade, a());
        kiv_set_output_source(0, fade);
        QColor c = pictures.nextPicture().pixelColor(10, 10);
        // The limits leave room for small colour differences from rendering and conversion; exact
        // values of 255 and 0 are not required.
        QVERIFY(c.red() > 200 && c.blue() < 40);

        QVERIFY(kiv_transition_start(fade, KIV_TRANSITION_MODE_MANUAL, 300, b()));
        kiv_transition_set_manual_time(fade, 0.5f);
        c = pictures.nextPicture().pixelColor(10, 10);
        // Half of 255 is about 128 for both red and blue. The tolerance accepts values from 99 to
        // 157, so a picture showing only one of the scenes fails.
        QVERIFY2(qAbs(c.red() - 128) < 30 && qAbs(c.blue() - 128) < 30, qPrintable(c.name()));

        kiv_transition_set_manual_time(fade, 1.0f);
        // The picture is taken only after the run has ended, so it shows B alone and not a last
        // blended frame.
        QTRY_COMPARE(log.count(), 2);
        c = pictures.nextPicture().pixelColor(10, 10);
        QVERIFY(c.blue() > 200 && c.red() < 40);

        // The display was created from data supplied by the local picture collector, so it is
        // destroyed before that goes out of scope.
        kiv_display_destroy(display);
        kiv_source_release(red);
        kiv_source_release(blue);
    }
};

QTEST_MAIN(TestTransition)
#include "test_transition.moc"
