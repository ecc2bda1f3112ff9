#include "KIVQTDisplay.h"
#include "X11WindowPresenter.h"

#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <cstring>

namespace {

// Packed as the engine expects: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
uint32_t PackColor(const QColor &color)
{
    return uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16 |
           uint32_t(color.alpha()) << 24;
}

QColor UnpackColor(uint32_t packed)
{
    return QColor(packed & 0xff, (packed >> 8) & 0xff, (packed >> 16) & 0xff, (packed >> 24) & 0xff);
}

} // namespace

void QTToGSWindow(KIVQTDisplay *widget, gs_window &window)
{
    window = gs_window{};
    if (!widget)
        return;
    window.present = &KIVQTDisplay::PresentFrame;
    window.param = widget;
}

KIVQTDisplay::KIVQTDisplay(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), x11Desktop(QGuiApplication::platformName() == "xcb")
{
    // The engine's pictures are painted by Qt like any other widget content,
    // so the widget needs no native window of its own and keeps its paint
    // engine; it paints every pixel itself.
    setAttribute(Qt::WA_StaticContents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The window of its own the pictures may go to need not make the
    // surrounding widgets native too.
    if (x11Desktop)
        setAttribute(Qt::WA_DontCreateNativeAncestors);
    WatchWindow();
}

void KIVQTDisplay::WatchWindow()
{
    // The top-level's window exists once it is first shown and is made anew
    // when its flags change; follow whichever is current.
    QWindow *window = this->window()->windowHandle();
    if (!window || window == watchedWindow)
        return;
    if (watchedWindow) {
        disconnect(watchedWindow, nullptr, this, nullptr);
        watchedWindow->removeEventFilter(this);
    }
    watchedWindow = window;
    connect(window, &QWindow::visibleChanged, this,
            [this](bool visible) { OnVisibleChanged(visible); }, Qt::DirectConnection);
    connect(window, &QWindow::screenChanged, this, [this](QScreen *) { OnScreenChanged(); },
            Qt::DirectConnection);
    connect(window, &QWindow::windowStateChanged, this, [this] { DrawOnlyWhileSeen(); },
            Qt::DirectConnection);
    window->installEventFilter(this);
}

bool KIVQTDisplay::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // A style sheet with a border (the main preview's) makes Qt drop the
    // opaque attribute when it polishes the widget; every ancestor would then
    // repaint its background beneath each picture. The paint still covers
    // every pixel, so the attribute is restored.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
        setAttribute(Qt::WA_OpaquePaintEvent);
    if (event->type() == QEvent::WinIdChange)
        FollowNewWindow();
    return handled;
}

bool KIVQTDisplay::eventFilter(QObject *watched, QEvent *event)
{
    // An unmapped, iconified or fully covered window is told so by an expose event.
    if (watched == watchedWindow && event->type() == QEvent::Expose)
        DrawOnlyWhileSeen();
    return QWidget::eventFilter(watched, event);
}

void KIVQTDisplay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    WatchWindow();
    CreateDisplay();
    DrawOnlyWhileSeen();
}

void KIVQTDisplay::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    DrawOnlyWhileSeen();
}

bool KIVQTDisplay::Seen() const
{
    const bool exposed = !watchedWindow || watchedWindow->isExposed();
    return exposed && isVisible() && !window()->isMinimized();
}

// While nobody can see it the display has no area, which the engine does not
// draw; its enabled state stays the presenter's choice.
void KIVQTDisplay::DrawOnlyWhileSeen()
{
    ResizeToPixelSize();
}

KIVQTDisplay::~KIVQTDisplay()
{
    // The window may still report its hiding while the base class goes.
    if (watchedWindow) {
        disconnect(watchedWindow, nullptr, this, nullptr);
        watchedWindow->removeEventFilter(this);
    }
    // Once the display is gone the engine presents nothing more to this
    // widget; a repaint still queued dies with the object.
    kiv_display_destroy(display);
    display = nullptr;
}

QSize KIVQTDisplay::GetPixelSize() const
{
    const qreal ratio = devicePixelRatioF();
    return QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
}

bool KIVQTDisplay::WindowShown() const
{
    // Painted through the window's backing store: the window need not be
    // exposed yet, only made and shown, for the pictures to reach the screen.
    return this->window()->windowHandle() && isVisible();
}

void KIVQTDisplay::CreateDisplay()
{
    if (display || !WindowShown())
        return;

    if (x11Desktop)
        PresentThroughWindow(winId());
    const QSize size = GetPixelSize();
    gs_init_data data{};
    QTToGSWindow(this, data.window);
    data.cx = uint32_t(size.width());
    data.cy = uint32_t(size.height());
    data.format = GS_BGRA;
    data.zsformat = GS_ZS_NONE;
    display = kiv_display_create(&data, backgroundColor);
    kiv_display_set_buffer_callback(display, &KIVQTDisplay::LendBuffer, this);
    DrawOnlyWhileSeen();
    emit DisplayCreated(this);
}

void KIVQTDisplay::ResizeToPixelSize()
{
    if (!display)
        return;
    const QSize size = Seen() ? GetPixelSize() : QSize(0, 0);
    kiv_display_resize(display, uint32_t(size.width()), uint32_t(size.height()));
}

void KIVQTDisplay::OnVisibleChanged(bool visible)
{
    DrawOnlyWhileSeen();
    if (!visible)
        return;
    if (!display)
        CreateDisplay();
    else
        ResizeToPixelSize();
}

void KIVQTDisplay::OnScreenChanged()
{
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

void KIVQTDisplay::PresentFrame(void *param, const uint8_t *bgra, uint32_t cx, uint32_t cy,
                                uint32_t linesize)
{
    auto *self = static_cast<KIVQTDisplay *>(param);
    if (self->PresentToWindow(bgra, cx, cy, linesize))
        return;
    if (!self->KeepFrame(bgra, cx, cy, linesize))
        return;

    // Widgets are touched on the main thread only.
    if (!self->repaintQueued.exchange(true))
        QMetaObject::invokeMethod(
            self,
            [self]() {
                self->repaintQueued = false;
                self->update();
            },
            Qt::QueuedConnection);
}

uint8_t *KIVQTDisplay::LendBuffer(void *param, uint32_t cx, uint32_t cy, uint32_t *linesize)
{
    return static_cast<KIVQTDisplay *>(param)->NextBuffer(QSize(int(cx), int(cy)), linesize);
}

uint8_t *KIVQTDisplay::NextBuffer(const QSize &size, uint32_t *linesize)
{
    std::lock_guard<std::mutex> lock(frameLock);
    if (presenter)
        return presenter->Lend(size, linesize);
    // Reuse the buffer unless the painter still holds a share of it.
    if (drawing.size() != size || !drawing.isDetached())
        drawing = QImage(size, QImage::Format_ARGB32_Premultiplied);
    *linesize = uint32_t(drawing.bytesPerLine());
    return drawing.bits();
}

bool KIVQTDisplay::KeepFrame(const uint8_t *bgra, uint32_t cx, uint32_t cy, uint32_t linesize)
{
    if (!bgra || !cx || !cy)
        return false;
    const QSize size{int(cx), int(cy)};
    const size_t rowBytes = size_t(cx) * 4;

    std::lock_guard<std::mutex> lock(frameLock);
    if (bgra == drawing.constBits() && drawing.size() == size) {
        // A still picture is drawn again every frame: the widget already
        // shows it, and the lent buffer serves the next one.
        if (frame == drawing)
            return false;
        // Drawn in the lent buffer: it becomes the frame as it is.
        frame.swap(drawing);
        return true;
    }
    // Reuse the buffer unless the painter still holds a share of it.
    if (frame.size() != size || !frame.isDetached())
        frame = QImage(size, QImage::Format_ARGB32_Premultiplied);
    for (uint32_t y = 0; y < cy; y++)
        std::memcpy(frame.scanLine(int(y)), bgra + size_t(y) * linesize, rowBytes);
    return true;
}

void KIVQTDisplay::PresentThroughWindow(WId window)
{
    if (!x11Desktop || presenter || !window || window == refusedWindow)
        return;
    std::unique_ptr<X11WindowPresenter> made = X11WindowPresenter::Create(uint32_t(window));
    if (!made) {
        refusedWindow = window; // painted by Qt; not asked again for this window
        return;
    }
    {
        std::lock_guard<std::mutex> lock(frameLock);
        presenter = std::move(made);
    }
    setAttribute(Qt::WA_PaintOnScreen);
}

// The widget's window is made anew (or goes) when it or its top-level is
// re-created: the pictures follow to the new one once it exists.
void KIVQTDisplay::FollowNewWindow()
{
    if (presenter) {
        // No frame is drawn while the graphics mutex is held, so no buffer
        // of the old window's is lent out when it goes.
        kiv_enter_graphics();
        {
            std::lock_guard<std::mutex> lock(frameLock);
            presenter.reset();
        }
        kiv_leave_graphics();
        setAttribute(Qt::WA_PaintOnScreen, false);
    }
    PresentThroughWindow(internalWinId());
}

bool KIVQTDisplay::PresentToWindow(const uint8_t *bgra, uint32_t cx, uint32_t cy,
                                   uint32_t linesize)
{
    std::lock_guard<std::mutex> lock(frameLock);
    if (!presenter)
        return false;
    presenter->Present(bgra, QSize(int(cx), int(cy)), linesize);
    return true;
}

QImage KIVQTDisplay::LastFrame()
{
    std::lock_guard<std::mutex> lock(frameLock);
    if (presenter)
        return presenter->LastPicture();
    return frame.copy();
}

// Painted outside Qt while the pictures go straight to the widget's window.
QPaintEngine *KIVQTDisplay::paintEngine() const
{
    return presenter ? nullptr : QWidget::paintEngine();
}

void KIVQTDisplay::paintEvent(QPaintEvent *event)
{
    CreateDisplay();
    QWidget::paintEvent(event);
    {
        std::lock_guard<std::mutex> lock(frameLock);
        if (presenter) {
            presenter->ShowAgain();
            return;
        }
    }

    QImage shown;
    {
        std::lock_guard<std::mutex> lock(frameLock);
        shown = frame;
    }
    QPainter painter(this);
    if (shown.isNull()) {
        painter.fillRect(rect(), GetDisplayBackgroundColor());
        return;
    }
    // The picture is opaque and already at the widget's pixel size. Seen
    // without its alpha it is a plain copy into the backing store, without
    // blending or scaling.
    const QImage opaque(shown.constBits(), shown.width(), shown.height(), shown.bytesPerLine(),
                        QImage::Format_RGB32);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(rect()), opaque, QRectF(opaque.rect()));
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
        kiv_display_set_background_color(display, backgroundColor);
}
