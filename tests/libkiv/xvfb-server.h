// A private X server for the capture tests: Xvfb on a display number it
// picks itself (one screen; Xvfb cannot show a second monitor), stopped with the object. Tests skip when Xvfb is missing.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>


namespace kivtest {

class XvfbServer {
public:
    // Starts a server with one screen of the given size and a white root;
    // extra arguments go to the server (e.g. "-extension", "MIT-SHM").
    explicit XvfbServer(const QString &screen = QStringLiteral("320x240x24"),
                        const QStringList &extra = {})
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty())
            return;
        // -displayfd 1 makes the server choose a free number and print it.
        const QStringList arguments{QStringLiteral("-displayfd"), QStringLiteral("1"),
                                    QStringLiteral("-screen"),    QStringLiteral("0"),
                                    screen,                       QStringLiteral("-wr"),
                                    QStringLiteral("-nolisten"),  QStringLiteral("tcp")};
        process.start(program, arguments + extra);
        if (!process.waitForStarted(10000))
            return;
        QByteArray line;
        while (!line.contains('\n') && process.waitForReadyRead(10000))
            line += process.readAllStandardOutput();
        bool ok = false;
        const int number = line.trimmed().toInt(&ok);
        if (ok)
            display = QStringLiteral(":%1").arg(number);
    }

    ~XvfbServer()
    {
        for (QProcess *client : clients) {
            client->terminate();
            client->waitForFinished(5000);
            delete client;
        }
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(5000);
        }
    }

    bool running() const { return !display.isEmpty(); }
    QString name() const { return display; }

    // Runs an X client against this server until the server stops.
    bool startClient(const QString &program, const QStringList &arguments)
    {
        const QString path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            return false;
        auto *client = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        client->setProcessEnvironment(env);
        client->start(path, arguments);
        clients << client;
        return client->waitForStarted(10000);
    }

private:
    QProcess process;
    QString display;
    QList<QProcess *> clients;
};

} // namespace kivtest
