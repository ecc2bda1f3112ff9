/*
 * Reads and writes single INI values through a short-lived QSettings object, and builds the
 * platform's base addresses on top of that. Each address getter asks gConfig at every call and
 * falls back to a built-in default when the value is missing or blank.
 */
#include "ZQConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

// Constructed with an empty path, so the standard data location is not looked up during static
// initialisation.
ZQConfig gConfig;

ZQConfig::ZQConfig(QString path)
    : m_path(std::move(path))
{
}

QString ZQConfig::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + "/riravarar/config.ini";
}

QString ZQConfig::filePath() const
{
    return m_path.isEmpty() ? defaultPath() : m_path;
}

QString ZQConfig::getConfigStr(QString section, QString key) const
{
    const QString path = filePath();
    // A missing file and a missing key both give an empty string, so callers cannot tell them
    // apart.
    if (!QFileInfo(path).isFile())
        return QString();

    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(section);
    return settings.value(key).toString();
}

void ZQConfig::setConfigStr(QString section, QString key, QString value) const
{
    // The file holds the login's remembered name and settings: its folder
    // and the file itself are the user's alone.
    const QString path = filePath();
    const QString folder = QFileInfo(path).absolutePath();
    // Permissions are set only on a folder this call created; an existing one keeps its own.
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(section);
    settings.setValue(key, value);
    settings.endGroup();
    // Writes now; otherwise the destructor would write after the permissions below were set.
    settings.sync();
    // Saved through a temporary file and a rename, so the mode is set on the
    // file that now stands there.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

static QString platformSetting(const char *key, const char *fallback)
{
    QString value = gConfig.getConfigStr("Platform", key).trimmed();
    if (value.isEmpty())
        value = QString::fromLatin1(fallback);
    // A configured value ending in "live" becomes "live/", while one that already ends in a slash
    // is unchanged.
    if (!value.endsWith('/'))
        value += '/';
    return value;
}

QString platformAddress()
{
    return platformSetting("platformAddress", "https://www.lumora.example/");
}

QString manageAddress()
{
    return platformSetting("manageAddress", "https://manage.lumora.example/");
}

QString supportAddress()
{
    return platformSetting("supportAddress", "https://support.lumora.example/");
}

QString resourceAddress()
{
    return platformSetting("resourceAddress", "https://static.lumora.example/");
}
