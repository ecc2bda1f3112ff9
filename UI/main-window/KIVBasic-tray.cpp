// The tray icon, and hiding the main window into it and bringing it back.
#include "KIVBasic.h"

#include <QAction>
#include <QDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include "KIVApp.h"
#include "KIVBasicPreview.h"
#include "command-line.h"
#include "platform.h"
#include "ui_KIVBasic.h"

namespace {

const int SHOW_HIDE_DELAY_MS = 250;

} // namespace

bool KIVBasic::sysTrayMinimizeToTray()
{
    KIVApp *app = App();
    return app && config_get_bool(app->GlobalConfig(), "BasicWindow", "SysTrayMinimizeToTray");
}

// The call with first set builds the icon; until then other calls do nothing. Later calls only
// bring the icon and the show/hide text into line with the settings.
void KIVBasic::SystemTray(bool first)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!trayIcon && !first)
        return;

    config_t *global = App()->GlobalConfig();
    const bool whenStarted = config_get_bool(global, "BasicWindow", "SysTrayWhenStarted");
    const bool enabled = config_get_bool(global, "BasicWindow", "SysTrayEnabled");

    if (first)
        SystemTrayInit();

    // With both settings off the icon is hidden. The command-line option, or both settings on,
    // shows it, and on the first call also hides the window. With just one setting on,
    // SysTrayEnabled alone decides.
    if (!whenStarted && !enabled) {
        trayIcon->hide();
    } else if (opt_minimize_tray || (whenStarted && enabled)) {
        trayIcon->show();
        if (first) {
            // Hides the window once more shortly after, in case it is shown between this call and
            // the return to the event loop.
            QTimer::singleShot(50, this, &KIVBasic::hide);
            EnablePreviewDisplay(false);
            hide();
            EnableOSXDockIcon(false);
            // The option applies to the start only; left set, it would keep showing the icon
            // whatever the settings say.
            opt_minimize_tray = false;
        }
    } else {
        trayIcon->setVisible(enabled);
    }

    if (showHide)
        showHide->setText(LookupQText(isVisible() ? "Basic.SystemTray.Hide"
                                                  : "Basic.SystemTray.Show"));
}

void KIVBasic::SystemTrayInit()
{
    // The actions below are children of the icon, so deleting it removes them and their
    // connections too. A second set-up therefore leaves no doubled actions.
    delete trayIcon.data();
    trayIcon = new QSystemTrayIcon(
        QIcon::fromTheme("kiv-tray", QIcon(":/res/lmrImages/icon.png")), this);
    trayIcon->setToolTip(tr("Lumora"));

    showHide = new QAction(LookupQText("Basic.SystemTray.Show"), trayIcon);
    sysTrayStream = new QAction(LookupQText("Basic.Main.StartStreaming"), trayIcon);
    sysTrayRecord = new QAction(LookupQText("Basic.Main.StartRecording"), trayIcon);
    sysTrayReplayBuffer = new QAction(LookupQText("Basic.Main.StartReplayBuffer"), trayIcon);
    exitAction = new QAction(LookupQText("Exit"), trayIcon);

    // The menus have no parent: they go with the tray icon's set-up.
    delete trayMenu.data();
    delete previewProjector.data();
    delete studioProgramProjector.data();
    trayMenu = new QMenu;
    previewProjector = new QMenu(LookupQText("PreviewProjector"));
    studioProgramProjector = new QMenu(LookupQText("StudioProgramProjector"));
    RefreshTrayProjectorMenus();

    // Only the exit entry is offered; the other actions stay out of any menu.
    trayMenu->addAction(exitAction);
    trayIcon->setContextMenu(trayMenu);
    trayIcon->show();

    if (outputHandler && !outputHandler->replayOutput)
        sysTrayReplayBuffer->setEnabled(false);

    connect(trayIcon.data(), &QSystemTrayIcon::activated, this, &KIVBasic::IconActivated);
    connect(showHide.data(), &QAction::triggered, this, &KIVBasic::ToggleShowHide);
    connect(sysTrayStream.data(), &QAction::triggered, this, &KIVBasic::on_streamButton_clicked);
    connect(sysTrayRecord.data(), &QAction::triggered, this, &KIVBasic::on_recordButton_clicked);
    // Called by name at run time, so renaming the slot means changing this string.
    connect(sysTrayReplayBuffer.data(), &QAction::triggered, this,
            [this]() { QMetaObject::invokeMethod(this, "ReplayBufferClicked"); });
    connect(exitAction.data(), &QAction::triggered, this, &KIVBasic::close);
}

// Emptied and filled again each time, so the entries follow the monitors present at the moment.
void KIVBasic::RefreshTrayProjectorMenus()
{
    if (previewProjector) {
        previewProjector->clear();
        AddProjectorMenuMonitors(previewProjector, this, SLOT(OpenPreviewProjector()));
    }
    if (studioProgramProjector) {
        studioProgramProjector->clear();
        AddProjectorMenuMonitors(studioProgramProjector, this, SLOT(OpenStudioProgramProjector()));
    }
}

// Any activation refreshes the projector menus, but only a plain click toggles the window.
void KIVBasic::IconActivated(QSystemTrayIcon::ActivationReason reason)
{
    RefreshTrayProjectorMenus();
    if (reason == QSystemTrayIcon::Trigger)
        ToggleShowHide();
}

void KIVBasic::ToggleShowHide()
{
    const bool visible = isVisible();
    if (visible) {
        // Run before the check so that it sees the dialogs as they are now. With a modal dialog or
        // message box open the window stays, as hiding it would leave the question unanswered.
        EnumDialogs();
        if (!modalDialogs.isEmpty() || !visMsgBoxes.isEmpty())
            return;
    }
    SetShowing(!visible);
}

// Does nothing when the window is already in the wanted state, so saved positions are not
// overwritten by a second hide.
void KIVBasic::SetShowing(bool showing)
{
    if (!showing && isVisible()) {
        // The geometry is saved before anything is hidden.
        if (KIVApp *app = App())
            config_set_string(app->GlobalConfig(), "BasicWindow", "geometry",
                              saveGeometry().toBase64().constData());

        visDlgPositions.clear();
        for (const QPointer<QDialog> &dialog : visDialogs) {
            // A deleted dialog still gets an entry, so that position i belongs to dialog i when
            // the window comes back.
            visDlgPositions.append(dialog ? dialog->pos() : QPoint());
            if (dialog)
                dialog->hide();
        }

        if (showHide)
            showHide->setText(LookupQText("Basic.SystemTray.Show"));
        QTimer::singleShot(SHOW_HIDE_DELAY_MS, this, &KIVBasic::hide);
        setVisible(false);
        EnableOSXDockIcon(false);
    } else if (showing && !isVisible()) {
        if (showHide)
            showHide->setText(LookupQText("Basic.SystemTray.Hide"));
        QTimer::singleShot(SHOW_HIDE_DELAY_MS, this, &KIVBasic::show);
        setVisible(true);

        EnableOSXDockIcon(true);
        raise();
        activateWindow();

        // A dialog deleted while the window was hidden is skipped.
        for (int i = 0; i < visDialogs.size(); i++) {
            QDialog *dialog = visDialogs[i];
            if (!dialog)
                continue;
            // The dialog list may have grown since the positions were taken; a dialog without one
            // is shown where it is.
            if (i < visDlgPositions.size())
                dialog->move(visDlgPositions[i]);
            dialog->show();
        }

        // Clears the minimised flag and keeps the other state flags, so a maximised window stays
        // maximised.
        if (sysTrayMinimizeToTray())
            setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
}
