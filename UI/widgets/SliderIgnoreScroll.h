#pragma once

#include <QSlider>

// A slider that takes wheel turns only while it has the keyboard focus, so
// that an unfocused one lets the enclosing scroll area scroll.
class SliderIgnoreScroll : public QSlider {
    Q_OBJECT

public:
    explicit SliderIgnoreScroll(QWidget *parent = nullptr);
    SliderIgnoreScroll(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};
