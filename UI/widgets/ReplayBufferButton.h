#pragma once

#include <QPushButton>

// The replay-buffer button: keeps the main window's save-replay button a
// square as high as the record button.
class ReplayBufferButton : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void resizeEvent(QResizeEvent *event) override;
};
