/* Hotkeys: a registry of named hotkeys (front end, sources, outputs,
 * encoders, services), their key-combination bindings, saving and loading of
 * bindings, key names and the injection of key events. */
#pragma once

#include "kiv-defs.h"
#include "kiv-data.h"
#include "util/dstr.h"

KIV_BEGIN_DECLS

typedef size_t kiv_hotkey_id;
typedef size_t kiv_hotkey_pair_id;
/* The invalid id: all bits set. */
#define KIV_INVALID_HOTKEY_ID (~(kiv_hotkey_id)0)
#define KIV_INVALID_HOTKEY_PAIR_ID (~(kiv_hotkey_pair_id)0)

typedef struct kiv_hotkey kiv_hotkey_t;
typedef struct kiv_hotkey_binding kiv_hotkey_binding_t;

/* Key codes; the name of KIV_KEY_X is "KIV_KEY_X". */
#define KIV_HOTKEY_KEY_LIST(KEY)                                                                 \
    KEY(NONE) KEY(RETURN) KEY(ENTER) KEY(ESCAPE) KEY(TAB) KEY(BACKTAB) KEY(BACKSPACE)            \
    KEY(INSERT) KEY(DELETE) KEY(PAUSE) KEY(PRINT) KEY(SYSREQ) KEY(CLEAR) KEY(HOME) KEY(END)      \
    KEY(LEFT) KEY(UP) KEY(RIGHT) KEY(DOWN) KEY(PAGEUP) KEY(PAGEDOWN) KEY(SHIFT) KEY(CONTROL)     \
    KEY(META) KEY(ALT) KEY(ALTGR) KEY(CAPSLOCK) KEY(NUMLOCK) KEY(SCROLLLOCK) KEY(F1) KEY(F2)     \
    KEY(F3) KEY(F4) KEY(F5) KEY(F6) KEY(F7) KEY(F8) KEY(F9) KEY(F10) KEY(F11) KEY(F12) KEY(F13)  \
    KEY(F14) KEY(F15) KEY(F16) KEY(F17) KEY(F18) KEY(F19) KEY(F20) KEY(F21) KEY(F22) KEY(F23)    \
    KEY(F24) KEY(MENU) KEY(HELP) KEY(SPACE) KEY(EXCLAM) KEY(QUOTEDBL) KEY(NUMBERSIGN)            \
    KEY(DOLLAR) KEY(PERCENT) KEY(AMPERSAND) KEY(APOSTROPHE) KEY(PARENLEFT) KEY(PARENRIGHT)       \
    KEY(ASTERISK) KEY(PLUS) KEY(COMMA) KEY(MINUS) KEY(PERIOD) KEY(SLASH) KEY(0) KEY(1) KEY(2)    \
    KEY(3) KEY(4) KEY(5) KEY(6) KEY(7) KEY(8) KEY(9) KEY(NUMEQUAL) KEY(NUMASTERISK)              \
    KEY(NUMPLUS) KEY(NUMCOMMA) KEY(NUMMINUS) KEY(NUMPERIOD) KEY(NUMSLASH) KEY(NUM0) KEY(NUM1)    \
    KEY(NUM2) KEY(NUM3) KEY(NUM4) KEY(NUM5) KEY(NUM6) KEY(NUM7) KEY(NUM8) KEY(NUM9) KEY(COLON)   \
    KEY(SEMICOLON) KEY(QUOTE) KEY(LESS) KEY(EQUAL) KEY(GREATER) KEY(QUESTION) KEY(AT) KEY(A)     \
    KEY(B) KEY(C) KEY(D) KEY(E) KEY(F) KEY(G) KEY(H) KEY(I) KEY(J) KEY(K) KEY(L) KEY(M) KEY(N)   \
    KEY(O) KEY(P) KEY(Q) KEY(R) KEY(S) KEY(T) KEY(U) KEY(V) KEY(W) KEY(X) KEY(Y) KEY(Z)          \
    KEY(BRACKETLEFT) KEY(BACKSLASH) KEY(BRACKETRIGHT) KEY(ASCIICIRCUM) KEY(UNDERSCORE)           \
    KEY(QUOTELEFT) KEY(BRACELEFT) KEY(BAR) KEY(BRACERIGHT) KEY(ASCIITILDE)

#define KIV_HOTKEY_ENUM_KEY(name) KIV_KEY_##name,
enum kiv_key {
    KIV_HOTKEY_KEY_LIST(KIV_HOTKEY_ENUM_KEY)
    KIV_KEY_LAST_VALUE,
    /* Mouse buttons 1..29 have fixed codes. */
    KIV_KEY_MOUSE1 = 433,
    KIV_KEY_MOUSE2 = 434,
    KIV_KEY_MOUSE3 = 435,
    KIV_KEY_MOUSE27 = 459,
    KIV_KEY_MOUSE29 = 461,
};
#undef KIV_HOTKEY_ENUM_KEY
typedef enum kiv_key kiv_key_t;

/* Modifier flags. */
enum kiv_interaction_flags {
    INTERACT_NONE = 0,
    INTERACT_CAPS_KEY = 1,
    INTERACT_SHIFT_KEY = 1 << 1,
    INTERACT_CONTROL_KEY = 1 << 2,
    INTERACT_ALT_KEY = 1 << 3,
    INTERACT_MOUSE_LEFT = 1 << 4,
    INTERACT_MOUSE_MIDDLE = 1 << 5,
    INTERACT_MOUSE_RIGHT = 1 << 6,
    INTERACT_COMMAND_KEY = 1 << 7,
    INTERACT_IS_KEY_PAD = 1 << 9,
};

struct kiv_key_combination {
    uint32_t modifiers;
    kiv_key_t key;
};
typedef struct kiv_key_combination kiv_key_combination_t;

static inline bool kiv_key_combination_is_empty(struct kiv_key_combination combo)
{
    return !combo.modifiers && combo.key == KIV_KEY_NONE;
}

enum kiv_hotkey_registerer_type {
    KIV_HOTKEY_REGISTERER_FRONTEND = 0,
    KIV_HOTKEY_REGISTERER_SOURCE = 1,
    KIV_HOTKEY_REGISTERER_OUTPUT = 2,
    KIV_HOTKEY_REGISTERER_ENCODER = 3,
    KIV_HOTKEY_REGISTERER_SERVICE = 4,
};

typedef void (*kiv_hotkey_func)(void *data, kiv_hotkey_id id, kiv_hotkey_t *hotkey,
                                bool pressed);
/* Returns whether it acted. */
typedef bool (*kiv_hotkey_active_func)(void *data, kiv_hotkey_pair_id id, kiv_hotkey_t *hotkey,
                                       bool pressed);

/* --- registration (raises "hotkey_register" / "hotkey_unregister") -------- */

EXPORT kiv_hotkey_id kiv_hotkey_register_frontend(const char *name, const char *description,
                                                  kiv_hotkey_func func, void *data);
EXPORT kiv_hotkey_id kiv_hotkey_register_source(kiv_source_t *source, const char *name,
                                                const char *description, kiv_hotkey_func func,
                                                void *data);
EXPORT kiv_hotkey_id kiv_hotkey_register_output(kiv_output_t *output, const char *name,
                                                const char *description, kiv_hotkey_func func,
                                                void *data);
EXPORT kiv_hotkey_id kiv_hotkey_register_encoder(kiv_encoder_t *encoder, const char *name,
                                                 const char *description, kiv_hotkey_func func,
                                                 void *data);
EXPORT kiv_hotkey_id kiv_hotkey_register_service(kiv_service_t *service, const char *name,
                                                 const char *description, kiv_hotkey_func func,
                                                 void *data);
EXPORT kiv_hotkey_pair_id kiv_hotkey_pair_register_frontend(
    const char *name0, const char *description0, const char *name1, const char *description1,
    kiv_hotkey_active_func func0, kiv_hotkey_active_func func1, void *data0, void *data1);

/* Both raise "hotkey_unregister" before the hotkey goes. */
EXPORT void kiv_hotkey_unregister(kiv_hotkey_id id);
EXPORT void kiv_hotkey_pair_unregister(kiv_hotkey_pair_id id);
/* Unregisters every hotkey of a registerer (sources do this when destroyed). */
EXPORT void kiv_hotkeys_unregister_registerer(const void *registerer);

EXPORT void kiv_hotkey_set_description(kiv_hotkey_id id, const char *description);

/* --- bindings ------------------------------------------------------------- */

/* Replaces the bindings with those of the array (NULL = none). */
EXPORT void kiv_hotkey_load(kiv_hotkey_id id, kiv_data_array_t *data);
EXPORT void kiv_hotkey_pair_load(kiv_hotkey_pair_id id, kiv_data_array_t *data0,
                                 kiv_data_array_t *data1);
/* +ref: [{"key": "KIV_KEY_A", "shift": .., "control": .., "alt": .., "command": ..}, ..];
 * NULL for an unknown id. */
EXPORT kiv_data_array_t *kiv_hotkey_save(kiv_hotkey_id id);
EXPORT void kiv_hotkey_pair_save(kiv_hotkey_pair_id id, kiv_data_array_t **data0,
                                 kiv_data_array_t **data1);
/* Loads the array stored under the hotkey's name in data (no-op when absent). */
EXPORT void kiv_hotkey_load_from_data(kiv_hotkey_id id, kiv_data_t *data);
/* Replaces the bindings (empty combinations are dropped) and raises
 * "hotkey_bindings_changed" before returning. */
EXPORT void kiv_hotkey_load_bindings(kiv_hotkey_id id, struct kiv_key_combination *combinations,
                                     size_t num);

/* +ref: one array per hotkey name of the registerer. */
EXPORT kiv_data_t *kiv_hotkeys_save_output(kiv_output_t *output);
EXPORT kiv_data_t *kiv_hotkeys_save_encoder(kiv_encoder_t *encoder);
EXPORT kiv_data_t *kiv_hotkeys_save_service(kiv_service_t *service);
EXPORT kiv_data_t *kiv_hotkeys_save_source(kiv_source_t *source);

/* --- enumeration and getters ---------------------------------------------- */

typedef bool (*kiv_hotkey_enum_func)(void *data, kiv_hotkey_id id, kiv_hotkey_t *key);
typedef bool (*kiv_hotkey_binding_enum_func)(void *data, size_t idx,
                                             kiv_hotkey_binding_t *binding);
/* Registration order; false stops. Runs under the hotkey lock. */
EXPORT void kiv_enum_hotkeys(kiv_hotkey_enum_func func, void *data);
EXPORT void kiv_enum_hotkey_bindings(kiv_hotkey_binding_enum_func func, void *data);

EXPORT struct kiv_key_combination kiv_hotkey_binding_get_key_combination(
    kiv_hotkey_binding_t *binding);
EXPORT kiv_hotkey_id kiv_hotkey_binding_get_hotkey_id(kiv_hotkey_binding_t *binding);
EXPORT kiv_hotkey_t *kiv_hotkey_binding_get_hotkey(kiv_hotkey_binding_t *binding);

EXPORT kiv_hotkey_id kiv_hotkey_get_id(const kiv_hotkey_t *key);
EXPORT const char *kiv_hotkey_get_name(const kiv_hotkey_t *key);
EXPORT const char *kiv_hotkey_get_description(const kiv_hotkey_t *key);
EXPORT enum kiv_hotkey_registerer_type kiv_hotkey_get_registerer_type(const kiv_hotkey_t *key);
/* Sources: a kiv_weak_source_t (borrowed); others: the object itself. */
EXPORT void *kiv_hotkey_get_registerer(const kiv_hotkey_t *key);
EXPORT kiv_hotkey_id kiv_hotkey_get_pair_partner_id(const kiv_hotkey_t *key);

/* Runs func under the hotkey lock (other threads wait; the lock is
 * recursive, so func may call into the hotkey functions). */
typedef void (*kiv_hotkey_atomic_update_func)(void *data);
EXPORT void kiv_hotkey_update_atomic(kiv_hotkey_atomic_update_func func, void *data);

/* --- events --------------------------------------------------------------- */

/* Fires the bindings that match: a press calls the hotkeys whose binding has
 * this key and exactly these modifiers; a release releases the hotkeys that
 * the key pressed. */
EXPORT void kiv_hotkey_inject_event(struct kiv_key_combination hotkey, bool pressed);
/* Whether presses count (default true). */
EXPORT void kiv_hotkey_enable_background_press(bool enable);

/* With rerouting on, a fired hotkey calls only the routing function; the
 * hotkey's own callback then runs inside kiv_hotkey_trigger_routed_callback. */
typedef void (*kiv_hotkey_callback_router_func)(void *data, kiv_hotkey_id id, bool pressed);
EXPORT void kiv_hotkey_enable_callback_rerouting(bool enable);
EXPORT void kiv_hotkey_set_callback_routing_func(kiv_hotkey_callback_router_func func,
                                                 void *data);
EXPORT void kiv_hotkey_trigger_routed_callback(kiv_hotkey_id id, bool pressed);

/* --- key names -------------------------------------------------------------- */

/* "KIV_KEY_A" for KIV_KEY_A; NULL for an unknown code. */
EXPORT const char *kiv_key_to_name(kiv_key_t key);
/* KIV_KEY_NONE for an unknown name. */
EXPORT kiv_key_t kiv_key_from_name(const char *name);
/* Native key codes of this platform (X11 key symbols). */
EXPORT kiv_key_t kiv_key_from_virtual_key(int code);
EXPORT int kiv_key_to_virtual_key(kiv_key_t key);
/* The display text of a key ("A", "F12", the translation of "Space"). */
EXPORT void kiv_key_to_str(kiv_key_t key, struct dstr *str);
/* Modifier symbols in the order control, alt, shift, command, then the key
 * text; the caller frees str with dstr_free. */
EXPORT void kiv_key_combination_to_str(struct kiv_key_combination combination, struct dstr *str);

/* Display texts of named keys (every member may be NULL = default). */
struct kiv_hotkeys_translations {
    const char *insert;
    const char *del;
    const char *home;
    const char *end;
    const char *page_up;
    const char *page_down;
    const char *num_lock;
    const char *scroll_lock;
    const char *caps_lock;
    const char *backspace;
    const char *tab;
    const char *print;
    const char *pause;
    const char *left;
    const char *right;
    const char *up;
    const char *down;
    const char *shift;
    const char *alt;
    const char *control;
    const char *meta;
    const char *menu;
    const char *space;
    const char *numpad_num;
    const char *numpad_divide;
    const char *numpad_multiply;
    const char *numpad_minus;
    const char *numpad_plus;
    const char *numpad_decimal;
    const char *apple_keypad_num;
    const char *apple_keypad_divide;
    const char *apple_keypad_multiply;
    const char *apple_keypad_minus;
    const char *apple_keypad_plus;
    const char *apple_keypad_decimal;
    const char *apple_keypad_equal;
    const char *mouse_num; /* "%1" = the button number */
    const char *escape;
};

/* Copies the record (size = sizeof the caller's record, for versioning). */
EXPORT void kiv_hotkeys_set_translations_s(struct kiv_hotkeys_translations *translations,
                                           size_t size);
#define kiv_hotkeys_set_translations(translations)                                             \
    kiv_hotkeys_set_translations_s((translations), sizeof(struct kiv_hotkeys_translations))
/* Descriptions of the audio and scene-item hotkeys the engine registers. */
EXPORT void kiv_hotkeys_set_audio_hotkeys_translations(const char *mute, const char *unmute,
                                                       const char *push_to_mute,
                                                       const char *push_to_talk);
EXPORT void kiv_hotkeys_set_sceneitem_hotkeys_translations(const char *show, const char *hide);

KIV_END_DECLS
