#pragma once

#include <QColor>
#include <QWidget>

#include <kiv.h>

// The widget the engine draws into: owns one engine display bound to the
// widget's native window, creates it once the window can be drawn on and keeps
// it at the widget's size in device pixels.
class KIVQTDisplay : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor displayBackgroundColor READ GetDisplayBackgroundColor WRITE
                       SetDisplayBackgroundColor)

public:
    explicit KIVQTDisplay(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~KIVQTDisplay() override;

    kiv_display_t *GetDisplay() const { return display; }

    void CreateDisplay();

    QColor GetDisplayBackgroundColor() const;
    void SetDisplayBackgroundColor(const QColor &color);
    void UpdateDisplayBackgroundColor();

    // Width and height in device pixels, each rounded to the nearest integer.
    QSize GetPixelSize() const;

    QPaintEngine *paintEngine() const override;

signals:
    void DisplayCreated(KIVQTDisplay *window);
    void DisplayResized();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void OnVisibleChanged(bool visible);
    void OnScreenChanged();
    void ResizeToPixelSize();
    bool NativeWindowExposed() const;

    kiv_display_t *display = nullptr;
    uint32_t backgroundColor = 0xff4c4c4c;
};
