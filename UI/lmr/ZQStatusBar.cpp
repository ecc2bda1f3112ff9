#include "ZQStatusBar.h"

#include <QMainWindow>

ZQStatusBar::ZQStatusBar(QWidget *parent) : QStatusBar(parent) {}

ZQStatusBar::~ZQStatusBar() = default;

void ZQStatusBar::setMainWindow(QMainWindow *mainWindow)
{
    window = mainWindow;
}

void ZQStatusBar::UpdateCPUUsage() {}
