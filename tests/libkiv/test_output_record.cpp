// File outputs against the real FFmpeg back end: recordings in every offered
// container, pausing, lossless FFmpeg output, replay buffer and remuxing. The
// test feeds the frame bus itself, as the engine's render threads do.
#include "test_output_support.h"
#include "test_video_support.h"
#include "test-clip.h"

#include <QDir>
#include <QTest>

#include <util/platform.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace outtest;

namespace {

constexpr int kWaitMs = 20000;
// The test's media feed and the engine's program run at these rates.
constexpr double kFeedFps = 30.0;
constexpr double kProgramFps = 25.0;

/* Records until the output has written this many frames: on a slow machine
 * (or under a sanitizer) the output may write fewer than its rate per second
 * of wall time, so the length of a recording is counted in frames. */
bool waitForFrames(kiv_output_t *output, int frames)
{
    return QTest::qWaitFor([&] { return kiv_output_get_total_frames(output) >= frames; },
                           kWaitMs);
}

/* The file lasts as long as the frames the output wrote, at its rate. */
bool lastsItsFrames(const ProbeResult &file, int frames, double fps)
{
    return std::fabs(file.durationSec - frames / fps) < 0.3;
}

QString durationText(const ProbeResult &file, int frames)
{
    return QString("%1 s, %2 frames").arg(file.durationSec).arg(frames);
}

kiv_output_t *createFileOutput(const QString &path)
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "path", path.toUtf8().constData());
    kiv_output_t *output = kiv_output_create("ffmpeg_muxer", "adv_file_output", settings, nullptr);
    kiv_data_release(settings);
    return output;
}

/* Records the engine's program into the file until the output has written
 * the frames asked for; written and dropped get the output's counts.
 * whileRecording runs once the output has started. */
void recordProgram(const QString &path, int frames, int &written, int &dropped,
                   const std::function<void()> &whileRecording = nullptr)
{
    Encoders encoders;
    kiv_output_t *output = createFileOutput(path);
    encoders.attach(output);
    SignalLog log(output);
    QVERIFY(kiv_output_start(output));
    QTRY_VERIFY_WITH_TIMEOUT(log.has("start"), kWaitMs);
    QVERIFY(kiv_video_active());
    if (whileRecording)
        whileRecording();
    QVERIFY(waitForFrames(output, frames));
    kiv_output_stop(output);
    QTRY_VERIFY_WITH_TIMEOUT(log.has("stop"), kWaitMs);
    QCOMPARE(log.last("stop").code, 0LL);
    written = kiv_output_get_total_frames(output);
    dropped = kiv_output_get_frames_dropped(output);
    QVERIFY(!kiv_video_active());
    kiv_output_release(output);
}

kiv_output_t *withEncoders(kiv_output_t *output, const Encoders &encoders)
{
    encoders.attach(output);
    return output;
}

// A file output fed by its own media feed, with encoders attached and its
// signals logged; the test releases the output itself.
struct FileRecording {
    explicit FileRecording(const QString &path, bool withAudio = true)
        : feed(withAudio), output(withEncoders(createFileOutput(path), encoders)), log(output)
    {
    }

    MediaFeed feed;
    Encoders encoders;
    kiv_output_t *output;
    SignalLog log;
};

QStringList threadNames()
{
    QStringList names;
    const QDir tasks("/proc/self/task");
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + "/comm"));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

/* Counts the program frames on the bus that show a decoded picture as it is. */
struct DecodedOnProgram {
    DecodedOnProgram() { media_bus_subscribe_video(take, this); }
    ~DecodedOnProgram() { media_bus_unsubscribe_video(take, this); }
    static void take(void *param, const media_video_frame *frame)
    {
        if (frame->origin)
            ++static_cast<DecodedOnProgram *>(param)->frames;
    }
    std::atomic<int> frames{0};
};

bool remuxProgress(void *data, float percent)
{
    static_cast<std::vector<float> *>(data)->push_back(percent);
    return true;
}

bool remuxCancel(void *, float percent)
{
    return percent < 1.0f;
}

} // namespace

class TestOutputRecord : public QObject {
    Q_OBJECT

private slots:
    void init();
    void recordsPlayableFile_data();
    void recordsPlayableFile();
    void badFolderStopsWithBadPath();
    void writesEveryAudioTrack();
    void pausedTimeIsLeftOut();
    void forceStopEndsAtOnce();
    void ffmpegOutputWritesLossless();
    void replayBufferSavesRecentSeconds();
    void remuxesRecording();
    void remuxRefusesMissingInputAndCancels();
    void recordsEngineProgram();
    void recordsPlayingClipAsDecoded();
    void namesEngineThreads();
    void repeatedPicturesCountAsMissedOnce();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString record(const QString &name, int ms);
};

void TestOutputRecord::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

QString TestOutputRecord::record(const QString &name, int ms)
{
    const QString path = dir->filePath(name);
    FileRecording recording(path);
    kiv_output_t *output = recording.output;
    SignalLog &log = recording.log;
    if (kiv_output_start(output)) {
        if (QTest::qWaitFor([&] { return log.has("start") || log.has("stop"); }, kWaitMs))
            QTest::qWait(ms);
        kiv_output_stop(output);
        if (!QTest::qWaitFor([&] { return log.has("stop"); }, kWaitMs))
            qWarning("recording did not stop");
    }
    kiv_output_release(output);
    return path;
}

void TestOutputRecord::recordsPlayableFile_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("container");
    QTest::addColumn<bool>("withAudio");
    QTest::newRow("mp4") << "mp4" << "mov,mp4,m4a,3gp,3g2,mj2" << true;
    QTest::newRow("mkv") << "mkv" << "matroska,webm" << true;
    QTest::newRow("flv") << "flv" << "flv" << true;
    QTest::newRow("mov") << "mov" << "mov,mp4,m4a,3gp,3g2,mj2" << true;
    QTest::newRow("ts") << "ts" << "mpegts" << true;
    QTest::newRow("mp4 without audio data") << "mp4" << "mov,mp4,m4a,3gp,3g2,mj2" << false;
}

void TestOutputRecord::recordsPlayableFile()
{
    QFETCH(QString, extension);
    QFETCH(QString, container);
    QFETCH(bool, withAudio);
    const QString path = dir->filePath("record." + extension);
    FileRecording recording(path, withAudio);
    kiv_output_t *output = recording.output;
    SignalLog &log = recording.log;

    QVERIFY(kiv_output_start(output));
    QTRY_VERIFY_WITH_TIMEOUT(log.has("start"), kWaitMs);
    QVERIFY(kiv_output_active(output));
    QVERIFY(waitForFrames(output, 60)); // two seconds
    QVERIFY(kiv_output_get_total_bytes(output) > 0);
    kiv_output_stop(output);
    QTRY_VERIFY_WITH_TIMEOUT(log.has("deactivate"), kWaitMs);
    const int frames = kiv_output_get_total_frames(output);
    QVERIFY(!kiv_output_active(output));

    const std::vector<std::string> order{"starting", "start", "stopping", "stop", "deactivate"};
    QCOMPARE(log.names(), order);
    QCOMPARE(log.last("stop").code, 0LL);
    QVERIFY(!log.last("stop").hasLastError);
    for (const auto &event : log.all()) // raised by the output's own thread
        QVERIFY(event.thread != std::this_thread::get_id());
    kiv_output_release(output);

    const ProbeResult file = probe(path.toStdString());
    QVERIFY2(file.opened, qPrintable(path));
    QCOMPARE(QString::fromStdString(file.format), container);
    QCOMPARE(QString::fromStdString(file.videoCodec), QString("h264"));
    QCOMPARE(file.width, 320);
    QCOMPARE(file.height, 240);
    QCOMPARE(int(file.audioCodecs.size()), 1);
    QCOMPARE(QString::fromStdString(file.audioCodecs[0]), QString("aac"));
    QVERIFY2(file.durationSec > 1.5 && lastsItsFrames(file, frames, kFeedFps),
             qPrintable(durationText(file, frames)));
}

void TestOutputRecord::badFolderStopsWithBadPath()
{
    FileRecording recording(dir->filePath("missing/folder/x.mkv"));
    kiv_output_t *output = recording.output;
    SignalLog &log = recording.log;
    QVERIFY(kiv_output_start(output));
    QTRY_VERIFY_WITH_TIMEOUT(log.has("stop"), kWaitMs);
    QVERIFY(!log.has("start"));
    QCOMPARE(log.last("stop").code, (long long)KIV_OUTPUT_BAD_PATH);
    QVERIFY(!log.last("stop").lastError.empty());
    QVERIFY(!kiv_output_active(output));
    kiv_output_release(output);
}

void TestOutputRecord::writesEveryAudioTrack()
{
    const QString path = dir->filePath("tracks.mkv");
    MediaFeed feed;
    Encoders encoders;
    kiv_encoder_t *second = kiv_audio_encoder_create("ffmpeg_aac", "adv_aac1", nullptr, 1, nullptr);
    kiv_output_t *output = createFileOutput(path);
    encoders.attach(output);
    kiv_output_set_audio_encoder(output, second, 1);
    SignalLog log(output);
    QVERIFY(kiv_output_start(output));
    QTRY_VERIFY_WITH_TIMEOUT(log.has("start"), kWaitMs);
    QVERIFY(kiv_encoder_active(second));
    QTest::qWait(1000);
    kiv_output_stop(output);
    QTRY_VERIFY_WITH_TIMEOUT(log.has("stop"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!kiv_encoder_active(second), kWaitMs);
    kiv_output_release(output);
    kiv_encoder_release(second);

    const ProbeResult file = probe(path.toStdString());
    QVERIFY(file.opened);
    QCOMPARE(int(file.audioCodecs.size()), 2);
}

void TestOutputRecord::pausedTimeIsLeftOut()
{
    const QString path = dir->filePath("paused.mkv");
    FileRecording recording(path);
    kiv_output_t *output = recording.output;
    SignalLog &log = recording.log;
    QVERIFY(kiv_output_start(output));
    QTRY_VERIFY_WITH_TIMEOUT(log.has("start"), kWaitMs);
    QVERIFY(waitForFrames(output, 30));
    QVERIFY(kiv_output_pause(output, true));
    QVERIFY(kiv_output_paused(output));
    // Once a frame on its way as the pause began is written, no more come.
    const auto settledFrames = [output] {
        const int frames = kiv_output_get_total_frames(output);
        QTest::qWait(200);
        return kiv_output_get_total_frames(output) == frames ? frames : -1;
    };
    int beforePause = -1;
    QTRY_VERIFY_WITH_TIMEOUT((beforePause = settledFrames()) >= 0, kWaitMs);
    QTest::qWait(2000);
    QCOMPARE(kiv_output_get_total_frames(output), beforePause);
    QVERIFY(kiv_output_pause(output, false));
    QVERIFY(!kiv_output_paused(output));
    QVERIFY(waitForFrames(output, beforePause + 30));
    kiv_output_stop(output);
    QTRY_VERIFY_WITH_TIMEOUT(log.has("stop"), kWaitMs);
    const int frames = kiv_output_get_total_frames(output);
    kiv_output_release(output);

    // Two seconds of pause are not in the file.
    const ProbeResult file = probe(path.toStdString());
    QVERIFY(file.opened);
    QVERIFY2(file.durationSec > 1.4 && lastsItsFrames(file, frames, kFeedFps),
             qPrintable(durationText(file, frames)));
}

void TestOutputRecord::forceStopEndsAtOnce()
{
    FileRecording recording(dir->filePath("forced.mkv"));
    kiv_output_t *output = recording.output;
    SignalLog &log = recording.log;
    QVERIFY(kiv_output_start(output));
    QVERIFY(!kiv_output_start(output)); // already running
    QTRY_VERIFY_WITH_TIMEOUT(log.has("start"), kWaitMs);
    kiv_output_force_stop(output);
    QTRY_VERIFY_WITH_TIMEOUT(log.has("stop"), kWaitMs);
    QCOMPARE(log.count("start"), 1);
    QCOMPARE(log.count("stop"), 1);
    QCOMPARE(log.last("stop").code, 0LL);

    // The same output starts again after a stop.
    QVERIFY(kiv_output_start(output));
    QTRY_COMPARE_WITH_TIMEOUT(log.count("start"), 2, kWaitMs);
    kiv_output_stop(output);
    QTRY_COMPARE_WITH_TIMEOUT(log.count("stop"), 2, kWaitMs);
    kiv_output_release(output);
}

void TestOutputRecord::ffmpegOutputWritesLossless()
{
    const QString path = dir->filePath("lossless.avi");
    MediaFeed feed;
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "url", path.toUtf8().constData());
    kiv_data_set_string(settings, "format_name", "avi");
    kiv_data_set_string(settings, "video_encoder", "utvideo");
    kiv_data_set_string(settings, "audio_encoder", "pcm_s16le");
    kiv_output_t *output = kiv_output_create("ffmpeg_output", "simple_ffmpeg_output", nullptr, nullptr);
    kiv_output_set_mixers(output, 1);
    kiv_output_update(output, settings);
    kiv_data_release(settings);
    SignalLog log(output);
    QVERIFY(kiv_output_start(output));
    QTRY_VERIFY_WITH_TIMEOUT(log.has("start"), kWaitMs);
    QTest::qWait(1000);
    kiv_output_stop(output);
    QTRY_VERIFY_WITH_TIMEOUT(log.has("stop"), kWaitMs);
    QCOMPARE(log.last("stop").code, 0LL);
    kiv_output_release(output);

    const ProbeResult file = probe(path.toStdString());
    QVERIFY(file.opened);
    QCOMPARE(QString::fromStdString(file.videoCodec), QString("utvideo"));
    QCOMPARE(int(file.audioCodecs.size()), 1);
    QCOMPARE(QString::fromStdString(file.audioCodecs[0]), QString("pcm_s16le"));
}

void TestOutputRecord::replayBufferSavesRecentSeconds()
{
    MediaFeed feed;
    Encoders encoders;
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "directory", dir->path().toUtf8().constData());
    kiv_data_set_string(settings, "format", "Replay %CCYY-%MM-%DD %hh-%mm-%ss");
    kiv_data_set_string(settings, "extension", "mkv");
    kiv_data_set_bool(settings, "allow_spaces", false);
    kiv_data_set_int(settings, "max_time_sec", 2);
    kiv_data_set_int(settings, "max_size_mb", 0);
    kiv_output_t *output = kiv_output_create("replay_buffer", "ReplayBuffer", nullptr, nullptr);
    kiv_output_update(output, settings);
    kiv_data_release(settings);
    encoders.attach(output);
    SignalLog log(output);
    QVERIFY(kiv_output_start(output));
    QTRY_VERIFY_WITH_TIMEOUT(log.has("start"), kWaitMs);
    QVERIFY(waitForFrames(output, 120)); // four seconds, twice what is kept

    // Two saves within one second: named by the engine's file-name rules,
    // the second beside the first instead of over it.
    os_set_filename_time_override(true, 1700000000);
    for (int i = 0; i < 2; ++i) {
        calldata_t cd;
        calldata_init(&cd);
        QVERIFY(proc_handler_call(kiv_output_get_proc_handler(output), "save", &cd));
        calldata_free(&cd);
    }
    char *expected = os_generate_formatted_filename("mkv", false, "Replay %CCYY-%MM-%DD %hh-%mm-%ss");
    os_set_filename_time_override(false, 0);
    const QString first = QString::fromUtf8(expected);
    bfree(expected);
    kiv_output_stop(output);
    QTRY_VERIFY_WITH_TIMEOUT(log.has("stop"), kWaitMs);
    kiv_output_release(output);

    const QString second = QString(first).replace(".mkv", "_2.mkv");
    QCOMPARE(QDir(dir->path()).entryList({"Replay_*.mkv"}, QDir::Files, QDir::Name),
             (QStringList{first, second}));
    for (const QString &name : {first, second}) {
        const ProbeResult file = probe(dir->filePath(name).toStdString());
        QVERIFY(file.opened);
        QCOMPARE(QString::fromStdString(file.videoCodec), QString("h264"));
        QCOMPARE(int(file.audioCodecs.size()), 1);
        QVERIFY2(file.durationSec > 0.8 && file.durationSec < 3.0,
                 qPrintable(QString::number(file.durationSec)));
    }
}

void TestOutputRecord::remuxesRecording()
{
    const QString input = record("source.mkv", 1500);
    const QString output = dir->filePath("source.mp4");
    media_remux_job_t *job = nullptr;
    QVERIFY(media_remux_job_create(&job, input.toUtf8().constData(), output.toUtf8().constData()));
    QVERIFY(job);
    std::vector<float> progress;
    QVERIFY(media_remux_job_process(job, remuxProgress, &progress));
    media_remux_job_destroy(job);

    QVERIFY(!progress.empty());
    QCOMPARE(progress.front(), 0.0f);
    QCOMPARE(progress.back(), 100.0f);
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    const ProbeResult before = probe(input.toStdString());
    const ProbeResult after = probe(output.toStdString());
    QVERIFY(after.opened);
    QCOMPARE(QString::fromStdString(after.format), QString("mov,mp4,m4a,3gp,3g2,mj2"));
    QCOMPARE(after.videoCodec, before.videoCodec);
    QCOMPARE(after.audioCodecs, before.audioCodecs);
    QVERIFY(qAbs(after.durationSec - before.durationSec) < 0.3);
}

void TestOutputRecord::remuxRefusesMissingInputAndCancels()
{
    media_remux_job_t *job = reinterpret_cast<media_remux_job_t *>(0x1);
    QVERIFY(!media_remux_job_create(&job, dir->filePath("none.mkv").toUtf8().constData(),
                                    dir->filePath("none.mp4").toUtf8().constData()));
    QVERIFY(!job);

    const QString input = record("cancel.mkv", 1000);
    QVERIFY(!media_remux_job_create(&job, input.toUtf8().constData(), input.toUtf8().constData()));
    QVERIFY(media_remux_job_create(&job, input.toUtf8().constData(),
                                   dir->filePath("cancel.mp4").toUtf8().constData()));
    QVERIFY(!media_remux_job_process(job, remuxCancel, nullptr));
    media_remux_job_destroy(job);
    media_remux_job_destroy(nullptr);
    QVERIFY(probe(input.toStdString()).opened); // the input is untouched
    QVERIFY(!QFile::exists(dir->filePath("cancel.mp4"))); // no partial output

    // A container that cannot hold the streams fails and leaves nothing.
    QVERIFY(media_remux_job_create(&job, input.toUtf8().constData(),
                                   dir->filePath("cancel.gif").toUtf8().constData()));
    std::vector<float> progress;
    QVERIFY(!media_remux_job_process(job, remuxProgress, &progress));
    media_remux_job_destroy(job);
    QVERIFY(!QFile::exists(dir->filePath("cancel.gif")));
}

// With the engine running, the recording takes the engine's output size and
// frame rate and its render thread's pictures, and counts as a video user.
void TestOutputRecord::recordsEngineProgram()
{
    QVERIFY(kiv_startup("en-US", dir->filePath("modules").toUtf8().constData(), nullptr));
    kiv_audio_info audio{48000, SPEAKERS_STEREO};
    QVERIFY(kiv_reset_audio(&audio));
    kiv_video_info video = kivtest::videoInfo(640, 360, 480, 270, 25, VIDEO_FORMAT_NV12);
    QCOMPARE(kiv_reset_video(&video), KIV_VIDEO_SUCCESS);

    const QString path = dir->filePath("program.mp4");
    int written = 0, dropped = -1;
    recordProgram(path, 38, written, dropped); // a second and a half
    kiv_shutdown();
    // Pictures wait for a busy encoder instead of being dropped.
    QCOMPARE(dropped, 0);

    const ProbeResult file = probe(path.toStdString());
    QVERIFY(file.opened);
    QCOMPARE(file.width, 480);
    QCOMPARE(file.height, 270);
    QVERIFY2(qAbs(file.fps - 25.0) < 1.0, qPrintable(QString::number(file.fps)));
    QCOMPARE(int(file.audioCodecs.size()), 1);
    QVERIFY2(file.durationSec > 1.0 && lastsItsFrames(file, written, kProgramFps),
             qPrintable(durationText(file, written)));
}

// A clip shown as it is goes to the encoder as the decoder made it.
void TestOutputRecord::recordsPlayingClipAsDecoded()
{
    const QString clip = dir->filePath("blue.mkv");
    kivtest::ClipOptions options;
    options.color = QColor(40, 90, 200);
    QString error;
    QVERIFY2(kivtest::writeTestClip(clip, options, &error), qPrintable(error));
    QVERIFY(kiv_startup("en-US", dir->filePath("modules").toUtf8().constData(), nullptr));
    kiv_audio_info audio{48000, SPEAKERS_STEREO};
    QVERIFY(kiv_reset_audio(&audio));
    kiv_video_info video = kivtest::videoInfo(64, 36, 64, 36, 25, VIDEO_FORMAT_NV12);
    QCOMPARE(kiv_reset_video(&video), KIV_VIDEO_SUCCESS);
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "local_file", clip.toUtf8().constData());
    kiv_data_set_bool(settings, "looping", true);
    kiv_source_t *media = kiv_source_create("ffmpeg_source", "clip", settings, nullptr);
    kiv_data_release(settings);
    kiv_scene_t *scene = kiv_scene_create("program");
    kiv_scene_add(scene, media);
    kiv_set_output_source(0, kiv_scene_get_source(scene));
    QTRY_COMPARE_WITH_TIMEOUT(kiv_source_get_width(media), 64u, kWaitMs);
    {
        // The recording starts once the program shows the clip.
        DecodedOnProgram shown;
        QTRY_VERIFY_WITH_TIMEOUT(shown.frames > 0, kWaitMs);
    }

    const QString path = dir->filePath("clip-program.mp4");
    int written = 0, dropped = -1;
    recordProgram(path, 25, written, dropped);
    kiv_set_output_source(0, nullptr);
    kiv_source_release(media);
    kiv_scene_release(scene);
    kiv_shutdown();

    const std::array<int, 3> played = firstPictureCentre(clip.toStdString());
    const std::array<int, 3> recorded = firstPictureCentre(path.toStdString());
    QVERIFY(played[0] >= 0);
    for (int plane = 0; plane < 3; ++plane)
        QVERIFY2(qAbs(played[plane] - recorded[plane]) <= 3,
                 qPrintable(QString("plane %1: %2 played, %3 recorded")
                                .arg(plane)
                                .arg(played[plane])
                                .arg(recorded[plane])));
}

// Per-thread figures (top -H) tell the engine's threads apart by name.
void TestOutputRecord::namesEngineThreads()
{
    QVERIFY(kiv_startup("en-US", dir->filePath("modules").toUtf8().constData(), nullptr));
    kiv_audio_info audio{48000, SPEAKERS_STEREO};
    QVERIFY(kiv_reset_audio(&audio));
    kiv_video_info video = kivtest::videoInfo(64, 36, 64, 36, 25, VIDEO_FORMAT_NV12);
    QCOMPARE(kiv_reset_video(&video), KIV_VIDEO_SUCCESS);
    QStringList names;
    int written = 0, dropped = -1;
    recordProgram(dir->filePath("named.mkv"), 3, written, dropped,
                  [&] { names = threadNames(); });
    kiv_shutdown();
    for (const char *name : {"kiv-graphics", "kiv-audio", "kiv-record"})
        QVERIFY2(names.contains(name), qPrintable(names.join(", ")));
}

// Two recordings of a program that misses every fifth frame: each fills the
// gaps with the picture before, and every gap counts once as missed for
// rendering lag, not once per recording.
void TestOutputRecord::repeatedPicturesCountAsMissedOnce()
{
    const uint32_t missedBefore = kiv_get_lagged_frames();
    int framesWritten = 0;
    {
        MediaFeed feed(false, 320, 240, 5);
        Encoders encoders;
        kiv_output_t *outputs[] = {createFileOutput(dir->filePath("first.mkv")),
                                   createFileOutput(dir->filePath("second.mkv"))};
        std::vector<std::unique_ptr<SignalLog>> logs;
        for (kiv_output_t *output : outputs) {
            encoders.attach(output);
            logs.push_back(std::make_unique<SignalLog>(output));
            QVERIFY(kiv_output_start(output));
        }
        for (auto &log : logs)
            QTRY_VERIFY_WITH_TIMEOUT(log->has("start"), kWaitMs);
        for (kiv_output_t *output : outputs)
            QVERIFY(waitForFrames(output, 60));
        for (kiv_output_t *output : outputs)
            kiv_output_stop(output);
        for (auto &log : logs)
            QTRY_VERIFY_WITH_TIMEOUT(log->has("stop"), kWaitMs);
        for (kiv_output_t *output : outputs) {
            framesWritten = std::max(framesWritten, kiv_output_get_total_frames(output));
            kiv_output_release(output);
        }
    }
    const int missed = int(kiv_get_lagged_frames() - missedBefore);
    const int expected = framesWritten / 5;
    QVERIFY2(expected >= 8, qPrintable(QString::number(framesWritten)));
    QVERIFY2(missed >= expected - 3 && missed <= expected + 3,
             qPrintable(QString("%1 missed, %2 expected").arg(missed).arg(expected)));
}

QTEST_GUILESS_MAIN(TestOutputRecord)
#include "test_output_record.moc"
