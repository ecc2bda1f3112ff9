// Engine start-up and shut-down, video/audio resets and output channels.
#include <QTest>
#include <kiv.h>

#include "src/engine-internal.h"
#include "test_core_support.h"
#include "test_video_support.h"

namespace {

// Drives the engine through its public C calls and checks what each call leaves behind: start-up
// and shut-down, copies of caller strings, video and audio resets, frame statistics, and output
// channels that switch sources on and off. The tests share one process-wide engine, so a test that
// calls kiv_startup ends with kiv_shutdown and the next begins with no engine running. The video
// record built here is accepted by kiv_reset_video as it stands; tests alter a fresh one to see
// which requests are refused.
kiv_video_info validVideo()
{
    kiv_video_info ovi = kivtest::videoInfo(1920, 1080, 1280, 720, 30, VIDEO_FORMAT_NV12);
    ovi.gpu_conversion = true;
    return ovi;
}

} // namespace

class TestCore : public QObject {
    Q_OBJECT

private slots:
    // Two rounds prove that a shut-down leaves nothing that blocks the next start-up, and that the
    // signal handler and the video output are gone after each.
    void startupAndShutdownTwice()
    {
        QVERIFY(!kiv_initialized());
        QVERIFY(kiv_get_signal_handler() == nullptr);
        for (int round = 0; round < 2; ++round) {
            QVERIFY(kiv_startup("zh-CN", nullptr, nullptr));
            QVERIFY(kiv_initialized());
            // A second start is refused and must not alter the running engine, so the locale stays
            // zh-CN.
            QVERIFY(!kiv_startup("en-US", nullptr, nullptr));
            QCOMPARE(QString(kiv_get_locale()), QString("zh-CN"));
            QVERIFY(kiv_get_signal_handler() != nullptr);
            QVERIFY(kiv_source_get_display_name("scene") != nullptr);

            // The global procedure answers at once.
            calldata_t cd;
            calldata_init(&cd);
            calldata_set_int(&cd, "seconds", 5);
            QVERIFY(proc_handler_call(kiv_get_proc_handler(), "twitch_ingests_refresh", &cd));
            calldata_free(&cd);

            kiv_video_info ovi = validVideo();
            QCOMPARE(kiv_reset_video(&ovi), 0);
            kiv_audio_info oai{48000, SPEAKERS_STEREO};
            QVERIFY(kiv_reset_audio(&oai));

            kiv_shutdown();
            QVERIFY(!kiv_initialized());
            QVERIFY(kiv_get_signal_handler() == nullptr);
            QVERIFY(!kiv_get_video_info(&ovi));
            QVERIFY(kiv_get_video() == nullptr);
        }
        kiv_shutdown(); // a second shut-down does nothing
    }

    // A fresh temporary folder has neither riravarar nor plugin_config in it, so start-up has to
    // create both levels of the path.
    void startupCreatesModuleConfigFolder()
    {
        QTemporaryDir dir;
        QString path = dir.path() + "/riravarar/plugin_config";
        // The UTF-8 bytes live only until this statement ends, so the getter below has to answer
        // from the engine's own copy of the path.
        QVERIFY(kiv_startup("en-US", path.toUtf8().constData(), nullptr));
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(QString(kiv_get_module_config_path()), path);
        kiv_shutdown();
    }

    void commandLineIsCopied()
    {
        std::string first = "kiv-studio", second = "--portable";
        const char *argv[] = {first.c_str(), second.c_str()};
        kiv_set_cmdline_args(2, argv);
        // The new text is shorter than the old, so it is written into the buffer argv[1] points
        // to; an engine that had kept the pointer would now return "changed".
        second = "changed";
        kiv_cmdline_args args = kiv_get_cmdline_args();
        QCOMPARE(args.argc, 2);
        QCOMPARE(QString(args.argv[0]), QString("kiv-studio"));
        QCOMPARE(QString(args.argv[1]), QString("--portable"));
        // The stored array ends with a null entry, as the argv of main does, though the array
        // passed in had no terminator.
        QVERIFY(args.argv[2] == nullptr);
    }

    // Each row names a change to the record from validVideo and the result of kiv_reset_video: 0
    // when accepted, -3 for a frame rate, size or format out of range, -2 for a canvas too large,
    // -5 for an unknown graphics module.
    void resetVideoCodes_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("valid") << "" << 0 << 0;
        QTest::newRow("zero fps numerator") << "fps_num" << 0 << -3;
        QTest::newRow("zero fps denominator") << "fps_den" << 0 << -3;
        QTest::newRow("fps above 1000") << "fps_num" << 1000000001 << -3;
        QTest::newRow("1000 fps") << "fps_num" << 1000 << 0;
        // The numerator stays 30, so 30/31 is just under one frame a second.
        QTest::newRow("fps below 1") << "fps_den" << 31 << -3;
        QTest::newRow("zero base width") << "base_width" << 0 << -3;
        QTest::newRow("zero output height") << "output_height" << 0 << -3;
        QTest::newRow("unknown format") << "output_format" << 99 << -3;
        QTest::newRow("huge canvas") << "base_width" << 40000 << -2;
        QTest::newRow("16384 square canvas") << "base_square" << 16384 << -2;
        // The area limit is that of 3840x2160, 8,294,400 pixels: 2880 x 2880 is exactly that and
        // passes, 2881 x 2881 is 8,300,161 and fails.
        QTest::newRow("canvas past a 4K area") << "base_square" << 2881 << -2;
        QTest::newRow("canvas of a 4K area") << "base_square" << 2880 << 0;
        // The width has a limit of its own: with the height left at 1080, a width of 4097 gives
        // only about 4.4 million pixels and is still refused.
        QTest::newRow("canvas 4096 wide") << "base_width" << 4096 << 0;
        QTest::newRow("canvas 4097 wide") << "base_width" << 4097 << -2;
        // The number is not read for the module rows; the test body sets the module name itself.
        QTest::newRow("unknown module") << "module" << 0 << -5;
        QTest::newRow("empty module") << "empty_module" << 0 << 0;
        QTest::newRow("RGBA output") << "output_format" << 6 << 0;
    }

    void resetVideoCodes()
    {
        QFETCH(QString, field);
        QFETCH(int, value);
        QFETCH(int, expected);
        kiv_video_info ovi = validVideo();
        QCOMPARE(kiv_reset_video(&ovi), KIV_VIDEO_FAIL); // engine not started

        QVERIFY(kiv_startup("en-US", nullptr, nullptr));
        QVERIFY(!kiv_get_video_info(&ovi));
        if (field == "fps_num")
            ovi.fps_num = value;
        else if (field == "fps_den")
            ovi.fps_den = value;
        else if (field == "base_width")
            ovi.base_width = value;
        else if (field == "output_height")
            ovi.output_height = value;
        else if (field == "base_square")
            ovi.base_width = ovi.base_height = value;
        else if (field == "output_format")
            ovi.output_format = video_format(value);
        else if (field == "module")
            ovi.graphics_module = "libkiv-d3d11.dll";
        else if (field == "empty_module")
            ovi.graphics_module = "";
        QCOMPARE(kiv_reset_video(&ovi), expected);
        // The null record makes this a plain question whether video is set: a refused reset must
        // not leave a half-made one behind.
        QCOMPARE(kiv_get_video_info(nullptr), expected == 0);
        kiv_shutdown();
    }

    void resetVideoKeepsTheRecordAndRefusesWhileInUse()
    {
        QVERIFY(kiv_startup("en-US", nullptr, nullptr));
        kiv_video_info ovi = validVideo();
        std::string module = "libkiv-opengl.so";
        ovi.graphics_module = module.c_str();
        QCOMPARE(kiv_reset_video(&ovi), 0);
        module = "overwritten";

        kiv_video_info got{};
        QVERIFY(kiv_get_video_info(&got));
        QCOMPARE(QString(got.graphics_module), QString("libkiv-opengl.so"));
        QCOMPARE(got.fps_num, 30u);
        QCOMPARE(got.base_width, 1920u);
        QCOMPARE(got.output_height, 720u);
        QCOMPARE(int(got.output_format), int(VIDEO_FORMAT_NV12));
        QCOMPARE(int(got.scale_type), int(KIV_SCALE_BICUBIC));

        video_t *video = kiv_get_video();
        QVERIFY(video != nullptr);
        QCOMPARE(int(video_output_get_format(video)), int(VIDEO_FORMAT_NV12));
        QVERIFY(!video_output_active(video));
        QVERIFY(!kiv_video_active());

        // One user is enough to make both the engine and its output count as active. Each add
        // needs its matching remove, or later resets stay refused.
        engine::video_add_user();
        QVERIFY(kiv_video_active());
        QVERIFY(video_output_active(video));
        kiv_video_info other = validVideo();
        other.fps_num = 60;
        QCOMPARE(kiv_reset_video(&other), KIV_VIDEO_CURRENTLY_ACTIVE);
        // The video user blocks an audio reset too, although this test never set up any audio.
        kiv_audio_info oai{44100, SPEAKERS_STEREO};
        QVERIFY(!kiv_reset_audio(&oai));
        QVERIFY(kiv_get_video_info(&got));
        QCOMPARE(got.fps_num, 30u);
        engine::video_remove_user();
        QCOMPARE(kiv_reset_video(&other), 0);
        kiv_shutdown();
    }

    // In the accepted rows the layout number equals the channel count. The refused rows must leave
    // zero channels.
    void resetAudio_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("speakers");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("channels");
        QTest::newRow("stereo 48k") << 48000 << 2 << true << 2;
        QTest::newRow("mono 44.1k") << 44100 << 1 << true << 1;
        QTest::newRow("5.1") << 48000 << 6 << true << 6;
        QTest::newRow("7.1") << 48000 << 8 << true << 8;
        QTest::newRow("unknown layout") << 48000 << 7 << false << 0;
        QTest::newRow("no rate") << 0 << 2 << false << 0;
    }

    void resetAudio()
    {
        QFETCH(int, rate);
        QFETCH(int, speakers);
        QFETCH(bool, accepted);
        QFETCH(int, channels);
        QVERIFY(kiv_startup("en-US", nullptr, nullptr));
        kiv_audio_info oai{uint32_t(rate), speaker_layout(speakers)};
        QVERIFY(!kiv_get_audio_info(nullptr));
        QCOMPARE(kiv_reset_audio(&oai), accepted);
        QCOMPARE(int(audio_output_get_channels(kiv_get_audio())), channels);
        kiv_audio_info got{};
        QCOMPARE(kiv_get_audio_info(&got), accepted);
        if (accepted)
            QCOMPARE(int(got.speakers), speakers);
        kiv_shutdown();
    }

    // A figure set by hand stays fixed while the graphics thread runs; the next kiv_reset_video
    // starts the counting afresh.
    void statisticsCanBeSetAndRestartWithReset()
    {
        QVERIFY(kiv_startup("en-US", nullptr, nullptr));
        kiv_video_info ovi = validVideo();
        QCOMPARE(kiv_reset_video(&ovi), 0);
        kiv_set_total_frames(1000);
        kiv_set_lagged_frames(25);
        kiv_set_average_frame_time_ns(4000000);
        kiv_set_active_fps(29.97);
        video_t *video = kiv_get_video();
        video_output_set_total_frames(video, 500);
        video_output_set_skipped_frames(video, 7);
        // At 30 frames a second this is four or five frames, enough for a counter that still ran
        // to move off its set value.
        QTest::qWait(150); // the graphics thread runs meanwhile and must not touch them
        QCOMPARE(kiv_get_total_frames(), 1000u);
        QCOMPARE(kiv_get_lagged_frames(), 25u);
        QCOMPARE(kiv_get_average_frame_time_ns(), uint64_t(4000000));
        QCOMPARE(kiv_get_active_fps(), 29.97);
        QCOMPARE(video_output_get_total_frames(video), 500u);
        QCOMPARE(video_output_get_skipped_frames(video), 7u);

        QCOMPARE(kiv_reset_video(&ovi), 0);
        // The handle taken before the reset is used again here, so the output object has to
        // survive a reset.
        QCOMPARE(video_output_get_skipped_frames(video), 0u);
        // Ten seconds at 30 frames a second bring about 300 frames, so a count between 0 and 1000
        // shows that it restarted from zero and did not carry on from 1000.
        QTRY_VERIFY_WITH_TIMEOUT(kiv_get_total_frames() > 0 && kiv_get_total_frames() < 1000,
                                 10000);
        kiv_shutdown();
    }

    // The recorders go out of scope after kiv_shutdown, which works because each holds a reference
    // to its handler.
    void outputChannelsActivateTheirSources()
    {
        QVERIFY(kiv_startup("en-US", nullptr, nullptr));
        kivtest::SignalRecorder global(kiv_get_signal_handler());
        kiv_source_t *color = kiv_source_create("color_source", "Color", nullptr, nullptr);
        kivtest::SignalRecorder local(kiv_source_get_signal_handler(color));

        kiv_set_output_source(3, color);
        auto changes = global.named("channel_change");
        QCOMPARE(int(changes.size()), 1);
        QCOMPARE(changes[0].channel, 3LL);
        QVERIFY(changes[0].source == color);
        QVERIFY(kiv_source_active(color));
        QCOMPARE(global.count("source_activate"), 1);
        QCOMPARE(local.count("activate"), 1);

        // The getter hands out a reference of its own, which the caller must release.
        kiv_source_t *got = kiv_get_output_source(3);
        QVERIFY(got == color);
        kiv_source_release(got);
        QVERIFY(kiv_get_output_source(4) == nullptr);
        QVERIFY(kiv_get_output_source(MAX_CHANNELS) == nullptr);

        kiv_set_output_source(3, color); // no change, no signal
        kiv_set_output_source(MAX_CHANNELS, color);
        QCOMPARE(global.count("channel_change"), 1);

        // The channel keeps the source alive after the caller lets go.
        kiv_source_release(color);
        QCOMPARE(QString(kiv_source_get_name(color)), QString("Color"));

        // The channel held the last reference, so color must not be used after this; the counts
        // below come from the recorders alone.
        kiv_set_output_source(3, nullptr);
        QCOMPARE(global.count("channel_change"), 2);
        QCOMPARE(global.count("source_deactivate"), 1);
        QCOMPARE(local.count("deactivate"), 1);
        kiv_shutdown();
    }

    // Activity follows the path from channel to scene to item to source: adding to or removing
    // from a scene in a channel takes effect at once.
    void programSceneActivatesItsItems()
    {
        QVERIFY(kiv_startup("en-US", nullptr, nullptr));
        kivtest::SignalRecorder global(kiv_get_signal_handler());
        kiv_scene_t *scene = kiv_scene_create("Scene");
        kiv_source_t *mic = kiv_source_create("coreaudio_input_capture", "Mic", nullptr, nullptr);
        kiv_source_t *camera = kiv_source_create("av_capture_input", "Camera", nullptr, nullptr);
        kiv_scene_add(scene, mic);

        kiv_set_output_source(0, kiv_scene_get_source(scene));
        QVERIFY(kiv_source_active(mic));
        QVERIFY(!kiv_source_active(camera));
        kiv_sceneitem_t *item = kiv_scene_add(scene, camera);
        QVERIFY(kiv_source_active(camera));
        kiv_sceneitem_remove(item);
        QVERIFY(!kiv_source_active(camera));
        QCOMPARE(global.count("source_deactivate"), 1);

        // The same source twice stays active until both items are gone.
        kiv_sceneitem_t *second = kiv_scene_add(scene, mic);
        kiv_sceneitem_remove(second);
        QVERIFY(kiv_source_active(mic));

        kiv_set_output_source(0, nullptr);
        QVERIFY(!kiv_source_active(mic));
        QVERIFY(!kiv_source_active(kiv_scene_get_source(scene)));
        kiv_source_release(mic);
        kiv_source_release(camera);
        kiv_scene_release(scene);
        kiv_shutdown();
    }

    // After the release the channel owns the only reference, and the weak one does not keep the
    // source alive. A null result therefore shows that shut-down cleared the channel.
    void shutdownEmptiesChannels()
    {
        QVERIFY(kiv_startup("en-US", nullptr, nullptr));
        kiv_source_t *color = kiv_source_create("color_source", "Color", nullptr, nullptr);
        kiv_weak_source_t *weak = kiv_source_get_weak_source(color);
        kiv_set_output_source(0, color);
        kiv_source_release(color);
        kiv_shutdown();
        QVERIFY(kiv_weak_source_get_source(weak) == nullptr);
        kiv_weak_source_release(weak);
    }
};

// Runs on QCoreApplication, so no window system is needed. The generated moc file is included
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestCore)
#include "test_core.moc"
