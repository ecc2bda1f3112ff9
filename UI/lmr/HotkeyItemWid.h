#pragma once

#include <kiv.h>

#include <QWidget>

namespace Ui {
class HotkeyItemWid;
}

// One hotkey row of the basic settings dialog: a name, an edit that captures
// a key combination from the keyboard and shows it as text, and a remove
// button. What the dialog stores is the row's text.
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

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private slots:
    void contextChanged();
    void onRemoveHotkeyButtonClicked();

private:
    Ui::HotkeyItemWid *ui;
    kiv_key_combination combination{0, KIV_KEY_NONE};
};
