#include "X11KeyMonitor.h"

#include "../thread-name.h"
#include "util/base.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hotkeys {

namespace {

template <typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> XcbReply<T> own_reply(T *reply)
{
    return XcbReply<T>(reply, &std::free);
}

/* Key symbols of the modifier keys and the engine flag each stands for, as
 * the toolkit translates them for the in-front path: the Control key is the
 * engine's command modifier and the Super key its control modifier. */
uint32_t modifier_flag(uint32_t keysym)
{
    switch (keysym) {
    case 0xffe1: /* Shift_L */
    case 0xffe2: /* Shift_R */
        return INTERACT_SHIFT_KEY;
    case 0xffe3: /* Control_L */
    case 0xffe4: /* Control_R */
        return INTERACT_COMMAND_KEY;
    case 0xffe7: /* Meta_L */
    case 0xffe8: /* Meta_R */
    case 0xffe9: /* Alt_L */
    case 0xffea: /* Alt_R */
        return INTERACT_ALT_KEY;
    case 0xffeb: /* Super_L */
    case 0xffec: /* Super_R */
    case 0xffed: /* Hyper_L */
    case 0xffee: /* Hyper_R */
        return INTERACT_CONTROL_KEY;
    default:
        return 0;
    }
}

constexpr uint32_t kPointerRoot = 1; /* the focus value "PointerRoot" */

} // namespace

std::unique_ptr<X11KeyMonitor> X11KeyMonitor::open()
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return nullptr;
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(display, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    const xcb_query_extension_reply_t *xinput = xcb_get_extension_data(connection, &xcb_input_id);
    if (!screens.rem || !xinput || !xinput->present) {
        xcb_disconnect(connection);
        return nullptr;
    }
    std::unique_ptr<X11KeyMonitor> monitor(
        new X11KeyMonitor(connection, screens.data->root, xinput->major_opcode));
    if (!monitor->selectRawKeys()) {
        blog(LOG_INFO, "Hotkeys: no XInput 2 raw key events; keys reach hotkeys only "
                       "through the program's windows");
        return nullptr;
    }
    monitor->thread = std::thread([raw = monitor.get()] {
        engine::name_current_thread("kiv-hotkeys");
        raw->run();
    });
    blog(LOG_INFO, "Hotkeys: watching the keys of the X11 session on %s", display);
    return monitor;
}

X11KeyMonitor::X11KeyMonitor(xcb_connection_t *connection, uint32_t root, uint8_t xinputOpcode)
    : connection(connection)
    , root(root)
    , xinputOpcode(xinputOpcode)
{
}

X11KeyMonitor::~X11KeyMonitor()
{
    if (thread.joinable()) {
        uint64_t one = 1;
        if (write(wakeFd, &one, sizeof(one)) < 0)
            blog(LOG_WARNING, "Hotkeys: could not wake the key thread");
        thread.join();
    }
    if (wakeFd >= 0)
        close(wakeFd);
    xcb_disconnect(connection);
}

/* Raw events of 2.1 and later come during grabs too (a menu or game that
 * grabbed the keyboard); the selection is in force when this returns. */
bool X11KeyMonitor::selectRawKeys()
{
    auto version = own_reply(xcb_input_xi_query_version_reply(
        connection, xcb_input_xi_query_version(connection, 2, 2), nullptr));
    if (!version || version->major_version < 2)
        return false;
    wakeFd = eventfd(0, EFD_CLOEXEC);
    if (wakeFd < 0)
        return false;
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    auto selected = xcb_input_xi_select_events_checked(connection, root, 1, &mask.head);
    if (xcb_generic_error_t *error = xcb_request_check(connection, selected)) {
        std::free(error);
        return false;
    }
    auto atom = own_reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen("_NET_WM_PID"), "_NET_WM_PID"),
        nullptr));
    pidAtom = atom ? atom->atom : 0;
    loadKeyboardMapping();
    return true;
}

void X11KeyMonitor::run()
{
    pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            handle(event);
            std::free(event);
        }
        if (xcb_connection_has_error(connection)) {
            blog(LOG_WARNING, "Hotkeys: the X11 connection of the key thread broke");
            return;
        }
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
    }
}

void X11KeyMonitor::handle(xcb_generic_event_t *event)
{
    uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        auto *mapping = reinterpret_cast<xcb_mapping_notify_event_t *>(event);
        if (mapping->request == XCB_MAPPING_KEYBOARD)
            loadKeyboardMapping();
        return;
    }
    if (type != XCB_GE_GENERIC)
        return;
    auto *generic = reinterpret_cast<xcb_ge_generic_event_t *>(event);
    if (generic->extension != xinputOpcode)
        return;
    if (generic->event_type != XCB_INPUT_RAW_KEY_PRESS &&
        generic->event_type != XCB_INPUT_RAW_KEY_RELEASE)
        return;
    auto *raw = reinterpret_cast<xcb_input_raw_key_press_event_t *>(event);
    keyChanged(uint8_t(raw->detail), generic->event_type == XCB_INPUT_RAW_KEY_PRESS);
}

/* A modifier key counts as the toolkit reports it: alone, with the modifiers
 * held before it. Releases always go on, so that a key pressed behind the
 * program and released in front of it (or the other way round) lets its
 * hotkey go; a binding is released once, by whichever path comes first. */
void X11KeyMonitor::keyChanged(uint8_t keycode, bool pressed)
{
    uint32_t before = heldModifiers();
    uint32_t flag = modifier_flag(keysymOf(keycode, false));
    kiv_key_combination combination{before, KIV_KEY_NONE};
    if (flag) {
        if (pressed)
            heldModifierKeys[keycode] = flag;
        else
            heldModifierKeys.erase(keycode);
    } else {
        combination.key =
            kiv_key_from_virtual_key(int(keysymOf(keycode, before & INTERACT_SHIFT_KEY)));
    }
    if (kiv_key_combination_is_empty(combination))
        return;
    if (pressed && programHasKeyboard())
        return;
    kiv_hotkey_inject_event(combination, pressed);
}

void X11KeyMonitor::loadKeyboardMapping()
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    auto mapping = own_reply(xcb_get_keyboard_mapping_reply(
        connection,
        xcb_get_keyboard_mapping(connection, setup->min_keycode,
                                 uint8_t(setup->max_keycode - setup->min_keycode + 1)),
        nullptr));
    if (!mapping)
        return;
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    firstKeycode = setup->min_keycode;
    keysymsPerKeycode = mapping->keysyms_per_keycode;
    keysyms.assign(symbols, symbols + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
}

/* The key's symbol in the first group, shifted or not; an unshifted one
 * stands in where the key has no shifted symbol. */
uint32_t X11KeyMonitor::keysymOf(uint8_t keycode, bool shifted) const
{
    if (keycode < firstKeycode || keysymsPerKeycode <= 0)
        return 0;
    size_t base = size_t(keycode - firstKeycode) * size_t(keysymsPerKeycode);
    if (base >= keysyms.size())
        return 0;
    uint32_t plain = keysyms[base];
    if (shifted && keysymsPerKeycode > 1 && base + 1 < keysyms.size() && keysyms[base + 1])
        return keysyms[base + 1];
    return plain;
}

uint32_t X11KeyMonitor::heldModifiers() const
{
    uint32_t flags = 0;
    for (const auto &held : heldModifierKeys)
        flags |= held.second;
    return flags;
}

/* Whether the key went to one of the program's own windows: the focus
 * window (or, with the focus following the pointer, the window under it) or
 * the nearest of its ancestors that names its process is this process. */
bool X11KeyMonitor::programHasKeyboard()
{
    auto focus = own_reply(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    if (!focus)
        return false;
    uint32_t window = focus->focus;
    if (window == kPointerRoot) {
        auto pointer = own_reply(
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr));
        window = pointer ? pointer->child : 0;
    }
    for (; window && window != root; window = parentOf(window)) {
        uint32_t pid = windowPid(window);
        if (pid)
            return pid == uint32_t(getpid());
    }
    return false;
}

uint32_t X11KeyMonitor::windowPid(uint32_t window)
{
    if (!pidAtom)
        return 0;
    auto property = own_reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 4)
        return 0;
    uint32_t pid;
    std::memcpy(&pid, xcb_get_property_value(property.get()), sizeof(pid));
    return pid;
}

uint32_t X11KeyMonitor::parentOf(uint32_t window)
{
    auto tree = own_reply(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    return tree ? tree->parent : 0;
}

} // namespace hotkeys
