// Outputs given one video encoder object share one encode: the codec opens
// once, a joining output starts at a keyframe with its audio in step, and an
// output that stops, pauses, fails or is forced to stop leaves the other's
// file whole.
#include "rtmp-server.h"
#include "test_output_support.h"

#include <QTest>

#include <util/base.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

using namespace outtest;

namespace {

// Upper limit in milliseconds for one wait. The waits end as soon as their condition holds, so
// only a failing test takes this long.
constexpr int kWaitMs = 30000;
// Turns frame counts into seconds: 45 frames are 1.5 s. checkFile and the gap check rely on it, so
// it has to match the rate at which frames are fed.
constexpr double kFeedFps = 30.0;

// Guards g_codecsOpened, which the log handler writes and the tests read, possibly from different
// threads.
std::mutex g_logMutex;
// Grows over the whole run and is not reset between tests, so a test compares the values from
// before and after.
int g_codecsOpened = 0;

// Counts codec openings by the wording of the log line, so a change to that message breaks the
// counts. It prints nothing itself.
void countOpenedCodecs(int, const char *msg, va_list args, void *)
{
    // A longer message is cut to 1023 bytes, so the words looked for have to come before that.
    char text[1024];
    vsnprintf(text, sizeof(text), msg, args);
    const QString line = QString::fromUtf8(text);
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (line.startsWith("video encode: ") && line.contains(" opened"))
        ++g_codecsOpened;
}

int codecsOpened()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_codecsOpened;
}

// Where a file's streams begin and end, read packet by packet.
struct Timeline {
    // Taken from the first video packet in file order, whatever its timestamp.
    bool firstVideoIsKey = false;
    // Times are in seconds. A start still at -1 means no timed packet of that kind was found,
    // which puts it far enough from a real start to fail checkFile.
    double videoStart = -1, videoEnd = 0;
    double audioStart = -1, audioEnd = 0;
    int videoPackets = 0;
    std::vector<double> videoFrameTimes; // in order of showing
};

// Asserts nothing itself: a file that cannot be read gives the default Timeline, whose
// firstVideoIsKey is false, and the caller's checks fail on that.
Timeline readTimeline(const std::string &path)
{
    Timeline line;
    AVFormatContext *format = nullptr;
    // On failure FFmpeg frees the context and leaves the pointer null, so returning here leaks
    // nothing.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return line;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        AVPacket *packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            const AVStream *stream = format->streams[packet->stream_index];
            // Whatever is not video is counted as audio, which suits files holding just these two
            // kinds of stream.
            const bool video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            if (packet->pts != AV_NOPTS_VALUE) {
                // Timestamps count ticks of the stream's time base: with 1/1000, a pts of 500 and
                // a duration of 33 give 0.5 s to 0.533 s.
                const double start = packet->pts * av_q2d(stream->time_base);
                const double end = start + packet->duration * av_q2d(stream->time_base);
                double &first = video ? line.videoStart : line.audioStart;
                double &last = video ? line.videoEnd : line.audioEnd;
                // Packets arrive in decoding order, and with B-frames a later packet can be shown
                // earlier. Start and end are therefore compared with each packet, not taken from
                // the first and last one.
                if (first < 0 || start < first)
                    first = start;
                last = std::max(last, end);
                if (video)
                    line.videoFrameTimes.push_back(start);
            }
            // The count goes up for packets without a timestamp too, so the key flag is read from
            // the very first video packet and from no other.
            if (video && line.videoPackets++ == 0)
                line.firstVideoIsKey = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            // Each read hands over a new reference to packet data, which has to be dropped before
            // the next read.
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    // Puts the times in showing order, so that neighbours can be compared to find a missing frame.
    std::sort(line.videoFrameTimes.begin(), line.videoFrameTimes.end());
    return line;
}

// Changes one option and leaves the encoder's other settings as they are. Both callers do this
// before any output starts.
void useX264Options(const Encoders &encoders, const QString &options)
{
    kiv_data_t *settings = kiv_encoder_get_settings(encoders.video);
    kiv_data_set_string(settings, "x264opts", options.toUtf8().constData());
    kiv_encoder_update(encoders.video, settings);
    kiv_data_release(settings);
}

// The caller owns the returned output and has to release it. The path is the only setting that
// differs between recordings.
kiv_output_t *createRecording(const QString &path, const Encoders &encoders)
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "path", path.toUtf8().constData());
    kiv_output_t *output = kiv_output_create("ffmpeg_muxer", "adv_file_output", settings, nullptr);
    kiv_data_release(settings);
    encoders.attach(output);
    return output;
}

// Counts from the frames the output has now: at 50 frames, asking for 30 waits for 80. Gives false
// when the time runs out, so callers wrap it in QVERIFY.
bool waitForMoreFrames(kiv_output_t *output, int more)
{
    const int target = kiv_output_get_total_frames(output) + more;
    return QTest::qWaitFor([&] { return kiv_output_get_total_frames(output) >= target; },
                           kWaitMs);
}

// A file output with its signals logged, released with it.
struct Recording {
    // Members are initialised in the order they are declared, so output has to stay above log,
    // which is built from it.
    Recording(const QString &filePath, const Encoders &encoders)
        : path(filePath), output(createRecording(filePath, encoders)),
          log(std::make_unique<SignalLog>(output))
    {
    }
    ~Recording()
    {
        // The log listens to the output, so it goes first. Left to the member destructors, it
        // would go only after the output was released.
        log.reset();
        kiv_output_release(output);
    }

    QString path;
    kiv_output_t *output;
    std::unique_ptr<SignalLog> log;
    // Set by stopRecording alone and 0 until then, so a recording has to be stopped that way
    // before checkFile can judge its length.
    int frames = 0;
};

// Starts two recordings, which must both start.
void startTogether(Recording &first, Recording &second)
{
    // A failed check returns from this helper only, so callers look at QTest::currentTestFailed()
    // before going on.
    QVERIFY(kiv_output_start(first.output));
    QVERIFY(kiv_output_start(second.output));
    // A true result from kiv_output_start is not yet a running output, as the refused encoder test
    // shows; the "start" signal is what counts.
    QTRY_VERIFY_WITH_TIMEOUT(first.log->has("start") && second.log->has("start"), kWaitMs);
}

// Stops the recording, which must end well, and keeps its frame count.
void stopRecording(Recording &recording)
{
    kiv_output_stop(recording.output);
    QTRY_VERIFY_WITH_TIMEOUT(recording.log->has("deactivate"), kWaitMs);
    QCOMPARE(recording.log->last("stop").code, 0LL);
    // Read only after "deactivate", when the output has finished and the count no longer grows.
    recording.frames = kiv_output_get_total_frames(recording.output);
}

} // namespace

// Each test builds its own feed, encoders and outputs. Encoders are declared before the recordings
// that use them, so they are destroyed after them.
class TestSharedEncode : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void outputsShareOneEncode_data();
    void outputsShareOneEncode();
    void leaverWithBFramesKeepsEveryFrameToItsEnd();
    void forcedStopLeavesTheOtherRecording();
    void pauseOfOneLeavesTheOtherRecording_data();
    void pauseOfOneLeavesTheOtherRecording();
    void recordingOutlivesAFailedStream();
    void encoderThatCannotOpenStopsBoth();

private:
    std::unique_ptr<QTemporaryDir> dir;
    // Checks a finished file: it plays from a keyframe at its start, lasts
    // its frames, and its audio spans its picture.
    void checkFile(const Recording &recording);
};

void TestSharedEncode::initTestCase()
{
    // Installed once for all tests, before the first codec can open.
    base_set_log_handler(countOpenedCodecs, nullptr);
}

void TestSharedEncode::cleanupTestCase()
{
    base_set_log_handler(nullptr, nullptr);
}

void TestSharedEncode::init()
{
    // Runs before each test and each data row. Replacing the old directory deletes it with its
    // files, so names such as "first.mp4" can be used again.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestSharedEncode::checkFile(const Recording &recording)
{
    const std::string path = recording.path.toStdString();
    const ProbeResult file = probe(path);
    QVERIFY2(file.opened, qPrintable(recording.path));
    QCOMPARE(QString::fromStdString(file.videoCodec), QString("h264"));
    // Allows 12 frames of difference at 30 fps: a recording of 90 frames may last from 2.6 s to
    // 3.4 s.
    QVERIFY2(std::fabs(file.durationSec - recording.frames / kFeedFps) < 0.4,
             qPrintable(QString("%1: %2 s, %3 frames")
                            .arg(recording.path)
                            .arg(file.durationSec)
                            .arg(recording.frames)));
    const Timeline line = readTimeline(path);
    QVERIFY2(line.firstVideoIsKey, qPrintable(recording.path));
    QVERIFY2(!pictureCentres(path, 1).empty(), qPrintable(recording.path)); // decodes at once
    const QString times = QString("%1: video %2-%3 s, audio %4-%5 s")
                              .arg(recording.path)
                              .arg(line.videoStart)
                              .arg(line.videoEnd)
                              .arg(line.audioStart)
                              .arg(line.audioEnd);
    // Picture and sound may start 3 frames apart and, below, end 4.5 frames apart. A joining
    // output whose audio began at the wrong place would exceed this.
    QVERIFY2(std::fabs(line.videoStart - line.audioStart) < 0.1, qPrintable(times));
    QVERIFY2(std::fabs(line.videoEnd - line.audioEnd) < 0.15, qPrintable(times));
}

void TestSharedEncode::outputsShareOneEncode_data()
{
    QTest::addColumn<QString>("firstExtension");
    QTest::addColumn<QString>("secondExtension");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<bool>("secondStopsFirst");
    QTest::newRow("ts joins mp4 and leaves first") << "mp4" << "ts" << true << true;
    QTest::newRow("mkv joins flv and outlasts it") << "flv" << "mkv" << true << false;
    QTest::newRow("mp4 joins ts and outlasts it") << "ts" << "mp4" << true << false;
    // The contrast to the shared rows: two encoders have to give a count of 2, which also shows
    // that the log counting sees each opening.
    QTest::newRow("own encoders each open one") << "mkv" << "mkv" << false << true;
}

// The second output starts a second after the first; the one that stops first
// leaves the other recording on.
void TestSharedEncode::outputsShareOneEncode()
{
    QFETCH(QString, firstExtension);
    QFETCH(QString, secondExtension);
    QFETCH(bool, shared);
    QFETCH(bool, secondStopsFirst);
    MediaFeed feed;
    Encoders first;
    // Stays null when the outputs share, and second then refers to the same object as first.
    std::unique_ptr<Encoders> own = shared ? nullptr : std::make_unique<Encoders>();
    const Encoders &second = shared ? first : *own;
    const int openedBefore = codecsOpened();
    Recording firstRecording(dir->filePath("first." + firstExtension), first);
    Recording secondRecording(dir->filePath("second." + secondExtension), second);

    QVERIFY(kiv_output_start(firstRecording.output));
    QTRY_VERIFY_WITH_TIMEOUT(firstRecording.log->has("start"), kWaitMs);
    // Thirty frames are about a second, so the second output joins an encode already under way.
    QVERIFY(waitForMoreFrames(firstRecording.output, 30));
    QVERIFY(kiv_output_start(secondRecording.output));
    QTRY_VERIFY_WITH_TIMEOUT(secondRecording.log->has("start"), kWaitMs);
    QVERIFY(waitForMoreFrames(secondRecording.output, 45));

    Recording &leaver = secondStopsFirst ? secondRecording : firstRecording;
    Recording &stayer = secondStopsFirst ? firstRecording : secondRecording;
    stopRecording(leaver);
    QVERIFY(kiv_output_active(stayer.output));
    // New frames after the leaver has gone show that the encode still runs, beyond the output
    // merely calling itself active.
    QVERIFY(waitForMoreFrames(stayer.output, 30));
    stopRecording(stayer);
    // Read after both have stopped, so an opening caused by the join or by the leaver's stop would
    // be counted too.
    QCOMPARE(codecsOpened() - openedBefore, shared ? 1 : 2);
    for (const Recording *recording : {&firstRecording, &secondRecording})
        checkFile(*recording);
}

// With B-frames, frames up to an output's stop leave the encoder after frames
// beyond it, which they refer to. Outputs leaving at different places in the
// encoder's pattern of frames each get every frame up to the last they show:
// their files have no frame missing, at their ends either.
void TestSharedEncode::leaverWithBFramesKeepsEveryFrameToItsEnd()
{
    MediaFeed feed;
    Encoders encoders;
    // With b-adapt=0, x264 places B-frames in a fixed pattern, three between reference frames, and
    // b-pyramid lets B-frames be referred to as well. That makes a frame's place in the pattern
    // matter at a stop.
    useX264Options(encoders, "bframes=3 b-adapt=0 b-pyramid=normal");
    Recording staying(dir->filePath("staying.mkv"), encoders);
    std::vector<std::unique_ptr<Recording>> leaving;
    for (int i = 0; i < 4; ++i)
        leaving.push_back(
            std::make_unique<Recording>(dir->filePath(QString("leaving%1.mkv").arg(i)), encoders));
    QVERIFY(kiv_output_start(staying.output));
    for (const auto &recording : leaving)
        QVERIFY(kiv_output_start(recording->output));
    QTRY_VERIFY_WITH_TIMEOUT(staying.log->has("start"), kWaitMs);
    QVERIFY(waitForMoreFrames(staying.output, 40));
    for (const auto &recording : leaving) {
        // The address difference is the element's index, so the waits are for 1, 2, 3 and 4 more
        // frames, each starting after the previous recording has fully stopped. This needs the
        // loop variable to be a reference into the vector.
        QVERIFY(waitForMoreFrames(staying.output, 1 + int(&recording - &leaving[0])));
        stopRecording(*recording);
    }
    QVERIFY(waitForMoreFrames(staying.output, 30));
    stopRecording(staying);
    std::vector<const Recording *> checked{&staying};
    for (const auto &recording : leaving)
        checked.push_back(recording.get());
    for (const Recording *recording : checked) {
        const std::vector<double> times =
            readTimeline(recording->path.toStdString()).videoFrameTimes;
        // Without this, a file with no frames or just one would pass, as the loop below would
        // compare nothing.
        QVERIFY2(times.size() >= 30, qPrintable(recording->path));
        // Frames are normally 33 ms apart and one missing frame makes that 67 ms; the limit of 50
        // ms lies between them.
        for (size_t i = 1; i < times.size(); ++i)
            QVERIFY2(times[i] - times[i - 1] < 1.5 / kFeedFps,
                     qPrintable(QString("%1: no frame between %2 s and %3 s (frame %4 of %5)")
                                    .arg(recording->path)
                                    .arg(times[i - 1])
                                    .arg(times[i])
                                    .arg(i)
                                    .arg(times.size())));
    }
}

// A forced stop ends one output at once; the other keeps its encode.
void TestSharedEncode::forcedStopLeavesTheOtherRecording()
{
    MediaFeed feed;
    Encoders encoders;
    const int openedBefore = codecsOpened();
    Recording kept(dir->filePath("kept.mkv"), encoders);
    Recording forced(dir->filePath("forced.mkv"), encoders);
    startTogether(kept, forced);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitForMoreFrames(forced.output, 20));
    kiv_output_force_stop(forced.output);
    QTRY_VERIFY_WITH_TIMEOUT(forced.log->has("deactivate"), kWaitMs);
    // A forced stop still reports success. The forced file itself is not checked, only the one
    // that was kept.
    QCOMPARE(forced.log->last("stop").code, 0LL);
    QVERIFY(kiv_output_active(kept.output));
    QVERIFY(waitForMoreFrames(kept.output, 45));
    stopRecording(kept);
    QCOMPARE(codecsOpened() - openedBefore, 1);
    checkFile(kept);
}

// One recording pauses while the other goes on: the other's encode does not
// pause, the paused one resumes at a keyframe and leaves its pause out.
void TestSharedEncode::pauseOfOneLeavesTheOtherRecording_data()
{
    QTest::addColumn<QString>("x264opts");
    QTest::newRow("no B-frames") << QString();
    QTest::newRow("B-frames") << QString("bframes=3 b-adapt=0 b-pyramid=normal");
}

void TestSharedEncode::pauseOfOneLeavesTheOtherRecording()
{
    QFETCH(QString, x264opts);
    MediaFeed feed;
    Encoders encoders;
    useX264Options(encoders, x264opts);
    Recording going(dir->filePath("going.mp4"), encoders);
    Recording paused(dir->filePath("paused.mkv"), encoders);
    startTogether(going, paused);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitForMoreFrames(paused.output, 30));
    QVERIFY(kiv_output_pause(paused.output, true));
    // Once the packets on their way as the pause began are written, no more come.
    const auto settledFrames = [&] {
        const int frames = kiv_output_get_total_frames(paused.output);
        QTest::qWait(300);
        return kiv_output_get_total_frames(paused.output) == frames ? frames : -1;
    };
    int beforePause = -1;
    // The macro may evaluate its condition several times; each time beforePause is set anew, so it
    // ends with the settled count.
    QTRY_VERIFY_WITH_TIMEOUT((beforePause = settledFrames()) >= 0, kWaitMs);
    // Uses the other recording as the clock: while it gains 45 frames, about 1.5 s, the paused one
    // may gain none.
    QVERIFY(waitForMoreFrames(going.output, 45));
    QCOMPARE(kiv_output_get_total_frames(paused.output), beforePause);
    QVERIFY(kiv_output_pause(paused.output, false));
    QVERIFY(waitForMoreFrames(paused.output, 30));
    stopRecording(paused);
    stopRecording(going);
    checkFile(going);
    // The pause lasted at least about 1.5 s, so a file that kept it as a gap would miss the 0.4 s
    // tolerance on its length.
    checkFile(paused);
}

// The stream loses its server and gives up; the recording sharing its
// encoder goes on and ends whole.
void TestSharedEncode::recordingOutlivesAFailedStream()
{
    if (!kivtest::RtmpServer::available())
        QSKIP("nginx with the RTMP module is not installed");
    kivtest::RtmpServer server;
    QVERIFY(server.start());
    MediaFeed feed;
    Encoders encoders;
    Recording recording(dir->filePath("outlives.mkv"), encoders);
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "server", server.url().toUtf8().constData());
    kiv_data_set_string(settings, "key", "shared");
    kiv_service_t *service = kiv_service_create("rtmp_custom", "service", settings, nullptr);
    kiv_data_release(settings);
    kiv_output_t *stream = kiv_output_create("rtmp_output", "adv_stream", nullptr, nullptr);
    encoders.attach(stream);
    kiv_output_set_service(stream, service);
    // Keeps reconnecting short, so that the stream gives up well within the wait for "stop".
    kiv_output_set_reconnect_settings(stream, 1, 1);
    // Held by pointer so that it can be destroyed before the stream is released, the order
    // Recording keeps too.
    auto streamLog = std::make_unique<SignalLog>(stream);

    QVERIFY(kiv_output_start(recording.output));
    QVERIFY(kiv_output_start(stream));
    QTRY_VERIFY_WITH_TIMEOUT(recording.log->has("start") && streamLog->has("start"), kWaitMs);
    // The stream has to be sending before the server goes, so that the end is a lost connection
    // and not a failed first connect.
    QVERIFY(waitForMoreFrames(stream, 30));
    server.stop();
    QTRY_VERIFY_WITH_TIMEOUT(streamLog->has("stop"), kWaitMs);
    QCOMPARE(streamLog->last("stop").code, (long long)KIV_OUTPUT_DISCONNECTED);
    QVERIFY(kiv_output_active(recording.output));
    QVERIFY(waitForMoreFrames(recording.output, 30));
    stopRecording(recording);
    streamLog.reset();
    kiv_output_release(stream);
    kiv_service_release(service);
    checkFile(recording);
}

// A size the codec refuses: each output that asks for the encode stops with
// the encoder error, and nothing is left running.
void TestSharedEncode::encoderThatCannotOpenStopsBoth()
{
    MediaFeed feed;
    Encoders encoders;
    kiv_encoder_set_scaled_size(encoders.video, 40000, 40000);
    Recording first(dir->filePath("refused.mkv"), encoders);
    Recording second(dir->filePath("refused.mp4"), encoders);
    // The second output starts only after the first has stopped, so it makes its own attempt on an
    // encoder that has already failed once.
    for (Recording *recording : {&first, &second}) {
        // Starting still returns true here; the refusal arrives later, as the code of the "stop"
        // signal.
        QVERIFY(kiv_output_start(recording->output));
        QTRY_VERIFY_WITH_TIMEOUT(recording->log->has("stop"), kWaitMs);
        QCOMPARE(recording->log->last("stop").code, (long long)KIV_OUTPUT_ENCODE_ERROR);
        QVERIFY(!recording->log->has("start"));
        QVERIFY(!kiv_output_active(recording->output));
    }
    // Asks the encoder itself, since inactive outputs alone would not show that it was let go.
    QVERIFY(!kiv_encoder_active(encoders.video));
}

QTEST_GUILESS_MAIN(TestSharedEncode)
#include "test_shared_encode.moc"
