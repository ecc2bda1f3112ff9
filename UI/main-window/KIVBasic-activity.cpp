// The main window's side of the activity and quality dialog: the opener, the
// settings action around it, and the host operations the dialog calls back.
#include "KIVBasic.h"

#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "KIVApp.h"
#include "KIVMessageBox.h"
#include "SLogin.h"
#include "ZQCommentPanel.h"
#include "ZQCredentialStore.h"
#include "ZQMsgBox.h"
#include "ZQVideoSettings.h"
#include "command-line.h"
#include "qt-wrappers.h"

namespace {

// The platform turned the login token away: the presenter logs in again over
// the main window, which keeps its scenes and outputs, and takes the new token.
bool LogInAgain(KIVBasic *window)
{
    ZQCredentialStore::erase(ZQCredentialStore::Token);
    QPointer<SLogin> login = new SLogin(window);
    QObject::connect(login, &SLogin::loginSuccessSignals, window,
                     [window](QString answer) { window->setLoginUserToken(answer); });
    const bool accepted = login->runModal() == QDialog::Accepted;
    if (login)
        login->deleteLater();
    return accepted;
}

} // namespace

void KIVBasic::on_pushButton_definition_clicked()
{
    if (video_output_active(kiv_get_video())) {
        ZQMsgBox box;
        box.execMsgInfo(tr("请先停止直播后才能设置直播源"), QObject::tr("提示"));
        return;
    }

    QPointer<ZQVideoSettings> dialog =
        new ZQVideoSettings(this, loginToken, currentActivityJson, this);
    connect(dialog, SIGNAL(selectCurrentJson(QString)), this,
            SLOT(selectCurrentActivity(QString)));
    dialog->exec();
    const bool loginRejected = dialog && dialog->loginWasRejected();
    if (dialog)
        dialog->deleteLater();
    // With a new token the presenter chooses the activity where they left off.
    if (loginRejected && LogInAgain(this)) {
        on_pushButton_definition_clicked();
        return;
    }
    // Dismissed without a choice, the remembered activity still names the window.
    if (commentPanel)
        commentPanel->showActivityTitle();
}

void KIVBasic::on_action_Settings_triggered()
{
    // A nested event loop (a message box, a modal dialog) is running: try
    // again once it had time to end.
    if (insideEventLoop.load() != 0) {
        QTimer::singleShot(1000, this, &KIVBasic::on_action_Settings_triggered);
        return;
    }
    if (settingsOpening)
        return;

    settingsOpening = true;
    on_pushButton_definition_clicked();
    SystemTray(false);
    settingsOpening = false;
    AskRestartIfNeeded();
}

/* ---------------- host operations for the dialog ---------------- */

config_t *KIVBasic::profileConfig()
{
    return Config();
}

config_t *KIVBasic::globalConfig()
{
    KIVApp *app = App();
    return app ? app->GlobalConfig() : nullptr;
}

QString KIVBasic::profileFilePath(const QString &fileName)
{
    char path[512];
    if (GetProfilePath(path, sizeof(path), fileName.toUtf8().constData()) <= 0)
        return QString();
    return QString::fromUtf8(path);
}

void KIVBasic::loadService()
{
    LoadService();
}

void KIVBasic::resetOutputs()
{
    ResetOutputs();
}

void KIVBasic::resetVideo()
{
    ResetVideo();
}

void KIVBasic::saveProject()
{
    SaveProject();
}
