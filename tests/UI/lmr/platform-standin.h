/*
 * The constructor blocks until the script has printed its listening address, which becomes base().
 * If Python does not start or no such line comes, base() stays empty and isRunning() is false, so
 * check that first.
 */
#pragma once

// Starts tools/platform-standin.py on a free 127.0.0.1 port for one test
// executable and stops it again.

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include "kiv-build-paths.h"

class PlatformStandIn {
public:
    explicit PlatformStandIn(const QStringList &extraArgs = {})
    {
        // The environment variable takes precedence over the path set at build time.
        const QString source = qEnvironmentVariable("KIV_SOURCE_DIR", kivSourceDir());
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setReadChannel(QProcess::StandardOutput);
        m_process.start("python3",
            QStringList { source + "/tools/platform-standin.py", "--port", "0" } + extraArgs);
        if (!m_process.waitForStarted(60000))
            return;
        QByteArray line;
        // Output may arrive in pieces, so reading goes on to the first newline; each wait, not the
        // whole loop, is limited to 60 seconds.
        while (!line.contains('\n') && m_process.waitForReadyRead(60000))
            line += m_process.readAll();
        const QRegularExpressionMatch match
            = QRegularExpression("listening on (http://127\\.0\\.0\\.1:\\d+/)")
                  .match(QString::fromUtf8(line));
        if (match.hasMatch())
            m_base = match.captured(1);
    }

    ~PlatformStandIn()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool isRunning() const { return !m_base.isEmpty(); }
    // "http://127.0.0.1:PORT/"
    QString base() const { return m_base; }

private:
    QProcess m_process;
    QString m_base;
};
