#pragma once

#include <QStatusBar>

// The base product's status bar; the main window keeps it hidden.
class KIVBasicStatusBar : public QStatusBar {
    Q_OBJECT

public:
    explicit KIVBasicStatusBar(QWidget *parent = nullptr);
    ~KIVBasicStatusBar() override;
};
