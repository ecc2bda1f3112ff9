/*
 * Shows the recording folder and two hotkey rows, and writes them back to the profile
 * configuration. Construction fills the folder while loading is set, then init resolves the scene
 * collection path and registers the hotkey rows before their bindings are loaded. The changed flag
 * carries an edit from the folder picker to the save: SaveSettings writes the folder when it is
 * set, and closeEvent asks about it. OK stores the hotkeys first, then the settings, and clears
 * the flag before closing, so no question follows. Without a main window there is no profile, and
 * reading or writing it is skipped.
 */
#include "ZQBasicSettings.h"

#include "HotkeyItemWid.h"
#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVPropertiesView.h"
#include "ZQMsgBox.h"
#include "config-paths.h"
#include "ui_ZQBasicSettings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QSpinBox>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Covers a missing application object as well, so callers test one pointer.
config_t *GlobalConfigOrNull()
{
    KIVApp *app = App();
    return app ? app->GlobalConfig() : nullptr;
}

} // namespace

ZQBasicSettings::ZQBasicSettings(QWidget *parent)
    : ZQBasicDialog(parent), main(qobject_cast<KIVBasic *>(parent)), ui(new Ui::ZQBasicSettings)
{
    changed = false;
    // Signals raised while the controls are being filled must not count as edits; OutPutsChanged
    // returns early while this is set.
    loading = true;
    ui->setupUi(this);
    // The slot is named after another object than this button, so Qt's connection by name would
    // not link them.
    connect(ui->pushButton_path, &QPushButton::clicked, this,
            &ZQBasicSettings::on_simpleOutPutBrowse_clicked);

    loadSimpleOutputSettings();
    loading = false;

    // Can leave the constructor by throwing a string literal, which a handler for std::exception
    // does not catch.
    init();

    // With typing blocked, the user alters the folder through the picker, whose slot also sets
    // changed.
    ui->lineEdit_SimpleOutPath->setReadOnly(true);
    ui->widget_sysAudio->hide();
    ui->widget_mac->hide();
    ui->label_18->hide();
    ui->widget_audio->hide();
    ui->widget_label->hide();
}

// Defaulted here, where the generated Ui class is complete, because unique_ptr needs the full type
// to delete it.
ZQBasicSettings::~ZQBasicSettings() = default;

config_t *ZQBasicSettings::ProfileConfig() const
{
    return main ? main->Config() : nullptr;
}

void ZQBasicSettings::init()
{
    config_t *global = GlobalConfigOrNull();
    const char *collection =
        global ? config_get_string(global, "Basic", "SceneCollectionFile") : nullptr;
    if (!collection)
        throw "Failed to get scene collection name";

    char relative[512];
    int length = std::snprintf(relative, sizeof(relative), "riravarar/basic/scenes/%s.json",
                               collection);
    if (length <= 0)
        throw "Failed to create scene collection file name";

    char path[512];
    if (GetConfigPath(path, sizeof(path), relative) <= 0)
        throw "Failed to get scene collection json file path";
    sceneCollectionPath = QString::fromUtf8(path);
    qDebug() << "scene collection:" << sceneCollectionPath;

    ui->widget_stream->SetHotkeyName(tr("开始/停止直播"));
    ui->widget_PVE->SetHotkeyName(tr("开始/停止录制"));

    hotkeyRows.append({ui->widget_PVE, QStringLiteral("KIVBasic.StartRecording"),
                       QStringLiteral("KIVBasic.StopRecording")});
    hotkeyRows.append({ui->widget_stream, QStringLiteral("KIVBasic.StartStreaming"),
                       QStringLiteral("KIVBasic.StopStreaming")});

    loadStreamAndPveHotKey();
}

// Shows the folder of the active output mode. Saving writes the keys of both modes, so a later
// mode switch finds the same folder.
void ZQBasicSettings::loadSimpleOutputSettings()
{
    config_t *profile = ProfileConfig();
    const char *folder = nullptr;
    if (profile) {
        const char *mode = config_get_string(profile, "Output", "Mode");
        // qstrcmp accepts a null mode and reports it as different, so a missing mode reads the
        // simple output's folder.
        folder = qstrcmp(mode, "Advanced") == 0
                     ? config_get_string(profile, "AdvOut", "RecFilePath")
                     : config_get_string(profile, "SimpleOutput", "FilePath");
    }
    ui->lineEdit_SimpleOutPath->setText(QString::fromUtf8(folder ? folder : ""));
}

QString ZQBasicSettings::PickFolder(const QString &start)
{
    return QFileDialog::getExistingDirectory(
        this, LookupQText("Basic.Settings.Output.SelectDirectory"), start,
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

void ZQBasicSettings::on_simpleOutPutBrowse_clicked()
{
    const QString current = ui->lineEdit_SimpleOutPath->text();
    const QString folder = PickFolder(current);
    // A cancelled picker, the same folder or something that is no folder
    // leaves the setting as it was.
    if (folder.isEmpty() || folder == current || !QFileInfo(folder).isDir())
        return;
    ui->lineEdit_SimpleOutPath->setText(folder);
    // The profile is untouched so far; this flag makes SaveSettings write the folder on OK or
    // after the closing question.
    changed = true;
}

void ZQBasicSettings::OutPutsChanged()
{
    if (loading)
        return;
    changed = true;
    // sender() is null when the slot is called directly; then just the dialog's own flag is set.
    if (QObject *control = sender())
        control->setProperty("changed", QVariant(true));
}

void ZQBasicSettings::onVideoSettingsChange() {}

void ZQBasicSettings::SaveConfigurations()
{
    if (config_t *profile = ProfileConfig())
        config_save_safe(profile, "tmp", nullptr);
    if (config_t *global = GlobalConfigOrNull())
        config_save_safe(global, "tmp", nullptr);
}

void ZQBasicSettings::on_pushButton_ok_clicked()
{
    if (main)
        main->ResetVideo();
    SaveConfigurations();
    if (main)
        main->SaveProject();
    hotkeySettingsChange();
    SaveSettings();

    // Cleared after SaveSettings, which needs the flag to write the folder, and before close,
    // whose closeEvent would otherwise ask about changes already saved.
    changed = false;
    close();
    emit finished(1);
}

void ZQBasicSettings::hotkeySettingsChange()
{
    KIVHotKeyClear();
    setStreamAndPVEHotKey();
    SaveConfigurations();
    if (main) {
        main->ClearHotkeys();
        main->InitHotkeys();
        main->CreateHotkeys();
        main->SaveProject();
    }
}

// Leaves changed set; the OK slot and QueryChanges clear it afterwards. The configurations and the
// project are saved even when the folder was not edited.
void ZQBasicSettings::SaveSettings()
{
    if (changed) {
        SaveEdit(ui->lineEdit_SimpleOutPath, "SimpleOutput", "FilePath");
        SaveEdit(ui->lineEdit_SimpleOutPath, "AdvOut", "RecFilePath");
    }
    SaveConfigurations();
    if (main)
        main->SaveProject();
    if (changed) {
        blog(LOG_INFO, "Settings changed (%s)", "");
        blog(LOG_INFO, "------------------------------------------------");
    }
}

void ZQBasicSettings::on_pushButton_close_clicked()
{
    close();
    emit finished(0);
}

void ZQBasicSettings::closeEvent(QCloseEvent *event)
{
    if (changed)
        QueryChanges();
    // The answer cannot keep the dialog open: the event is accepted whether the edits were saved
    // or dropped.
    event->accept();
}

bool ZQBasicSettings::QueryChanges()
{
    ZQMsgBox box(this);
    const int answer = box.execMsgQuestion(LookupQText("Basic.Settings.Confirm"), tr("提示"));
    if (answer == 1) {
        SaveSettings();
    } else if (changed) {
        // Any answer but 1 puts the stored folder back, with loading set so that the refill does
        // not count as an edit.
        loading = true;
        loadSimpleOutputSettings();
        loading = false;
    }
    changed = false;
    return true;
}

void ZQBasicSettings::SaveEdit(QLineEdit *edit, const char *section, const char *key)
{
    if (config_t *profile = ProfileConfig())
        config_set_string(profile, section, key, edit->text().toUtf8().constData());
}

void ZQBasicSettings::SaveCombo(QComboBox *combo, const char *section, const char *key)
{
    QString text = combo->currentText();
    // Drops a remark in brackets from the stored value: "MP4(default)" has its bracket at index 3
    // and is stored as "MP4".
    const int bracket = text.indexOf(QLatin1Char('('));
    if (bracket >= 0)
        text = text.left(bracket);
    if (config_t *profile = ProfileConfig())
        config_set_string(profile, section, key, text.toUtf8().constData());
    if (main)
        main->ResetOutputs();
}

void ZQBasicSettings::SaveCheckBox(QCheckBox *checkBox, const char *section, const char *key,
                                   bool invert)
{
    // The comparison flips the state when invert is true: a ticked box then stores false, an
    // unticked one true.
    if (config_t *profile = ProfileConfig())
        config_set_bool(profile, section, key, checkBox->isChecked() != invert);
}

void ZQBasicSettings::SaveSpinBox(QSpinBox *spinBox, const char *section, const char *key)
{
    if (config_t *profile = ProfileConfig())
        config_set_int(profile, section, key, spinBox->value());
}

void ZQBasicSettings::SaveOutputSettings()
{
    SaveEdit(ui->lineEdit_SimpleOutPath, "SimpleOutput", "FilePath");
    SaveEdit(ui->lineEdit_SimpleOutPath, "AdvOut", "RecFilePath");
}

void ZQBasicSettings::LoadOutputSettings()
{
    loading = true;
    loadSimpleOutputSettings();
    loading = false;
}

void ZQBasicSettings::LoadSettings(bool changedOnly)
{
    // With changedOnly, a reload happens just after an edit, which it replaces with the stored
    // folder; changed itself stays set.
    if (changedOnly && !changed)
        return;
    LoadOutputSettings();
}

void ZQBasicSettings::videoSettingsChange()
{
    if (main)
        main->ResetVideo();
    SaveConfigurations();
    if (main)
        main->SaveProject();
}

void ZQBasicSettings::getHotKeySettings()
{
    loadStreamAndPveHotKey();
}

// Accepts "1920x1080" and, since blanks are skipped, "1920 x 1080". Trailing text as in
// "1920x1080p" makes it fail, and cx may already be written by then, so callers must check the
// result first.
bool ZQBasicSettings::convertResText(const char *text, uint32_t &cx, uint32_t &cy)
{
    lexer lex;
    lexer_init(&lex);
    lexer_start(&lex, text);
    base_token token;

    auto number = [&](uint32_t &value) {
        if (!lexer_getbasetoken(&lex, &token, IGNORE_WHITESPACE) ||
            token.type != BASETOKEN_DIGIT)
            return false;
        // The token points into the text without a terminator of its own, so it is copied before
        // strtoul reads it.
        value = uint32_t(std::strtoul(std::string(token.text.array, token.text.len).c_str(),
                                      nullptr, 10));
        return true;
    };

    bool valid = number(cx) && lexer_getbasetoken(&lex, &token, IGNORE_WHITESPACE) &&
                 strref_cmpi(&token.text, "x") == 0 && number(cy) &&
                 !lexer_getbasetoken(&lex, &token, IGNORE_WHITESPACE);
    lexer_free(&lex);
    return valid;
}

// The returned view is created without a parent, so the caller has to place it in a layout or
// delete it.
KIVPropertiesView *ZQBasicSettings::CreateEncoderPropertyView(const char *encoder,
                                                              const char *path, bool changed)
{
    kiv_data_t *settings = kiv_encoder_defaults(encoder);
    if (!settings)
        settings = kiv_data_create();

    char encoderJsonPath[512];
    if (path && main && main->GetProfilePath(encoderJsonPath, sizeof(encoderJsonPath), path) > 0) {
        if (kiv_data_t *data = kiv_data_create_from_json_file_safe(encoderJsonPath, "bak")) {
            // Values from the file go over the defaults, so a key missing from the file keeps its
            // default.
            kiv_data_apply(settings, data);
            kiv_data_release(data);
        }
    }

    auto *view = new KIVPropertiesView(
        settings, encoder,
        [](void *type) { return kiv_get_encoder_properties(static_cast<const char *>(type)); },
        170);
    view->setFrameShape(QFrame::StyledPanel);
    view->setProperty("changed", QVariant(changed));
    // OutPutsChanged marks its sender too, so an edit sets the view's "changed" property as well
    // as the dialog's flag.
    connect(view, SIGNAL(Changed()), this, SLOT(OutPutsChanged()));

    kiv_data_release(settings);
    return view;
}
