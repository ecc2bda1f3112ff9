#pragma once

#include <QThreadPool>

#include <future>
#include <memory>
#include <type_traits>
#include <utility>

// Threads kept for the start-up's background reads (the collection file, the
// device lists, freeing the read document). Starting a thread takes a tenth
// of a millisecond on some machines; a kept one is handed the next task.
// Separate from the shared pool, whose tasks could otherwise queue them.
class WorkerPool {
public:
    static QThreadPool &Instance();

    // Runs fn on a kept thread; its result (or exception) arrives through
    // the future, whose destructor does not wait.
    template <typename Fn> static auto Run(Fn fn) -> std::future<std::invoke_result_t<Fn>>
    {
        using Result = std::invoke_result_t<Fn>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(fn));
        std::future<Result> result = task->get_future();
        Instance().start([task] { (*task)(); });
        return result;
    }
};
