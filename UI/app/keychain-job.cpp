/*
 * Makes an asynchronous keychain job look synchronous, with a time limit.
 */
#include "keychain-job.h"

#include <QEventLoop>
#include <QTimer>

namespace {
constexpr int STORE_TIMEOUT_MS = 15000;
}

QKeychain::Error RunKeychainJob(QKeychain::Job &job)
{
    // The caller owns the job, and error() is read after it has finished.
    job.setAutoDelete(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(STORE_TIMEOUT_MS, &loop, &QEventLoop::quit);
    job.start();
    // A quit() before exec() would be lost, so a job already finished skips the loop.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished ? job.error() : QKeychain::OtherError;
}
