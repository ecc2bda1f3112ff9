#pragma once

#include <QPushButton>

// A record button that keeps the main window's pause button a square as high
// as the record button.
class RecordButton : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

    // Fixes the button's size to a side x side square unless it already is one.
    static void KeepSquare(QPushButton *button, int side);

protected:
    void resizeEvent(QResizeEvent *event) override;
};
