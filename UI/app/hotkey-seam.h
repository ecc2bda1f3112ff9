#pragma once

// The application's calls into the engine's hotkey interface go through these
// functions, which also report each call to an observer (tests).

#include <cstdint>
#include <functional>

namespace hotkeyseam {

// Engine key codes the application names itself.
enum : int {
    KeyNone = 0,
    KeyMouse3 = 435, // mouse buttons 3..27 are 435..459
    KeyMouse4 = 436,
};

int KeyFromVirtualKey(uint32_t nativeKey);
void InjectEvent(uint32_t modifiers, int key, bool pressed);
void EnableBackgroundPress(bool enable);

// Observers of the calls above (null: none).
struct Observer {
    std::function<void(uint32_t modifiers, int key, bool pressed)> injected;
    std::function<void(bool enable)> backgroundPress;
};
void SetObserver(const Observer &observer);

} // namespace hotkeyseam
