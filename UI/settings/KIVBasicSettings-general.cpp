// The general page: language, theme and program-wide preferences.
#include "KIVBasicSettings.h"
#include "ui_KIVBasicSettings.h"

#include <QDir>
#include <QPushButton>

#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVProjector.h"
#include "config-paths.h"
#include "locale-texts.h"
#include "platform.h"

namespace {

// Ties a check box to its config entry. The box is a pointer to a member of the form class, so the
// table can be constant and is applied to the page's own form with ui.get()->*box.
struct CheckKey {
    QCheckBox *Ui::KIVBasicSettings::*box;
    const char *section;
    const char *key;
    // True means the entry is in the profile's config, false in the global one.
    bool profile;
};

// The check boxes in the order the page loads them.
const CheckKey kLoadedChecks[] = {
    {&Ui::KIVBasicSettings::enableAutoUpdates, "General", "EnableAutoUpdates", false},
    {&Ui::KIVBasicSettings::openStatsOnStartup, "General", "OpenStatsOnStartup", true},
    {&Ui::KIVBasicSettings::recordWhenStreaming, "BasicWindow", "RecordWhenStreaming", false},
    {&Ui::KIVBasicSettings::keepRecordStreamStops, "BasicWindow", "KeepRecordingWhenStreamStops", false},
    {&Ui::KIVBasicSettings::replayWhileStreaming, "BasicWindow", "ReplayBufferWhileStreaming", false},
    {&Ui::KIVBasicSettings::keepReplayStreamStops, "BasicWindow", "KeepReplayBufferStreamStops", false},
    {&Ui::KIVBasicSettings::systemTrayEnabled, "BasicWindow", "SysTrayEnabled", false},
    {&Ui::KIVBasicSettings::systemTrayWhenStarted, "BasicWindow", "SysTrayWhenStarted", false},
    {&Ui::KIVBasicSettings::systemTrayAlways, "BasicWindow", "SysTrayMinimizeToTray", false},
    {&Ui::KIVBasicSettings::saveProjectors, "BasicWindow", "SaveProjectors", false},
    {&Ui::KIVBasicSettings::snappingEnabled, "BasicWindow", "SnappingEnabled", false},
    {&Ui::KIVBasicSettings::screenSnapping, "BasicWindow", "ScreenSnapping", false},
    {&Ui::KIVBasicSettings::centerSnapping, "BasicWindow", "CenterSnapping", false},
    {&Ui::KIVBasicSettings::sourceSnapping, "BasicWindow", "SourceSnapping", false},
    {&Ui::KIVBasicSettings::warnBeforeStreamStart, "BasicWindow", "WarnBeforeStartingStream", false},
    {&Ui::KIVBasicSettings::warnBeforeStreamStop, "BasicWindow", "WarnBeforeStoppingStream", false},
    {&Ui::KIVBasicSettings::warnBeforeRecordStop, "BasicWindow", "WarnBeforeStoppingRecord", false},
    {&Ui::KIVBasicSettings::hideProjectorCursor, "BasicWindow", "HideProjectorCursor", false},
    {&Ui::KIVBasicSettings::projectorAlwaysOnTop, "BasicWindow", "ProjectorAlwaysOnTop", false},
    {&Ui::KIVBasicSettings::overflowHide, "BasicWindow", "OverflowHidden", false},
    {&Ui::KIVBasicSettings::overflowAlwaysVisible, "BasicWindow", "OverflowAlwaysVisible", false},
    {&Ui::KIVBasicSettings::overflowSelectionHide, "BasicWindow", "OverflowSelectionHidden", false},
    {&Ui::KIVBasicSettings::automaticSearch, "General", "AutomaticCollectionSearch", false},
    {&Ui::KIVBasicSettings::doubleClickSwitch, "BasicWindow", "TransitionOnDoubleClick", false},
    {&Ui::KIVBasicSettings::studioPortraitLayout, "BasicWindow", "StudioPortraitLayout", false},
    {&Ui::KIVBasicSettings::prevProgLabelToggle, "BasicWindow", "StudioModeLabels", false},
    {&Ui::KIVBasicSettings::multiviewMouseSwitch, "BasicWindow", "MultiviewMouseSwitch", false},
    {&Ui::KIVBasicSettings::multiviewDrawNames, "BasicWindow", "MultiviewDrawNames", false},
    {&Ui::KIVBasicSettings::multiviewDrawAreas, "BasicWindow", "MultiviewDrawAreas", false},
};

// The plain check boxes in the order the page saves them; "always" ones are
// written at every save of the page.
struct SavedCheck {
    const char *key;
    bool always;
};
// Each key other than "SnapDistance" must also be in kLoadedChecks, as SaveGeneralSettings uses
// the result of FindCheck without testing it for null. "SnapDistance" belongs to a number field
// and only marks the place where that is saved.
const SavedCheck kSavedChecks[] = {
    {"EnableAutoUpdates", false},        {"OpenStatsOnStartup", false},
    {"SnappingEnabled", false},          {"ScreenSnapping", false},
    {"CenterSnapping", false},           {"SourceSnapping", false},
    {"SnapDistance", false},             {"OverflowAlwaysVisible", false},
    {"OverflowHidden", false},           {"OverflowSelectionHidden", false},
    {"TransitionOnDoubleClick", false},  {"AutomaticCollectionSearch", false},
    {"WarnBeforeStartingStream", true},  {"WarnBeforeStoppingStream", true},
    {"WarnBeforeStoppingRecord", true},  {"HideProjectorCursor", true},
    {"ProjectorAlwaysOnTop", true},      {"RecordWhenStreaming", false},
    {"KeepRecordingWhenStreamStops", false}, {"ReplayBufferWhileStreaming", false},
    {"KeepReplayBufferStreamStops", false},  {"SysTrayEnabled", false},
    {"SysTrayWhenStarted", false},       {"SysTrayMinimizeToTray", false},
    {"SaveProjectors", false},
};

// Searches by key alone, so a key may stand in the table just once, even under different sections.
// Returns null for a key that is not in it.
const CheckKey *FindCheck(const char *key)
{
    for (const CheckKey &check : kLoadedChecks)
        if (strcmp(check.key, key) == 0)
            return &check;
    return nullptr;
}

// The position in this list is the number stored as "MultiviewLayout": 2 stands for the vertical
// layout on the left. Moving or inserting an entry would change what saved numbers mean, so new
// ones belong at the end.
const char *const kMultiviewLayouts[] = {
    "Basic.Settings.General.MultiviewLayout.Horizontal.Top",
    "Basic.Settings.General.MultiviewLayout.Horizontal.Bottom",
    "Basic.Settings.General.MultiviewLayout.Vertical.Left",
    "Basic.Settings.General.MultiviewLayout.Vertical.Right",
    "Basic.Settings.General.MultiviewLayout.Horizontal.Extended.Top",
};

// Theme names are the file names up to the first dot, so "Night.qss" gives "Night". A folder
// without such files gives an empty list.
QStringList ThemeNamesIn(const QString &folder)
{
    QStringList names;
    QDir dir(folder);
    for (const QString &file : dir.entryList({"*.qss"}, QDir::Files))
        names << file.section('.', 0, 0);
    return names;
}

} // namespace

// The name shown for the theme stored as "Dark". The second word is translated, so this text must
// not reach the config or SetTheme; the code that reads the list turns it back into "Dark".
QString KIVBasicSettings::DefaultThemeName()
{
    return QString("Dark ") + LookupQText("Default");
}

void KIVBasicSettings::LoadGeneralSettings()
{
    // Setting the widgets below emits their change signals. The flag is shared between pages:
    // on_theme_activated and HotkeysChanged, for instance, do not mark anything as changed while
    // it is set.
    loadingInProgress = true;
    LoadLanguageList();

    config_t *global = GetGlobalConfig();
    for (const CheckKey &check : kLoadedChecks) {
        config_t *config = check.profile ? mainWindow->Config() : global;
        (ui.get()->*check.box)->setChecked(config_get_bool(config, check.section, check.key));
        // The snap distance is not a check box, so it has no row of its own in the table and is
        // loaded along with source snapping.
        if (strcmp(check.key, "SourceSnapping") == 0)
            ui->snapDistance->setValue(config_get_double(global, "BasicWindow", "SnapDistance"));
    }

    ui->multiviewLayout->clear();
    // Each item carries its own index as data, so the stored number can be used directly as the
    // index below, while SaveGeneralSettings reads it back from the data.
    for (int i = 0; i < int(sizeof(kMultiviewLayouts) / sizeof(kMultiviewLayouts[0])); i++)
        ui->multiviewLayout->addItem(LookupQText(kMultiviewLayouts[i]), i);
    ui->multiviewLayout->setCurrentIndex(
        int(config_get_int(global, "BasicWindow", "MultiviewLayout")));

    // Taken after LoadLanguageList has sorted the entries, so it is the final position.
    languageIndexAtLoad = ui->language->currentIndex();
    if (kiv_video_active())
        ui->language->setEnabled(false);
    loadingInProgress = false;
}

// Shows language names but keeps the locale code as item data, which is what SaveGeneralSettings
// writes. The sort comes last; the combo box keeps the current entry selected as it moves.
void KIVBasicSettings::LoadLanguageList()
{
    const std::string current = App() ? App()->GetLocale() : "";
    ui->language->clear();
    // An error thrown as a C string is logged, and the rest of the page still loads.
    try {
        for (const auto &locale : GetLocaleNames()) {
            const QString code = QString::fromStdString(locale.first);
            ui->language->addItem(QString::fromStdString(locale.second), code);
            if (locale.first == current)
                ui->language->setCurrentIndex(ui->language->count() - 1);
        }
    } catch (const char *error) {
        blog(LOG_WARNING, "Language list: %s", error);
    }
    ui->language->model()->sort(0);
}

// Lists the themes of the user's folder first, then those of the program that the folder does not
// already have under the same name.
void KIVBasicSettings::LoadThemeList()
{
    themeAtLoad = App() ? App()->GetTheme() : "";
    ui->theme->clear();

    QStringList userThemes;
    char userPath[512];
    // The folder is read only for a positive result; otherwise userThemes stays empty and just the
    // program's themes are listed.
    if (GetConfigPath(userPath, sizeof(userPath), "kiv-studio/themes/") > 0) {
        userThemes = ThemeNamesIn(QString::fromUtf8(userPath));
        ui->theme->addItems(userThemes);
    }

    const QString defaultName = DefaultThemeName();
    std::string programPath;
    GetDataFilePath("themes/", programPath);
    for (QString name : ThemeNamesIn(QString::fromStdString(programPath))) {
        // Renamed before the duplicate check, so a user theme called "Dark" does not hide the
        // program's own: the list then has both "Dark" and the default name.
        if (name == "Dark")
            name = defaultName;
        if (userThemes.contains(name) || name == "Default")
            continue;
        ui->theme->addItem(name);
    }

    QString current = QString::fromUtf8(themeAtLoad.c_str());
    if (current == "Dark")
        current = defaultName;
    // Only a choice by the user emits activated, so restoring the selection here does not run
    // on_theme_activated.
    const int index = ui->theme->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index != -1)
        ui->theme->setCurrentIndex(index);
}

// The theme is applied at once, while the config is written only later by SaveGeneralSettings.
void KIVBasicSettings::on_theme_activated(int idx)
{
    QString name = ui->theme->itemText(idx);
    if (name == DefaultThemeName())
        name = "Dark";
    if (KIVApp *app = App())
        app->SetTheme(name.toStdString());
    // Choosing the entry already shown changes no index, yet the theme now
    // in use is to be saved with the page.
    if (loadingInProgress)
        return;
    ui->theme->setProperty("changed", QVariant(true));
    generalDirty = true;
    ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(true);
}

void KIVBasicSettings::SaveGeneralSettings()
{
    config_t *global = GetGlobalConfig();
    if (WidgetChanged(ui->language))
        config_set_string(global, "General", "Language",
                          ui->language->currentData().toString().toUtf8().constData());

    QString theme = ui->theme->currentIndex() == -1 ? QString() : ui->theme->currentText();
    if (theme == DefaultThemeName())
        theme = "Dark";
    if (WidgetChanged(ui->theme)) {
        config_set_string(global, "General", "CurrentTheme2", theme.toUtf8().constData());
        if (KIVApp *app = App())
            app->SetTheme(theme.toStdString());
    }

    for (const SavedCheck &saved : kSavedChecks) {
        if (strcmp(saved.key, "SnapDistance") == 0) {
            if (WidgetChanged(ui->snapDistance))
                config_set_double(global, "BasicWindow", "SnapDistance", ui->snapDistance->value());
            continue;
        }
        const CheckKey *check = FindCheck(saved.key);
        QCheckBox *box = ui.get()->*check->box;
        if (!saved.always && !WidgetChanged(box))
            continue;
        // Of the keys saved here, only "OpenStatsOnStartup" goes to the profile.
        config_t *config = check->profile ? mainWindow->Config() : global;
        config_set_bool(config, check->section, check->key, box->isChecked());
    }

    if (WidgetChanged(ui->studioPortraitLayout)) {
        // The value is stored before ResetUI is called, so a layout read from the config there is
        // already the new one.
        config_set_bool(global, "BasicWindow", "StudioPortraitLayout",
                        ui->studioPortraitLayout->isChecked());
        mainWindow->ResetUI();
    }
    if (WidgetChanged(ui->prevProgLabelToggle)) {
        config_set_bool(global, "BasicWindow", "StudioModeLabels",
                        ui->prevProgLabelToggle->isChecked());
        mainWindow->ResetUI();
    }

    // Collects changes to the three boxes and the layout, so the projectors are refreshed once,
    // after all values are stored, and not at all if none changed.
    bool multiviewChanged = false;
    for (const char *key : {"MultiviewMouseSwitch", "MultiviewDrawNames", "MultiviewDrawAreas"}) {
        QCheckBox *box = ui.get()->*FindCheck(key)->box;
        if (!WidgetChanged(box))
            continue;
        config_set_bool(global, "BasicWindow", key, box->isChecked());
        multiviewChanged = true;
    }
    if (WidgetChanged(ui->multiviewLayout)) {
        config_set_int(global, "BasicWindow", "MultiviewLayout",
                       ui->multiviewLayout->currentData().toInt());
        multiviewChanged = true;
    }
    if (multiviewChanged)
        KIVProjector::UpdateMultiviewProjectors();
}
