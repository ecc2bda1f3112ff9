/*
 * Turns a key press in the edit into an engine combination and then into text, which is stored in
 * the engine's form and displayed with this platform's modifier names. A combination passes
 * through UpdateText to the text overload of SetHotkey, while text set directly leaves the
 * combination as it was. The edit's textChanged signal in turn drives the remove button.
 */
#include "HotkeyItemWid.h"

#include "qt-wrappers.h"
#include "ui_HotkeyItemWid.h"

#include <QKeyEvent>

namespace {

const char *const kRemoveDisabledStyle =
    "QPushButton{font: 12px \"Microsoft YaHei\";border: 1px solid rgb(216, 216, 216);"
    "border-radius: 3px;color: rgb(116, 116, 116);}";

const char *const kRemoveEnabledStyle =
    "QPushButton{font: 12px \"Microsoft YaHei\";border: 1px solid #dddddd;"
    "border-radius: 3px;color: #888888;}"
    "QPushButton:hover{background-color: #f0f0f0;}"
    "QPushButton:pressed{background-color: #9f9f9f;border: none;color: #ffffff;}";

bool IsModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta ||
           key == Qt::Key_Alt;
}

// The engine's combination text is shown only when it has at most two parts
// at "+", or three that end with "+" (the plus key itself).
bool ShowableText(const QString &text)
{
    // Empty parts count: "A++" gives "A", "" and "" and passes by its final plus, while "A+B+C" is
    // refused.
    const QStringList parts = text.split(QLatin1Char('+'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() > 3)
        return false;
    return parts.size() < 3 || text.endsWith(QLatin1Char('+'));
}

// The engine marks modifiers with the symbols "⌃⌥⇧⌘"; the row shows the names this platform
// uses. The engine's command flag is the Control key here and its control flag the Super key.
struct ModifierName {
    QChar symbol;
    const char *name;
};
const ModifierName kModifierNames[] = {
    {QChar(0x2318), "Ctrl"},
    {QChar(0x2325), "Alt"},
    {QChar(0x21e7), "Shift"},
    {QChar(0x2303), "Super"},
};

bool IsModifierSymbol(QChar c)
{
    for (const ModifierName &modifier : kModifierNames)
        if (modifier.symbol == c)
            return true;
    return false;
}

} // namespace

QString HotkeyItemWid::ShownText(const QString &text)
{
    int keyStart = 0;
    while (keyStart < text.size() && IsModifierSymbol(text.at(keyStart)))
        ++keyStart;
    const QString symbols = text.left(keyStart);
    QString shown;
    // Walking the table rather than the text fixes the order of the names: "⇧⌘K" becomes
    // "Ctrl+Shift+K".
    for (const ModifierName &modifier : kModifierNames)
        if (symbols.contains(modifier.symbol))
            shown += QLatin1String(modifier.name) + QLatin1Char('+');
    return shown + text.mid(keyStart);
}

HotkeyItemWid::HotkeyItemWid(QWidget *parent) : QWidget(parent), ui(new Ui::HotkeyItemWid)
{
    ui->setupUi(this);
    // textChanged fires only on a change, so the starting state is set by hand here.
    ui->removeHotkeyButton->setEnabled(false);
    connect(ui->removeHotkeyButton, &QPushButton::clicked, this,
            &HotkeyItemWid::onRemoveHotkeyButtonClicked);
    connect(ui->hotkeyEdit, &QLineEdit::textChanged, this, &HotkeyItemWid::contextChanged);
    ui->removeHotkeyButton->setStyleSheet(kRemoveDisabledStyle);
    // Without focus on click, the button leaves the keyboard with the edit.
    ui->removeHotkeyButton->setFocusPolicy(Qt::NoFocus);
    ui->hotkeyEdit->installEventFilter(this);
}

HotkeyItemWid::~HotkeyItemWid()
{
    delete ui;
}

void HotkeyItemWid::SetHotkeyName(const QString &name)
{
    ui->hotkeyName->setText(name);
    ui->hotkeyName->setMinimumSize(78, 30);
}

void HotkeyItemWid::SetHotkey(kiv_key_combination newCombination)
{
    combination = newCombination;
    UpdateText();
}

void HotkeyItemWid::SetHotkey(QString text)
{
    hotkeyText = text;
    ui->hotkeyEdit->setText(ShownText(text));
}

QString HotkeyItemWid::getEideStr() const
{
    return hotkeyText;
}

void HotkeyItemWid::UpdateText()
{
    // Modifiers pressed alone arrive here without a key: the text is cleared, but combination
    // still holds the modifiers.
    if (combination.key == KIV_KEY_NONE) {
        SetHotkey(QString());
        return;
    }
    dstr text = {};
    kiv_key_combination_to_str(combination, &text);
    // fromUtf8 copies the bytes, so the buffer can be freed right after.
    const QString shown = QString::fromUtf8(text.array ? text.array : "");
    dstr_free(&text);
    SetHotkey(ShowableText(shown) ? shown : QString());
}

bool HotkeyItemWid::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || object != ui->hotkeyEdit)
        return false;
    auto *keyEvent = static_cast<QKeyEvent *>(event);
    // Repeats of a held key are swallowed, so one press is captured once.
    if (keyEvent->isAutoRepeat())
        return true;

    kiv_key_combination captured;
    captured.key = IsModifierKey(keyEvent->key())
                       ? KIV_KEY_NONE
                       : kiv_key_from_virtual_key(int(keyEvent->nativeVirtualKey()));
    captured.modifiers = TranslateQtKeyboardEventModifiers(keyEvent->modifiers());
    SetHotkey(captured);
    // Consuming the event keeps the edit from inserting the typed character itself.
    return true;
}

void HotkeyItemWid::contextChanged()
{
    const bool hasText = !ui->hotkeyEdit->text().isEmpty();
    ui->removeHotkeyButton->setEnabled(hasText);
    ui->removeHotkeyButton->setStyleSheet(hasText ? kRemoveEnabledStyle : kRemoveDisabledStyle);
}

void HotkeyItemWid::onRemoveHotkeyButtonClicked()
{
    // This picks the text overload, which does not touch combination, so that is reset separately
    // below.
    SetHotkey(QString());
    combination = {0, KIV_KEY_NONE};
}
