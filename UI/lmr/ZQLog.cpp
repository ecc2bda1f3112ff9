/*
 * Formats printf-style messages into a time-stamped line, appends it to the log file and repeats
 * it on the debug output. One switch, read from the configuration by setConfigName, governs both
 * outputs, so nothing is written before that call finds "true". The path is set separately; while
 * it is empty, only the debug output gets the line.
 */
#include "ZQLog.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "UnitLogFile.h"
#include "ZQConfig.h"

static UnitLogFile ZQLogUnitLog(UnitLogFile::defaultName());

QString ZQLog::m_filePath = QString();
QString ZQLog::m_configName = QString();
bool ZQLog::m_fileOutput = false;

void ZQLog::setLogFilePathName(QString path)
{
    m_filePath = path;
}

void ZQLog::setConfigName(QString configFile, QString section)
{
    m_configName = configFile;
    m_fileOutput = ZQConfig(configFile).getConfigStr(section, "debug") == "true";
}

int ZQLog::logFileOut(const char *file, const char *function, int line, const char *format, ...)
{
    if (!m_fileOutput)
        return 0;

    char message[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 bytes, and the composed line below to 1087.
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);

    // Keeps what follows the last backslash; a path without one is used whole.
    const char *slash = strrchr(file, '\\');
    const char *shortFile = slash ? slash + 1 : file;
    char composed[1088];
    snprintf(composed, sizeof(composed), "%s %s():%d  %s", shortFile, function, line, message);

    const QString text = "[ZQLog]" + QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss ")
        + QString::fromUtf8(composed);

    QFile logFile(m_filePath);
    if (!m_filePath.isEmpty() && logFile.open(QIODevice::WriteOnly | QIODevice::Append)) {
        logFile.write((text + "\r\n").toUtf8());
        logFile.close();
    }
    qDebug().noquote() << text;
    return 0;
}
