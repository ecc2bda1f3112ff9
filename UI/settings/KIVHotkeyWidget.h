/*
 * Declares the settings editor for one hotkey id, holding its edit fields and buttons as guarded
 * pointers in vectors. Binding news enters through a static callback and a slot that takes the
 * changed hotkey's id; edits go out through the KeyChanged signal, and the Apply and Save methods
 * handle storing them.
 */
#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

#include "KIVHotkeyEdit.h"

class KIVHotkeyLabel;
class QPushButton;

// The key combinations of one engine hotkey, a line each, with revert,
// clear, add and remove buttons. Saving loads them into the engine's
// bindings; binding changes made elsewhere rebuild the lines.
class KIVHotkeyWidget : public QWidget {
    Q_OBJECT

public:
    KIVHotkeyWidget(kiv_hotkey_id id, std::string name,
                    const std::vector<kiv_key_combination> &combinations = {},
                    QWidget *parent = nullptr);

    kiv_hotkey_id hotkeyId;
    std::string hotkeyName;
    bool rowRemoved = false;
    // QPointer turns null by itself when the label is destroyed, so test it before use.
    QPointer<KIVHotkeyLabel> hotkeyLabel;

    void SetKeyCombinations(const std::vector<kiv_key_combination> &combinations);
    void AddEdit(kiv_key_combination combination, int index = -1);
    void RemoveEdit(size_t index, bool signal = true);
    bool Changed() const;
    void Apply();
    void GetCombinations(std::vector<kiv_key_combination> &combinations) const;
    void Save();
    void Save(std::vector<kiv_key_combination> &combinations);
    void SetRowToolTip(const QString &text);
    const std::vector<QPointer<KIVHotkeyEdit>> &Edits() const { return edits; }

    // Static because the engine calls it with an untyped pointer; there is no this, so the object
    // has to arrive through data.
    static void BindingsChanged(void *data, calldata_t *params);

signals:
    void KeyChanged();

public slots:
    void HandleChangedBindings(kiv_hotkey_id id_);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString rowToolTip;
    // A deleted edit leaves a null entry behind, so the vector's size does not prove that its
    // edits still exist.
    std::vector<QPointer<KIVHotkeyEdit>> edits;
    std::vector<QPointer<QPushButton>> revertButtons;
    std::vector<QPointer<QPushButton>> removeButtons;
    KIVSignal bindingsChangedSignal;
    bool ignoreBindingsChanged = false;

    QPushButton *MakeButton(const char *themeId, const QString &glyph, const char *toolTipKey);
    int LineOf(QPushButton *removeButton) const;
};
