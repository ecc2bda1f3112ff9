// Runs one remux job at a time on the remux window's worker thread and
// reports its progress and result back.
#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

class RemuxWorker : public QObject {
    Q_OBJECT

    friend class KIVRemux;

public:
    RemuxWorker() = default;

    // Forwards a progress figure that moved by at least 0.1 since the last one.
    void UpdateProgress(float percent);

signals:
    void updateProgress(float percent);
    void remuxFinished(bool success);

public slots:
    void remux(const QString &source, const QString &target);

private:
    static bool ProgressCallback(void *data, float percent);

    QMutex updateMutex;
    // Set while a job runs; the window clears it to stop the job.
    std::atomic<bool> isWorking{false};
    float lastProgress = 0.0f;
};
