#include "ZQConfig.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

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
    if (!QFileInfo(path).isFile())
        return QString();

    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(section);
    return settings.value(key).toString();
}

void ZQConfig::setConfigStr(QString section, QString key, QString value) const
{
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.beginGroup(section);
    settings.setValue(key, value);
    settings.endGroup();
    settings.sync();
}

static QString platformSetting(const char *key, const char *fallback)
{
    QString value = gConfig.getConfigStr("Platform", key).trimmed();
    if (value.isEmpty())
        value = QString::fromLatin1(fallback);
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
