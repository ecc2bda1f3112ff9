#pragma once

#include <QList>
#include <QTimer>

class VolumeMeter;

// One timer advances every meter of the application and repaints those that
// changed, so that the repaint rate does not depend on how often the engine
// reports levels.
class VolumeMeterTimer : public QTimer {
    Q_OBJECT

public:
    explicit VolumeMeterTimer(QObject *parent = nullptr) : QTimer(parent) {}
    ~VolumeMeterTimer() override = default;

    void AddVolControl(VolumeMeter *meter);
    void RemoveVolControl(VolumeMeter *meter);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QList<VolumeMeter *> volumeMeters;
};
