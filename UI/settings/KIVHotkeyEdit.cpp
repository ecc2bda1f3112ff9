// Key capture for one hotkey line: the engine's key ids from native key
// codes, modifier flags from the event, mouse buttons past the right one.
#include "KIVHotkeyEdit.h"

#include "HotkeyItemWid.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "hotkey-keys.h"
#include "qt-wrappers.h"

KIVHotkeyEdit::KIVHotkeyEdit(kiv_key_combination combination, QWidget *parent)
    : QLineEdit(parent), initialCombination(combination), currentCombination(combination)
{
    setReadOnly(true);
    // Keeps an input method from taking key presses for text composition before keyPressEvent sees
    // them.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setAttribute(Qt::WA_MacShowFocusRect, true);
    InitSignalHandler();
    emit KeyChanged(currentCombination);
    RenderKey();
}

// Ignores an empty combination, so only ClearKey can blank the line. Holding Ctrl and then
// pressing A comes through here twice, and the second call replaces Ctrl alone with Ctrl+A.
void KIVHotkeyEdit::HandleNewKey(kiv_key_combination combination)
{
    if (combination == currentCombination || kiv_key_combination_is_empty(combination))
        return;
    currentCombination = combination;
    changed = true;
    emit KeyChanged(combination);
    RenderKey();
}

void KIVHotkeyEdit::RenderKey()
{
    // The array can still be null after the conversion, hence the fallback to an empty text below.
    dstr text;
    dstr_init(&text);
    kiv_key_combination_to_str(currentCombination, &text);
    // The engine writes modifiers as symbols; show the names this platform uses.
    setText(HotkeyItemWid::ShownText(QString::fromUtf8(text.array ? text.array : "")));
    dstr_free(&text);
}

// Goes back to the combination of the last save, since KIVHotkeyWidget::Apply moves
// initialCombination forward.
void KIVHotkeyEdit::ResetKey()
{
    currentCombination = initialCombination;
    changed = false;
    emit KeyChanged(currentCombination);
    RenderKey();
}

void KIVHotkeyEdit::ClearKey()
{
    currentCombination = kiv_key_combination{0, KIV_KEY_NONE};
    changed = true;
    emit KeyChanged(currentCombination);
    RenderKey();
}

void KIVHotkeyEdit::InitSignalHandler()
{
    layoutChangeSignal =
        KIVSignal(kiv_get_signal_handler(), "hotkey_layout_change", LayoutChanged, this);
}

void KIVHotkeyEdit::LayoutChanged(void *data, calldata_t *)
{
    // Called by name, so a signal raised on another thread is queued and the text is redrawn on
    // the widget's own thread.
    QMetaObject::invokeMethod(static_cast<KIVHotkeyEdit *>(data), "ReloadKeyLayout");
}

void KIVHotkeyEdit::ReloadKeyLayout()
{
    RenderKey();
}

void KIVHotkeyEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->isAutoRepeat())
        return;
    kiv_key_t key;
    switch (event->key()) {
    // A modifier pressed alone is already part of event->modifiers(), so the key part stays empty:
    // Shift gives the shift flag and KIV_KEY_NONE.
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
        key = KIV_KEY_NONE;
        break;
    case Qt::Key_CapsLock:
        key = kiv_key_from_virtual_key(kNativeCapsLockKey);
        break;
    default:
        key = kiv_key_from_virtual_key(int(event->nativeVirtualKey()));
        break;
    }
    HandleNewKey({TranslateQtKeyboardEventModifiers(event->modifiers()), key});
}

void KIVHotkeyEdit::keyReleaseEvent(QKeyEvent *event)
{
    // macOS reports Caps Lock turning off as a release with no press, so that push is seen only
    // here. Where a release follows each press, HandleNewKey drops the repeated combination.
    if (event->isAutoRepeat() || event->key() != Qt::Key_CapsLock)
        return;
    HandleNewKey({TranslateQtKeyboardEventModifiers(event->modifiers()),
                  kiv_key_from_virtual_key(kNativeCapsLockKey)});
}

void KIVHotkeyEdit::mousePressEvent(QMouseEvent *event)
{
    // The base class is not called for any button, so a click neither moves the cursor nor selects
    // text.
    if (!IsHotkeyMouseButton(event->button()))
        return;
    HandleNewKey({TranslateQtKeyboardEventModifiers(event->modifiers()),
                  MouseButtonHotkeyKey(event->button())});
}
