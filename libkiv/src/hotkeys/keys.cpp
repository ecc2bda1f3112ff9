/* Key codes: names ("KIV_KEY_A"), display texts, combination texts and the
 * mapping from this platform's native key codes (X11 key symbols, which the
 * toolkit reports as the native virtual key). */
#include "hotkey-internal.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Builds one string literal per list entry by joining the prefix and the stringized entry, so A
// becomes "KIV_KEY_A". The trailing comma lets the list expand straight into the array
// initializer.
#define KIV_HOTKEY_NAME_KEY(name) "KIV_KEY_" #name,
// Indexed directly by key code in both directions, so the list must follow the numeric order of
// the key codes, starting at zero without gaps.
const char *const kKeyNames[] = {KIV_HOTKEY_KEY_LIST(KIV_HOTKEY_NAME_KEY)};
#undef KIV_HOTKEY_NAME_KEY
constexpr int kNamedKeys = int(sizeof(kKeyNames) / sizeof(kKeyNames[0]));

// Both ends are inclusive. Button numbers are counted from 1, so a button's code is kFirstMouse +
// button - 1.
constexpr int kFirstMouse = KIV_KEY_MOUSE1;
constexpr int kLastMouse = KIV_KEY_MOUSE29;

// One pairing of a native code with a key. Several codes may share a key, as 0xffe1 and 0xffe2 do
// for Shift. Lookups by key take the first match, so the entry listed first decides which code is
// reported back.
struct KeySym {
    int keysym;
    kiv_key_t key;
};

/* Key symbols of the named keys (the X11 keysym values). */
const KeySym kKeySyms[] = {
    {0xff0d, KIV_KEY_RETURN},     {0xff8d, KIV_KEY_ENTER},      {0xff1b, KIV_KEY_ESCAPE},
    {0xff09, KIV_KEY_TAB},        {0xfe20, KIV_KEY_BACKTAB},    {0xff08, KIV_KEY_BACKSPACE},
    {0xff63, KIV_KEY_INSERT},     {0xffff, KIV_KEY_DELETE},     {0xff13, KIV_KEY_PAUSE},
    {0xff61, KIV_KEY_PRINT},      {0xff15, KIV_KEY_SYSREQ},     {0xff0b, KIV_KEY_CLEAR},
    {0xff50, KIV_KEY_HOME},       {0xff57, KIV_KEY_END},        {0xff51, KIV_KEY_LEFT},
    {0xff52, KIV_KEY_UP},         {0xff53, KIV_KEY_RIGHT},      {0xff54, KIV_KEY_DOWN},
    {0xff55, KIV_KEY_PAGEUP},     {0xff56, KIV_KEY_PAGEDOWN},   {0xffe1, KIV_KEY_SHIFT},
    {0xffe2, KIV_KEY_SHIFT},      {0xffe3, KIV_KEY_CONTROL},    {0xffe4, KIV_KEY_CONTROL},
    {0xffeb, KIV_KEY_META},       {0xffec, KIV_KEY_META},       {0xffe7, KIV_KEY_META},
    {0xffe8, KIV_KEY_META},       {0xffe9, KIV_KEY_ALT},        {0xffea, KIV_KEY_ALT},
    {0xfe03, KIV_KEY_ALTGR},      {0xffe5, KIV_KEY_CAPSLOCK},   {0xff7f, KIV_KEY_NUMLOCK},
    {0xff14, KIV_KEY_SCROLLLOCK}, {0xff67, KIV_KEY_MENU},       {0xff6a, KIV_KEY_HELP},
    {0xffaa, KIV_KEY_NUMASTERISK}, {0xffab, KIV_KEY_NUMPLUS},   {0xffac, KIV_KEY_NUMCOMMA},
    {0xffad, KIV_KEY_NUMMINUS},   {0xffae, KIV_KEY_NUMPERIOD},  {0xffaf, KIV_KEY_NUMSLASH},
    {0xffbd, KIV_KEY_NUMEQUAL},
    /* Keypad keys with Num Lock off. */
    {0xff9e, KIV_KEY_NUM0},       {0xff9c, KIV_KEY_NUM1},       {0xff99, KIV_KEY_NUM2},
    {0xff9b, KIV_KEY_NUM3},       {0xff96, KIV_KEY_NUM4},       {0xff9d, KIV_KEY_NUM5},
    {0xff98, KIV_KEY_NUM6},       {0xff95, KIV_KEY_NUM7},       {0xff97, KIV_KEY_NUM8},
    {0xff9a, KIV_KEY_NUM9},       {0xff9f, KIV_KEY_NUMPERIOD},
    /* Printable characters. */
    {0x20, KIV_KEY_SPACE},        {0x21, KIV_KEY_EXCLAM},       {0x22, KIV_KEY_QUOTEDBL},
    {0x23, KIV_KEY_NUMBERSIGN},   {0x24, KIV_KEY_DOLLAR},       {0x25, KIV_KEY_PERCENT},
    {0x26, KIV_KEY_AMPERSAND},    {0x27, KIV_KEY_APOSTROPHE},   {0x28, KIV_KEY_PARENLEFT},
    {0x29, KIV_KEY_PARENRIGHT},   {0x2a, KIV_KEY_ASTERISK},     {0x2b, KIV_KEY_PLUS},
    {0x2c, KIV_KEY_COMMA},        {0x2d, KIV_KEY_MINUS},        {0x2e, KIV_KEY_PERIOD},
    {0x2f, KIV_KEY_SLASH},        {0x3a, KIV_KEY_COLON},        {0x3b, KIV_KEY_SEMICOLON},
    {0x3c, KIV_KEY_LESS},         {0x3d, KIV_KEY_EQUAL},        {0x3e, KIV_KEY_GREATER},
    {0x3f, KIV_KEY_QUESTION},     {0x40, KIV_KEY_AT},           {0x5b, KIV_KEY_BRACKETLEFT},
    {0x5c, KIV_KEY_BACKSLASH},    {0x5d, KIV_KEY_BRACKETRIGHT}, {0x5e, KIV_KEY_ASCIICIRCUM},
    {0x5f, KIV_KEY_UNDERSCORE},   {0x60, KIV_KEY_QUOTELEFT},    {0x7b, KIV_KEY_BRACELEFT},
    {0x7c, KIV_KEY_BAR},          {0x7d, KIV_KEY_BRACERIGHT},   {0x7e, KIV_KEY_ASCIITILDE},
};

// First of 24 consecutive key symbols, so F1 to F24 are computed by offset and need no table
// entries: F5 is 0xffbe + 4 = 0xffc2.
constexpr int kXkF1 = 0xffbe;
// First of the ten consecutive keypad digit symbols, sent with Num Lock on. The symbols for Num
// Lock off aren't consecutive and stay in the table.
constexpr int kXkKp0 = 0xffb0;

/* Display texts: named keys read as their name with blanks ("Page Up"),
 * characters as themselves. */
struct KeyText {
    kiv_key_t key;
    // English text, used when there is no translation or the translation is empty.
    const char *text;
    // Pointer to the member of Translations that holds the text, not the text itself. It is
    // resolved against the object passed to key_text, so the table can stay constant while
    // translations change. Null means the English text always applies.
    const char *hotkeys::Translations::*translation;
};

// Searched before the printable characters in kKeySyms. That order matters for Space, which would
// otherwise show as a bare blank.
const KeyText kKeyTexts[] = {
    {KIV_KEY_RETURN, "Return", nullptr},
    {KIV_KEY_ENTER, "Enter", nullptr},
    {KIV_KEY_ESCAPE, "Escape", &hotkeys::Translations::escape},
    {KIV_KEY_TAB, "Tab", &hotkeys::Translations::tab},
    {KIV_KEY_BACKTAB, "Backtab", nullptr},
    {KIV_KEY_BACKSPACE, "Backspace", &hotkeys::Translations::backspace},
    {KIV_KEY_INSERT, "Insert", &hotkeys::Translations::insert},
    {KIV_KEY_DELETE, "Delete", &hotkeys::Translations::del},
    {KIV_KEY_PAUSE, "Pause", &hotkeys::Translations::pause},
    {KIV_KEY_PRINT, "Print", &hotkeys::Translations::print},
    {KIV_KEY_SYSREQ, "SysReq", nullptr},
    {KIV_KEY_CLEAR, "Clear", nullptr},
    {KIV_KEY_HOME, "Home", &hotkeys::Translations::home},
    {KIV_KEY_END, "End", &hotkeys::Translations::end},
    {KIV_KEY_LEFT, "Left", &hotkeys::Translations::left},
    {KIV_KEY_UP, "Up", &hotkeys::Translations::up},
    {KIV_KEY_RIGHT, "Right", &hotkeys::Translations::right},
    {KIV_KEY_DOWN, "Down", &hotkeys::Translations::down},
    {KIV_KEY_PAGEUP, "Page Up", &hotkeys::Translations::page_up},
    {KIV_KEY_PAGEDOWN, "Page Down", &hotkeys::Translations::page_down},
    {KIV_KEY_SHIFT, "Shift", &hotkeys::Translations::shift},
    {KIV_KEY_CONTROL, "Ctrl", &hotkeys::Translations::control},
    {KIV_KEY_META, "Super", &hotkeys::Translations::meta},
    {KIV_KEY_ALT, "Alt", &hotkeys::Translations::alt},
    {KIV_KEY_ALTGR, "AltGr", nullptr},
    {KIV_KEY_CAPSLOCK, "Caps Lock", &hotkeys::Translations::caps_lock},
    {KIV_KEY_NUMLOCK, "Num Lock", &hotkeys::Translations::num_lock},
    {KIV_KEY_SCROLLLOCK, "Scroll Lock", &hotkeys::Translations::scroll_lock},
    {KIV_KEY_MENU, "Menu", &hotkeys::Translations::menu},
    {KIV_KEY_HELP, "Help", nullptr},
    {KIV_KEY_SPACE, "Space", &hotkeys::Translations::space},
    {KIV_KEY_NUMEQUAL, "Num =", nullptr},
    {KIV_KEY_NUMASTERISK, "Num *", &hotkeys::Translations::numpad_multiply},
    {KIV_KEY_NUMPLUS, "Num +", &hotkeys::Translations::numpad_plus},
    {KIV_KEY_NUMCOMMA, "Num ,", nullptr},
    {KIV_KEY_NUMMINUS, "Num -", &hotkeys::Translations::numpad_minus},
    {KIV_KEY_NUMPERIOD, "Num .", &hotkeys::Translations::numpad_decimal},
    {KIV_KEY_NUMSLASH, "Num /", &hotkeys::Translations::numpad_divide},
};

// An empty translation counts as missing, just like a null one, so a key never loses its label
// that way. The fallback must not be null.
std::string translated(const char *text, const char *fallback)
{
    return text && *text ? std::string(text) : std::string(fallback);
}

/* "%1" in a translated pattern stands for the number. */
std::string with_number(const std::string &pattern, int number)
{
    // Works on a copy, because the pattern may be shared.
    std::string result = pattern;
    size_t at = result.find("%1");
    // Replaces the first "%1" only, two characters long: "Num %1" with 7 gives "Num 7". A pattern
    // without the marker comes back unchanged, so its text then lacks the number.
    if (at != std::string::npos)
        result.replace(at, 2, std::to_string(number));
    return result;
}

} // namespace

namespace hotkeys {

// Tries the computed ranges first, then the named keys, then the printable characters. The ranges
// rely on consecutive key codes within each group.
std::string key_text(kiv_key_t key, const Translations &translations)
{
    int code = int(key);
    if (code >= KIV_KEY_A && code <= KIV_KEY_Z)
        return std::string(1, char('A' + (code - KIV_KEY_A)));
    if (code >= KIV_KEY_0 && code <= KIV_KEY_9)
        return std::string(1, char('0' + (code - KIV_KEY_0)));
    // The offset starts at 0 while labels start at 1, hence the + 1: KIV_KEY_F1 + 11 reads "F12".
    if (code >= KIV_KEY_F1 && code <= KIV_KEY_F24)
        return "F" + std::to_string(code - KIV_KEY_F1 + 1);
    if (code >= KIV_KEY_NUM0 && code <= KIV_KEY_NUM9)
        return with_number(translated(translations.numpad_num, "Num %1"), code - KIV_KEY_NUM0);
    // Mouse buttons are numbered from 1 as well, whereas the keypad digits above use the bare
    // offset because they start at 0.
    if (code >= kFirstMouse && code <= kLastMouse)
        return with_number(translated(translations.mouse_num, "Mouse %1"),
                           code - kFirstMouse + 1);
    for (const KeyText &entry : kKeyTexts)
        if (entry.key == key)
            return entry.translation ? translated(translations.*entry.translation, entry.text)
                                     : entry.text;
    // For the remaining characters the key symbol equals the ASCII code, so 0x2c becomes ",". The
    // limit of 0x80 keeps symbols such as 0xff0d from being cut down to a meaningless char.
    for (const KeySym &entry : kKeySyms)
        if (entry.key == key && entry.keysym < 0x80)
            return std::string(1, char(entry.keysym));
    // Keys without a label give an empty string, never null.
    return "";
}

} // namespace hotkeys

/* ------------------------------------------------------------------------ */

const char *kiv_key_to_name(kiv_key_t key)
{
    int code = int(key);
    if (code >= 0 && code < kNamedKeys)
        return kKeyNames[code];
    // Built once, on first use, and kept for the rest of the process. The function returns a bare
    // pointer, so the strings must outlive the call; a local string would leave the caller with a
    // dangling pointer.
    static const std::vector<std::string> mouse_names = [] {
        std::vector<std::string> names;
        for (int button = 1; button <= kLastMouse - kFirstMouse + 1; ++button)
            names.push_back("KIV_KEY_MOUSE" + std::to_string(button));
        return names;
    }();
    if (code >= kFirstMouse && code <= kLastMouse)
        return mouse_names[size_t(code - kFirstMouse)].c_str();
    // Unlike key_text, an unknown code yields null here, so callers must check before using the
    // result as a string.
    return nullptr;
}

// Inverse of kiv_key_to_name. The match is exact and case-sensitive. A null or unknown name gives
// KIV_KEY_NONE.
kiv_key_t kiv_key_from_name(const char *name)
{
    if (!name)
        return KIV_KEY_NONE;
    for (int code = 0; code < kNamedKeys; ++code)
        if (std::strcmp(kKeyNames[code], name) == 0)
            return kiv_key_t(code);
    // The second conversion exists to catch trailing characters: "KIV_KEY_MOUSE3" converts one
    // value and is accepted, while "KIV_KEY_MOUSE3x" converts two and is refused. Numbers outside
    // the button range are refused too.
    int button = 0;
    char rest = 0;
    if (std::sscanf(name, "KIV_KEY_MOUSE%d%c", &button, &rest) == 1 && button >= 1 &&
        button <= kLastMouse - kFirstMouse + 1)
        return kiv_key_t(kFirstMouse + button - 1);
    return KIV_KEY_NONE;
}

// Letters, digits, function keys and keypad digits are computed from their ranges; other codes go
// through a linear search of kKeySyms. A code found nowhere gives KIV_KEY_NONE.
kiv_key_t kiv_key_from_virtual_key(int code)
{
    // X11 reports different symbols for "a" and "A". Both must map to one key, or a hotkey would
    // depend on Shift or Caps Lock.
    if (code >= 'a' && code <= 'z')
        return kiv_key_t(KIV_KEY_A + (code - 'a'));
    if (code >= 'A' && code <= 'Z')
        return kiv_key_t(KIV_KEY_A + (code - 'A'));
    if (code >= '0' && code <= '9')
        return kiv_key_t(KIV_KEY_0 + (code - '0'));
    if (code >= kXkF1 && code < kXkF1 + 24)
        return kiv_key_t(KIV_KEY_F1 + (code - kXkF1));
    if (code >= kXkKp0 && code <= kXkKp0 + 9)
        return kiv_key_t(KIV_KEY_NUM0 + (code - kXkKp0));
    for (const KeySym &entry : kKeySyms)
        if (entry.keysym == code)
            return entry.key;
    return KIV_KEY_NONE;
}

// Not an exact inverse of kiv_key_from_virtual_key, since several codes can lead to one key. 'A'
// comes back as 'a', and right Shift (0xffe2) comes back as left Shift (0xffe1).
int kiv_key_to_virtual_key(kiv_key_t key)
{
    int code = int(key);
    if (code >= KIV_KEY_A && code <= KIV_KEY_Z)
        return 'a' + (code - KIV_KEY_A);
    if (code >= KIV_KEY_0 && code <= KIV_KEY_9)
        return '0' + (code - KIV_KEY_0);
    if (code >= KIV_KEY_F1 && code <= KIV_KEY_F24)
        return kXkF1 + (code - KIV_KEY_F1);
    // Checked before the table, so keypad digits give the symbols for Num Lock on: 0xff9c maps to
    // KIV_KEY_NUM1, which maps back to 0xffb1.
    if (code >= KIV_KEY_NUM0 && code <= KIV_KEY_NUM9)
        return kXkKp0 + (code - KIV_KEY_NUM0);
    for (const KeySym &entry : kKeySyms)
        if (entry.key == key)
            return entry.keysym;
    // Zero means the key has no native code; mouse buttons, which have no entry in the table, end
    // here.
    return 0;
}

// Uses the translations in force at the time of the call, so a text obtained earlier doesn't
// follow a later change.
void kiv_key_to_str(kiv_key_t key, struct dstr *str)
{
    if (!str)
        return;
    dstr_copy(str, hotkeys::key_text(key, hotkeys::translations()).c_str());
}

void kiv_key_combination_to_str(struct kiv_key_combination combination, struct dstr *str)
{
    if (!str)
        return;
    std::string text;
    if (combination.modifiers & INTERACT_CONTROL_KEY)
        text += "\u2303";
    if (combination.modifiers & INTERACT_ALT_KEY)
        text += "\u2325";
    if (combination.modifiers & INTERACT_SHIFT_KEY)
        text += "\u21e7";
    if (combination.modifiers & INTERACT_COMMAND_KEY)
        text += "\u2318";
    // A combination may consist of modifiers alone, in which case just their symbols are written.
    // With neither modifiers nor key the result is an empty string.
    if (combination.key != KIV_KEY_NONE)
        text += hotkeys::key_text(combination.key, hotkeys::translations());
    dstr_copy(str, text.c_str());
}
