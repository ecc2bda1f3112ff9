/*
 * Gives the engine a native window to draw into and keeps the engine's display at the widget's
 * size in physical pixels. Creation waits until the window is exposed, so show, screen, resize and
 * paint events each try it, and the attempts after the first success do nothing. Listeners hear of
 * the new display through DisplayCreated.
 */
#include "KIVQTDisplay.h"

#include <QResizeEvent>
#include <QScreen>
#include <QWindow>
#include <cmath>

#include "kiv-engine-seam.h"

namespace {

// Packed as the engine expects: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
uint32_t PackColor(const QColor &color)
{
    // Red 0x10, green 0x20, blue 0x30 and alpha 0xFF give 0xFF302010.
    return uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16 |
           uint32_t(color.alpha()) << 24;
}

QColor UnpackColor(uint32_t packed)
{
    return QColor(packed & 0xff, (packed >> 8) & 0xff, (packed >> 16) & 0xff, (packed >> 24) & 0xff);
}

} // namespace

KIVQTDisplay::KIVQTDisplay(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_StaticContents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without this, Qt would make the parent widgets native too.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);

    // The native window exists only once created; make it now so that its
    // visibility and screen changes reach this widget from the start.
    winId();
    QWindow *window = windowHandle();
    if (window) {
        connect(window, &QWindow::visibleChanged, window,
                [this](bool visible) { OnVisibleChanged(visible); }, Qt::DirectConnection);
        connect(window, &QWindow::screenChanged, window, [this](QScreen *) { OnScreenChanged(); },
                Qt::DirectConnection);
    }
}

KIVQTDisplay::~KIVQTDisplay()
{
    if (display)
        engineseam::DestroyDisplay(display);
}

QSize KIVQTDisplay::GetPixelSize() const
{
    const qreal ratio = devicePixelRatioF();
    // Sizes are scaled to the screen: 301 units at a ratio of 1.5 are 451.5, rounded to 452
    // pixels.
    return QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
}

bool KIVQTDisplay::NativeWindowExposed() const
{
    QWindow *window = windowHandle();
    return window && window->isExposed();
}

void KIVQTDisplay::CreateDisplay()
{
    if (display || !NativeWindowExposed())
        return;

    const QSize size = GetPixelSize();
    // A background colour set before this point was only stored; it takes effect here.
    display = engineseam::CreateDisplay(winId(), uint32_t(size.width()), uint32_t(size.height()),
                                  backgroundColor);
    emit DisplayCreated(this);
}

void KIVQTDisplay::ResizeToPixelSize()
{
    if (!display)
        return;
    const QSize size = GetPixelSize();
    engineseam::ResizeDisplay(display, uint32_t(size.width()), uint32_t(size.height()));
}

void KIVQTDisplay::OnVisibleChanged(bool visible)
{
    if (!visible)
        return;
    if (!display)
        CreateDisplay();
    else
        ResizeToPixelSize();
}

void KIVQTDisplay::OnScreenChanged()
{
    // A new screen can have another pixel ratio, so the pixel size may change while the widget's
    // own size does not.
    CreateDisplay();
    ResizeToPixelSize();
}

void KIVQTDisplay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    CreateDisplay();
    if (isVisible() && display)
        ResizeToPixelSize();
    emit DisplayResized();
}

void KIVQTDisplay::paintEvent(QPaintEvent *event)
{
    CreateDisplay();
    QWidget::paintEvent(event);
}

QPaintEngine *KIVQTDisplay::paintEngine() const
{
    // A null engine keeps Qt from painting over what the engine draws; WA_PaintOnScreen goes
    // together with this.
    return nullptr;
}

QColor KIVQTDisplay::GetDisplayBackgroundColor() const
{
    return UnpackColor(backgroundColor);
}

void KIVQTDisplay::SetDisplayBackgroundColor(const QColor &color)
{
    const uint32_t packed = PackColor(color);
    if (packed == backgroundColor)
        return;
    backgroundColor = packed;
    UpdateDisplayBackgroundColor();
}

void KIVQTDisplay::UpdateDisplayBackgroundColor()
{
    if (display)
        engineseam::SetBackgroundColor(display, backgroundColor);
}
