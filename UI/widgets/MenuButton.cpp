/*
 * Splits one button into a click part and a menu part by looking at the key or press position
 * before QPushButton does; without a menu, input goes to the base class.
 */
#include "MenuButton.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <cmath>

MenuButton::MenuButton(QWidget *parent) : QPushButton(parent) {}

void MenuButton::keyPressEvent(QKeyEvent *event)
{
    if (menu()) {
        switch (event->key()) {
        case Qt::Key_Enter:
        case Qt::Key_Return:
            emit clicked(false);
            return;
        case Qt::Key_Down:
            showMenu();
            return;
        default:
            break;
        }
    }
    QPushButton::keyPressEvent(event);
}

void MenuButton::mousePressEvent(QMouseEvent *event)
{
    if (!menu()) {
        QPushButton::mousePressEvent(event);
        return;
    }
    // At width 100 a press at x 85 gives 15 and opens the menu; x 84 gives 16 and does not.
    if (std::lround(width() - event->localPos().x()) <= MENU_EDGE)
        showMenu();
    else
        // Only pressed, without the button's own pop-up: releasing over the
        // button clicks it.
        setDown(true);
}
