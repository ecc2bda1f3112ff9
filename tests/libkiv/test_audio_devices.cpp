// Audio devices through a private PulseAudio server: the device lists are the
// server's, a tone played into a null sink reaches desktop audio, microphones
// and a recording, monitoring plays into another sink, "default" follows the
// server, and without a server (or after losing it) everything is silent and
// quick, said once in the log.
#include "audio_test_support.h"
#include "private-pulse-server.h"
#include "test_output_support.h"
#include "test_video_support.h"

#include "src/media-bus.h"

#include <QLocalServer>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <kiv.h>
#include <util/base.h>
#include <util/platform.h>

#include <algorithm>
#include <cstdarg>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using kivtest::LevelMeter;
using kivtest::PrivatePulseServer;

namespace {

// A ceiling only: a sanitizer build on a loaded machine needs this much for
// the sound server, parec and the engine's monitoring stream together.
constexpr int kWaitMs = 30000;
// A list asked for while no server answers comes back within this (the
// engine waits at most a second for the connection and a second for the answer).
constexpr int kQuickMs = 2500;
// Each sample records anew, and a level is the latest block's: it is taken
// until the condition holds once, not taken again after that as QTRY would.
template<typename Condition> bool SampledUntil(Condition holds)
{
    return QTest::qWaitFor(holds, kWaitMs);
}

const char *const kMicrophone = "coreaudio_input_capture";
const char *const kDesktop = "coreaudio_output_capture";

using Items = std::vector<std::pair<QString, QString>>; // (name, id)

Items DeviceItems(const char *type)
{
    Items items;
    kiv_properties_t *props = kiv_get_source_properties(type);
    kiv_property_t *list = kiv_properties_get(props, "device_id");
    for (size_t i = 0; list && i < kiv_property_list_item_count(list); ++i)
        items.emplace_back(kiv_property_list_item_name(list, i),
                           kiv_property_list_item_string(list, i));
    kiv_properties_destroy(props);
    return items;
}

QStringList Ids(const Items &items)
{
    QStringList ids;
    for (const auto &item : items)
        ids << item.second;
    return ids;
}

bool AddMonitoringDevice(void *data, const char *name, const char *id)
{
    static_cast<Items *>(data)->emplace_back(name, id);
    return true;
}

Items MonitoringDevices()
{
    Items items;
    kiv_enum_audio_monitoring_devices(AddMonitoringDevice, &items);
    return items;
}

kiv_source_t *CreateDevice(const char *type, const char *device)
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "device_id", device);
    const QByteArray name = QByteArray(type) + " " + device;
    kiv_source_t *source = kiv_source_create(type, name.constData(), settings, nullptr);
    kiv_data_release(settings);
    return source;
}

struct SourceReleaser {
    void operator()(kiv_source_t *source) const { kiv_source_release(source); }
};
using Source = std::unique_ptr<kiv_source_t, SourceReleaser>;

// Desktop audio of one sink on the first device channel, with its meter.
struct ChannelDesktop {
    Source source;
    LevelMeter level;
    explicit ChannelDesktop(const char *sink)
        : source(CreateDevice(kDesktop, sink)), level(source.get())
    {
        kiv_set_output_source(1, source.get());
    }
    ~ChannelDesktop() { kiv_set_output_source(1, nullptr); }
};

// Every engine log line, counted from a mark, and passed on.
class LogLines {
public:
    LogLines()
    {
        base_get_log_handler(&next, &nextParam);
        base_set_log_handler(take, this);
    }
    ~LogLines() { base_set_log_handler(next, nextParam); }
    void mark()
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.clear();
    }
    int count(const QString &part)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const QString &line) { return line.contains(part); }));
    }

private:
    static void take(int level, const char *format, va_list args, void *data)
    {
        auto *self = static_cast<LogLines *>(data);
        va_list copy;
        va_copy(copy, args);
        char text[1024];
        vsnprintf(text, sizeof text, format, copy);
        va_end(copy);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->lines << QString::fromUtf8(text);
        }
        if (self->next)
            self->next(level, format, args, self->nextParam);
    }
    log_handler_t next = nullptr;
    void *nextParam = nullptr;
    std::mutex mutex;
    QStringList lines;
};

// The pitch of the program's first channel, from its zero crossings on the
// frame bus, over the sound at the given rate since the last restart().
class ProgramPitch {
public:
    ProgramPitch() { media_bus_subscribe_audio(take, this); }
    ~ProgramPitch() { media_bus_unsubscribe_audio(take, this); }
    void restart(uint32_t rate)
    {
        std::lock_guard<std::mutex> lock(mutex);
        expectedRate = rate;
        crossings = frames = 0;
    }
    double seconds()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return double(frames) / expectedRate;
    }
    double hertz()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames ? crossings / 2.0 * expectedRate / frames : 0.0;
    }

private:
    static void take(void *data, const media_audio_block *block)
    {
        auto *self = static_cast<ProgramPitch *>(data);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (block->sample_rate != self->expectedRate || !block->channels)
            return;
        /* Gaps (silence while a stream starts) count for nothing. */
        for (uint32_t i = 0; i < block->frames; ++i) {
            const float sample = block->planes[0][i];
            if (sample == 0.0f)
                continue;
            self->crossings += (sample > 0) != (self->last > 0);
            self->last = sample;
            ++self->frames;
        }
    }
    std::mutex mutex;
    uint32_t expectedRate = 0;
    long long crossings = 0, frames = 0;
    float last = 1.0f;
};

// ffmpeg's volumedetect of a file: (mean, max) in dB.
std::pair<double, double> VolumeOf(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start("ffmpeg", {"-hide_banner", "-nostats", "-i", path, "-map", "0:a:0", "-af",
                            "volumedetect", "-f", "null", "-"});
    ffmpeg.waitForFinished(60000);
    const QString out = QString::fromUtf8(ffmpeg.readAll());
    auto value = [&](const QString &key) {
        QRegularExpression pattern(key + ": (-?[0-9.]+|-inf) dB");
        const QRegularExpressionMatch match = pattern.match(out);
        return match.hasMatch() ? match.captured(1).toDouble() : -1000.0;
    };
    return {value("mean_volume"), value("max_volume")};
}

} // namespace

class TestAudioDevices : public QObject {
    Q_OBJECT

public:
    // The engine's sound-server thread reads PULSE_SERVER, so it is set once,
    // before the run starts any thread: every server of the run, real or
    // not, listens on this one socket.
    TestAudioDevices() { qputenv("PULSE_SERVER", ("unix:" + socket()).toUtf8()); }

private slots:
    void init()
    {
        // Marked first: the sound-server thread may already speak during start-up.
        log.mark();
        QVERIFY(kiv_startup("en-US", nullptr, nullptr));
        kiv_audio_info oai{48000, SPEAKERS_STEREO};
        QVERIFY(kiv_reset_audio(&oai));
    }
    void cleanup()
    {
        os_set_sound_pcm_list_path(nullptr);
        kiv_shutdown();
    }

    // First: the outage is said once per process run of outages.
    void noServerMeansSilenceAndEmptyListsQuickly();
    void serverThatNeverAnswersBlocksNothing();
    void microphoneListFromPcmFile();
    void listsAreTheServersDevices();
    void toneReachesDesktopAudioAndMicrophones();
    void defaultFollowsTheServer();
    void recordingCarriesTheTone();
    void monitoringPlaysIntoTheChosenSink();
    void captureFollowsTheEngineRate();
    void serverKilledMidRunLeavesSilenceUntilItReturns();

private:
    QString socket() const { return socketDir.filePath("native"); }
    bool startServer(PrivatePulseServer &server);
    QTemporaryDir socketDir;
    LogLines log;
};

bool TestAudioDevices::startServer(PrivatePulseServer &server)
{
    if (!PrivatePulseServer::available())
        return false;
    const bool started = server.start();
    if (!started)
        qWarning("%s", qPrintable(server.log()));
    return started;
}

#define START_SERVER(server)                                                                   \
    if (!PrivatePulseServer::available())                                                      \
        QSKIP("pulseaudio is not installed");                                                  \
    QVERIFY2(startServer(server), "the private PulseAudio server did not start")

void TestAudioDevices::noServerMeansSilenceAndEmptyListsQuickly()
{
    QVERIFY(!QFile::exists(socket()));
    // Each list has its own bound: one may wait out an attempt the one
    // before it started.
    const std::vector<std::pair<const char *, std::function<Items()>>> lists = {
        {"microphones", [] { return DeviceItems(kMicrophone); }},
        {"desktop audio", [] { return DeviceItems(kDesktop); }},
        {"monitoring", [] { return MonitoringDevices(); }},
    };
    QElapsedTimer took;
    for (int round = 0; round < 3; ++round) {
        for (const auto &list : lists) {
            took.start();
            QVERIFY(list.second().empty());
            QVERIFY2(took.elapsed() < kQuickMs,
                     qPrintable(QString("%1: %2 ms").arg(list.first).arg(took.elapsed())));
        }
        QTest::qWait(600);
    }

    Source mic(CreateDevice(kMicrophone, "default"));
    LevelMeter micLevel(mic.get());
    ChannelDesktop desktop("default");
    kiv_source_set_monitoring_type(desktop.source.get(), KIV_MONITORING_TYPE_MONITOR_AND_OUTPUT);
    QVERIFY(kiv_set_audio_monitoring_device("Default", "default"));
    QTRY_VERIFY(micLevel.blocks() > 10 && desktop.level.blocks() > 10);
    QVERIFY(micLevel.staysSilent(300) && desktop.level.staysSilent(300));
    QCOMPARE(log.count("no sound server answers"), 1);
}

void TestAudioDevices::serverThatNeverAnswersBlocksNothing()
{
    QLocalServer mute; // takes connections, never says a word
    QVERIFY(mute.listen(socket()));
    QTest::qWait(1100); // past the pause between attempts
    Source desktop(CreateDevice(kDesktop, "default"));
    LevelMeter level(desktop.get());
    QElapsedTimer took;
    took.start();
    QVERIFY(DeviceItems(kDesktop).empty());
    QVERIFY2(took.elapsed() < kQuickMs, qPrintable(QString::number(took.elapsed())));
    QTRY_VERIFY(level.blocks() > 10);
    QVERIFY(level.staysSilent(300));
}

// A test hook reads the capture devices of a sound-card list instead.
void TestAudioDevices::microphoneListFromPcmFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("pcm");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1\n"
               "00-01: ALC892 Digital : ALC892 Digital : playback 1\n"
               "01-00: USB Audio : USB Microphone : capture 1\n"
               "garbage line\n"
               "xx-00: Broken : Broken : capture 1\n");
    file.close();
    os_set_sound_pcm_list_path(path.toUtf8().constData());
    const Items expected{{"Default", "default"},
                         {"ALC892 Analog", "hw:0,0"},
                         {"USB Microphone", "hw:1,0"}};
    QCOMPARE(DeviceItems(kMicrophone), expected);
}

void TestAudioDevices::listsAreTheServersDevices()
{
    PrivatePulseServer server(socket());
    START_SERVER(server);
    QStringList inputs;
    for (const QString &source : server.listShort("sources"))
        if (!source.endsWith(".monitor"))
            inputs << source;
    const QStringList sinks = server.listShort("sinks");
    QCOMPARE(inputs, QStringList{PrivatePulseServer::kMicrophone});
    QCOMPARE(sinks, (QStringList{"kivtest_a", "kivtest_b"}));

    QTRY_COMPARE_WITH_TIMEOUT(Ids(DeviceItems(kDesktop)), QStringList{"default"} + sinks, kWaitMs);
    QCOMPARE(Ids(DeviceItems(kMicrophone)), QStringList{"default"} + inputs);
    QCOMPARE(Ids(MonitoringDevices()), sinks);
    // Names are the devices' descriptions.
    QCOMPARE(DeviceItems(kDesktop)[1].first, QString("kivtest_a"));

    // A device that comes later is listed at once.
    server.pactl({"load-module", "module-null-sink", "sink_name=kivtest_late"});
    QCOMPARE(Ids(MonitoringDevices()), server.listShort("sinks"));
    QVERIFY(Ids(MonitoringDevices()).contains("kivtest_late"));
}

void TestAudioDevices::toneReachesDesktopAudioAndMicrophones()
{
    PrivatePulseServer server(socket());
    START_SERVER(server);
    server.pactl({"set-default-source", PrivatePulseServer::kMicrophone});
    Source desktop(CreateDevice(kDesktop, "default"));
    Source otherSink(CreateDevice(kDesktop, "kivtest_b"));
    Source monitorMic(CreateDevice(kMicrophone, "kivtest_a.monitor"));
    Source defaultMic(CreateDevice(kMicrophone, "default"));
    LevelMeter desktopLevel(desktop.get()), otherLevel(otherSink.get()),
        monitorMicLevel(monitorMic.get()), defaultMicLevel(defaultMic.get());

    server.playTone("kivtest_a", 8);
    QVERIFY(SampledUntil([&] {
        return desktopLevel.hears() && monitorMicLevel.hears() && defaultMicLevel.hears();
    }));
    // The tone plays at -6 dBFS and arrives at that level.
    QTest::qWait(300);
    for (const LevelMeter *level : {&desktopLevel, &monitorMicLevel, &defaultMicLevel})
        QVERIFY2(std::fabs(level->peak() + 6.0f) < 1.5f, qPrintable(QString::number(level->peak())));
    QVERIFY(otherLevel.staysSilent(500));
}

void TestAudioDevices::defaultFollowsTheServer()
{
    PrivatePulseServer server(socket());
    START_SERVER(server);
    // A default capture device that is a sink's monitor is no microphone.
    server.pactl({"set-default-source", "kivtest_b.monitor"});
    Source desktop(CreateDevice(kDesktop, "default"));
    Source mic(CreateDevice(kMicrophone, "default"));
    LevelMeter desktopLevel(desktop.get()), micLevel(mic.get());
    server.playTone("kivtest_b", 10);
    QTRY_VERIFY_WITH_TIMEOUT(desktopLevel.blocks() > 20, kWaitMs);
    QVERIFY(desktopLevel.staysSilent(1500) && micLevel.silent());

    server.pactl({"set-default-sink", "kivtest_b"});
    QVERIFY(SampledUntil([&] { return desktopLevel.hears(); }));
    QVERIFY(micLevel.staysSilent(300));
}

void TestAudioDevices::recordingCarriesTheTone()
{
    PrivatePulseServer server(socket());
    START_SERVER(server);
    kiv_video_info video = kivtest::videoInfo(320, 180, 320, 180, 25, VIDEO_FORMAT_NV12);
    QCOMPARE(kiv_reset_video(&video), KIV_VIDEO_SUCCESS);

    ChannelDesktop desktop("kivtest_a");
    server.playTone("kivtest_a", 10);
    QVERIFY(SampledUntil([&] { return desktop.level.hears(); }));

    QTemporaryDir dir;
    const QString path = dir.filePath("tone.mkv");
    {
        outtest::Encoders encoders;
        kiv_data_t *settings = kiv_data_create();
        kiv_data_set_string(settings, "path", path.toUtf8().constData());
        kiv_output_t *output = kiv_output_create("ffmpeg_muxer", "tone", settings, nullptr);
        kiv_data_release(settings);
        encoders.attach(output);
        outtest::SignalLog outputLog(output);
        QVERIFY(kiv_output_start(output));
        QTRY_VERIFY_WITH_TIMEOUT(outputLog.has("start"), kWaitMs);
        QTest::qWait(2500);
        kiv_output_stop(output);
        QTRY_VERIFY_WITH_TIMEOUT(outputLog.has("stop"), kWaitMs);
        kiv_output_release(output);
    }

    const auto volume = VolumeOf(path);
    QVERIFY2(volume.second > -9.0 && volume.first > -20.0,
             qPrintable(QString("mean %1 dB, max %2 dB").arg(volume.first).arg(volume.second)));
}

void TestAudioDevices::monitoringPlaysIntoTheChosenSink()
{
    PrivatePulseServer server(socket());
    START_SERVER(server);
    ChannelDesktop desktop("kivtest_a");
    QVERIFY(kiv_set_audio_monitoring_device("kivtest_b", "kivtest_b"));
    // Long enough for every step below to wait its whole time on a loaded machine.
    server.playTone("kivtest_a", 90);
    QVERIFY(SampledUntil([&] { return desktop.level.hears(); }));
    QVERIFY(server.recordPeak("kivtest_b.monitor", 800) < 0.01);

    kiv_source_set_monitoring_type(desktop.source.get(), KIV_MONITORING_TYPE_MONITOR_ONLY);
    QVERIFY(SampledUntil([&] { return server.recordPeak("kivtest_b.monitor", 500) > 0.3; }));

    // A sink that is gone plays nothing; choosing a real one again plays at once.
    QVERIFY(kiv_set_audio_monitoring_device("gone", "kivtest_gone"));
    QVERIFY(SampledUntil([&] { return server.recordPeak("kivtest_b.monitor", 500) < 0.01; }));
    QVERIFY(kiv_set_audio_monitoring_device("kivtest_b", "kivtest_b"));
    QVERIFY(SampledUntil([&] { return server.recordPeak("kivtest_b.monitor", 500) > 0.3; }));

    kiv_source_set_monitoring_type(desktop.source.get(), KIV_MONITORING_TYPE_NONE);
    QVERIFY(SampledUntil([&] { return server.recordPeak("kivtest_b.monitor", 500) < 0.01; }));

    // Desktop audio of the monitoring sink itself is not fed back into it:
    // a short tone there dies away.
    Source sameSink(CreateDevice(kDesktop, "kivtest_b"));
    kiv_set_output_source(2, sameSink.get());
    kiv_source_set_monitoring_type(sameSink.get(), KIV_MONITORING_TYPE_MONITOR_ONLY);
    LevelMeter sameSinkLevel(sameSink.get());
    QTest::qWait(500);
    server.playTone("kivtest_b", 1);
    QVERIFY(SampledUntil([&] { return sameSinkLevel.hears(); }));
    QVERIFY(SampledUntil([&] { return sameSinkLevel.silent(); }));
    // Fed back, the tone would go round for good; on a loaded machine the
    // sound server may still be playing the tone's own end for a moment.
    QVERIFY(SampledUntil([&] { return server.recordPeak("kivtest_b.monitor", 800) < 0.01; }));
    kiv_set_output_source(2, nullptr);
}

void TestAudioDevices::captureFollowsTheEngineRate()
{
    PrivatePulseServer server(socket());
    START_SERVER(server);
    ChannelDesktop desktop("kivtest_a");
    ProgramPitch pitch;
    server.playTone("kivtest_a", 15);
    QVERIFY(SampledUntil([&] { return desktop.level.hears(); }));
    for (uint32_t rate : {48000u, 44100u}) {
        kiv_audio_info oai{rate, SPEAKERS_STEREO};
        QVERIFY(kiv_reset_audio(&oai));
        QTest::qWait(500); // the stream is made anew at the new rate
        QVERIFY(SampledUntil([&] { return desktop.level.hears(); }));
        pitch.restart(rate);
        QTRY_VERIFY_WITH_TIMEOUT(pitch.seconds() > 2.0, kWaitMs);
        QVERIFY2(std::fabs(pitch.hertz() - 440.0) < 10.0,
                 qPrintable(QString("%1 Hz at %2 Hz").arg(pitch.hertz()).arg(rate)));
    }
}

void TestAudioDevices::serverKilledMidRunLeavesSilenceUntilItReturns()
{
    auto server = std::make_unique<PrivatePulseServer>(socket());
    START_SERVER(*server);
    ChannelDesktop desktop("kivtest_a");
    LevelMeter &level = desktop.level;
    kiv_source_set_monitoring_type(desktop.source.get(), KIV_MONITORING_TYPE_MONITOR_AND_OUTPUT);
    server->playTone("kivtest_a", 10);
    QVERIFY(SampledUntil([&] { return level.hears(); }));

    log.mark();
    server->kill();
    QVERIFY(SampledUntil([&] { return level.silent(); }));
    const int blocks = level.blocks();
    QElapsedTimer took;
    took.start();
    QVERIFY(DeviceItems(kDesktop).empty());
    QVERIFY2(took.elapsed() < kQuickMs, qPrintable(QString::number(took.elapsed())));
    took.start();
    QVERIFY(MonitoringDevices().empty());
    QVERIFY2(took.elapsed() < kQuickMs, qPrintable(QString::number(took.elapsed())));
    QVERIFY(level.staysSilent(1000));
    QVERIFY(level.blocks() > blocks + 20); // the engine goes on
    QCOMPARE(log.count("sound server went away"), 1);
    QCOMPARE(log.count("no sound server answers"), 0);

    // A server that comes back is taken up again.
    server = std::make_unique<PrivatePulseServer>(socket());
    QVERIFY2(startServer(*server), "the private PulseAudio server did not start again");
    server->playTone("kivtest_a", 15);
    QVERIFY(SampledUntil([&] { return level.hears(); }));
}

QTEST_GUILESS_MAIN(TestAudioDevices)
#include "test_audio_devices.moc"
