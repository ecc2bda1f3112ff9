#include "hotkey-seam.h"

namespace hotkeyseam {

namespace {
Observer observer;
}

void SetObserver(const Observer &newObserver)
{
    observer = newObserver;
}

int KeyFromVirtualKey(uint32_t nativeKey)
{
    // Without the engine's key table every native key stays unknown, except
    // that a real key must not look like "no key" to the observers.
    return nativeKey ? int(nativeKey) : KeyNone;
}

void InjectEvent(uint32_t modifiers, int key, bool pressed)
{
    if (observer.injected)
        observer.injected(modifiers, key, pressed);
}

void EnableBackgroundPress(bool enable)
{
    if (observer.backgroundPress)
        observer.backgroundPress(enable);
}

} // namespace hotkeyseam
