// Engine key ids for what the toolkit reports, shared by the shortcut filter
// and the hotkey fields.
#pragma once

#include <Qt>

#include <kiv.h>

// The native key code of Caps Lock on this platform (the X11 key symbol).
constexpr int kNativeCapsLockKey = 0xFFE5;

// Middle is mouse button 3; back/extra buttons 1 to 24 are 4 to 27; any
// other button has no key.
kiv_key_t MouseButtonHotkeyKey(Qt::MouseButton button);

// Left and right clicks (and the masks) are ordinary clicks, never hotkeys.
inline bool IsHotkeyMouseButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::NoButton:
    case Qt::LeftButton:
    case Qt::RightButton:
    case Qt::AllButtons:
    case Qt::MouseButtonMask:
        return false;
    default:
        return true;
    }
}
