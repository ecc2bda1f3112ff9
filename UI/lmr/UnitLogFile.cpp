/*
 * Builds a time-stamped log path under APPDATA and decides once, at construction, whether the
 * object counts as enabled; "zq" under ENV/LOG enables it whatever its name.
 */
#include "UnitLogFile.h"

#include <QDateTime>

#include "ZQConfig.h"

static QString appData()
{
    return QString::fromLocal8Bit(qgetenv("APPDATA"));
}

QString UnitLogFile::defaultName()
{
    return appData() + "\\riravarar\\logs\\" + "Qt_"
        + QDateTime::currentDateTime().toString("yyyy-MM-dd_hh-mm-ss") + ".txt";
}

UnitLogFile::UnitLogFile(QString name)
{
    m_file.setFileName(name);
    const ZQConfig debugSwitch(appData() + "\\riravarar\\debug.ini");
    if (debugSwitch.getConfigStr("ENV", "LOG") == "zq")
        m_enabled = true;
    else
        m_enabled = name != defaultName();
}
