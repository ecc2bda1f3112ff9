#pragma once

#include <QString>

// The maker's static file logger; file output is off unless the named INI
// file switches it on with key "debug" = "true".
class ZQLog {
public:
    static void setLogFilePathName(QString path);
    static void setConfigName(QString configFile, QString section);
    static int logFileOut(const char *file, const char *function, int line, const char *format, ...)
        __attribute__((format(printf, 4, 5)));

    static QString filePath() { return m_filePath; }
    static bool fileOutputOn() { return m_fileOutput; }

private:
    static QString m_filePath;
    static QString m_configName;
    static bool m_fileOutput;
};
