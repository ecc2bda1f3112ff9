#include "kiv-test-support.h"

#include <QDir>

namespace kivtest {

TempHome::TempHome()
    : oldHome(qgetenv("HOME")),
      oldConfig(qgetenv("XDG_CONFIG_HOME")),
      oldData(qgetenv("XDG_DATA_HOME"))
{
    QDir(dir.path()).mkpath(".config");
    QDir(dir.path()).mkpath(".local/share");
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + "/.local/share").toUtf8());
}

static void restore(const char *name, const QByteArray &value)
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

TempHome::~TempHome()
{
    restore("HOME", oldHome);
    restore("XDG_CONFIG_HOME", oldConfig);
    restore("XDG_DATA_HOME", oldData);
}

} // namespace kivtest
