#pragma once

#include <QDialog>
#include <QPoint>
#include <QSize>

// Frameless dialog of the maker's windows, moved by dragging its surface. In
// the optional auto-size mode it can also be resized from a border of five
// pixels in eight directions.
class ZQBasicDialog : public QDialog {
    Q_OBJECT

public:
    explicit ZQBasicDialog(QWidget *parent = nullptr);

    void setAutoSize(bool on);
    void mouseMoveRect(const QPoint &local);

    bool isDragging() const { return m_dragging; }
    int direction() const { return m_direction; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;

private:
    void hoverTest(const QPoint &local);
    void resizeStep();

    QPoint m_dragOffset;
    bool m_dragging = false;
    bool m_autoSize = false;
    int m_borderWidth = 5;
    int m_direction = 0;
    bool m_moving = false;
    bool m_resizing = false;
    QPoint m_pressPos;
    QPoint m_pressWindowPos;
    QSize m_pressSize;
};
