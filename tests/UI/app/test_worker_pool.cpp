// The start-up's kept worker threads: results and failures reach the caller,
// and an idle kept thread takes the next task instead of a new thread.
#include <QTest>

#include "WorkerPool.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <vector>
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

    // As many tasks as the pool has threads, held until all have started:
    // together they name every thread the pool keeps.
    std::atomic<int> started{0};
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    std::vector<std::future<long>> held;
    for (int task = 0; task < WorkerPool::Instance().maxThreadCount(); task++)
        held.push_back(WorkerPool::Run([&started, gate, currentThread] {
            started++;
            gate.wait();
            return currentThread();
        }));
    QTRY_COMPARE(started.load(), int(held.size()));
    go.set_value();
    std::set<long> kept;
    for (std::future<long> &task : held)
        kept.insert(task.get());
    QCOMPARE(kept.size(), held.size());
    QVERIFY(!kept.count(currentThread()));

    // Once they are idle, one of them takes the next task: no thread is started.
    QTRY_COMPARE(WorkerPool::Instance().activeThreadCount(), 0);
    QVERIFY(kept.count(WorkerPool::Run(currentThread).get()));
}

QTEST_GUILESS_MAIN(TestWorkerPool)
#include "test_worker_pool.moc"
