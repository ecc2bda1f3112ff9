#pragma once

#include "SliderIgnoreScroll.h"

// A slider over real numbers: positions 0..n stand for min + position * step.
class DoubleSlider : public SliderIgnoreScroll {
    Q_OBJECT

public:
    explicit DoubleSlider(QWidget *parent = nullptr);

    void setDoubleConstraints(double newMin, double newMax, double newStep, double value);

signals:
    void doubleValChanged(double val);

public slots:
    void intValChanged(int val);
    void setDoubleVal(double val);

private:
    double minVal = 0.0;
    double maxVal = 0.0;
    double minStep = 1.0;
};
