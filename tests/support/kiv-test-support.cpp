/*
 * Gives a test its own home, configuration and data folders by changing process-wide state, and
 * reads the process's peak memory. The constructors save the old environment or working folder and
 * the destructors put it back, so objects of the same type must end in reverse order of creation.
 */
#include "kiv-test-support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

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
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing, so each returns to its own former state.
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

static void CopyFolder(const QString &folder, const QString &to)
{
    const QString from = QDir(folder).absolutePath();
    QDir().mkpath(to);
    QDirIterator files(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString copy = to + "/" + QDir(from).relativeFilePath(file);
        // Folders are made only on the way to a file, so empty ones are not copied.
        QDir().mkpath(QFileInfo(copy).path());
        QFile::copy(file, copy);
    }
}

PrivateDataFolder::PrivateDataFolder(const QString &copyOf)
    : oldWorkingFolder(QDir::currentPath())
{
    if (copyOf.isEmpty())
        QDir().mkpath(path());
    else
        CopyFolder(copyOf, path());
    QDir(dir.path()).mkpath("bin");
    QDir::setCurrent(dir.path() + "/bin");
}

PrivateDataFolder::~PrivateDataFolder()
{
    // Runs before the member dir removes the temporary folder, so the process has left it by then.
    QDir::setCurrent(oldWorkingFolder);
}

qint64 peakMemoryKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

} // namespace kivtest
