#pragma once

#include <QString>
#include <QTemporaryDir>

namespace kivtest {

// Points HOME and the XDG folders at a fresh temporary folder for one test,
// so that nothing touches the user's own configuration.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return dir.path(); }

private:
    QTemporaryDir dir;
    QByteArray oldHome, oldConfig, oldData;
};

// A working folder of its own ("bin" in a temporary folder) with a data
// folder beside it, where the program looks for "../data/kiv-studio/": empty,
// or a copy of the given folder, so that a test may change it while others
// read the build's. The old working folder comes back at the end.
class PrivateDataFolder {
public:
    explicit PrivateDataFolder(const QString &copyOf = QString());
    ~PrivateDataFolder();
    // The data folder, ending in "/".
    QString path() const { return dir.path() + "/data/kiv-studio/"; }

private:
    QTemporaryDir dir;
    QString oldWorkingFolder;
};

// The process's peak resident memory (VmHWM) in KiB; 0 when unknown.
qint64 peakMemoryKiB();

} // namespace kivtest
