/*
 * Runs nginx as a child process out of a temporary folder that holds its configuration, log and
 * recordings. start() settles the port, has writeConfig() put it into nginx.conf, launches nginx
 * and then probes the port until it accepts; stop() ends the process. url() builds on the port
 * that start() settled, so it is of use only after that call.
 */
#include "rtmp-server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace kivtest {

namespace {

const char *const kNginx = "/usr/sbin/nginx";
const char *const kRtmpModule = "/usr/lib/nginx/modules/ngx_rtmp_module.so";

// The probe is a plain TCP connection, given up after 200 ms and dropped on return; no RTMP is
// spoken.
bool portAccepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

} // namespace

// Binding to port 0 makes the system pick a free port. Nothing holds that port once the function
// has returned.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort(); // closed again when server goes
}

RtmpServer::RtmpServer() = default;

// nginx has to be gone before the members are destroyed, since destroying dir removes the folder
// it writes to.
RtmpServer::~RtmpServer()
{
    stop();
}

bool RtmpServer::available()
{
    return QFileInfo::exists(kNginx) && QFileInfo::exists(kRtmpModule);
}

QString RtmpServer::url(const QString &app) const
{
    return QStringLiteral("rtmp://127.0.0.1:%1/%2").arg(listenPort).arg(app);
}

QString RtmpServer::recordDir() const
{
    return dir.filePath(QStringLiteral("rec"));
}

QString RtmpServer::errorLog() const
{
    QFile file(dir.filePath(QStringLiteral("error.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Needs listenPort to be set already, as the number goes into the "listen" line.
bool RtmpServer::writeConfig()
{
    QDir().mkpath(recordDir());
    QDir().mkpath(dir.filePath(QStringLiteral("logs")));
    // With "daemon off" and "master_process off" nginx stays the very process that QProcess
    // started, so state(), terminate() and kill() act on the server itself. The first arg() call
    // fills %1 and both places of %2 at once; the next two fill %3 and %4.
    const QString conf = QStringLiteral(
                             "load_module %1;\n"
                             "daemon off;\n"
                             "master_process off;\n"
                             "worker_processes 1;\n"
                             "pid %2/nginx.pid;\n"
                             "error_log %2/error.log info;\n"
                             "events { worker_connections 64; }\n"
                             "rtmp {\n"
                             "  server {\n"
                             "    listen 127.0.0.1:%3;\n"
                             "    chunk_size 4096;\n"
                             "    application live {\n"
                             "      live on;\n"
                             "      record all;\n"
                             "      record_path %4;\n"
                             "    }\n"
                             "  }\n"
                             "}\n")
                             .arg(QString::fromUtf8(kRtmpModule), dir.path())
                             .arg(listenPort)
                             .arg(recordDir());
    QFile file(dir.filePath(QStringLiteral("nginx.conf")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(conf.toUtf8()) == conf.toUtf8().size();
}

// While nginx is running this returns true at once and ignores the port asked for. After a timeout
// the process may still be alive; stop() or the destructor ends it.
bool RtmpServer::start(quint16 port)
{
    if (running())
        return true;
    if (!available() || !dir.isValid())
        return false;
    listenPort = port ? port : closedPort();
    if (!writeConfig())
        return false;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromUtf8(kNginx),
                  {QStringLiteral("-p"), dir.path() + QLatin1Char('/'), QStringLiteral("-c"),
                   dir.filePath(QStringLiteral("nginx.conf")), QStringLiteral("-e"),
                   dir.filePath(QStringLiteral("error.log"))});
    if (!process.waitForStarted(5000))
        return false;
    // A started process need not be listening yet, so the port is tried again after pauses of 50
    // ms, for about 10 s.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (process.state() != QProcess::Running)
            return false;
        if (portAccepts(listenPort))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void RtmpServer::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // A polite end gets 5 s before the process is killed; the second wait lets QProcess collect
    // it.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

bool RtmpServer::running() const
{
    return process.state() == QProcess::Running;
}

} // namespace kivtest
