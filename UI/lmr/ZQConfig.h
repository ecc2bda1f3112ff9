#pragma once

#include <QString>

// The maker's own INI settings file ("config.ini"): one key of one section
// per call, read and written as text. The file is opened anew for every call,
// so nothing is cached between calls.
class ZQConfig {
public:
    // An empty path stands for the default "config.ini" in the user's
    // writable data location, resolved at each call.
    explicit ZQConfig(QString path = QString());

    QString getConfigStr(QString section, QString key) const;
    void setConfigStr(QString section, QString key, QString value) const;

    QString filePath() const;

    static QString defaultPath();

private:
    QString m_path;
};

extern ZQConfig gConfig;

// Base addresses of the live platform (section "Platform" of config.ini),
// always ending with "/" so that callers can append their paths.
QString platformAddress();
QString manageAddress();
QString supportAddress();
QString resourceAddress();
