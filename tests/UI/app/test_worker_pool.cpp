// The start-up's kept worker threads: results and failures reach the caller,
// and a finished task's thread takes the next one instead of a new thread.
#include <QTest>

#include "WorkerPool.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

class TestWorkerPool : public QObject {
    Q_OBJECT

private slots:
    void resultsAndFailuresReachTheCaller();
    void anIdleThreadTakesTheNextTask();
};

void TestWorkerPool::resultsAndFailuresReachTheCaller()
{
    std::future<int> sum = WorkerPool::Run([] { return 2 + 3; });
    QCOMPARE(sum.get(), 5);

    std::future<void> failing = WorkerPool::Run([] { throw std::runtime_error("unreadable"); });
    QVERIFY_EXCEPTION_THROWN(failing.get(), std::runtime_error);
}

void TestWorkerPool::anIdleThreadTakesTheNextTask()
{
    // The kernel's thread id: a new thread would have another one.
    auto currentThread = [] { return long(syscall(SYS_gettid)); };
    const long first = WorkerPool::Run(currentThread).get();
    QVERIFY(first != currentThread());
    // The thread is idle once its task has returned to the pool.
    QTRY_COMPARE(WorkerPool::Instance().activeThreadCount(), 0);
    QCOMPARE(WorkerPool::Run(currentThread).get(), first);
}

QTEST_GUILESS_MAIN(TestWorkerPool)
#include "test_worker_pool.moc"
