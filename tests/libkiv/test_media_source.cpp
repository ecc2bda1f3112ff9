// The media file source: the clip's picture reaches the rendered frame and
// its sound the meters and the mix, paced to the clock; looping clips start
// again and others end; a new file replaces the old one; activity starts and
// closes playback as the settings say; unplayable inputs show nothing.
#include "test_core_support.h"
#include "test_render_support.h"
#include "test-clip.h"
#include "../../libkiv/src/media-bus.h"
#include "../../libkiv/src/engine-internal.h"
#include "../../libkiv/src/render/PictureOrigins.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

using namespace kivtest;

namespace {

// Looks at the middle pixel only. Each channel may be off by up to 29, since the colours pass
// through YUV and back: for red, 226 passes and 225 does not. A null picture is no match, so
// polling callers simply try again.
bool isColor(const QImage &picture, QColor expected)
{
    if (picture.isNull())
        return false;
    const QColor actual = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    return qAbs(actual.red() - expected.red()) < 30 && qAbs(actual.green() - expected.green()) < 30 &&
           qAbs(actual.blue() - expected.blue()) < 30;
}

// Keeps the highest level seen by either of two callbacks. The unit depends on which one is
// registered: decibels from the meter, linear amplitude from the bus. The mutex lets the test read
// while callbacks write. Nothing unsubscribes by itself, so the callback must be removed before
// the object goes.
struct Peak {
    std::mutex mutex;
    float peak = -INFINITY;

    static void meter(void *data, const float[8], const float peak[8], const float[8])
    {
        auto *self = static_cast<Peak *>(data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->peak = std::max(self->peak, peak[0]);
    }
    // Finds the largest absolute sample of the first channel before taking the lock, so the lock
    // is held only for the update.
    static void bus(void *data, const media_audio_block *block)
    {
        auto *self = static_cast<Peak *>(data);
        float high = 0.0f;
        for (uint32_t i = 0; i < block->frames; ++i)
            high = std::max(high, std::fabs(block->planes[0][i]));
        std::lock_guard<std::mutex> lock(self->mutex);
        self->peak = std::max(self->peak, high);
    }
    float value()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return peak;
    }
};

// Collects log lines for a test to search while other threads may still be logging.
struct LogLines {
    std::mutex mutex;
    std::vector<std::string> lines;

    static void handle(int level, const char *format, va_list args, void *param)
    {
        // Levels numerically above LOG_WARNING are dropped; warnings and anything more severe are
        // kept.
        if (level > LOG_WARNING)
            return;
        char line[2048];
        // Lines longer than 2047 characters are cut to fit the buffer.
        vsnprintf(line, sizeof(line), format, args);
        auto *self = static_cast<LogLines *>(param);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.push_back(line);
    }
    bool contains(const std::string &text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string &line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// An aggregate, so createMedia({red}) sets the file and leaves the three switches at their
// defaults.
struct MediaSettings {
    QString file;
    bool looping = true;
    bool restartOnActivate = false;
    bool closeWhenInactive = false;
};

// The caller gets a reference to release. With restartOnActivate off, the clip starts playing
// without the source being made active; with it on, playback waits for activation.
kiv_source_t *createMedia(const MediaSettings &s, const char *name = "clip")
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "local_file", s.file.toUtf8().constData());
    kiv_data_set_bool(settings, "looping", s.looping);
    kiv_data_set_bool(settings, "restart_on_activate", s.restartOnActivate);
    kiv_data_set_bool(settings, "close_when_inactive", s.closeWhenInactive);
    kiv_source_t *source = kiv_source_create("ffmpeg_source", name, settings, nullptr);
    kiv_data_release(settings);
    return source;
}

/* What the program frames on the bus say of the decoded frame they show. */
struct ProgramOrigins {
    // Guards the counters below, which the bus callback writes while the test reads them.
    std::mutex mutex;
    int withOrigin = 0, without = 0;
    int worstLuma = 0; /* largest gap between the origin's and the pixels' luma */
    // Once false it stays false until reset(), so a single odd frame is enough to fail the test.
    bool shapedLikeThePicture = true;

    // Subscribes in the constructor body, when the members are already initialised, so a frame may
    // arrive at once. The destructor ends the subscription, which ties it to the object's scope.
    ProgramOrigins() { media_bus_subscribe_video(take, this); }
    ~ProgramOrigins() { media_bus_unsubscribe_video(take, this); }

    // Counts the frame as with or without an origin and, when it has one, compares the middle
    // pixel of both. Only the worst gap is kept, so one wrong frame among many still shows.
    static void take(void *param, const media_video_frame *frame)
    {
        auto *self = static_cast<ProgramOrigins *>(param);
        std::lock_guard<std::mutex> lock(self->mutex);
        const AVFrame *origin = frame->origin;
        if (!origin) {
            ++self->without;
            return;
        }
        ++self->withOrigin;
        self->shapedLikeThePicture = self->shapedLikeThePicture &&
                                     origin->format == AV_PIX_FMT_YUV420P &&
                                     origin->width == int(frame->width) &&
                                     origin->height == int(frame->height);
        const uint32_t x = frame->width / 2, y = frame->height / 2;
        // Rows are linesize bytes apart, which may be more than width * 4, and each pixel is four
        // bytes in the order blue, green, red, alpha.
        const uint8_t *bgra = media_video_frame_pixels(frame) + size_t(y) * frame->linesize + x * 4;
        // Integer BT.601 luma in the limited range. White gives (220 * 255 + 128) >> 8 = 219, plus
        // 16 is 235; pure red gives 66 + 16 = 82.
        const int luma = ((66 * bgra[2] + 129 * bgra[1] + 25 * bgra[0] + 128) >> 8) + 16;
        // Plane 0 holds one luma byte per pixel and has its own line size.
        const int gap = std::abs(luma - origin->data[0][size_t(y) * origin->linesize[0] + x]);
        self->worstLuma = std::max(self->worstLuma, gap);
    }
    // Forgets the frames so far, so that a test can judge only those after a change.
    void reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        withOrigin = without = worstLuma = 0;
        shapedLikeThePicture = true;
    }
    int frames()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return withOrigin + without;
    }
    int framesWithOrigin()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return withOrigin;
    }
};

/* The program frames on the bus: the time of each and the number of the
 * numbered clip's frame it shows. */
struct ShownNumbers {
    std::mutex mutex;
    std::vector<std::pair<uint64_t, int>> frames;

    ShownNumbers() { media_bus_subscribe_video(take, this); }
    ~ShownNumbers() { media_bus_unsubscribe_video(take, this); }

    static void take(void *param, const media_video_frame *frame)
    {
        // Points at the middle pixel. Its second byte, green, is what clipFrameNumber turns into
        // the number.
        const uint8_t *middle = media_video_frame_pixels(frame) + size_t(frame->height / 2) * frame->linesize +
                                size_t(frame->width / 2) * 4;
        auto *self = static_cast<ShownNumbers *>(param);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->frames.emplace_back(frame->timestamp_ns, clipFrameNumber(middle[1]));
    }
    // Returns a copy, so the caller can go through it while new frames keep arriving.
    std::vector<std::pair<uint64_t, int>> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }
    void reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        frames.clear();
    }
};

/* Runs of program frames rendered one interval apart (a frame the renderer
 * missed splits them), as the clip frame numbers they show. */
std::vector<std::vector<int>> consecutiveRuns(const std::vector<std::pair<uint64_t, int>> &frames,
                                              uint64_t intervalNs)
{
    std::vector<std::vector<int>> runs;
    for (size_t i = 0; i < frames.size(); ++i) {
        // At 60 frames a second the limit is 24999999 ns: frames 16.7 ms apart stay together, a
        // gap of 33.3 ms starts a new run. Times must rise, since the difference is unsigned and a
        // step back would wrap to a huge value. The first frame has no predecessor and opens the
        // first run.
        const bool follows = i > 0 && frames[i].first - frames[i - 1].first < intervalNs * 3 / 2;
        if (!follows)
            runs.emplace_back();
        runs.back().push_back(frames[i].second);
    }
    return runs;
}

/* What shows that the clip's numbered frames were not shown in turn, each
 * the given number of times, within runs of frames rendered at 60 a second:
 * more faults than the frames counted as missed explain, or fewer frames
 * that could be checked than wanted. Empty when they were. */
QString turnFaults(const std::vector<std::pair<uint64_t, int>> &frames, int fewestShows,
                   int mostShows, uint32_t lagged, int wantChecked)
{
    // Counts the changes of picture seen, including the first of each run, whose number of shows
    // is not judged.
    int checked = 0;
    QStringList faults;
    for (const std::vector<int> &run : consecutiveRuns(frames, 1000000000 / 60)) {
        // How often the current picture has been shown so far in this run.
        size_t same = 1;
        for (size_t i = 1; i < run.size(); ++i) {
            // Adding kNumberedSteps before the remainder keeps the step from going negative: from
            // the last number to 0 it is 1, as for any other neighbours. 0 means the same picture
            // again, and more than 1 means pictures were left out.
            const int step = (run[i] - run[i - 1] + kNumberedSteps) % kNumberedSteps;
            if (step == 0) {
                ++same;
                continue;
            }
            // Frames wholly inside the run were shown the expected number of times.
            if (step > 1)
                faults << QStringLiteral("frame %1 followed by %2").arg(run[i - 1]).arg(run[i]);
            else if (same != i && (int(same) < fewestShows || int(same) > mostShows))
                faults << QStringLiteral("frame %1 shown %2 times").arg(run[i - 1]).arg(same);
            // Reached only when the picture changed. In the run 4 4 5 5 6 the first change comes
            // at i = 2 with same = 2, so the 4 is skipped as possibly cut off; the 5 is judged at
            // i = 4 with same = 2. The final 6 is never judged, since no change follows it.
            same = 1;
            ++checked;
        }
    }
    // A picture decoded late is repeated and the next one cut short or left
    // out: one missed frame, two pictures off their count.
    if (faults.size() > 2 * int(lagged))
        return QStringLiteral("%1; %2 counted as missed")
            .arg(faults.join(QStringLiteral(", ")))
            .arg(lagged);
    // Without this a recording with few or no frames would have no faults and pass.
    if (checked < wantChecked)
        return QStringLiteral("only %1 frames checked").arg(checked);
    return QString();
}

/* A clip of numbered frames at the rate whose numbers wrap where it loops. */
QString writeNumberedClip(const QTemporaryDir &dir, int fps, QString *error)
{
    const QString path = dir.filePath(QStringLiteral("numbered %1.mkv").arg(fps));
    ClipOptions options;
    options.numbered = true;
    options.fps = fps;
    // Twice kNumberedSteps frames at any rate, so the numbers go round exactly twice and the step
    // over the loop point is 1 as well.
    options.seconds = 2.0 * kNumberedSteps / fps;
    // An empty path tells the caller that writing failed; the reason is in error.
    return writeTestClip(path, options, error) ? path : QString();
}

} // namespace

// The clips are written once, while the core, the audio and the display are set up and torn down
// around every test and data row. A test therefore has to give back its sources, callbacks and
// output channels before it returns, as cleanup() shuts the core down.
class TestMediaSource : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString red, blue, shortGreen, soundOnly;
    PresentedPictures pictures;
    SourceDrawer drawer;
    // Set only between init() and cleanup().
    kiv_display_t *display = nullptr;

    // Used inside the QTRY macros, which evaluate their expression again on each try, so every try
    // looks at a newly rendered picture.
    QImage rendering(kiv_source_t *source)
    {
        return renderedPicture(display, pictures, drawer, source);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        red = dir.filePath("red.mkv");
        blue = dir.filePath("blue.mkv");
        shortGreen = dir.filePath("short green.mkv");
        QString error;
        // One options object serves all four clips, and each change carries over to the next: the
        // tone must set its own length or it would last 0.4 seconds like the green clip.
        ClipOptions options;
        QVERIFY2(writeTestClip(red, options, &error), qPrintable(error));
        options.color = Qt::blue;
        QVERIFY2(writeTestClip(blue, options, &error), qPrintable(error));
        options.color = Qt::green;
        options.seconds = 0.4;
        QVERIFY2(writeTestClip(shortGreen, options, &error), qPrintable(error));
        soundOnly = dir.filePath("tone.mka");
        options.withVideo = false;
        options.seconds = 1.0;
        QVERIFY2(writeTestClip(soundOnly, options, &error), qPrintable(error));
    }

    void init()
    {
        QVERIFY(startSmallVideo());
        kiv_audio_info oai{48000, SPEAKERS_STEREO};
        QVERIFY(kiv_reset_audio(&oai));
        // The display has the clip's own size, 64 by 36, so the middle of the display is the
        // middle of the picture.
        gs_init_data data = pictures.initData(64, 36);
        display = kiv_display_create(&data, 0xff000000);
        QVERIFY(display);
        kiv_display_add_draw_callback(display, &SourceDrawer::draw, &drawer);
    }

    // The display goes before the core that it belongs to. The drawer outlives the test, so its
    // source is cleared; otherwise the next display would draw a source already released.
    void cleanup()
    {
        kiv_display_destroy(display);
        display = nullptr;
        drawer.source = nullptr;
        kiv_shutdown();
    }

    void pictureShowsTheClip()
    {
        kiv_source_t *media = createMedia({red});
        // Opening and decoding take time, so the picture is polled for; the sizes are known once
        // it shows.
        QTRY_VERIFY_WITH_TIMEOUT(isColor(rendering(media), Qt::red), 15000);
        QCOMPARE(kiv_source_get_width(media), 64u);
        QCOMPARE(kiv_source_get_height(media), 36u);
        kiv_source_release(media);
    }

    void programNamesTheDecodedFrameOnlyWhenShownAsItIs_data()
    {
        QTest::addColumn<QString>("change");
        // Whether program frames should carry the decoded frame as their origin.
        QTest::addColumn<bool>("named");
        QTest::newRow("as it is") << "" << true;
        QTest::newRow("scaled") << "scale" << false;
        QTest::newRow("moved") << "move" << false;
        QTest::newRow("a source over it") << "cover" << false;
    }

    void programNamesTheDecodedFrameOnlyWhenShownAsItIs()
    {
        QFETCH(QString, change);
        QFETCH(bool, named);
        kiv_scene_t *scene = kiv_scene_create("program");
        kiv_source_t *media = createMedia({red});
        kiv_sceneitem_t *item = kiv_scene_add(scene, media);
        kiv_set_output_source(0, kiv_scene_get_source(scene));
        ProgramOrigins bus;
        // Waits for an origin before changing anything. Otherwise a count of zero later could just
        // mean that the clip had not started.
        QTRY_VERIFY_WITH_TIMEOUT(bus.framesWithOrigin() > 0, 15000);

        kiv_source_t *cover = nullptr;
        if (change == "scale") {
            const vec2 half{0.5f, 0.5f};
            kiv_sceneitem_set_scale(item, &half);
        } else if (change == "move") {
            const vec2 aside{4.0f, 0.0f};
            kiv_sceneitem_set_pos(item, &aside);
        } else if (change == "cover") {
            kiv_data_t *settings = kiv_data_create();
            kiv_data_set_int(settings, "width", 8);
            kiv_data_set_int(settings, "height", 8);
            // Only 8 by 8 pixels, so most of the picture stays visible, yet the program is no
            // longer the decoded frame alone.
            cover = kiv_source_create("color_source", "cover", settings, nullptr);
            kiv_data_release(settings);
            kiv_scene_add(scene, cover);
        }
        // Frames rendered before the change may still be on their way; they get time to arrive and
        // are then discarded by the reset.
        QTest::qWait(100);
        bus.reset();
        QTRY_VERIFY_WITH_TIMEOUT(bus.frames() >= 10, 15000);
        {
            // The fields are read directly under one lock, as frames() and the like would lock the
            // same mutex again. The block ends the lock before the teardown below, so the callback
            // is not held up.
            std::lock_guard<std::mutex> lock(bus.mutex);
            if (named) {
                QVERIFY(bus.withOrigin > 0);
                QVERIFY(bus.shapedLikeThePicture);
                // A small gap is allowed for rounding in the conversion between YUV and RGB.
                QVERIFY2(bus.worstLuma <= 3, qPrintable(QString::number(bus.worstLuma)));
            } else {
                QCOMPARE(bus.withOrigin, 0);
            }
        }
        // The program lets go of the scene before the references are released. In the rows without
        // a cover, cover is null here.
        kiv_set_output_source(0, nullptr);
        kiv_source_release(cover);
        kiv_source_release(media);
        kiv_scene_release(scene);
    }

    /* Decoded ahead and shown by the frame's time, a clip neither repeats a
     * picture in place of the next nor leaves one out, across its loops. A
     * machine too busy to decode in time may still do either, but then the
     * statistics count each one as a missed frame. */
    void clipShowsEachFrameInTurn_data()
    {
        QTest::addColumn<int>("clipFps");
        QTest::addColumn<int>("fewestShows");
        QTest::addColumn<int>("mostShows");
        // The renderer runs at 60 frames a second.
        QTest::newRow("at the frame rate") << 60 << 1 << 1;
        QTest::newRow("at half of it") << 30 << 2 << 2;
        // 60 / 25 = 2.4, so each picture is shown two or three times.
        QTest::newRow("at an uneven rate") << 25 << 2 << 3;
    }

    void clipShowsEachFrameInTurn()
    {
        QFETCH(int, clipFps);
        QFETCH(int, fewestShows);
        QFETCH(int, mostShows);
        QString error;
        const QString path = writeNumberedClip(dir, clipFps, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));

        kiv_source_t *media = createMedia({path});
        kiv_set_output_source(0, media);
        ShownNumbers shown;
        // Lets playback settle first, so that the start of the clip is not judged.
        QTRY_VERIFY_WITH_TIMEOUT(shown.taken().size() > 30, 15000);
        // Read before the reset, and again after the frames are taken, so that a frame missed
        // anywhere in the recording is in the difference.
        const uint32_t laggedBefore = kiv_get_lagged_frames();
        shown.reset();
        QTest::qWait(3000);
        const auto frames = shown.taken(); // before the program goes black
        const uint32_t lagged = kiv_get_lagged_frames() - laggedBefore;
        kiv_set_output_source(0, nullptr);
        kiv_source_release(media);

        // Three seconds should bring about three times clipFps changes of picture; a third of them
        // is enough, which leaves room for a slow machine.
        const QString faults = turnFaults(frames, fewestShows, mostShows, lagged, clipFps);
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
    }

    /* Shown as it is and read by nothing, a clip's pictures are handed out
     * before their pixels; whatever then starts reading them, from the first
     * frame on, reads the frame each shows. */
    void picturesGoneUnreadShowTheirFramesWhenRead_data()
    {
        QTest::addColumn<bool>("composed");
        QTest::newRow("the program as it is") << false;
        QTest::newRow("composed into the program") << true;
    }

    void picturesGoneUnreadShowTheirFramesWhenRead()
    {
        QFETCH(bool, composed);
        QString error;
        const QString path = writeNumberedClip(dir, 60, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));

        kiv_scene_t *scene = kiv_scene_create("program");
        kiv_source_t *media = createMedia({path});
        kiv_sceneitem_t *item = kiv_scene_add(scene, media);
        kiv_set_output_source(0, kiv_scene_get_source(scene));
        // Asks until the source reports that its pictures go unread. No subscriber may exist
        // before this, as it would read the frames, so the recorder is created only afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(PictureOrigins::goUnread(media->data), 15000);

        if (composed) {
            // One pixel aside is enough to stop the program from being the clip's frame as it is,
            // so it has to be composed.
            const vec2 aside{1.0f, 0.0f};
            kiv_sceneitem_set_pos(item, &aside);
        }
        const uint32_t laggedBefore = kiv_get_lagged_frames();
        ShownNumbers shown;
        // Unlike in the test above, nothing is reset: the very first frames after subscribing are
        // among those judged.
        QTRY_VERIFY_WITH_TIMEOUT(shown.taken().size() >= 60, 15000);
        const auto frames = shown.taken();
        const uint32_t lagged = kiv_get_lagged_frames() - laggedBefore;
        kiv_set_output_source(0, nullptr);
        kiv_source_release(media);
        kiv_scene_release(scene);

        // A clip at 60 a second shows each picture once. Of the 60 or more frames taken, 30
        // changes must be seen.
        const QString faults = turnFaults(frames, 1, 1, lagged, 30);
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
    }

    void soundReachesMeterAndMix_data()
    {
        QTest::addColumn<bool>("withPicture");
        QTest::newRow("video with sound") << true;
        QTest::newRow("sound only") << false;
    }

    void soundReachesMeterAndMix()
    {
        QFETCH(bool, withPicture);
        kiv_source_t *media = createMedia({withPicture ? red : soundOnly});
        kiv_volmeter_t *meter = kiv_volmeter_create(KIV_FADER_LOG);
        // The source is not active yet: the meter has to work without the source being part of the
        // mix.
        QVERIFY(kiv_volmeter_attach_source(meter, media));
        Peak metered;
        kiv_volmeter_add_callback(meter, Peak::meter, &metered);
        // A tone at half of full scale reads about -6 dBFS.
        QTRY_VERIFY_WITH_TIMEOUT(metered.value() > -9.0f, 15000);
        // The bounds of -9 and -3 dB stand for amplitudes of about 0.35 and 0.71 around the tone's
        // 0.5. As the peak only rises, this also catches a single block that was too loud.
        QVERIFY2(metered.value() < -3.0f, qPrintable(QString::number(metered.value())));

        // Active, it is part of what outputs record.
        Peak mixed;
        // The bus delivers linear samples, so silence is 0 rather than minus infinity.
        mixed.peak = 0.0f;
        media_bus_subscribe_audio(Peak::bus, &mixed);
        kiv_set_output_source(1, media);
        QTRY_VERIFY_WITH_TIMEOUT(mixed.value() > 0.35f, 15000);
        // Sound mixed in twice would reach about 1.0 and fail here.
        QVERIFY(mixed.value() < 0.65f);
        // mixed is a local variable, so the bus must stop calling before it goes out of scope.
        media_bus_unsubscribe_audio(Peak::bus, &mixed);
        kiv_set_output_source(1, nullptr);

        if (!withPicture)
            QCOMPARE(kiv_source_get_width(media), 0u);
        kiv_volmeter_remove_callback(meter, Peak::meter, &metered);
        kiv_volmeter_destroy(meter);
        kiv_source_release(media);
    }

    void endOfClip_data()
    {
        QTest::addColumn<bool>("looping");
        QTest::newRow("looping") << true;
        QTest::newRow("once") << false;
    }

    void endOfClip()
    {
        QFETCH(bool, looping);
        MediaSettings settings{shortGreen};
        settings.looping = looping;
        settings.restartOnActivate = true; // starts once the recorder listens
        kiv_source_t *media = createMedia(settings);
        SignalRecorder recorder(kiv_source_get_signal_handler(media));
        QElapsedTimer played;
        // Started before activation, so the measured time can only be longer than the playback,
        // and the lower limits below hold on a slow machine too.
        played.start();
        kiv_source_inc_active(media);
        QTRY_VERIFY_WITH_TIMEOUT(isColor(rendering(media), Qt::green), 15000);

        if (looping) {
            // The first pass is announced by media_started, so the second media_restart comes
            // after two full passes: 0.8 seconds, checked with some slack.
            QTRY_VERIFY_WITH_TIMEOUT(recorder.count("media_restart") >= 2, 15000);
            // Two passes of a 0.4 s clip take their time.
            QVERIFY(played.elapsed() >= 700);
            QCOMPARE(recorder.count("media_ended"), 0);
            QTRY_VERIFY_WITH_TIMEOUT(isColor(rendering(media), Qt::green), 15000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(recorder.count("media_ended"), 1, 15000);
            // One pass lasts 0.4 seconds; 50 ms are left as slack.
            QVERIFY(played.elapsed() >= 350);
            QCOMPARE(recorder.count("media_restart"), 0);
            // The source shows nothing once the clip is over.
            QCOMPARE(kiv_source_get_width(media), 0u);
            QVERIFY(!isColor(rendering(media), Qt::green));
        }
        // Further passes are restarts, so even the looping clip reports its start just once.
        QCOMPARE(recorder.count("media_started"), 1);
        QCOMPARE(recorder.named("media_started")[0].source, (void *)media);
        kiv_source_dec_active(media);
        kiv_source_release(media);
    }

    void loopingSwitchedOnReplaysAnEndedClip()
    {
        MediaSettings settings{shortGreen};
        settings.looping = false;
        settings.restartOnActivate = true;
        kiv_source_t *media = createMedia(settings);
        SignalRecorder recorder(kiv_source_get_signal_handler(media));
        kiv_source_inc_active(media);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count("media_ended"), 1, 15000);

        kiv_data_t *update = kiv_data_create();
        // The update holds this one setting, and the clip still plays again, so the file set at
        // creation stays in force.
        kiv_data_set_bool(update, "looping", true);
        kiv_source_update(media, update);
        kiv_data_release(update);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.count("media_restart") >= 1, 15000);
        // Still the one from before the update: the looping clip does not report an end.
        QCOMPARE(recorder.count("media_ended"), 1);
        kiv_source_dec_active(media);
        kiv_source_release(media);
    }

    void updateSwitchesTheFile()
    {
        kiv_source_t *media = createMedia({red});
        QTRY_VERIFY_WITH_TIMEOUT(isColor(rendering(media), Qt::red), 15000);
        kiv_data_t *update = kiv_data_create();
        kiv_data_set_string(update, "local_file", blue.toUtf8().constData());
        // The source is kept and stays in use; only its file changes, without any activation.
        kiv_source_update(media, update);
        kiv_data_release(update);
        QTRY_VERIFY_WITH_TIMEOUT(isColor(rendering(media), Qt::blue), 15000);
        kiv_source_release(media);
    }

    void localPathIsAlwaysAFile()
    {
        // A relative name that looks like "protocol:rest" still names a file:
        // this one holds the red clip, while "blue.mkv" lies beside it.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        // FFmpeg has a concat protocol, under which this name would open blue.mkv. Red therefore
        // proves that the name was taken as a file.
        QVERIFY(QFile::copy(red, "concat:blue.mkv"));
        kiv_source_t *media = createMedia({"concat:blue.mkv"});
        QTRY_VERIFY_WITH_TIMEOUT(isColor(rendering(media), Qt::red), 15000);
        kiv_source_release(media);
        // The current folder belongs to the whole process, so it is put back for the tests that
        // follow.
        QVERIFY(QDir::setCurrent(previous));
    }

    void activityStartsAndClosesPlayback()
    {
        MediaSettings settings{red};
        settings.restartOnActivate = true;
        settings.closeWhenInactive = true;
        kiv_source_t *media = createMedia(settings);
        SignalRecorder recorder(kiv_source_get_signal_handler(media));
        // With restartOnActivate set, creating the source does not open the clip, so it has no
        // size yet.
        QCOMPARE(kiv_source_get_width(media), 0u);

        kiv_source_inc_active(media);
        QTRY_VERIFY_WITH_TIMEOUT(isColor(rendering(media), Qt::red), 15000);
        QCOMPARE(recorder.count("media_started"), 1);

        // Closed while inactive, from the start again when active.
        kiv_source_dec_active(media);
        // Checked without waiting: the size must be gone as soon as the source is inactive.
        QCOMPARE(kiv_source_get_width(media), 0u);
        kiv_source_inc_active(media);
        // A second media_started, not a media_restart, since the clip was closed and opened anew.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count("media_started"), 2, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(isColor(rendering(media), Qt::red), 15000);
        kiv_source_dec_active(media);
        kiv_source_release(media);
    }

    void unplayableInputShowsNothing_data()
    {
        QTest::addColumn<QString>("name");
        // A null array means that no file is written, while QByteArray("") is empty but not null
        // and creates a file of zero bytes.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("warned");
        QTest::newRow("missing") << "missing.mkv" << QByteArray() << true;
        QTest::newRow("not media") << "notes.mkv" << QByteArray(4096, 'x') << true;
        QTest::newRow("empty file") << "empty.mp4" << QByteArray("") << true;
        QTest::newRow("folder") << "." << QByteArray() << true;
        // No path at all is an ordinary state for a new source, so no warning is waited for.
        QTest::newRow("no path") << "" << QByteArray() << false;
    }

    void unplayableInputShowsNothing()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, warned);
        QString path = name.isEmpty() ? QString() : dir.filePath(name);
        if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }

        LogLines log;
        // Installed before the source is created, so that an early warning is not missed.
        base_set_log_handler(&LogLines::handle, &log);
        kiv_source_t *media = createMedia({path});
        SignalRecorder recorder(kiv_source_get_signal_handler(media));
        // The warning shows that opening was tried and failed; only then do the checks below say
        // something about the failed input.
        if (warned)
            QTRY_VERIFY_WITH_TIMEOUT(log.contains("Media source"), 15000);
        QCOMPARE(kiv_source_get_width(media), 0u);
        QCOMPARE(recorder.count("media_started"), 0);
        const QImage picture = rendering(media);
        QVERIFY(!picture.isNull());
        // The middle of the 64 by 36 display shows its black background, so nothing was drawn
        // there.
        QCOMPARE(picture.pixelColor(32, 18), QColor(Qt::black));

        // A good file afterwards plays.
        kiv_data_t *update = kiv_data_create();
        kiv_data_set_string(update, "local_file", red.toUtf8().constData());
        kiv_source_update(media, update);
        kiv_data_release(update);
        QTRY_VERIFY_WITH_TIMEOUT(isColor(rendering(media), Qt::red), 15000);
        kiv_source_release(media);
        // log is a local variable, so the handler is taken off before it goes out of scope.
        base_set_log_handler(nullptr, nullptr);
    }

    void releasedAtAnyMoment()
    {
        // Released while opening, while playing and from its own signal.
        for (int delay : {0, 5, 50, 200}) {
            kiv_source_t *media = createMedia({red});
            // With a delay of 0 the release follows creation at once, without the event loop
            // running in between.
            if (delay)
                QTest::qWait(delay);
            kiv_source_release(media);
        }

        MediaSettings settings{shortGreen};
        settings.looping = false;
        kiv_source_t *media = createMedia(settings);
        // Set from the destroy signal, which may come on another thread, while the test polls it.
        std::atomic<bool> destroyed{false};
        // Static members of a local struct serve as plain function pointers for the signals.
        struct Hooks {
            static void release(void *data, calldata_t *cd)
            {
                (void)data;
                // Gives up the reference that createMedia returned, from inside the source's own
                // signal. The test must therefore not release or use media after connecting.
                kiv_source_release(static_cast<kiv_source_t *>(calldata_ptr(cd, "source")));
            }
            static void destroy(void *data, calldata_t *)
            {
                static_cast<std::atomic<bool> *>(data)->store(true);
            }
        };
        signal_handler_t *handler = kiv_source_get_signal_handler(media);
        signal_handler_connect(handler, "media_ended", Hooks::release, nullptr);
        signal_handler_connect(handler, "destroy", Hooks::destroy, &destroyed);
        // The destroy signal proves that the release inside media_ended really let the source go.
        QTRY_VERIFY_WITH_TIMEOUT(destroyed.load(), 15000);
    }
};

// Unlike the guiless variant, this creates a full application object, as the tests draw to a
// display.
QTEST_MAIN(TestMediaSource)
#include "test_media_source.moc"
