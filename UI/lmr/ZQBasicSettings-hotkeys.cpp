// The live and recording hotkeys of the basic settings dialog as stored in
// the profile: a row's text ("⌃⌥⇧⌘" symbols, then the key's text) to and
// from the engine's binding form {"key": "KIV_KEY_...", "control", "alt",
// "shift", "command"}.
#include "ZQBasicSettings.h"

#include "HotkeyItemWid.h"
#include "KIVBasic.h"
#include "kiv-holders.hpp"

#include <QDebug>

namespace {

// Ties a modifier's symbol in the row text to its member name in the binding.
struct ModifierSymbol {
    QChar symbol;
    const char *member;
    uint32_t flag;
};

// The order here is the order in which resolveHotKeyKivObj writes the symbols: control and shift
// with F5 always read "⌃⇧F5", whatever order they were entered in.
const ModifierSymbol kModifiers[] = {
    {QChar(0x2303), "control", INTERACT_CONTROL_KEY},
    {QChar(0x2325), "alt", INTERACT_ALT_KEY},
    {QChar(0x21e7), "shift", INTERACT_SHIFT_KEY},
    {QChar(0x2318), "command", INTERACT_COMMAND_KEY},
};

const char *const kKeyPrefix = "KIV_KEY_";

bool IsShownModifier(QChar c)
{
    for (const ModifierSymbol &modifier : kModifiers)
        if (modifier.symbol == c)
            return true;
    return false;
}

QString KeyDisplayText(kiv_key_t key)
{
    // Starts zeroed, so the array is null if nothing gets written; the text is copied into the
    // QString before it is freed.
    dstr text = {};
    kiv_key_to_str(key, &text);
    QString result = QString::fromUtf8(text.array ? text.array : "");
    dstr_free(&text);
    return result;
}

// The engine name of the key a row shows. Named keys ("F12", "Page Up",
// "Num 5") are their upper-cased name without blanks; keys whose text is a
// symbol or a translation ("+", "Ctrl", a translated "Space") are found by
// their display text.
QString KeyNameFromText(const QString &keyText)
{
    QString candidate = QString::fromLatin1(kKeyPrefix) + keyText.toUpper().remove(QLatin1Char(' '));
    // KIV_KEY_NONE means that the engine knows no such name, and the slower search by display text
    // follows.
    if (kiv_key_from_name(candidate.toUtf8().constData()) != KIV_KEY_NONE)
        return candidate;

    auto nameIfShownAs = [&](int code) -> QString {
        if (KeyDisplayText(kiv_key_t(code)) != keyText)
            return QString();
        const char *name = kiv_key_to_name(kiv_key_t(code));
        return name ? QString::fromLatin1(name) : QString();
    };
    // The first match wins: if two keys show the same text, the lower code is taken, and the mouse
    // range is searched last.
    for (int code = KIV_KEY_NONE + 1; code < KIV_KEY_LAST_VALUE; ++code)
        if (QString name = nameIfShownAs(code); !name.isEmpty())
            return name;
    for (int code = KIV_KEY_MOUSE1; code <= KIV_KEY_MOUSE29; ++code)
        if (QString name = nameIfShownAs(code); !name.isEmpty())
            return name;
    // An unknown key keeps its made-up name, so the text is not lost: "Foo Bar" is stored as
    // "KIV_KEY_FOOBAR", and KeyTextFromName later shows "FOOBAR".
    return candidate;
}

// The text a row shows for a stored key name.
QString KeyTextFromName(const QString &name)
{
    // The name without its prefix is the fallback for keys that the engine does not know or has no
    // text for; it is empty if the prefix is missing.
    const int at = name.indexOf(QLatin1String(kKeyPrefix));
    const QString rest = at >= 0 ? name.mid(at + int(qstrlen(kKeyPrefix))) : QString();
    kiv_key_t key = kiv_key_from_name(name.toUtf8().constData());
    if (key != KIV_KEY_NONE) {
        const QString shown = KeyDisplayText(key);
        if (!shown.isEmpty())
            return shown;
    }
    return rest;
}

// The text after the leading modifier symbols.
QString KeyPartOf(const QString &text)
{
    int start = 0;
    // Stops at the first other character, so "⌃⇧F5" gives "F5", and a text of modifiers alone
    // gives an empty key part.
    while (start < text.size() && IsShownModifier(text.at(start)))
        ++start;
    return text.mid(start);
}

} // namespace

void ZQBasicSettings::createKIVHotKeyStr(kiv_data_t *binding, QString text)
{
    // Whatever the binding held before is dropped first, so an empty text leaves an empty binding
    // and not the old one.
    kiv_data_clear(binding);
    qDebug() << "hotkey text:" << text;
    if (text.isEmpty())
        return;

    // Only modifiers that are present get a member; an absent one reads back as false.
    for (QChar c : text)
        for (const ModifierSymbol &modifier : kModifiers)
            if (modifier.symbol == c)
                kiv_data_set_bool(binding, modifier.member, true);

    const QString keyText = KeyPartOf(text);
    // A text of modifiers alone stores no "key" member, and the reader takes that as an empty key.
    if (!keyText.isEmpty())
        kiv_data_set_string(binding, "key", KeyNameFromText(keyText).toUtf8().constData());
}

// Takes over the caller's reference and releases it at the end, so the caller must own one and
// must not use the binding afterwards. A null binding gives an empty text.
QString ZQBasicSettings::resolveHotKeyKivObj(kiv_data_t *binding)
{
    if (!binding)
        return QString();
    QString modifiers;
    for (const ModifierSymbol &modifier : kModifiers)
        if (kiv_data_get_bool(binding, modifier.member))
            modifiers += modifier.symbol;

    const QString name = QString::fromUtf8(kiv_data_get_string(binding, "key"));
    const QString key = name.isEmpty() ? QString() : KeyTextFromName(name);
    qDebug() << "hotkey:" << modifiers << key;
    kiv_data_release(binding);
    return modifiers + key;
}

QString ZQBasicSettings::loadStreamAndPVEHotKeyINI(QString name)
{
    config_t *profile = ProfileConfig();
    const char *stored =
        profile ? config_get_string(profile, "Hotkeys", name.toUtf8().constData()) : nullptr;
    // No profile, no entry, unreadable JSON and an empty bindings list all end in an empty text,
    // which the row shows as no hotkey.
    if (!stored || !*stored)
        return QString();

    KIVData entry = kiv_data_create_from_json(stored);
    if (!entry)
        return QString();
    KIVDataArray bindings = kiv_data_get_array(entry, "bindings");
    if (!bindings || kiv_data_array_count(bindings) == 0)
        return QString();
    // Only the first binding is shown. The item is passed on without a holder because
    // resolveHotKeyKivObj releases it.
    return resolveHotKeyKivObj(kiv_data_array_item(bindings, 0));
}

void ZQBasicSettings::loadStreamAndPveHotKey()
{
    // Reading the start name is enough, since setStreamAndPVEHotKey stores the same text under the
    // start and stop names.
    for (const HotkeyRowEntry &entry : hotkeyRows)
        entry.row->SetHotkey(loadStreamAndPVEHotKeyINI(entry.startName));
}

void ZQBasicSettings::setStreamAndPVEHotKey()
{
    config_t *profile = ProfileConfig();
    if (!profile)
        return;
    for (const HotkeyRowEntry &entry : hotkeyRows) {
        KIVData binding = kiv_data_create();
        // An empty row is stored too, as a list with one empty binding; this overwrites an older
        // hotkey and loads back as an empty text.
        createKIVHotKeyStr(binding, entry.row->getEideStr());

        KIVData stored = kiv_data_create();
        KIVDataArray bindings = kiv_data_array_create();
        kiv_data_array_insert(bindings, 0, binding);
        kiv_data_set_array(stored, "bindings", bindings);

        // The text belongs to stored, so both writes must happen before the holder goes out of
        // scope at the end of this round.
        const char *json = kiv_data_get_json(stored);
        config_set_string(profile, "Hotkeys", entry.startName.toUtf8().constData(), json);
        config_set_string(profile, "Hotkeys", entry.stopName.toUtf8().constData(), json);
    }
}

void ZQBasicSettings::KIVHotKeyClear()
{
    // The main window's own pairs: their ids change each time it registers
    // them, so they are taken from it rather than assumed.
    if (!main)
        return;
    // A pair that is not registered has the invalid id and is skipped; for the others null stands
    // for both the start and the stop bindings.
    for (kiv_hotkey_pair_id pair : {main->StreamingHotkeyPair(), main->RecordingHotkeyPair()})
        if (pair != KIV_INVALID_HOTKEY_PAIR_ID)
            kiv_hotkey_pair_load(pair, nullptr, nullptr);
}

// Hands the row's hotkey straight to the engine; the profile is not touched, so keeping it takes
// setStreamAndPVEHotKey as well.
void ZQBasicSettings::setHotKeyFromKIVapi(HotkeyItemWid *row, kiv_hotkey_id hotkeyId)
{
    if (!row)
        return;
    const QString text = row->getEideStr();
    qDebug() << "hotkey text:" << text;
    KIVData binding = kiv_data_create();
    // Uses the same conversion as saving, so the engine and the profile get the same key name for
    // a row.
    createKIVHotKeyStr(binding, text);
    // Points into the binding, whose holder keeps it alive to the end of the method.
    const char *keyName = kiv_data_get_string(binding, "key");
    qDebug() << "hotkey key:" << keyName;

    kiv_key_combination combination;
    // A name the engine does not know gives KIV_KEY_NONE.
    combination.key = kiv_key_from_name(keyName);
    if (kiv_data_get_bool(binding, "control"))
        combination.modifiers = INTERACT_CONTROL_KEY;
    else if (kiv_data_get_bool(binding, "alt"))
        combination.modifiers = INTERACT_ALT_KEY;
    else if (kiv_data_get_bool(binding, "shift"))
        combination.modifiers = INTERACT_SHIFT_KEY;
    else
        combination.modifiers = 0;
    kiv_hotkey_load_bindings(hotkeyId, &combination, 1);
}
