#include "KIVBasicStatusBar.h"

KIVBasicStatusBar::KIVBasicStatusBar(QWidget *parent) : QStatusBar(parent) {}

KIVBasicStatusBar::~KIVBasicStatusBar() = default;
