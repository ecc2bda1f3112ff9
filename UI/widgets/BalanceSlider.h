#pragma once

#include <QSlider>

// A slider whose double click asks for a reset instead of changing the value.
class BalanceSlider : public QSlider {
    Q_OBJECT

public:
    using QSlider::QSlider;

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};
