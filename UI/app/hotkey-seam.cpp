/*
 * Forwards hotkey calls to the engine, telling the single observer stored by SetObserver first;
 * KeyFromVirtualKey only translates and is not reported.
 */
#include "hotkey-seam.h"

#include <kiv.h>

namespace hotkeyseam {

namespace {
Observer observer;
}

void SetObserver(const Observer &newObserver)
{
    // Replaces the previous observer whole; a default-constructed one stops the reporting.
    observer = newObserver;
}

int KeyFromVirtualKey(uint32_t nativeKey)
{
    // Code 0 yields KeyNone without asking the engine.
    return nativeKey ? int(kiv_key_from_virtual_key(int(nativeKey))) : KeyNone;
}

void InjectEvent(uint32_t modifiers, int key, bool pressed)
{
    if (observer.injected)
        observer.injected(modifiers, key, pressed);
    kiv_key_combination combination{modifiers, kiv_key_t(key)};
    kiv_hotkey_inject_event(combination, pressed);
}

void EnableBackgroundPress(bool enable)
{
    if (observer.backgroundPress)
        observer.backgroundPress(enable);
    kiv_hotkey_enable_background_press(enable);
}

} // namespace hotkeyseam
