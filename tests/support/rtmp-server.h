#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace kivtest {

// A real RTMP server for one test: nginx with the RTMP module, listening on a
// free loopback port with a configuration of its own in a temporary folder.
// Application "live" accepts publishing and records every stream to
// recordDir()/<stream key>.flv.
class RtmpServer {
public:
    RtmpServer();
    ~RtmpServer();

    static bool available();
    // Starts on the given port (0 = a free one); true once the port accepts.
    bool start(quint16 port = 0);
    void stop();
    bool running() const;

    quint16 port() const { return listenPort; }
    QString url(const QString &app = QStringLiteral("live")) const;
    QString recordDir() const;
    QString errorLog() const;

private:
    bool writeConfig();

    QTemporaryDir dir;
    QProcess process;
    quint16 listenPort = 0;
};

// A loopback port nothing listens on.
quint16 closedPort();

} // namespace kivtest
