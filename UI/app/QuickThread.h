#pragma once

#include <QThread>

#include <functional>

// A thread that runs one function and ends.
class QuickThread : public QThread {
    Q_OBJECT

public:
    explicit QuickThread(std::function<void()> func_) : func(std::move(func_)) {}

protected:
    void run() override { func(); }

private:
    std::function<void()> func;
};
