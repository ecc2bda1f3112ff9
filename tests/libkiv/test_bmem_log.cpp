/*
 * Checks two basic services of the library: the count of live allocations, which has to come back
 * to its starting value once a copy is freed, and the log handler, which has to receive the lines
 * several threads write at once.
 */
#include <QTest>
#include <kiv.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TestBmemLog : public QObject {
    Q_OBJECT

private slots:
    void allocationsAreCounted()
    {
        // Compared as a difference, since other allocations may already be live in the process.
        long before = bnum_allocs();
        char *copy = bstrdup("text");
        QCOMPARE(bnum_allocs(), before + 1);
        QCOMPARE(QString(copy), QString("text"));
        bfree(copy);
        QCOMPARE(bnum_allocs(), before);
        QVERIFY(bstrdup(nullptr) == nullptr);
        bfree(nullptr);
        QCOMPARE(bnum_allocs(), before);
    }

    void handlerReceivesEveryThreadsLines()
    {
        struct Sink {
            std::mutex mutex;
            std::vector<std::string> lines;
        } sink;
        auto handler = [](int, const char *fmt, va_list args, void *param) {
            char text[256];
            vsnprintf(text, sizeof(text), fmt, args);
            auto *s = static_cast<Sink *>(param);
            // Four threads call this handler at once; each formats into its own stack buffer, and
            // only the append needs the lock.
            std::lock_guard<std::mutex> lock(s->mutex);
            s->lines.emplace_back(text);
        };
        log_handler_t oldHandler;
        void *oldParam;
        base_get_log_handler(&oldHandler, &oldParam);
        base_set_log_handler(handler, &sink);

        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 50; ++i)
                    blog(LOG_INFO, "thread %d line %d", t, i);
            });
        for (auto &thread : threads)
            thread.join();

        // Null brings back the handler found at the start. It comes after the joins, so no thread
        // is still logging into the local sink.
        base_set_log_handler(nullptr, nullptr);
        log_handler_t restored;
        base_get_log_handler(&restored, nullptr);
        QVERIFY(restored == oldHandler);
        QCOMPARE(int(sink.lines.size()), 200);
    }
};

QTEST_GUILESS_MAIN(TestBmemLog)
#include "test_bmem_log.moc"
