#pragma once

#include <kiv.h>

#include <QWidget>

namespace Ui {
class HotkeyItemWid;
}

// One hotkey row of the basic settings dialog: a name, an edit that captures
// a key combination from the keyboard and shows it with the platform's key
// names, and a remove button. What the dialog stores is the row's text in the
// engine's form (modifier symbols, then the key).
class HotkeyItemWid : public QWidget {
    Q_OBJECT

public:
    explicit HotkeyItemWid(QWidget *parent = nullptr);
    ~HotkeyItemWid() override;

    void SetHotkeyName(const QString &name);
    void SetHotkey(kiv_key_combination combination);
    void SetHotkey(QString text);
    kiv_key_combination GetHotkey() const { return combination; }
    QString getEideStr() const;
    void UpdateText();
    // "⌥L" as this platform names it: "Alt+L".
    static QString ShownText(const QString &text);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private slots:
    void contextChanged();
    void onRemoveHotkeyButtonClicked();

private:
    Ui::HotkeyItemWid *ui;
    kiv_key_combination combination{0, KIV_KEY_NONE};
    QString hotkeyText;
};
