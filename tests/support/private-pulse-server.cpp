/*
 * Runs a PulseAudio daemon as a child process, with its state in a temporary folder and a socket
 * at the path the caller gives. start() loads one null sink per name and waits until the server
 * answers; pactl, paplay and parec then reach it through PULSE_SERVER in clientEnvironment().
 * Tones played into a sink can be measured by recording from a source. Stopping and killing share
 * one path, which ends the players before the server.
 */
#include "private-pulse-server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <QtNumeric>

#include <cmath>
#include <csignal>
#include <cstdint>

namespace kivtest {

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
const QStringList kRawFormat{"--raw", "--format=s16le", "--rate=" + QString::number(kRate),
                             "--channels=" + QString::number(kChannels)};
constexpr int kStartTimeoutMs = 15000;
// Longest parec may take to connect and start recording.
constexpr int kRecorderStartMs = 20000;

QString tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

QByteArray toneSamples(int seconds)
{
    QByteArray raw;
    raw.reserve(seconds * kRate * kChannels * int(sizeof(int16_t)));
    for (int i = 0; i < seconds * kRate; ++i) {
        // The amplitude is half of full scale, so a tone recorded unchanged gives a peak of about
        // 16384 / 32768 = 0.5.
        const auto sample = int16_t(std::lround(16384 * std::sin(2 * M_PI * 440.0 * i / kRate)));
        for (int channel = 0; channel < kChannels; ++channel)
            raw.append(reinterpret_cast<const char *>(&sample), sizeof sample);
    }
    return raw;
}

} // namespace

PrivatePulseServer::PrivatePulseServer(QString socketPath, QStringList sinks)
    : socket(std::move(socketPath)), sinkNames(std::move(sinks))
{
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.setStandardOutputFile(dir.filePath("server.log"));
}

PrivatePulseServer::~PrivatePulseServer()
{
    stop();
}

bool PrivatePulseServer::available()
{
    return !tool("pulseaudio").isEmpty();
}

QString PrivatePulseServer::address() const
{
    return "unix:" + socket;
}

QString PrivatePulseServer::log() const
{
    QFile file(dir.filePath("server.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QProcessEnvironment PrivatePulseServer::clientEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PULSE_SERVER", address());
    return env;
}

bool PrivatePulseServer::start()
{
    QDir(dir.path()).mkpath("run/pulse");
    QDir(dir.path()).mkpath("state");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
    env.insert("PULSE_RUNTIME_PATH", dir.filePath("run/pulse"));
    env.insert("PULSE_STATE_PATH", dir.filePath("state"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("state"));
    // The variable names a server for clients to connect to; the new daemon must not inherit one
    // from the test's environment.
    env.remove("PULSE_SERVER");
    server.setProcessEnvironment(env);

    QStringList arguments{"--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
                          "--disable-shm=yes", "--log-target=stderr"};
    for (const QString &sink : sinkNames)
        arguments << "--load=module-null-sink rate=48000 sink_name=" + sink +
                         " sink_properties=device.description=" + sink;
    // The microphone is a remapped monitor of the first sink, so what is played there is heard on
    // it. Without sinks there is no microphone.
    if (!sinkNames.isEmpty())
        arguments << QString("--load=module-remap-source master=%1.monitor source_name=%2 "
                             "source_properties=device.description=%2")
                         .arg(sinkNames.first(), kMicrophone);
    arguments << "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket;
    QFile::remove(socket); // left behind by a server that was killed
    server.start(tool("pulseaudio"), arguments);
    if (!server.waitForStarted(kStartTimeoutMs))
        return false;

    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kStartTimeoutMs) {
        if (server.state() != QProcess::Running)
            return false;
        // The socket file alone does not prove that the server is ready, so pactl must also get an
        // answer. A daemon that exits early ends the wait at once.
        if (QFile::exists(socket) && pactl({"info"}).contains("Server Name"))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void PrivatePulseServer::endProcess(int signal)
{
    // Players go first, while their server still runs. With no players and no running server this
    // does nothing, so the destructor may follow an earlier stop() or kill().
    for (auto &player : players) {
        player->kill();
        player->waitForFinished(5000);
    }
    players.clear();
    if (server.state() != QProcess::NotRunning) {
        ::kill(pid_t(server.processId()), signal);
        server.waitForFinished(10000);
    }
}

void PrivatePulseServer::stop()
{
    endProcess(SIGTERM);
}

void PrivatePulseServer::kill()
{
    endProcess(SIGKILL);
}

QString PrivatePulseServer::pactl(const QStringList &arguments) const
{
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    process.start(tool("pactl"), arguments);
    if (!process.waitForFinished(10000))
        process.kill();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QStringList PrivatePulseServer::listShort(const QString &kind) const
{
    QStringList names;
    // The short listing separates its columns by tabs: index, name and further details. Section 1
    // is the name.
    for (const QString &line : pactl({"list", "short", kind}).split('\n', Qt::SkipEmptyParts))
        names << line.section('\t', 1, 1);
    return names;
}

// Returns once paplay has started, not when the tone ends. The player stays in the list until the
// server is stopped, and the length of that list gives each tone a file name of its own.
void PrivatePulseServer::playTone(const QString &sink, int seconds)
{
    const QString file = dir.filePath(QString("tone-%1.raw").arg(players.size()));
    QFile raw(file);
    if (raw.open(QIODevice::WriteOnly))
        raw.write(toneSamples(seconds));
    raw.close();
    players.push_back(std::make_unique<QProcess>());
    QProcess &player = *players.back();
    player.setProcessEnvironment(clientEnvironment());
    player.start(tool("paplay"), QStringList(kRawFormat) << "--device=" + sink << file);
    player.waitForStarted();
}

// Returns NaN when too little sound arrives, so a failed recording cannot pass for silence, which
// gives 0.
double PrivatePulseServer::recordPeak(const QString &source, int ms) const
{
    QProcess recorder;
    recorder.setProcessEnvironment(clientEnvironment());
    recorder.start(tool("parec"), QStringList(kRawFormat) << "--device=" + source);
    if (!recorder.waitForStarted())
        return qQNaN();
    // So much sound, however late parec starts recording on a loaded machine.
    const int wanted = kRate * kChannels * int(sizeof(int16_t)) * ms / 1000;
    QByteArray data;
    QElapsedTimer recording;
    recording.start();
    while (data.size() < wanted && recording.elapsed() < ms + kRecorderStartMs) {
        recorder.waitForReadyRead(50);
        data += recorder.readAllStandardOutput();
    }
    recorder.kill();
    recorder.waitForFinished(5000);
    if (data.size() < wanted)
        return qQNaN();
    int peak = 0;
    const auto *samples = reinterpret_cast<const int16_t *>(data.constData());
    // Two bytes make a sample, and both channels count towards the one peak. Data beyond the
    // wanted length is ignored. Widening to int before abs keeps -32768 representable, which gives
    // a peak of 1.0.
    for (int i = 0; i < wanted / 2; ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    return peak / 32768.0;
}

} // namespace kivtest
