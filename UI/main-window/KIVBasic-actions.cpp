// The form's actions that no visible control carries any more: folders and
// logs, web pages, window and view toggles, the update check and the patron
// text.
#include "KIVBasic.h"

#include <QDesktopServices>
#include <QUrl>

#include "KIVApp.h"
#include "SourceTree.h"
#include "ZQConfig.h"
#include "config-paths.h"
#include "platform.h"
#include "ui_KIVBasic.h"

namespace {

void OpenLocal(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// A folder or file under the configuration path; empty when it cannot be built.
QString ConfigLocation(const QString &relative)
{
    char path[512];
    if (GetConfigPath(path, sizeof(path), relative.toUtf8().constData()) <= 0)
        return QString();
    return QString::fromUtf8(path);
}

void OpenConfigLocation(const QString &relative)
{
    const QString path = ConfigLocation(relative);
    // ConfigLocation reports failure as an empty string, which ends here without opening anything.
    if (!path.isEmpty())
        OpenLocal(path);
}

// The product's pages live on the maker's web site.
void OpenWebPage(const QString &page)
{
    QDesktopServices::openUrl(QUrl(platformAddress() + page));
}

} // namespace

void KIVBasic::InitWindowActions()
{
    // Connected by hand, because the slot's name has no object part for Qt's connection by name to
    // match. Qt emits this signal only while the widget's context menu policy is
    // CustomContextMenu.
    connect(this, &QWidget::customContextMenuRequested, this,
            &KIVBasic::on_customContextMenuRequested);
}

void KIVBasic::on_customContextMenuRequested(const QPoint &pos)
{
    // The window has no context menu of its own; the child under the point
    // is looked at only for the log of a curious developer.
    if (QWidget *child = childAt(pos))
        blog(LOG_DEBUG, "Context menu over %s", child->metaObject()->className());
}

// Picks the profile key in two steps. A mode other than "Advanced", or none at all, gives
// SimpleOutput/FilePath. In advanced mode the record type "Standard" gives AdvOut/RecFilePath, and
// another or missing type gives AdvOut/FFFilePath.
QString KIVBasic::RecordingFolder() const
{
    const char *mode = config_get_string(basicConfig, "Output", "Mode");
    const bool advanced = mode && strcmp(mode, "Advanced") == 0;
    if (!advanced)
        return QString::fromUtf8(config_get_string(basicConfig, "SimpleOutput", "FilePath"));
    const char *type = config_get_string(basicConfig, "AdvOut", "RecType");
    const bool standard = type && strcmp(type, "Standard") == 0;
    return QString::fromUtf8(
        config_get_string(basicConfig, "AdvOut", standard ? "RecFilePath" : "FFFilePath"));
}

void KIVBasic::on_actionShow_Recordings_triggered()
{
    OpenLocal(RecordingFolder());
}

void KIVBasic::on_actionShowLogs_triggered()
{
    OpenConfigLocation(QStringLiteral("riravarar/logs"));
}

void KIVBasic::on_actionViewCurrentLog_triggered()
{
    KIVApp *app = App();
    const char *current = app ? app->GetCurrentLog() : nullptr;
    // An empty name must stop here: appended to the prefix it would leave the path of the logs
    // folder itself.
    if (current && *current)
        OpenConfigLocation(QStringLiteral("riravarar/logs/") + QString::fromUtf8(current));
}

void KIVBasic::on_actionShowCrashLogs_triggered()
{
    OpenConfigLocation(QStringLiteral("riravarar/crashes"));
}

// The three upload actions below end here, so they do no more than fetch a log name. The
// parameters are unnamed because they go unused.
void KIVBasic::UploadLog(const char *, const char *)
{
    // Logs stay on this machine: nothing is uploaded.
}

void KIVBasic::on_actionUploadCurrentLog_triggered()
{
    if (KIVApp *app = App())
        UploadLog("riravarar/logs", app->GetCurrentLog());
}

void KIVBasic::on_actionUploadLastLog_triggered()
{
    if (KIVApp *app = App())
        UploadLog("riravarar/logs", app->GetLastLog());
}

void KIVBasic::on_actionUploadLastCrashLog_triggered()
{
    if (KIVApp *app = App())
        UploadLog("riravarar/crashes", app->GetLastCrashLog());
}

void KIVBasic::on_actionHelpPortal_triggered()
{
    OpenWebPage(QStringLiteral("help"));
}

void KIVBasic::on_actionWebsite_triggered()
{
    // A null page adds nothing, so the bare site address is opened.
    OpenWebPage(QString());
}

void KIVBasic::on_actionDiscord_triggered()
{
    OpenWebPage(QStringLiteral("discord"));
}

void KIVBasic::on_actionShowSettingsFolder_triggered()
{
    OpenConfigLocation(QStringLiteral("riravarar"));
}

void KIVBasic::on_actionShowProfileFolder_triggered()
{
    char path[512];
    if (GetProfilePath(path, sizeof(path), "") > 0)
        OpenLocal(QString::fromUtf8(path));
}

// The second step is queued, so it runs when control is back in the event loop. ToggleAlwaysOnTop
// is looked up by its name at run time: it must stay a slot or invokable, and renaming it would
// not show up as a compile error.
void KIVBasic::on_actionAlwaysOnTop_triggered()
{
    CloseDialogs();
    // After the dialogs have gone.
    QMetaObject::invokeMethod(this, "ToggleAlwaysOnTop", Qt::QueuedConnection);
}

void KIVBasic::ToggleAlwaysOnTop()
{
    // The new state is the opposite of what the window reports, not of the menu's check mark,
    // which is then set to match.
    const bool onTop = !IsAlwaysOnTop(this);
    ui->actionAlwaysOnTop->setChecked(onTop);
    SetAlwaysOnTop(this, onTop);
    // Qt hides a window when its flags are changed, so it has to be shown again.
    show();
}

void KIVBasic::on_actionFullscreenInterface_triggered()
{
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}

void KIVBasic::on_lockUI_toggled(bool) {}

void KIVBasic::on_toggleStatusBar_toggled(bool) {}

void KIVBasic::on_toggleListboxToolbars_toggled(bool visible)
{
    // The choice is only stored here; no widget is changed.
    if (KIVApp *app = App())
        config_set_bool(app->GlobalConfig(), "BasicWindow", "ShowListboxToolbars", visible);
}

void KIVBasic::on_toggleSourceIcons_toggled(bool visible)
{
    // The list follows the toggle even when there is no application object to store the choice in.
    ui->sources->SetIconsVisible(visible);
    if (KIVApp *app = App())
        config_set_bool(app->GlobalConfig(), "BasicWindow", "ShowSourceIcons", visible);
}

void KIVBasic::CheckForUpdates(bool) {}

void KIVBasic::on_actionCheckForUpdates_triggered() {}

void KIVBasic::updateCheckFinished()
{
    ui->actionCheckForUpdates->setEnabled(true);
}

void KIVBasic::on_settingsButton_clicked()
{
    // Going through the settings action gives the button the same guards: a retry while a nested
    // event loop runs, and no second dialog while one is opening.
    on_action_Settings_triggered();
}
