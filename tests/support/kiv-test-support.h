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

// The process's peak resident memory (VmHWM) in KiB; 0 when unknown.
qint64 peakMemoryKiB();

} // namespace kivtest
