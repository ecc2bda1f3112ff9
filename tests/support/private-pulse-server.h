#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace kivtest {

// A PulseAudio server of one test: its own runtime folder, listening on the
// socket given, null sinks named as asked (the first is the default) and a
// virtual microphone "kivtest_mic" that hears the first sink. The pactl,
// paplay and parec it starts are pointed at it; this process finds it through
// PULSE_SERVER, which the test sets to the socket once, before any thread
// starts (the sound server's thread reads the environment). It is stopped,
// or killed, by its process id.
class PrivatePulseServer {
public:
    static constexpr const char *kMicrophone = "kivtest_mic";

    explicit PrivatePulseServer(QString socket, QStringList sinks = {"kivtest_a", "kivtest_b"});
    ~PrivatePulseServer();

    static bool available();
    // True once the server answers; log() tells why not.
    bool start();
    void stop();
    // Ends the server at once, as a crash would.
    void kill();
    QString log() const;
    QString address() const;

    // Runs pactl against the server; its standard output.
    QString pactl(const QStringList &arguments) const;
    // The names in the second column of "pactl list short <kind>".
    QStringList listShort(const QString &kind) const;
    // Plays a 440 Hz tone at -6 dBFS into the sink for the given time (paplay).
    void playTone(const QString &sink, int seconds);
    // Peak (0..1) of the given time of sound the source records (parec); NaN,
    // which no comparison holds for, when that much could not be recorded.
    double recordPeak(const QString &source, int ms) const;

private:
    QProcessEnvironment clientEnvironment() const;
    void endProcess(int signal);

    QString socket;
    QStringList sinkNames;
    QTemporaryDir dir;
    QProcess server;
    std::vector<std::unique_ptr<QProcess>> players;
};

} // namespace kivtest
