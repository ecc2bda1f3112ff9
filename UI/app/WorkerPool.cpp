#include "WorkerPool.h"

QThreadPool &WorkerPool::Instance()
{
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool;
        // Room for every start-up task at once: none waits for another.
        threads->setMaxThreadCount(4);
        // Kept through a start-up with a slow login.
        threads->setExpiryTimeout(120 * 1000);
        return threads;
    }();
    return *pool;
}
