/*
 * Exercises signal_handler_t and proc_handler_t through their C interface: declaring signals,
 * connecting, disconnecting and emitting, on one thread and across several, and calling procedures
 * by name. Each test makes its own handler and passes a local struct to the callbacks as their
 * data pointer, so results come back through that struct and it has to outlive the connection. The
 * threaded tests order their steps with Gate or atomics, and join their threads before the final
 * checks. A payload travels in a calldata_t, or as null where the callback needs none.
 */
#include <QTest>
#include <kiv.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The fields are atomic because a callback runs on the thread that emits, which need not be the
// one reading the counts.
struct Counter {
    std::atomic<int> calls { 0 };
    std::atomic<long long> lastValue { 0 };
};

// Together with its data pointer this function is also the key for disconnecting. cd may be null,
// as when "rename" is emitted without a payload; the read is then expected to give 0.
void countCall(void *data, calldata_t *cd)
{
    auto *counter = static_cast<Counter *>(data);
    // Stored before the count goes up, so a thread that sees the new count also sees this value or
    // a later one.
    counter->lastValue = calldata_int(cd, "value");
    ++counter->calls;
}

// A one-shot flag that a thread can wait on (bounded, so a fault fails instead of hanging).
class Gate {
public:
    // The flag is set under the mutex, so a waiter cannot find it false and then miss the
    // notification before it sleeps. It is not reset: a wait that starts after open returns at
    // once.
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        opened = true;
        cv.notify_all();
    }
    // Returns true once the gate is open and false if ms milliseconds pass first. The predicate
    // absorbs spurious wake-ups.
    bool wait(int ms = 10000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return opened; });
    }
    bool isOpen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return opened;
    }

private:
    std::mutex mutex;
    std::condition_variable cv;
    bool opened = false;
};

// The calldata is freed right after the emission, which relies on the callbacks having run by the
// time signal_handler_signal returns. A callback must therefore not keep cd or pointers into it.
void emitValue(signal_handler_t *handler, const char *signal, long long value)
{
    calldata_t cd;
    calldata_init(&cd);
    calldata_set_int(&cd, "value", value);
    signal_handler_signal(handler, signal, &cd);
    calldata_free(&cd);
}

} // namespace

class TestSignal : public QObject {
    Q_OBJECT

private slots:
    void connectedCallbacksReceiveTheirSignalOnly()
    {
        signal_handler_t *handler = signal_handler_create();
        QVERIFY(signal_handler_add(handler, "void source_create(ptr source)"));
        // A name that is already declared is refused, and so is a declaration that does not parse.
        QVERIFY(!signal_handler_add(handler, "void source_create(ptr source)"));
        QVERIFY(!signal_handler_add(handler, "(broken"));
        // The closing nullptr marks the end of the list, since signal_handler_add_array is given
        // no count.
        const char *decls[]
            = { "void rename(ptr source, string new_name)", "void remove()", nullptr };
        QVERIFY(signal_handler_add_array(handler, decls));

        Counter created, renamed, undeclared;
        signal_handler_connect(handler, "source_create", countCall, &created);
        signal_handler_connect(handler, "rename", countCall, &renamed);
        // Declaring is not a condition for connecting: this connection is accepted and the
        // emission below must reach it.
        signal_handler_connect(handler, "never_declared", countCall, &undeclared);
        signal_handler_connect(handler, "source_create", countCall, &created); // duplicate

        emitValue(handler, "source_create", 5);
        emitValue(handler, "never_declared", 6);
        emitValue(handler, "nobody_listens", 7);
        signal_handler_signal(handler, "rename", nullptr);

        // One call, not two: the second connect repeated the same signal, callback and data, so it
        // must add nothing.
        QCOMPARE(created.calls.load(), 1);
        QCOMPARE(created.lastValue.load(), 5LL);
        QCOMPARE(undeclared.calls.load(), 1);
        QCOMPARE(renamed.calls.load(), 1);
        // 0 is also the starting value, so it is the call count above that shows the callback ran
        // with its null payload.
        QCOMPARE(renamed.lastValue.load(), 0LL);
        signal_handler_destroy(handler); // with connections still in place
    }

    // A connection is identified by signal, callback and data together. After the disconnects "a"
    // still reaches second and "b" still reaches first, so the two emissions give one call each.
    void disconnectMatchesSignalCallbackAndData()
    {
        signal_handler_t *handler = signal_handler_create();
        Counter first, second;
        signal_handler_connect(handler, "a", countCall, &first);
        signal_handler_connect(handler, "a", countCall, &second);
        signal_handler_connect(handler, "b", countCall, &first);

        // Signal and callback match an existing connection and only the data differs. If data were
        // ignored, first would lose "b" and end with 0 calls.
        signal_handler_disconnect(handler, "b", countCall, &second); // no such connection
        signal_handler_disconnect(handler, "a", countCall, &first);
        emitValue(handler, "a", 1);
        emitValue(handler, "b", 1);
        QCOMPARE(first.calls.load(), 1); // via "b" only
        QCOMPARE(second.calls.load(), 1);
        signal_handler_destroy(handler);
    }

    void globalCallbacksSeeEverySignal()
    {
        signal_handler_t *handler = signal_handler_create();
        struct Seen {
            std::vector<std::string> names;
        } seen;
        // A global callback also receives the signal's name, so one function can tell emissions
        // apart. The lambda captures nothing, which lets it convert to a plain function pointer.
        auto global = [](void *data, const char *signal, calldata_t *) {
            static_cast<Seen *>(data)->names.emplace_back(signal);
        };
        signal_handler_connect_global(handler, global, &seen);
        signal_handler_signal(handler, "one", nullptr);
        signal_handler_signal(handler, "two", nullptr);
        // The lambda converts to the same function pointer as in the connect above, which is what
        // lets this call find the connection. "three" is emitted afterwards and must not be
        // recorded.
        signal_handler_disconnect_global(handler, global, &seen);
        signal_handler_signal(handler, "three", nullptr);
        QCOMPARE(seen.names, (std::vector<std::string> { "one", "two" }));
        signal_handler_destroy(handler);
    }

    void deliveredOnTheEmittingThreadFromManyThreads()
    {
        signal_handler_t *handler = signal_handler_create();
        struct Check {
            std::atomic<int> calls { 0 };
            std::atomic<int> wrongThread { 0 };
        } check;
        auto callback = [](void *data, calldata_t *cd) {
            auto *c = static_cast<Check *>(data);
            auto *emitter = static_cast<std::thread::id *>(calldata_ptr(cd, "thread"));
            // A missing pointer counts as a wrong thread too, so a lost payload also fails the
            // test.
            if (!emitter || *emitter != std::this_thread::get_id())
                ++c->wrongThread;
            ++c->calls;
        };
        signal_handler_connect(handler, "tick", callback, &check);

        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([handler] {
                std::thread::id self = std::this_thread::get_id();
                for (int i = 0; i < 500; ++i) {
                    calldata_t cd;
                    calldata_init(&cd);
                    // Each emission carries the address of its own thread's id. If concurrent
                    // emissions mixed up their payloads, or delivery moved to another thread,
                    // wrongThread would go up.
                    calldata_set_ptr(&cd, "thread", &self);
                    signal_handler_signal(handler, "tick", &cd);
                    calldata_free(&cd);
                }
            });
        for (auto &thread : threads)
            thread.join();
        QCOMPARE(check.calls.load(), 8 * 500);
        QCOMPARE(check.wrongThread.load(), 0);
        signal_handler_destroy(handler);
    }

    void callbackCanDisconnectItselfAndOthers()
    {
        signal_handler_t *handler = signal_handler_create();
        struct State {
            signal_handler_t *handler;
            Counter other;
            int selfCalls = 0;
        } state { handler, {}, 0 };
        // A capture-less lambda cannot name itself: it reaches its own pointer through a static.
        static signal_callback_t removeBoth = nullptr;
        removeBoth = [](void *data, calldata_t *) {
            auto *s = static_cast<State *>(data);
            ++s->selfCalls;
            // Both disconnects run inside the emission. Removing itself must not wait for the call
            // in progress, which would be waiting for itself, and the emission must notice that
            // the later connection has gone.
            signal_handler_disconnect(s->handler, "fire", countCall, &s->other);
            signal_handler_disconnect(s->handler, "fire", removeBoth, s);
        };
        // Connected first so that it is called first. In the opposite order countCall would run
        // once before its removal and count 1.
        signal_handler_connect(handler, "fire", removeBoth, &state);
        signal_handler_connect(handler, "fire", countCall, &state.other);

        signal_handler_signal(handler, "fire", nullptr);
        signal_handler_signal(handler, "fire", nullptr);
        QCOMPARE(state.selfCalls, 1);
        QCOMPARE(state.other.calls.load(), 0); // removed before its turn came
        signal_handler_destroy(handler);
    }

    void disconnectWaitsForACallRunningOnAnotherThread()
    {
        signal_handler_t *handler = signal_handler_create();
        struct State {
            Gate entered, release;
            std::atomic<bool> finished { false };
        } state;
        auto slowCallback = [](void *data, calldata_t *) {
            auto *s = static_cast<State *>(data);
            s->entered.open();
            s->release.wait();
            s->finished = true;
        };
        signal_handler_connect(handler, "slow", slowCallback, &state);
        std::thread emitter([&] { signal_handler_signal(handler, "slow", nullptr); });
        // Only when the callback is known to be running does the disconnect below have a call to
        // wait for.
        QVERIFY(state.entered.wait());

        std::atomic<bool> disconnected { false }, finishedBeforeReturn { false };
        std::thread disconnecter([&] {
            signal_handler_disconnect(handler, "slow", slowCallback, &state);
            // Read straight after the disconnect returns: true shows that it waited until
            // slowCallback had set finished.
            finishedBeforeReturn = state.finished.load();
            disconnected = true;
        });
        // Leaves the disconnecter time to reach its call, so a disconnect that did not wait would
        // have set disconnected by now.
        QTest::qWait(200);
        QVERIFY(!disconnected); // still held by the running call
        state.release.open();
        disconnecter.join();
        emitter.join();
        QVERIFY(finishedBeforeReturn);

        signal_handler_signal(handler, "slow", nullptr); // no longer connected
        signal_handler_destroy(handler);
    }

    void blockedCallbackDoesNotStopOtherConnectionChanges()
    {
        // A callback waits for the "main" thread, which meanwhile connects
        // and disconnects other connections of the same handler and signal.
        signal_handler_t *handler = signal_handler_create();
        struct State {
            Gate entered, mainDone;
            bool sawMain = false;
        } state;
        auto waitingCallback = [](void *data, calldata_t *) {
            auto *s = static_cast<State *>(data);
            s->entered.open();
            // False means the time limit ran out. A handler that held a lock across the callback
            // would block the main thread's connects until then, and show up as sawMain being
            // false instead of a hang.
            s->sawMain = s->mainDone.wait();
        };
        signal_handler_connect(handler, "work", waitingCallback, &state);
        std::thread worker([&] { signal_handler_signal(handler, "work", nullptr); });
        QVERIFY(state.entered.wait());

        Counter other;
        signal_handler_connect(handler, "work", countCall, &other);
        signal_handler_connect(handler, "other", countCall, &other);
        emitValue(handler, "other", 1); // emission while the worker's call runs
        signal_handler_disconnect(handler, "work", countCall, &other);
        signal_handler_disconnect(handler, "other", countCall, &other);
        state.mainDone.open();
        worker.join();
        QVERIFY(state.sawMain);
        // The single call comes from emitting "other". The "work" connection was made and removed
        // while the worker sat in waitingCallback, so it must add none.
        QCOMPARE(other.calls.load(), 1);
        signal_handler_disconnect(handler, "work", waitingCallback, &state);
        signal_handler_destroy(handler);
    }

    void noCallStartsAfterDisconnectReturns()
    {
        signal_handler_t *handler = signal_handler_create();
        struct State {
            std::atomic<bool> disconnected { false };
            std::atomic<int> lateCalls { 0 };
            std::atomic<int> calls { 0 };
        } state;
        auto callback = [](void *data, calldata_t *) {
            auto *s = static_cast<State *>(data);
            ++s->calls;
            // Yielding between the count and the check widens the window in which a disconnect
            // that returned too early is noticed.
            std::this_thread::yield();
            if (s->disconnected)
                ++s->lateCalls; // ran (or was still running) after disconnect returned
        };
        std::atomic<bool> stop { false };
        std::vector<std::thread> emitters;
        for (int t = 0; t < 4; ++t)
            emitters.emplace_back([&] {
                while (!stop)
                    signal_handler_signal(handler, "busy", nullptr);
            });
        bool neverCalled = false;
        for (int round = 0; round < 300; ++round) {
            // Cleared before connecting: the previous disconnect has returned, so no callback
            // should be left to read the flag.
            state.disconnected = false;
            signal_handler_connect(handler, "busy", callback, &state);
            const int before = state.calls;
            // Spin (bounded) until it is being called: a polling wait would be far slower.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (state.calls == before && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            // Kept for later, because a failed QVERIFY here would leave the function while the
            // emitters are still running.
            neverCalled = neverCalled || state.calls == before;
            signal_handler_disconnect(handler, "busy", callback, &state);
            state.disconnected = true;
        }
        stop = true;
        for (auto &thread : emitters)
            thread.join();
        QVERIFY(!neverCalled);
        QCOMPARE(state.lateCalls.load(), 0);
        signal_handler_destroy(handler);
    }

    void connectRefKeepsTheHandlerAlive()
    {
        signal_handler_t *handler = signal_handler_create();
        Counter counter;
        // Unlike a plain connect, this takes a reference on the handler, so the destroy below
        // gives up only the creator's share.
        signal_handler_connect_ref(handler, "destroy", countCall, &counter);
        signal_handler_destroy(handler); // the connection still holds it
        emitValue(handler, "destroy", 3);
        QCOMPARE(counter.calls.load(), 1);
        signal_handler_disconnect(handler, "destroy", countCall, &counter); // frees it
    }

    void connectRefDroppedInsideItsOwnCall()
    {
        signal_handler_t *handler = signal_handler_create();
        struct State {
            signal_handler_t *handler;
            int calls = 0;
        } state { handler };
        static signal_callback_t self = nullptr;
        self = [](void *data, calldata_t *) {
            auto *s = static_cast<State *>(data);
            ++s->calls;
            // Drops the last reference while the emission is still going on.
            signal_handler_disconnect(s->handler, "destroy", self, s);
        };
        signal_handler_connect_ref(handler, "destroy", self, &state);
        // The references go from 1 at creation to 2 with connect_ref and 3 here; destroy and
        // release then bring them back to 1.
        signal_handler_addref(handler);
        signal_handler_destroy(handler);
        signal_handler_release(handler); // only the connection's reference is left
        // The emitter is the object going away: it still has its pointer.
        signal_handler_signal(handler, "destroy", nullptr);
        // state lives on the test's stack, so it can still be read although the handler went away
        // during its own emission. The handler itself must not be used from here on.
        QCOMPARE(state.calls, 1);
    }

    void proceduresAreCalledByName()
    {
        proc_handler_t *handler = proc_handler_create();
        struct State {
            int saves = 0;
            // Starts at -1 so that a call whose argument is read as 0 can be told from no call at
            // all.
            long long seconds = -1;
        } state;
        proc_handler_add(
            handler, "void save()",
            [](void *data, calldata_t *) { ++static_cast<State *>(data)->saves; }, &state);
        proc_handler_add(
            handler, "void twitch_ingests_refresh(int seconds)",
            [](void *data, calldata_t *cd) {
                static_cast<State *>(data)->seconds = calldata_int(cd, "seconds");
                // The result goes back to the caller in the same calldata that brought the
                // argument in.
                calldata_set_string(cd, "result", "done");
            },
            &state);

        calldata_t cd;
        calldata_init(&cd);
        QVERIFY(proc_handler_call(handler, "save", &cd));
        // A null calldata is accepted, as save does not look at it.
        QVERIFY(proc_handler_call(handler, "save", nullptr));
        QCOMPARE(state.saves, 2);
        calldata_set_int(&cd, "seconds", 5);
        QVERIFY(proc_handler_call(handler, "twitch_ingests_refresh", &cd));
        QCOMPARE(state.seconds, 5LL);
        QCOMPARE(calldata_string(&cd, "result"), "done");
        // An unknown name and a null name are both answered with false.
        QVERIFY(!proc_handler_call(handler, "unknown", &cd));
        QVERIFY(!proc_handler_call(handler, nullptr, &cd));
        calldata_free(&cd);
        proc_handler_destroy(handler);
    }
};

QTEST_GUILESS_MAIN(TestSignal)
#include "test_signal.moc"
