#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QString>

#include <cstddef>

#include <util/config-file.h>

// Abstract base of the main window: frameless, moved by dragging its surface,
// and the four operations through which the application object drives it.
class KIVMainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit KIVMainWindow(QWidget *parent = nullptr);

    virtual config_t *Config() const = 0;
    virtual void KIVInit() = 0;
    virtual int GetProfilePath(char *path, size_t size, const char *file) const = 0;
    virtual void setLoginUserToken(QString loginAnswer) = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QPoint m_dragOffset;
    bool m_dragging = false;
};
