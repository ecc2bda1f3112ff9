#pragma once

#include <QDockWidget>

// A dock window of the main window: the first time the user closes one, a
// notice says that docks can be shown again.
class KIVDock : public QDockWidget {
    Q_OBJECT

public:
    using QDockWidget::QDockWidget;

    // The notice shown after a dock was closed; runs modally.
    static void ShowCloseWarning();

protected:
    void closeEvent(QCloseEvent *event) override;
};
