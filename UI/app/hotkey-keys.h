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
