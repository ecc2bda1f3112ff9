#pragma once

#include <QLineEdit>
#include <QMetaType>

#include <kiv.h>

#include "kiv-holders.hpp"

Q_DECLARE_METATYPE(kiv_key_combination)

inline bool operator==(const kiv_key_combination &a, const kiv_key_combination &b)
{
    return a.modifiers == b.modifiers && a.key == b.key;
}
inline bool operator!=(const kiv_key_combination &a, const kiv_key_combination &b)
{
    return !(a == b);
}

// One line of a hotkey row: a read-only field that takes the next key, key
// with modifiers, modifiers alone or extra mouse button pressed into it.
class KIVHotkeyEdit : public QLineEdit {
    Q_OBJECT

public:
    KIVHotkeyEdit(kiv_key_combination combination, QWidget *parent = nullptr);

    kiv_key_combination initialCombination;
    kiv_key_combination currentCombination;
    bool changed = false;

    void HandleNewKey(kiv_key_combination combination);
    void RenderKey();
    void InitSignalHandler();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

signals:
    void KeyChanged(kiv_key_combination combination);

public slots:
    void ReloadKeyLayout();
    void ResetKey();
    void ClearKey();

private:
    static void LayoutChanged(void *data, calldata_t *params);

    KIVSignal layoutChangeSignal;
};
