/* The engine's own key detection on X11: a thread with a connection of its
 * own that receives the session's raw key events (XInput 2), which reach it
 * whichever window has the keyboard and are not taken from that window. Key
 * codes become engine keys with the modifiers held, and go through the same
 * hotkey matching as injected events. Presses count only while the keyboard
 * is on another program's window: on the program's own windows the toolkit
 * already hands every key to the hotkeys. Without an X11 session (no
 * DISPLAY, Wayland without X, a server without XInput 2) there is no
 * monitor. */
#pragma once

#include "kiv-hotkey.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace hotkeys {

class X11KeyMonitor {
public:
    /* nullptr when there is no X11 session with XInput 2. */
    static std::unique_ptr<X11KeyMonitor> open();
    ~X11KeyMonitor();
    X11KeyMonitor(const X11KeyMonitor &) = delete;
    X11KeyMonitor &operator=(const X11KeyMonitor &) = delete;

private:
    X11KeyMonitor(xcb_connection_t *connection, uint32_t root, uint8_t xinputOpcode);
    bool selectRawKeys();
    void run();
    void handle(xcb_generic_event_t *event);
    void keyChanged(uint8_t keycode, bool pressed);
    void loadKeyboardMapping();
    uint32_t keysymOf(uint8_t keycode, bool shifted) const;
    uint32_t heldModifiers() const;
    bool programHasKeyboard();
    uint32_t windowPid(uint32_t window);
    uint32_t parentOf(uint32_t window);

    xcb_connection_t *connection;
    uint32_t root;
    uint8_t xinputOpcode;
    uint32_t pidAtom = 0;
    int wakeFd = -1; /* written once to stop the thread */
    std::thread thread;

    uint8_t firstKeycode = 0;
    int keysymsPerKeycode = 0;
    std::vector<uint32_t> keysyms;
    std::map<uint8_t, uint32_t> heldModifierKeys; /* keycode -> engine modifier flag */
};

} // namespace hotkeys
