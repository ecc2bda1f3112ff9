/*
 * Runs one media-remux job to its end inside the remux slot, so the calling thread is busy until
 * then; the library calls back with progress, and the callback's result tells it whether to go on.
 */
#include "RemuxWorker.h"

#include <media-remux.h>

#include <QMutexLocker>

#include <cmath>

void RemuxWorker::UpdateProgress(float percent)
{
    if (std::fabs(percent - lastProgress) < 0.1f)
        return;
    emit updateProgress(percent);
    lastProgress = percent;
}

bool RemuxWorker::ProgressCallback(void *data, float percent)
{
    auto *worker = static_cast<RemuxWorker *>(data);
    QMutexLocker lock(&worker->updateMutex);
    worker->UpdateProgress(percent);
    return worker->isWorking;
}

void RemuxWorker::remux(const QString &source, const QString &target)
{
    isWorking = true;
    bool success = false;
    media_remux_job_t *job = nullptr;
    // The engine refuses a target that is the source itself.
    if (media_remux_job_create(&job, source.toUtf8().constData(), target.toUtf8().constData())) {
        // isWorking is read again after processing, so a job stopped meanwhile reports failure.
        success = media_remux_job_process(job, ProgressCallback, this) && isWorking;
        media_remux_job_destroy(job);
    }
    isWorking = false;
    emit remuxFinished(success);
}
