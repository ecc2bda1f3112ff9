/*
 * Converts between real values and whole slider positions, using the range and step set
 * beforehand.
 */
#include "DoubleSlider.h"

#include <cmath>

DoubleSlider::DoubleSlider(QWidget *parent) : SliderIgnoreScroll(parent)
{
    connect(this, SIGNAL(valueChanged(int)), this, SLOT(intValChanged(int)));
}

void DoubleSlider::setDoubleConstraints(double newMin, double newMax, double newStep, double value)
{
    minVal = newMin;
    maxVal = newMax;
    minStep = newStep;
    setMinimum(0);
    // A range of 0 to 1 in steps of 0.25 gives positions 0 to 4, and the value 0.5 lands on 2.
    setMaximum(int((maxVal - minVal) / minStep));
    setSingleStep(1);
    setValue(int(std::lround((value - minVal) / minStep)));
}

void DoubleSlider::intValChanged(int val)
{
    // With minimum 1 and step 0.5, position 3 gives (2 + 3) * 0.5 = 2.5.
    emit doubleValChanged((minVal / minStep + val) * minStep);
}

void DoubleSlider::setDoubleVal(double val)
{
    setValue(int(std::lround((val - minVal) / minStep)));
}
