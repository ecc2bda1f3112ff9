#pragma once

// Watches the event loop through a short timer: the longest gap between two
// ticks is the longest time the window would not have answered.

#include <QElapsedTimer>
#include <QTimer>

class StallWatch {
public:
    explicit StallWatch(int tickMs = 10)
    {
        QObject::connect(&m_ticker, &QTimer::timeout,
            [this] { m_longestMs = qMax(m_longestMs, m_sinceTick.restart()); });
        m_sinceTick.start();
        m_ticker.start(tickMs);
    }

    void stop() { m_ticker.stop(); }
    qint64 longestMs() const { return m_longestMs; }

private:
    QElapsedTimer m_sinceTick;
    QTimer m_ticker;
    qint64 m_longestMs = 0;
};
