// One hotkey row's lines: building and removing lines, the saved state, the
// engine bindings written on save and followed when changed elsewhere.
#include "KIVHotkeyWidget.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "KIVApp.h"
#include "KIVHotkeyLabel.h"

KIVHotkeyWidget::KIVHotkeyWidget(kiv_hotkey_id id, std::string name,
                                 const std::vector<kiv_key_combination> &combinations,
                                 QWidget *parent)
    : QWidget(parent), hotkeyId(id), hotkeyName(std::move(name))
{
    // BindingsChanged passes this type by name, and a queued call fails without the registration,
    // so it comes before the signal is connected.
    qRegisterMetaType<kiv_hotkey_id>("kiv_hotkey_id");
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    bindingsChangedSignal = KIVSignal(kiv_get_signal_handler(), "hotkey_bindings_changed",
                                      BindingsChanged, this);
    SetKeyCombinations(combinations);
}

// An empty list still gives one blank line, so the row has a field to press a key into. Lines are
// added to those already there, which is why HandleChangedBindings removes the old ones first.
void KIVHotkeyWidget::SetKeyCombinations(const std::vector<kiv_key_combination> &combinations)
{
    if (combinations.empty())
        AddEdit({0, KIV_KEY_NONE});
    for (const kiv_key_combination &combination : combinations)
        AddEdit(combination);
}

// The theme gives the buttons their icons; without one a glyph shows.
QPushButton *KIVHotkeyWidget::MakeButton(const char *themeId, const QString &glyph,
                                         const char *toolTipKey)
{
    auto *button = new QPushButton(glyph);
    button->setProperty("themeID", themeId);
    button->setFlat(true);
    button->setFixedSize(24, 24);
    if (toolTipKey)
        button->setToolTip(LookupQText(toolTipKey));
    return button;
}

// Looks the line up by its button at click time, because a stored index would be wrong after lines
// above it were added or removed.
int KIVHotkeyWidget::LineOf(QPushButton *removeButton) const
{
    for (size_t i = 0; i < removeButtons.size(); i++)
        if (removeButtons[i] == removeButton)
            return int(i);
    return -1;
}

// Keeps edits, revertButtons, removeButtons and the layout's lines in the same order: index i
// means the same line in all four, and RemoveEdit relies on it.
void KIVHotkeyWidget::AddEdit(kiv_key_combination combination, int index)
{
    auto *edit = new KIVHotkeyEdit(combination);
    edit->setToolTip(rowToolTip);

    QPushButton *revert = MakeButton("revertIcon", QStringLiteral("\u21BA"), "Revert");
    QPushButton *clear = MakeButton("trashIcon", QStringLiteral("\u2715"), "Clear");
    QPushButton *add = MakeButton("addIconSmall", QStringLiteral("+"), nullptr);
    QPushButton *remove = MakeButton("removeIconSmall", QStringLiteral("\u2212"), nullptr);
    // The edit sent its first KeyChanged from its constructor, before the connections below exist,
    // so the buttons get their starting state by hand.
    revert->setEnabled(false);
    clear->setEnabled(!kiv_key_combination_is_empty(combination));
    remove->setEnabled(!removeButtons.empty());

    connect(edit, &KIVHotkeyEdit::KeyChanged, clear, [clear](kiv_key_combination now) {
        clear->setEnabled(!kiv_key_combination_is_empty(now));
    });
    connect(edit, &KIVHotkeyEdit::KeyChanged, revert, [revert, edit](kiv_key_combination now) {
        revert->setEnabled(now != edit->initialCombination);
    });
    connect(add, &QPushButton::clicked, this, [this, remove] {
        AddEdit({0, KIV_KEY_NONE}, LineOf(remove) + 1);
    });
    connect(remove, &QPushButton::clicked, this, [this, remove] {
        const int line = LineOf(remove);
        if (line >= 0)
            RemoveEdit(size_t(line));
    });

    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 4, 0, 0);
    line->addWidget(edit);
    line->addWidget(revert);
    line->addWidget(clear);
    line->addWidget(add);
    line->addWidget(remove);

    // A single line has its remove button disabled; the second line arriving makes the first
    // removable.
    if (removeButtons.size() == 1 && removeButtons.front())
        removeButtons.front()->setEnabled(true);

    // A negative or too large index means the end: with two lines, -1 and 5 both give 2, while 1
    // stays 1.
    const size_t at = index < 0 || size_t(index) > edits.size() ? edits.size() : size_t(index);
    revertButtons.insert(revertButtons.begin() + long(at), revert);
    removeButtons.insert(removeButtons.begin() + long(at), remove);
    edits.insert(edits.begin() + long(at), edit);
    // Inserting the line makes this widget the parent, and so the owner, of the edit and the
    // buttons, which were created without one.
    static_cast<QVBoxLayout *>(layout())->insertLayout(int(at), line);

    connect(revert, &QPushButton::clicked, edit, &KIVHotkeyEdit::ResetKey);
    connect(clear, &QPushButton::clicked, edit, &KIVHotkeyEdit::ClearKey);
    // Connected after the button updates, and Qt calls slots in connection order, so the buttons
    // are already right when the row's own KeyChanged goes out.
    connect(edit, &KIVHotkeyEdit::KeyChanged, this, [this] { emit KeyChanged(); });
}

void KIVHotkeyWidget::RemoveEdit(size_t index, bool signal)
{
    if (index >= edits.size())
        return;
    // Only the loss of a saved combination marks the row as changed; a line added since the last
    // save leaves nothing behind to write.
    if (edits[index] && !kiv_key_combination_is_empty(edits[index]->initialCombination) &&
        signal) {
        rowRemoved = true;
        emit KeyChanged();
    }
    edits.erase(edits.begin() + long(index));
    revertButtons.erase(revertButtons.begin() + long(index));
    removeButtons.erase(removeButtons.begin() + long(index));

    // The taken item now belongs to this method. For a nested layout the item and the layout are
    // one object, so deleting line below frees both.
    QLayoutItem *item = layout()->takeAt(int(index));
    QLayout *line = item ? item->layout() : nullptr;
    while (line && line->count()) {
        QLayoutItem *child = line->takeAt(0);
        QWidget *widget = child->widget();
        // The remove button that was clicked is still inside its click.
        if (widget && widget == sender()) {
            widget->hide();
            widget->deleteLater();
        } else {
            delete widget;
        }
        delete child;
    }
    delete line;

    if (removeButtons.size() == 1 && removeButtons.front())
        removeButtons.front()->setEnabled(false);
}

// rowRemoved is needed because a removed edit takes its own changed flag with it.
bool KIVHotkeyWidget::Changed() const
{
    if (rowRemoved)
        return true;
    for (const auto &edit : edits)
        if (edit && edit->changed)
            return true;
    return false;
}

// Makes the present keys the saved state, so a later revert returns to them. It writes nothing to
// the engine; Save does that.
void KIVHotkeyWidget::Apply()
{
    for (const auto &edit : edits) {
        if (!edit)
            continue;
        edit->initialCombination = edit->currentCombination;
        edit->changed = false;
    }
    rowRemoved = false;
    for (const auto &revert : revertButtons)
        if (revert)
            revert->setEnabled(false);
}

// Blank lines are skipped: Ctrl+A, a blank line and F5 give two combinations.
void KIVHotkeyWidget::GetCombinations(std::vector<kiv_key_combination> &combinations) const
{
    combinations.clear();
    for (const auto &edit : edits)
        if (edit && !kiv_key_combination_is_empty(edit->currentCombination))
            combinations.push_back(edit->currentCombination);
}

void KIVHotkeyWidget::Save()
{
    std::vector<kiv_key_combination> combinations;
    Save(combinations);
}

void KIVHotkeyWidget::Save(std::vector<kiv_key_combination> &combinations)
{
    GetCombinations(combinations);
    Apply();
    struct Load {
        KIVHotkeyWidget *widget;
        std::vector<kiv_key_combination> *combinations;
    } load{this, &combinations};
    // Under the lock, so the change this load reports is known as our own.
    kiv_hotkey_update_atomic(
        [](void *data) {
            auto *load = static_cast<Load *>(data);
            // HandleChangedBindings tests this flag when it runs. On the widget's own thread
            // BindingsChanged calls it directly, while the flag is still set; a queued call would
            // come after the reset.
            load->widget->ignoreBindingsChanged = true;
            kiv_hotkey_load_bindings(load->widget->hotkeyId, load->combinations->data(),
                                     load->combinations->size());
            load->widget->ignoreBindingsChanged = false;
        },
        &load);
}

void KIVHotkeyWidget::SetRowToolTip(const QString &text)
{
    // Kept so that AddEdit can give the tip to lines created later.
    rowToolTip = text;
    for (const auto &edit : edits)
        if (edit)
            edit->setToolTip(text);
}

void KIVHotkeyWidget::BindingsChanged(void *data, calldata_t *params)
{
    // The id is read here and sent instead of the pointer, as a queued call may run after the
    // hotkey is gone.
    auto *key = static_cast<kiv_hotkey_t *>(calldata_ptr(params, "key"));
    QMetaObject::invokeMethod(static_cast<KIVHotkeyWidget *>(data), "HandleChangedBindings",
                              Q_ARG(kiv_hotkey_id, kiv_hotkey_get_id(key)));
}

// Rebuilds the row from the engine's bindings when something other than Save changed this hotkey.
// Unsaved keys in the row are dropped with the old lines.
void KIVHotkeyWidget::HandleChangedBindings(kiv_hotkey_id id_)
{
    if (ignoreBindingsChanged || id_ != hotkeyId)
        return;
    struct Collect {
        kiv_hotkey_id id;
        std::vector<kiv_key_combination> combinations;
    } collect{hotkeyId, {}};
    kiv_enum_hotkey_bindings(
        [](void *data, size_t, kiv_hotkey_binding_t *binding) {
            auto *c = static_cast<Collect *>(data);
            // The enumeration covers the bindings of other hotkeys too, and one hotkey can turn up
            // several times, once for each binding.
            if (kiv_hotkey_binding_get_hotkey_id(binding) == c->id)
                c->combinations.push_back(kiv_hotkey_binding_get_key_combination(binding));
            return true;
        },
        &collect);
    // Goes from the last line to the first so the remaining indexes stay valid, and passes false
    // so that no KeyChanged reports this as a user's edit.
    for (size_t i = edits.size(); i > 0; i--)
        RemoveEdit(i - 1, false);
    // The lines now show the engine's bindings: nothing is left to save.
    rowRemoved = false;
    SetKeyCombinations(collect.combinations);
}

// The pointer over the key fields lights up the label pair just as the pointer over the label
// does.
void KIVHotkeyWidget::enterEvent(QEvent *event)
{
    if (!hotkeyLabel)
        return;
    event->accept();
    hotkeyLabel->highlightPair(true);
}

void KIVHotkeyWidget::leaveEvent(QEvent *event)
{
    if (!hotkeyLabel)
        return;
    event->accept();
    hotkeyLabel->highlightPair(false);
}
