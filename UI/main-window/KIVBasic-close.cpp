// Closing the main window, which ends the application, and the bookkeeping of
// the window's dialogs that closing, showing and hiding rely on.
#include "KIVBasic.h"
#include "KIVBasicStats.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include "Auth.h"
#include "KIVApp.h"
#include "KIVBasicPreview.h"
#include "ZQMsgBox.h"
#include "qt-wrappers.h"
#include "ui_KIVBasic.h"

namespace {

const int CLOSE_RETRY_MS = 1000;

void StoreGlobalBase64(const char *name, const QByteArray &value)
{
    if (KIVApp *app = App())
        config_set_string(app->GlobalConfig(), "BasicWindow", name,
                          value.toBase64().constData());
}

} // namespace

void KIVBasic::closeEvent(QCloseEvent *event)
{
    // Everything is torn down already: a late close (retry timer, interrupt)
    // must not clear or save a second time.
    if (closing) {
        event->accept();
        return;
    }
    // The question is already open: it answers this request too.
    if (closeQuestionOpen) {
        event->ignore();
        return;
    }
    // A blocking operation runs its own event loop: try again later, so the
    // operation's stack is not pulled away under it.
    if (insideEventLoop.load() != 0) {
        QTimer::singleShot(CLOSE_RETRY_MS, this, [this]() { close(); });
        event->ignore();
        return;
    }

    if (isVisible())
        StoreGlobalBase64("geometry", saveGeometry());

    closeQuestionOpen = true;
    ZQMsgBox question(this);
    const int answer =
        Active() ? question.execMsgQuestion(tr("Lumora助手正在录制或推流，你确定想要退出吗?"),
                                            QCoreApplication::translate("", "提示"))
                 : question.execMsgQuestion(tr("您确认要退出Lumora助手吗？"), tr("确认退出"));
    closeQuestionOpen = false;
    if (answer != QDialog::Accepted) {
        event->ignore();
        return;
    }

    KIVMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    closing = true;

    blog(LOG_INFO, "==== Shutting down ==================================================");

    while (!signalHandlers.empty())
        signalHandlers.pop_back();

    Auth::Save(this);

    if (disableSaving.load() == 0)
        SaveProjectNow();

    auth.reset();

    StoreGlobalBase64("DockState", saveState());

    FireFrontendEvent(17);

    // Nothing writes the collection file from here on.
    disableSaving++;

    ClearSceneData();

    QCoreApplication::quit();
}

void KIVBasic::changeEvent(QEvent *event)
{
    if (event->type() != QEvent::WindowStateChange)
        return;

    auto *stateEvent = static_cast<QWindowStateChangeEvent *>(event);
    if (isMinimized()) {
        if (trayIcon && trayIcon->isVisible() && sysTrayMinimizeToTray()) {
            ToggleShowHide();
        }
        if (previewEnabled)
            EnablePreviewDisplay(false);
    } else if (stateEvent->oldState() & Qt::WindowMinimized && isVisible()) {
        if (previewEnabled)
            EnablePreviewDisplay(true);
    }
}

void KIVBasic::EnumDialogs()
{
    visDialogs.clear();
    modalDialogs.clear();
    visMsgBoxes.clear();

    // Only a modal dialog that is up stands in the way of hiding: the window
    // keeps hidden modal dialogs (the mixer) for its whole life.
    for (QDialog *dialog : findChildren<QDialog *>()) {
        if (!dialog->isVisible())
            continue;
        visDialogs.append(dialog);
        if (dialog->windowModality() != Qt::NonModal)
            modalDialogs.append(dialog);
    }
    for (QMessageBox *box : findChildren<QMessageBox *>())
        if (box->isVisible())
            visMsgBoxes.append(box);
}

void KIVBasic::CloseDialogs()
{
    // Closing may delete a dialog (delete-on-close) and with it its children.
    QList<QPointer<QDialog>> dialogs;
    for (QDialog *dialog : findChildren<QDialog *>())
        dialogs.append(dialog);
    for (const QPointer<QDialog> &dialog : dialogs)
        if (dialog)
            dialog->close();
    if (stats)
        stats->close();
}

void KIVBasic::TogglePreview()
{
    previewEnabled = !previewEnabled;
    EnablePreviewDisplay(previewEnabled);
}

void KIVBasic::EnablePreview()
{
    if (studioMode)
        return;
    previewEnabled = true;
    EnablePreviewDisplay(true);
}

void KIVBasic::DisablePreview()
{
    if (studioMode)
        return;
    previewEnabled = false;
    EnablePreviewDisplay(false);
}
