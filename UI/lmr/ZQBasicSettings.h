#pragma once

#include "HotkeyRowEntry.h"
#include "ZQBasicDialog.h"

#include <kiv.h>

#include <QList>

#include <memory>

class KIVBasic;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class HotkeyItemWid;
class KIVPropertiesView;

namespace Ui {
class ZQBasicSettings;
}

// The maker's basic settings: the live and recording hotkeys and the
// recording folder. OK stores both and makes the main window take the new
// hotkeys at once; a changed folder is asked about when the dialog closes.
class ZQBasicSettings : public ZQBasicDialog {
    Q_OBJECT

public:
    explicit ZQBasicSettings(QWidget *parent = nullptr);
    ~ZQBasicSettings() override;

    bool QueryChanges();
    void SaveSettings();
    void loadSimpleOutputSettings();
    void hotkeySettingsChange();

    // Unused by the window, kept as operations of the dialog.
    void SaveOutputSettings();
    void LoadOutputSettings();
    void LoadSettings(bool changedOnly);
    void videoSettingsChange();
    void getHotKeySettings();
    static bool convertResText(const char *text, uint32_t &cx, uint32_t &cy);
    // A settings view of an encoder type: its defaults, overlaid with the
    // profile's JSON file of that name when one is given and can be read.
    KIVPropertiesView *CreateEncoderPropertyView(const char *encoder, const char *path,
                                                 bool changed = false);

    // Hotkey bindings in the profile's "Hotkeys" section (ZQBasicSettings-hotkeys.cpp).
    static void createKIVHotKeyStr(kiv_data_t *binding, QString text);
    static QString resolveHotKeyKivObj(kiv_data_t *binding);
    QString loadStreamAndPVEHotKeyINI(QString name);
    void loadStreamAndPveHotKey();
    void setStreamAndPVEHotKey();
    void KIVHotKeyClear();
    void setHotKeyFromKIVapi(HotkeyItemWid *row, kiv_hotkey_id hotkeyId);

    QString SceneCollectionPath() const { return sceneCollectionPath; }
    bool SettingsChanged() const { return changed; }

protected:
    void closeEvent(QCloseEvent *event) override;
    // The folder picker; returns an empty text when cancelled.
    virtual QString PickFolder(const QString &start);

private slots:
    void on_pushButton_ok_clicked();
    void on_pushButton_close_clicked();
    void on_simpleOutPutBrowse_clicked();
    void OutPutsChanged();
    void onVideoSettingsChange();

private:
    void init();
    void SaveEdit(QLineEdit *edit, const char *section, const char *key);
    void SaveCombo(QComboBox *combo, const char *section, const char *key);
    void SaveCheckBox(QCheckBox *checkBox, const char *section, const char *key, bool invert);
    void SaveSpinBox(QSpinBox *spinBox, const char *section, const char *key);
    void SaveConfigurations();
    config_t *ProfileConfig() const;

    KIVBasic *main = nullptr;
    QString sceneCollectionPath;
    std::unique_ptr<Ui::ZQBasicSettings> ui;
    bool changed = false;
    bool loading = true;
    QList<HotkeyRowEntry> hotkeyRows;
};
