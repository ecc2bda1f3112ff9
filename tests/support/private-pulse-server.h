#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace kivtest {

// A PulseAudio server of one test: its own runtime folder and socket, null
// sinks named as asked (the first is the default) and a virtual microphone
// "kivtest_mic" that hears the first sink. While it runs, PULSE_SERVER points
// this process (and the pactl, paplay and parec it starts) at it. It is
// stopped, or killed, by its process id.
class PrivatePulseServer {
public:
    static constexpr const char *kMicrophone = "kivtest_mic";

    explicit PrivatePulseServer(QStringList sinks = {"kivtest_a", "kivtest_b"});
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
    // Peak (0..1) of what the source records during the given time (parec).
    double recordPeak(const QString &source, int ms) const;

private:
    QProcessEnvironment clientEnvironment() const;
    void endProcess(int signal);

    QStringList sinkNames;
    QTemporaryDir dir;
    QProcess server;
    std::vector<std::unique_ptr<QProcess>> players;
    QByteArray oldServer;
    bool hadServer = false;
};

} // namespace kivtest
