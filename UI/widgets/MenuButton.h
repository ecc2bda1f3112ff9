#pragma once

#include <QPushButton>

// A push button that carries a menu without opening it on every click: a
// press on its right edge (or the Down key) opens the menu, a press elsewhere
// clicks the button. Without a menu it is a plain push button.
class MenuButton : public QPushButton {
    Q_OBJECT

public:
    explicit MenuButton(QWidget *parent = nullptr);

    // The width of the right edge that opens the menu, in pixels.
    static constexpr int MENU_EDGE = 15;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};
