#pragma once

#include <QPointer>
#include <QStatusBar>

#include <QMainWindow>

// The live status bar at the bottom of the main window. This class holds what
// the main window wires up at construction (its window and the CPU timer's
// slot); the stream statistics and running times are added on top of it.
class ZQStatusBar : public QStatusBar {
    Q_OBJECT

public:
    explicit ZQStatusBar(QWidget *parent = nullptr);
    ~ZQStatusBar() override;

    void setMainWindow(QMainWindow *window);
    QMainWindow *mainWindow() const { return window.data(); }

public slots:
    void UpdateCPUUsage();

protected:
    // Mouse events end here so that they never start the window drag.
    void mousePressEvent(QMouseEvent *) override {}
    void mouseReleaseEvent(QMouseEvent *) override {}
    void mouseMoveEvent(QMouseEvent *) override {}

private:
    QPointer<QMainWindow> window;
};
