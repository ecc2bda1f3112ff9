// File outputs against the real FFmpeg back end: recordings in every offered
// container, pausing, lossless FFmpeg output, replay buffer and remuxing. The
// test feeds the frame bus itself, as the engine's render threads do.
#include "test_output_support.h"
#include "test_video_support.h"
#include "test-clip.h"

#include <QDir>
#include <QTest>

#include <util/platform.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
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

// Pushes a new picture of noise every frame time, stamped with the steady
// clock as the engine's graphics thread stamps its frames, and counts them.
class SteadyNoiseFeed {
public:
    SteadyNoiseFeed(uint32_t width, uint32_t height)
        : width(width), height(height), rgba(size_t(width) * height * 4)
    {
        worker = std::thread([this] { run(); });
    }
    ~SteadyNoiseFeed()
    {
        stopping = true;
        worker.join();
    }
    int pushed() const { return count.load(); }

private:
    void run()
    {
        using clock = std::chrono::steady_clock;
        uint32_t seed = 1;
        auto next = clock::now();
        while (!stopping) {
            next += std::chrono::milliseconds(33);
            std::this_thread::sleep_until(next);
            for (uint8_t &byte : rgba)
                byte = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
            const uint64_t stamp = uint64_t(
                std::chrono::duration_cast<std::chrono::nanoseconds>(next.time_since_epoch())
                    .count());
            media_video_frame frame{rgba.data(), width, height, width * 4, stamp,
                                    MEDIA_PIXEL_RGBA, nullptr, nullptr};
            media_bus_push_video(&frame);
            ++count;
        }
    }

    uint32_t width, height;
    std::vector<uint8_t> rgba;
    std::atomic<int> count{0};
    std::atomic<bool> stopping{false};
    std::thread worker;
};

// An x264 encoder on one thread, with a preset far slower than 30 pictures
// of noise a second.
kiv_encoder_t *slowVideoEncoder(const char *preset)
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_int(settings, "bitrate", 4000);
    kiv_data_set_string(settings, "preset", preset);
    kiv_data_set_string(settings, "x264opts", "threads=1 sync-lookahead=0 rc-lookahead=0 mbtree=0 bframes=0");
    kiv_encoder_t *encoder = kiv_video_encoder_create("kiv_x264", "slow_h264", settings, nullptr);
    kiv_data_release(settings);
    return encoder;
}

// A recording of pictures of noise through a slow encoder, started at once.
struct SlowRecording {
    SlowRecording(const QString &path, const char *preset)
        : video(slowVideoEncoder(preset)), output(createFileOutput(path)), log(output)
    {
        kiv_output_set_video_encoder(output, video);
        kiv_output_set_audio_encoder(output, encoders.audio, 0);
        started = kiv_output_start(output);
    }
    ~SlowRecording()
    {
        kiv_output_release(output);
        kiv_encoder_release(video);
    }
    /* Stops and waits for the stop; returns the pictures pushed before it. */
    int stop()
    {
        const int pushed = feed.pushed();
        kiv_output_stop(output);
        if (!QTest::qWaitFor([this] { return log.has("stop"); }, kWaitMs))
            qWarning("the recording did not stop");
        return pushed;
    }

    SteadyNoiseFeed feed{640, 360};
    Encoders encoders;
    kiv_encoder_t *video;
    kiv_output_t *output;
    SignalLog log;
    bool started = false;
};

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

// The engine running with a looping 64x36 clip of one colour as its program
// and its output at the given size.
struct PlayingClip {
    kiv_source_t *media = nullptr;
    kiv_scene_t *scene = nullptr;
    bool started = false;

    ~PlayingClip() { stop(); }

    /* Empty when the program plays, otherwise what failed. */
    QString start(const QString &clip, const QColor &color, const QString &modules,
                  uint32_t outputWidth, uint32_t outputHeight)
    {
        kivtest::ClipOptions options;
        options.color = color;
        QString error;
        if (!kivtest::writeTestClip(clip, options, &error))
            return error;
        started = kiv_startup("en-US", modules.toUtf8().constData(), nullptr);
        kiv_audio_info audio{48000, SPEAKERS_STEREO};
        kiv_video_info video =
            kivtest::videoInfo(64, 36, outputWidth, outputHeight, 25, VIDEO_FORMAT_NV12);
        if (!started || !kiv_reset_audio(&audio) || kiv_reset_video(&video) != KIV_VIDEO_SUCCESS)
            return "the engine did not start";
        kiv_data_t *settings = kiv_data_create();
        kiv_data_set_string(settings, "local_file", clip.toUtf8().constData());
        kiv_data_set_bool(settings, "looping", true);
        media = kiv_source_create("ffmpeg_source", "clip", settings, nullptr);
        kiv_data_release(settings);
        scene = kiv_scene_create("program");
        kiv_scene_add(scene, media);
        kiv_set_output_source(0, kiv_scene_get_source(scene));
        return QString();
    }

    /* The clip's size is known with its first picture; the program draws it
     * from a later frame on. */
    bool waitUntilShown()
    {
        if (!QTest::qWaitFor([this] { return kiv_source_get_width(media) == 64u; }, kWaitMs))
            return false;
        QTest::qWait(200);
        return true;
    }

    void stop()
    {
        if (!started)
            return;
        kiv_set_output_source(0, nullptr);
        kiv_source_release(media);
        kiv_scene_release(scene);
        media = nullptr;
        scene = nullptr;
        kiv_shutdown();
        started = false;
    }
};

// Every conversion of a bus picture for the outputs: its size, its frame time
// and the thread that made it. The conversion numbered stallAt (from 0) takes
// stallMs longer, as on a converter that falls behind.
class ConversionLog {
public:
    struct Entry {
        uint32_t width, height;
        uint64_t timestampNs;
        QString thread;
    };

    explicit ConversionLog(int stallAt = -1, int stallMs = 0) : stallAt(stallAt), stallMs(stallMs)
    {
        media_bus_watch_conversions(onConversion, this);
    }
    ~ConversionLog() { media_bus_watch_conversions(nullptr, nullptr); }

    std::vector<Entry> entries()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return list;
    }

private:
    static void onConversion(void *param, int, uint32_t width, uint32_t height, uint64_t time)
    {
        auto *log = static_cast<ConversionLog *>(param);
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        size_t count = 0;
        {
            std::lock_guard<std::mutex> lock(log->mutex);
            count = log->list.size();
            log->list.push_back({width, height, time, QString::fromUtf8(name)});
        }
        if (int(count) == log->stallAt)
            std::this_thread::sleep_for(std::chrono::milliseconds(log->stallMs));
    }

    const int stallAt, stallMs;
    std::mutex mutex;
    std::vector<Entry> list;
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

// A recording of the given size, the output's own when it is 32x18.
struct SizedFile {
    QString path;
    int width, height;
};

// Records the program into each file at once for 1.5 s; false when an
// output did not start or stop.
bool recordAtOnce(const std::vector<SizedFile> &files)
{
    std::vector<std::unique_ptr<Encoders>> encoders;
    std::vector<kiv_output_t *> outputs;
    std::vector<std::unique_ptr<SignalLog>> logs;
    bool ok = true;
    for (const SizedFile &file : files) {
        encoders.push_back(std::make_unique<Encoders>());
        if (file.width != 32)
            kiv_encoder_set_scaled_size(encoders.back()->video, uint32_t(file.width),
                                        uint32_t(file.height));
        outputs.push_back(withEncoders(createFileOutput(file.path), *encoders.back()));
        logs.push_back(std::make_unique<SignalLog>(outputs.back()));
        ok = kiv_output_start(outputs.back()) && ok;
    }
    for (auto &log : logs)
        ok = QTest::qWaitFor([&] { return log->has("start"); }, kWaitMs) && ok;
    QTest::qWait(1500);
    for (kiv_output_t *output : outputs)
        kiv_output_stop(output);
    for (auto &log : logs)
        ok = QTest::qWaitFor([&] { return log->has("stop"); }, kWaitMs) && ok;
    for (kiv_output_t *output : outputs)
        kiv_output_release(output);
    return ok;
}

// Of a file's pictures, how many hold the given levels at their centre
// (each plane within the tolerance), and how many there are.
std::pair<long, size_t> picturesHolding(const QString &path, const std::array<int, 3> &levels,
                                        int tolerance)
{
    const std::vector<std::array<int, 3>> centres = pictureCentres(path.toStdString());
    const auto holds = [&](const std::array<int, 3> &centre) {
        for (int plane = 0; plane < 3; ++plane)
            if (qAbs(centre[plane] - levels[plane]) > tolerance)
                return false;
        return true;
    };
    return {std::count_if(centres.begin(), centres.end(), holds), centres.size()};
}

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
    void stopBeforeFirstPictureOpensNothing();
    void ffmpegOutputWritesLossless();
    void replayBufferSavesRecentSeconds();
    void remuxesRecording();
    void remuxRefusesMissingInputAndCancels();
    void recordsEngineProgram();
    void recordsPlayingClipAsDecoded();
    void clipUnderNothingGoesAsDecoded_data();
    void clipUnderNothingGoesAsDecoded();
    void namesEngineThreads();
    void repeatedPicturesCountAsMissedOnce();
    void stopEncodesOnlyPicturesRenderedBeforeIt();
    void droppedPicturesAreLeftOutNotRepeated();
    void convertsEachPictureOncePerSize();
    void scaledPicturesKeepTheirLevels();
    void unconvertedPicturesCountAsDropped();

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

// A stop while the output still waits for its first picture ends it at once,
// without opening its encoder or its file and without reporting a start.
void TestOutputRecord::stopBeforeFirstPictureOpensNothing()
{
    const QString path = dir->filePath("never.mkv");
    Encoders encoders; // and no pictures on the bus
    kiv_output_t *output = withEncoders(createFileOutput(path), encoders);
    SignalLog log(output);
    QVERIFY(kiv_output_start(output));
    kiv_output_stop(output);
    QTRY_VERIFY_WITH_TIMEOUT(log.has("stop"), kWaitMs);
    QCOMPARE(log.last("stop").code, 0LL);
    QVERIFY(!log.has("start"));
    QVERIFY(!QFile::exists(path));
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
    PlayingClip program;
    QCOMPARE(program.start(clip, QColor(40, 90, 200), dir->filePath("modules"), 64, 36), QString());
    QVERIFY(program.waitUntilShown());
    {
        // The recording starts once the program shows the clip as decoded.
        DecodedOnProgram shown;
        QTRY_VERIFY_WITH_TIMEOUT(shown.frames > 0, kWaitMs);
    }

    const QString path = dir->filePath("clip-program.mp4");
    int written = 0, dropped = -1;
    recordProgram(path, 25, written, dropped);
    program.stop();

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

void TestOutputRecord::clipUnderNothingGoesAsDecoded_data()
{
    QTest::addColumn<QString>("otherType");
    QTest::addColumn<bool>("above");
    QTest::addColumn<bool>("asDecoded");
    QTest::newRow("a microphone above") << "coreaudio_input_capture" << true << true;
    QTest::newRow("a colour below") << "color_source" << false << true;
    QTest::newRow("a colour above") << "color_source" << true << false;
}

// Items hidden under the clip or drawing nothing leave it shown as the
// decoder made it; a picture over it is composed with it.
void TestOutputRecord::clipUnderNothingGoesAsDecoded()
{
    QFETCH(QString, otherType);
    QFETCH(bool, above);
    QFETCH(bool, asDecoded);
    PlayingClip program;
    QCOMPARE(program.start(dir->filePath("under.mkv"), QColor(40, 90, 200),
                           dir->filePath("modules"), 64, 36),
             QString());
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_int(settings, "width", 16);
    kiv_data_set_int(settings, "height", 16);
    kiv_source_t *other =
        kiv_source_create(otherType.toUtf8().constData(), "other", settings, nullptr);
    kiv_data_release(settings);
    QVERIFY(other);
    kiv_sceneitem_t *item = kiv_scene_add(program.scene, other);
    if (!above)
        kiv_sceneitem_set_order(item, KIV_ORDER_MOVE_BOTTOM);
    QVERIFY(program.waitUntilShown());

    DecodedOnProgram shown;
    QTest::qWait(500);
    if (asDecoded)
        QVERIFY(shown.frames > 0);
    else
        QCOMPARE(shown.frames.load(), 0);
    kiv_source_release(other);
}

// Per-thread figures (top -H) tell the engine's threads apart by name.
void TestOutputRecord::namesEngineThreads()
{
    QVERIFY(kiv_startup("en-US", dir->filePath("modules").toUtf8().constData(), nullptr));
    kiv_audio_info audio{48000, SPEAKERS_STEREO};
    QVERIFY(kiv_reset_audio(&audio));
    kiv_video_info video = kivtest::videoInfo(64, 36, 64, 36, 25, VIDEO_FORMAT_NV12);
    QCOMPARE(kiv_reset_video(&video), KIV_VIDEO_SUCCESS);
    const QStringList expected{"kiv-graphics", "kiv-audio", "kiv-record", "kiv-convert",
                               "kiv-video-enc"};
    auto allNamed = [&](const QStringList &names) {
        return std::all_of(expected.begin(), expected.end(),
                           [&](const QString &name) { return names.contains(name); });
    };
    QStringList names;
    int written = 0, dropped = -1;
    // The encode and its converter start their threads just after the start
    // signal, which a slow (sanitizer) build can see first.
    recordProgram(dir->filePath("named.mkv"), 3, written, dropped, [&] {
        QTRY_VERIFY_WITH_TIMEOUT(allNamed(names = threadNames()), kWaitMs);
    });
    kiv_shutdown();
    QVERIFY2(allNamed(names), qPrintable(names.join(", ")));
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

// With an encoder slower than the renderer the queue never empties: the stop
// ends with the pictures rendered before it instead of chasing new ones.
void TestOutputRecord::stopEncodesOnlyPicturesRenderedBeforeIt()
{
    SlowRecording recording(dir->filePath("slow.mkv"), "veryslow");
    QVERIFY(recording.started);
    QTRY_VERIFY_WITH_TIMEOUT(kiv_output_get_total_frames(recording.output) >= 2, kWaitMs);
    const int pushedBeforeStop = recording.stop();
    const int written = kiv_output_get_total_frames(recording.output);
    // One picture may have been on its way while the stop was asked for.
    QVERIFY2(written <= pushedBeforeStop + 1,
             qPrintable(QString("%1 frames written, %2 pictures rendered before the stop")
                            .arg(written)
                            .arg(pushedBeforeStop)));
    QCOMPARE(recording.log.last("stop").code, 0LL);
}

// An encoder that cannot keep up loses pictures from the full queue; their
// frames are left out of the file and counted as missed, not encoded again
// as repeats, which would put the encoder further behind.
void TestOutputRecord::droppedPicturesAreLeftOutNotRepeated()
{
    const uint32_t missedBefore = kiv_get_lagged_frames();
    SlowRecording recording(dir->filePath("behind.mkv"), "placebo");
    QVERIFY(recording.started);
    QTRY_VERIFY_WITH_TIMEOUT(kiv_output_get_frames_dropped(recording.output) >= 5, 60000);
    const int pushedBeforeStop = recording.stop();
    const int written = kiv_output_get_total_frames(recording.output);
    const int dropped = kiv_output_get_frames_dropped(recording.output);
    const int missed = int(kiv_get_lagged_frames() - missedBefore);
    QVERIFY2(written + dropped <= pushedBeforeStop + 1,
             qPrintable(QString("%1 frames written and %2 dropped of %3 pictures")
                            .arg(written)
                            .arg(dropped)
                            .arg(pushedBeforeStop)));
    QVERIFY2(missed >= dropped - 1,
             qPrintable(QString("%1 missed, %2 dropped").arg(missed).arg(dropped)));
}

// Two recordings of one size and a third scaled smaller: each program picture
// is converted once per size, on the converter's thread and never on the
// graphics thread, and every file holds the clip's picture.
void TestOutputRecord::convertsEachPictureOncePerSize()
{
    const QString clip = dir->filePath("green.mkv");
    PlayingClip program;
    // The output size differs from the clip's, so its pictures need converting.
    QCOMPARE(program.start(clip, QColor(60, 180, 90), dir->filePath("modules"), 32, 18), QString());
    QVERIFY(program.waitUntilShown());

    const std::vector<SizedFile> cases{{dir->filePath("first.mkv"), 32, 18},
                                       {dir->filePath("second.mkv"), 32, 18},
                                       {dir->filePath("small.mkv"), 16, 10}};
    ConversionLog conversions;
    QVERIFY(recordAtOnce(cases));
    const std::vector<ConversionLog::Entry> entries = conversions.entries();
    program.stop();

    std::map<QString, std::multiset<uint64_t>> timesBySize;
    for (const auto &entry : entries) {
        QCOMPARE(entry.thread, QString("kiv-convert"));
        timesBySize[QString("%1x%2").arg(entry.width).arg(entry.height)].insert(entry.timestampNs);
    }
    QCOMPARE(timesBySize.size(), size_t(2));
    for (const auto &[size, times] : timesBySize) {
        QVERIFY2(times.size() >= 20, qPrintable(size));
        QCOMPARE(std::set<uint64_t>(times.begin(), times.end()).size(), times.size());
    }
    const std::array<int, 3> played = firstPictureCentre(clip.toStdString());
    for (const SizedFile &c : cases) {
        const ProbeResult file = probe(c.path.toStdString());
        QVERIFY2(file.opened, qPrintable(c.path));
        QCOMPARE(file.width, c.width);
        QCOMPARE(file.height, c.height);
        // The looping clip may leave a black program frame as it restarts.
        const auto [right, total] = picturesHolding(c.path, played, 4);
        QVERIFY2(total >= 20 && right >= long(total) * 9 / 10,
                 qPrintable(QString("%1: %2 of %3 pictures show the clip")
                                .arg(c.path)
                                .arg(right)
                                .arg(total)));
    }
}

// White stays white in a recording scaled smaller than the program: its
// pictures hold the levels of the recording at the program's own size.
void TestOutputRecord::scaledPicturesKeepTheirLevels()
{
    PlayingClip program;
    QCOMPARE(program.start(dir->filePath("white.mkv"), Qt::white, dir->filePath("modules"), 32, 18),
             QString());
    QVERIFY(program.waitUntilShown());
    const std::vector<SizedFile> files{{dir->filePath("as-is.mkv"), 32, 18},
                                       {dir->filePath("scaled.mkv"), 16, 10}};
    QVERIFY(recordAtOnce(files));
    program.stop();
    const std::array<int, 3> asIs = firstPictureCentre(files[0].path.toStdString());
    QVERIFY2(asIs[0] >= 234, qPrintable(QString::number(asIs[0])));
    // The looping clip may leave a black program frame as it restarts.
    const auto [right, total] = picturesHolding(files[1].path, asIs, 1);
    QVERIFY2(total >= 20 && right >= long(total) * 9 / 10,
             qPrintable(QString("%1 of %2 pictures hold Y %3, U %4, V %5")
                            .arg(right)
                            .arg(total)
                            .arg(asIs[0])
                            .arg(asIs[1])
                            .arg(asIs[2])));
}

// A converter stalled for 0.7 s cannot keep the pictures pushed meanwhile;
// those it never converted count as dropped instead of vanishing.
void TestOutputRecord::unconvertedPicturesCountAsDropped()
{
    ConversionLog conversions(10, 700);
    FileRecording recording(dir->filePath("stalled.mkv"), false);
    QVERIFY(kiv_output_start(recording.output));
    QTRY_VERIFY_WITH_TIMEOUT(recording.log.has("start"), kWaitMs);
    QTest::qWait(2500);
    kiv_output_stop(recording.output);
    QTRY_VERIFY_WITH_TIMEOUT(recording.log.has("stop"), kWaitMs);
    const int dropped = kiv_output_get_frames_dropped(recording.output);
    kiv_output_release(recording.output);
    QVERIFY(conversions.entries().size() > 10);
    // About 21 pictures come during the stall and a few wait for the converter.
    QVERIFY2(dropped >= 5, qPrintable(QString::number(dropped)));
}

QTEST_GUILESS_MAIN(TestOutputRecord)
#include "test_output_record.moc"
