// The login gate of the application object: update check, login window and
// the hand-over to the main window after a successful login.
#include "KIVApp.h"

#include <QMainWindow>

void KIVApp::StartUpdateCheck()
{
    // The update notice window is created here once it exists in this build.
}

void KIVApp::CreateLoginWindow()
{
    // The login window is created here once it exists in this build.
}

bool KIVApp::RunLogin()
{
    if (!loginWindow) {
        blog(LOG_WARNING, "No login window available; ending the run");
        return false;
    }
    return false;
}

void KIVApp::StartMainWindow(const QString &json)
{
    Q_UNUSED(json);
}

void KIVApp::HandStatusBarEvent(QEvent *event)
{
    Q_UNUSED(event);
}
