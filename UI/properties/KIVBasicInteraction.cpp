/*
 * Turns Qt input events on the preview widget into engine input events for one source. An event
 * filter sorts the events by type and passes each to a handler, which translates modifiers and
 * buttons, maps the position to source pixels through GetSourceRelativeXY and sends the result.
 * Engine signals close or retitle the dialog, and a draw callback paints the source once the
 * display exists. That callback reads the dialog's source, so it has to be removed before the
 * dialog goes.
 */
#include "KIVBasicInteraction.h"

#include "ui_KIVBasicInteraction.h"

#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVEventFilter.h"
#include "KIVProjector.h"
#include "qt-wrappers.h"
#include "source-preview.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

namespace {

// Shared by the constructor and the rename signal; a null name gives the title with an empty name
// in it.
QString InteractionTitle(const char *name)
{
    return LookupQText("Basic.InteractionWindow").arg(QString::fromUtf8(name ? name : ""));
}

// Buttons held together are combined: left and right give INTERACT_MOUSE_LEFT |
// INTERACT_MOUSE_RIGHT. Buttons other than these three add nothing.
uint32_t ButtonFlags(Qt::MouseButtons buttons)
{
    uint32_t flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= INTERACT_MOUSE_LEFT;
    if (buttons & Qt::MiddleButton)
        flags |= INTERACT_MOUSE_MIDDLE;
    if (buttons & Qt::RightButton)
        flags |= INTERACT_MOUSE_RIGHT;
    return flags;
}

} // namespace

KIVBasicInteraction::KIVBasicInteraction(QWidget *parent, kiv_source_t *source_)
    : QDialog(parent),
      main(qobject_cast<KIVBasic *>(parent)),
      ui(new Ui::KIVBasicInteraction),
      source(source_ ? kiv_source_get_ref(source_) : nullptr),
      removedSignal(kiv_source_get_signal_handler(source_), "remove", SourceRemoved, this),
      renamedSignal(kiv_source_get_signal_handler(source_), "rename", SourceRenamed, this),
      eventFilter(BuildEventFilter())
{
    const int cx = int(config_get_int(GetGlobalConfig(), "InteractionWindow", "cx"));
    const int cy = int(config_get_int(GetGlobalConfig(), "InteractionWindow", "cy"));

    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);

    // Without tracking, Qt reports moves only while a button is down, and without a focus policy
    // the preview would get no key events.
    ui->preview->setMouseTracking(true);
    ui->preview->setFocusPolicy(Qt::StrongFocus);
    ui->preview->installEventFilter(eventFilter.get());

    // Both sides must exceed 400 for the saved size to count: 400 by 900 is ignored and the form's
    // own size stays.
    if (cx > 400 && cy > 400)
        resize(cx, cy);

    setWindowTitle(InteractionTitle(kiv_source_get_name(source)));

    // The display does not exist yet at this point, so the draw callback is added when the widget
    // reports it. The same function and this pointer must be given to remove it.
    connect(ui->preview, &KIVQTDisplay::DisplayCreated, this, [this](KIVQTDisplay *display) {
        kiv_display_add_draw_callback(display->GetDisplay(), DrawPreview, this);
    });
}

// The preview is a child widget and outlives the dialog's members, so the callback and the filter,
// which both use those members, are detached first.
KIVBasicInteraction::~KIVBasicInteraction()
{
    if (ui->preview->GetDisplay())
        kiv_display_remove_draw_callback(ui->preview->GetDisplay(), DrawPreview, this);
    ui->preview->removeEventFilter(eventFilter.get());
}

void KIVBasicInteraction::Init()
{
    show();
}

void KIVBasicInteraction::SourceRemoved(void *data, calldata_t *)
{
    // Invoked by name so that Qt picks the thread: the call is direct on the dialog's own thread
    // and queued from another one.
    QMetaObject::invokeMethod(static_cast<KIVBasicInteraction *>(data), "close");
}

void KIVBasicInteraction::SourceRenamed(void *data, calldata_t *params)
{
    // The title is built before the call, and Q_ARG copies the QString if the call is queued, so
    // nothing depends on the signal's data afterwards.
    const QString title = InteractionTitle(calldata_string(params, "new_name"));
    QMetaObject::invokeMethod(static_cast<KIVBasicInteraction *>(data), "setWindowTitle",
                              Q_ARG(QString, title));
}

void KIVBasicInteraction::DrawPreview(void *data, uint32_t cx, uint32_t cy)
{
    DrawSourcePreview(static_cast<KIVBasicInteraction *>(data)->source, cx, cy);
}

// The caller owns the returned filter; the constructor puts it in eventFilter. A handler's result
// says whether the event was taken, and event types not listed are left to the widget.
KIVEventFilter *KIVBasicInteraction::BuildEventFilter()
{
    return new KIVEventFilter([this](QObject *, QEvent *event) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return HandleMouseClickEvent(static_cast<QMouseEvent *>(event));
        case QEvent::MouseMove:
        case QEvent::Leave:
            return HandleMouseMoveEvent(static_cast<QMouseEvent *>(event));
        case QEvent::Enter:
            return HandleMouseEnterEvent(event);
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return HandleKeyEvent(static_cast<QKeyEvent *>(event));
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            return HandleFocusEvent(static_cast<QFocusEvent *>(event));
        case QEvent::Wheel:
            return HandleMouseWheelEvent(static_cast<QWheelEvent *>(event));
        default:
            return false;
        }
    });
}

// Scales the point to device pixels, takes off the picture's offset and divides by its scale. With
// ratio 2, mouseX 100, fit.x 40 and fit.scale 0.5, x is 200 and relX is (200 - 40) / 0.5 = 320.
// When the scale is unusable, relX and relY are left untouched, so callers set them to 0
// beforehand.
bool KIVBasicInteraction::GetSourceRelativeXY(int mouseX, int mouseY, int &relX, int &relY)
{
    const qreal ratio = ui->preview->devicePixelRatioF();
    const QSize size = ui->preview->GetPixelSize();
    const int x = int(std::lround(mouseX * ratio));
    const int y = int(std::lround(mouseY * ratio));

    uint32_t width = kiv_source_get_width(source);
    uint32_t height = kiv_source_get_height(source);
    // A source may report no size; 1 keeps zero out of the fit.
    if (!width)
        width = 1;
    if (!height)
        height = 1;
    // Negative sizes are raised to 0 before the cast, since -1 would become 4294967295 as
    // uint32_t.
    const ProjectorFit fit = FitProjectorPicture(width, height, uint32_t(std::max(0, size.width())),
                                                 uint32_t(std::max(0, size.height())));
    // A view of no pixels shows nothing: no point lies on the source.
    if (!(fit.scale > 0.0f) || !std::isfinite(fit.scale))
        return false;

    relX = int(float(x - fit.x) / fit.scale);
    relY = int(float(y - fit.y) / fit.scale);
    return relX >= 0 && relX <= int(width) && relY >= 0 && relY <= int(height);
}

bool KIVBasicInteraction::HandleMouseClickEvent(QMouseEvent *event)
{
    int32_t button;
    switch (event->button()) {
    case Qt::LeftButton:
        button = KIV_MOUSE_LEFT;
        break;
    case Qt::MiddleButton:
        button = KIV_MOUSE_MIDDLE;
        break;
    case Qt::RightButton:
        button = KIV_MOUSE_RIGHT;
        break;
    default:
        blog(LOG_WARNING, "unknown button type %d", int(event->button()));
        return false;
    }
    const bool mouseUp = event->type() == QEvent::MouseButtonRelease;
    // Qt reports a double click as press, release, double click, release, so the counts sent are
    // 1, 1, 2, 1.
    const uint32_t clickCount = event->type() == QEvent::MouseButtonDblClick ? 2 : 1;

    kiv_mouse_event mouse{};
    // Qt's buttons() no longer holds the button being released: letting go of left while right is
    // down sends only the right flag here, and left goes in the button argument.
    mouse.modifiers =
        TranslateQtKeyboardEventModifiers(event->modifiers()) | ButtonFlags(event->buttons());
    const QPoint pos = event->localPos().toPoint();
    int x = 0, y = 0;
    const bool inside = GetSourceRelativeXY(pos.x(), pos.y(), x, y);
    mouse.x = x;
    mouse.y = y;
    // A release always goes, so that the source never keeps a button held.
    if (inside || mouseUp)
        kiv_source_send_mouse_click(source, &mouse, button, mouseUp, clickCount);
    return true;
}

void KIVBasicInteraction::SendMove(const QPoint &pos, uint32_t modifiers)
{
    kiv_mouse_event mouse{};
    mouse.modifiers = modifiers;
    int x = 0, y = 0;
    const bool inside = GetSourceRelativeXY(pos.x(), pos.y(), x, y);
    mouse.x = x;
    mouse.y = y;
    // A move off the picture is still sent, with its coordinates, but marked as the mouse having
    // left the source.
    kiv_source_send_mouse_move(source, &mouse, !inside);
}

bool KIVBasicInteraction::HandleMouseMoveEvent(QMouseEvent *event)
{
    // A leave event carries no mouse data, so this branch must stay ahead of every read of
    // position, modifiers or buttons.
    if (event->type() == QEvent::Leave) {
        kiv_mouse_event mouse{};
        kiv_source_send_mouse_move(source, &mouse, true);
        return true;
    }
    SendMove(event->localPos().toPoint(), TranslateQtKeyboardEventModifiers(event->modifiers()) |
                                              ButtonFlags(event->buttons()));
    return true;
}

// An enter carries a position but no keyboard or button state: the move sent
// for it carries none either.
bool KIVBasicInteraction::HandleMouseEnterEvent(QEvent *event)
{
    const auto *enter = static_cast<QEnterEvent *>(event);
    SendMove(enter->localPos().toPoint(), 0);
    return true;
}

bool KIVBasicInteraction::HandleMouseWheelEvent(QWheelEvent *event)
{
    kiv_mouse_event mouse{};
    mouse.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());

    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    // One axis is sent per event, and only a purely horizontal turn counts as horizontal: an angle
    // of (120, 0) gives xDelta 120, while (30, 120) gives yDelta 120. Pixel deltas, where the
    // device supplies them, replace the angle values but not this choice of axis.
    const bool horizontal = angle.x() != 0 && angle.y() == 0;
    int xDelta = 0, yDelta = 0;
    if (!pixels.isNull()) {
        if (horizontal)
            xDelta = pixels.x();
        else
            yDelta = pixels.y();
    } else if (horizontal) {
        xDelta = angle.x();
    } else {
        yDelta = angle.y();
    }

    const QPointF position = event->posF();
    int x = 0, y = 0;
    // Turning the wheel beside the picture sends nothing, yet the event still counts as handled.
    if (GetSourceRelativeXY(int(position.x()), int(position.y()), x, y)) {
        mouse.x = x;
        mouse.y = y;
        kiv_source_send_mouse_wheel(source, &mouse, xDelta, yDelta);
    }
    return true;
}

bool KIVBasicInteraction::HandleFocusEvent(QFocusEvent *event)
{
    kiv_source_send_focus(source, event->type() == QEvent::FocusIn);
    return true;
}

bool KIVBasicInteraction::HandleKeyEvent(QKeyEvent *event)
{
    uint32_t modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());
    if (event->modifiers() & Qt::KeypadModifier)
        modifiers |= INTERACT_IS_KEY_PAD;
    // Kept in a local because key.text points into its buffer, which has to last until the send
    // below.
    const QByteArray text = event->text().toUtf8();
    kiv_key_event key{};
    key.modifiers = modifiers;
    key.text = text.constData();
    key.native_modifiers = event->nativeModifiers();
    key.native_scancode = event->nativeScanCode();
    key.native_vkey = event->nativeVirtualKey();
    kiv_source_send_key_click(source, &key, event->type() == QEvent::KeyRelease);
    return true;
}

void KIVBasicInteraction::closeEvent(QCloseEvent *event)
{
    // The base class decides first; if the close is refused, the dialog keeps drawing and no size
    // is stored.
    QDialog::closeEvent(event);
    if (!event->isAccepted())
        return;
    config_set_int(GetGlobalConfig(), "InteractionWindow", "cx", width());
    config_set_int(GetGlobalConfig(), "InteractionWindow", "cy", height());
    if (ui->preview->GetDisplay())
        kiv_display_remove_draw_callback(ui->preview->GetDisplay(), DrawPreview, this);
}
