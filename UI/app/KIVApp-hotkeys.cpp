// Hotkey focus flags and the shortcut filter that turns key and mouse-button
// events of a window into engine hotkey events.
#include "KIVApp.h"

#include "KIVEventFilter.h"
#include "hotkey-keys.h"
#include "qt-wrappers.h"

#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>

// Both flags start as true, so a focus type other than the two named ones leaves hotkeys working
// everywhere. Without `apply` only the flags change, and the engine keeps its state until
// ApplyHotkeyFocusState runs.
void KIVApp::UpdateHotkeyFocusSetting(bool apply)
{
    enableHotkeysInFocus = true;
    enableHotkeysOutOfFocus = true;

    const char *focusType = config_get_string(globalConfig, "General", "HotkeyFocusType");
    if (astrcmpi(focusType, "DisableHotkeysInFocus") == 0)
        enableHotkeysInFocus = false;
    else if (astrcmpi(focusType, "DisableHotkeysOutOfFocus") == 0)
        enableHotkeysOutOfFocus = false;

    if (apply)
        ApplyHotkeyFocusState(applicationState() == Qt::ApplicationActive);
}

void KIVApp::DisableHotkeys()
{
    enableHotkeysInFocus = false;
    enableHotkeysOutOfFocus = false;
    ApplyHotkeyFocusState(applicationState() == Qt::ApplicationActive);
}

// The engine has a single switch for two flags, so this has to run again whenever the focus or one
// of the flags changes.
void KIVApp::ApplyHotkeyFocusState(bool active)
{
    kiv_hotkey_enable_background_press(active ? enableHotkeysInFocus : enableHotkeysOutOfFocus);
}

namespace {

void InjectHotkey(kiv_key_t key, Qt::KeyboardModifiers modifiers, bool pressed)
{
    kiv_hotkey_inject_event({TranslateQtKeyboardEventModifiers(modifiers), key}, pressed);
}

bool FilterKeyEvent(QObject *watched, QKeyEvent *event, bool enabled)
{
    // With hotkeys off in focus the key is still reported as handled, but nothing is injected.
    if (!enabled)
        return true;

    bool pressed = event->type() == QEvent::KeyPress;
    kiv_key_t key = KIV_KEY_NONE;

    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
        // Only the modifiers count.
        break;
    // Caps Lock is injected as a press for both its press and its release event.
    case Qt::Key_CapsLock:
        key = kiv_key_from_virtual_key(kNativeCapsLockKey);
        pressed = true;
        break;
    // In a dialog only the press of these keys is passed on; the release still reaches the engine
    // as a hotkey release.
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Let dialogs keep their default and cancel buttons.
        if (pressed && qobject_cast<QDialog *>(watched))
            return false;
        key = kiv_key_from_virtual_key(int(event->nativeVirtualKey()));
        break;
    default:
        key = kiv_key_from_virtual_key(int(event->nativeVirtualKey()));
        break;
    }

    InjectHotkey(key, event->modifiers(), pressed);
    return true;
}

bool FilterMouseEvent(QMouseEvent *event, bool enabled)
{
    // With hotkeys off in focus the left button still gets through, so that the window can be
    // clicked; other buttons are held back.
    if (!enabled)
        return event->button() != Qt::LeftButton;

    if (!IsHotkeyMouseButton(event->button()))
        return false;

    InjectHotkey(MouseButtonHotkeyKey(event->button()), event->modifiers(),
                 event->type() == QEvent::MouseButtonPress);
    return true;
}

} // namespace

kiv_key_t MouseButtonHotkeyKey(Qt::MouseButton button)
{
    if (button == Qt::MiddleButton)
        return KIV_KEY_MOUSE3;

    // Extra buttons 1..24 are single bits from 0x8 to 0x4000000, mouse
    // buttons 4..27 to the engine.
    uint32_t value = static_cast<uint32_t>(button);
    // Bit 0x8 matches at i = 0 and gives mouse button 4; 0x4000000 is 0x8 shifted by 23 and gives
    // button 27. This relies on the engine numbering these keys in a row after KIV_KEY_MOUSE3.
    // Left and right match no bit and give KIV_KEY_NONE.
    for (int i = 0; i < 24; i++) {
        if (value == (0x8u << i))
            return kiv_key_t(KIV_KEY_MOUSE3 + 1 + i);
    }
    return KIV_KEY_NONE;
}

KIVEventFilter *KIVApp::CreateTextFieldHotkeyFilter()
{
    // A text field keeps its typing and its Ctrl editing keys; a key held with Alt types
    // nothing useful and is a hotkey while hotkeys work in focus.
    return new KIVEventFilter([this](QObject *watched, QEvent *event) {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        // Ctrl+C carries no Alt and stays with the field, while Alt+F goes on to the engine. The
        // Alt key by itself is left to the field too.
        if (!enableHotkeysInFocus || !(keyEvent->modifiers() & Qt::AltModifier) ||
            keyEvent->key() == Qt::Key_Alt)
            return false;
        return FilterKeyEvent(watched, keyEvent, true);
    });
}

KIVEventFilter *KIVApp::CreateShortcutFilter()
{
    // The flag is read at each event through `this`, so a changed focus setting takes effect
    // without a new filter. The application object must therefore outlive the filter.
    return new KIVEventFilter([this](QObject *watched, QEvent *event) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return FilterKeyEvent(watched, static_cast<QKeyEvent *>(event),
                                  enableHotkeysInFocus);
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            return FilterMouseEvent(static_cast<QMouseEvent *>(event), enableHotkeysInFocus);
        default:
            return false;
        }
    });
}
