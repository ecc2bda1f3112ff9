#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWindow>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>

#include <kiv.h>

class X11WindowPresenter;

// The widget the engine draws into: owns one engine display, creates it once
// the widget's window can be drawn on and keeps it at the widget's size in
// device pixels. The engine draws each picture in a buffer the widget lends
// it and presents it on its graphics thread; the widget keeps that buffer as
// the frame it paints on the main thread, without a copy. On an X11 desktop
// the widget has a window of its own and the pictures go to it straight from
// the graphics thread, bypassing the main thread and the backing store.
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

    // A copy of the last picture the engine presented (null before the first).
    QImage LastFrame();

    // The engine's present callback; param is the widget. Graphics thread.
    static void PresentFrame(void *param, const uint8_t *bgra, uint32_t cx, uint32_t cy,
                             uint32_t linesize);
    // The engine's buffer callback: the buffer of the next picture. Graphics thread.
    static uint8_t *LendBuffer(void *param, uint32_t cx, uint32_t cy, uint32_t *linesize);

signals:
    void DisplayCreated(KIVQTDisplay *window);
    void DisplayResized();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    QPaintEngine *paintEngine() const override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The engine draws the display only while someone can see it.
    bool Seen() const;
    void DrawOnlyWhileSeen();
    void WatchWindow();
    void OnVisibleChanged(bool visible);
    void OnScreenChanged();
    void ResizeToPixelSize();
    bool WindowShown() const;
    // Keeps the picture as the frame to paint; false when it shows nothing new.
    bool KeepFrame(const uint8_t *bgra, uint32_t cx, uint32_t cy, uint32_t linesize);
    uint8_t *NextBuffer(const QSize &size, uint32_t *linesize);
    // Shows the picture in the widget's own window; false while it has none.
    bool PresentToWindow(const uint8_t *bgra, uint32_t cx, uint32_t cy, uint32_t linesize);
    void PresentThroughWindow(WId window);
    void FollowNewWindow();

    QPointer<QWindow> watchedWindow;
    kiv_display_t *display = nullptr;
    uint32_t backgroundColor = 0xff4c4c4c;

    // Written by the graphics thread, painted by the main thread.
    std::mutex frameLock;
    QImage frame;
    // Lent to the engine for the next picture; never the frame being painted.
    QImage drawing;
    // Set while the pictures go straight to the widget's X11 window.
    std::unique_ptr<X11WindowPresenter> presenter;
    const bool x11Desktop;
    WId refusedWindow = 0;
    // One repaint request in the queue at a time, however fast frames come.
    std::atomic<bool> repaintQueued{false};
};

// Fills the engine's window record for a display widget: the engine presents
// its pictures to the widget. A null widget leaves the record empty.
void QTToGSWindow(KIVQTDisplay *widget, gs_window &window);
