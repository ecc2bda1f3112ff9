#pragma once

#include <QEvent>
#include <QObject>

namespace kivtest {

// Counts the paint events of the widgets it is installed on as event filter.
class PaintCounter : public QObject {
public:
    int paints = 0;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace kivtest
