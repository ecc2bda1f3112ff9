#pragma once

#include <QObject>

#include <functional>

// Hands every event of the watched object to a decision function; its answer
// (true: consumed) is the filter's answer.
class KIVEventFilter : public QObject {
    Q_OBJECT

public:
    typedef std::function<bool(QObject *, QEvent *)> EventFilterFunc;

    explicit KIVEventFilter(EventFilterFunc filter_) : filter(std::move(filter_)) {}

    bool eventFilter(QObject *watched, QEvent *event) override { return filter(watched, event); }

private:
    EventFilterFunc filter;
};
