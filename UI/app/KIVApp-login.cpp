// The login gate of the application object: update check, login window and
// the hand-over to the main window after a successful login.
#include "KIVApp.h"

#include "CollectionPrefetch.h"
#include "KIVBasic.h"
#include "SLogin.h"
#include "UpdateUi.h"
#include "ZQStatusBar.h"

namespace {

KIVApp::MainWindowFactory &Factory()
{
    static KIVApp::MainWindowFactory factory = []() -> KIVMainWindow * { return new KIVBasic(); };
    return factory;
}

} // namespace

void KIVApp::SetMainWindowFactory(MainWindowFactory factory)
{
    Factory() = std::move(factory);
}

void KIVApp::StartUpdateCheck()
{
    // Stays hidden unless the check finds a newer version.
    auto *update = new UpdateUi();
    updateWindow = update;
    update->setAttribute(Qt::WA_DeleteOnClose, true);
    update->init();
}

void KIVApp::CreateLoginWindow()
{
    auto *login = new SLogin();
    loginWindow = login;
    login->setAttribute(Qt::WA_DeleteOnClose, true);
    // Direct: the hand-over runs inside the login window's emission.
    connect(login, &SLogin::loginSuccessSignals, this, &KIVApp::loginSuccessSlots,
            Qt::DirectConnection);
}

bool KIVApp::RunLogin()
{
    if (!loginWindow)
        return false;
    StartCollectionPrefetch();
    return loginWindow->initLogin();
}

// The login takes the presenter a while; the collection file is read meanwhile.
void KIVApp::StartCollectionPrefetch()
{
    try {
        auto prefetch = std::make_unique<CollectionPrefetch>();
        prefetch->Start(KIVBasic::SceneCollectionPath());
        collectionPrefetch = std::move(prefetch);
    } catch (const char *) {
        // The main window names the reason when it needs the file.
    }
}

std::unique_ptr<CollectionPrefetch> KIVApp::TakeCollectionPrefetch()
{
    return std::move(collectionPrefetch);
}

void KIVApp::StartMainWindow(const QString &json)
{
    KIVMainWindow *window = Factory() ? Factory()() : nullptr;
    if (!window) {
        ReportStartupFailure("Failed to create the main window");
        return;
    }

    mainWindow = window;
    window->setLoginUserToken(json);
    window->setAttribute(Qt::WA_DeleteOnClose, true);

    // No failure may pass through the toolkit's event loop.
    try {
        window->KIVInit();
    } catch (const char *error) {
        ReportStartupFailure(error);
    }
}

void KIVApp::HandStatusBarEvent(QEvent *event)
{
    // The live status strip resizes the frameless main window from its corner.
    if (!mainWindow)
        return;
    if (auto *bar = mainWindow->findChild<ZQStatusBar *>("widget_statusbar"))
        bar->notifyEvent(event);
}
