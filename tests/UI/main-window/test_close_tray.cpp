// Closing the main window (question, shut-down order, retry while a blocking
// operation runs, logout), the tray icon and hiding into it, and the preview
// switches tied to minimising.
#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include "KIVBasicPreview.h"
#include "ZQConfig.h"
#include "ZQCredentialStore.h"
#include "close-answer.h"
#include "frontend-events.h"
#include "kivbasic-fixture.h"
#include "qt-wrappers.h"
#include "window-recording.h"

using kivbasictest::Fixture;

namespace {

// Runs the application's event loop, which a confirmed close ends; returns
// the loop's status (99 when nothing ended it).
int RunEventLoop()
{
    // The guard is a local, so it is gone once exec() has returned and cannot end a later loop.
    // Its 15000 ms bound a close that never ends the application; callers compare the result with
    // 0, so a 99 fails them instead of hanging the run.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, []() { QCoreApplication::exit(99); });
    guard.start(15000);
    return QCoreApplication::exec();
}

// The close is queued with a zero timer, so it runs inside the loop that RunEventLoop() starts
// next. Closing directly would ask the loop to end before exec() had begun, and Qt ignores such a
// request. With the window as the timer's context object, the lambda is dropped if the window goes
// first.
int CloseInEventLoop(KIVBasic &window)
{
    QTimer::singleShot(0, &window, [&window]() { window.close(); });
    return RunEventLoop();
}

// The action is found by its visible text among the window's direct children, so an entry with the
// same text that belongs to a menu is not picked up. The result is nullptr when the text changes,
// which the caller has to check before triggering.
QAction *LogoutAction(KIVBasic &window)
{
    for (QAction *action : window.findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly))
        if (action->text() == QString::fromUtf8("退出"))
            return action;
    return nullptr;
}

// Callers ask the result for isHidden() rather than isVisible(): a child of a hidden window is not
// visible either way, while isHidden() tells whether the preview itself was switched off.
KIVBasicPreview *Preview(KIVBasic &window)
{
    return window.findChild<KIVBasicPreview *>("preview");
}

} // namespace

// Each test builds its own Fixture and needs an empty string from Start() before it touches the
// window; QCOMPARE leaves the slot at once otherwise, so no test depends on what another one left
// behind.
class TestCloseTray : public QObject {
    Q_OBJECT

private slots:
    void confirmedCloseShutsDownInOrder();
    void cancelledCloseWhileRecordingKeepsEverything();
    void closeWaitsForBlockingOperation();
    void logoutSwitchesAutoLoginOffAndCloses();
    void trayMenuHoldsOnlyExit();
    void trayClickTogglesWindowAndDialogs();
    void trayClickRefusedWhileModalDialogExists();
    void minimiseToTrayAndPreview_data();
    void minimiseToTrayAndPreview();
    void togglePreviewTwiceRestores();
};

void TestCloseTray::confirmedCloseShutsDownInOrder()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    QTRY_VERIFY(QFile::exists(f.CollectionFile()));
    // Start-up writes the collection by itself, so that write is awaited and its file removed. The
    // file found after the close must then come from a later save.
    QVERIFY(QFile::remove(f.CollectionFile()));

    // WA_DeleteOnClose turns closing into deletion, and the QPointer becomes null on deletion, so
    // a null pointer shows below that the dialog was closed.
    QPointer<QDialog> dialog = new QDialog(&w);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();

    FrontendEvents events;
    CloseAnswer answer;
    // The answer has to be queued before the close, because the question is asked inside close()
    // while the event loop is running.
    answer.Next(true);
    QCOMPARE(CloseInEventLoop(w), 0);
    // Clearing the scene data closed the window's dialogs.
    QTRY_VERIFY(!dialog);

    QCOMPARE(answer.texts, QStringList{QString::fromUtf8("您确认要退出Lumora助手吗？")});
    QCOMPARE(answer.titles, QStringList{QString::fromUtf8("确认退出")});
    QVERIFY(f.log.Contains("==== Shutting down ==="));
    QVERIFY(f.log.Contains("All scene data cleared"));
    // The collection is written once more before the scene data goes.
    QVERIFY(QFile::exists(f.CollectionFile()));
    QVERIFY(Fixture::Read(f.CollectionFile()).contains("Scene2"));
    QVERIFY(config_get_string(App()->GlobalConfig(), "BasicWindow", "DockState"));
    // The suspension stays above 0 after a confirmed close, so a late save request cannot
    // overwrite the file with the now empty scene list.
    QVERIFY(KIVBasicTestAccess::SaveSuspension(w) > 0);
    QVERIFY(f.SceneNames().isEmpty());

    // Exit, then the clean-up of the clearing, and nothing after.
    QTest::qWait(200);
    QCOMPARE(events.Received(), (QList<int>{KIV_FRONTEND_EVENT_EXIT,
                                            KIV_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP}));

    // A late close (retry timer, interrupt) runs nothing a second time.
    QVERIFY(w.close());
    // Received() still holds the two events from above, so a size of 2 means that the second
    // close() added none.
    QCOMPARE(events.Received().size(), 2);
}

void TestCloseTray::cancelledCloseWhileRecordingKeepsEverything()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    QTemporaryDir folder;
    windowrecording::UseFastEncoders(f, folder.path());
    // Locals are destroyed in reverse order: stopLater goes before the temporary folder and the
    // Fixture, also when a failed check leaves the slot early.
    windowrecording::StopOnExit stopLater(w);
    w.StartRecording();
    QVERIFY(windowrecording::WaitForRecordingStart());

    FrontendEvents events;
    CloseAnswer answer;
    answer.Next(false);
    QVERIFY(!w.close());

    // With a recording active, both the text and the title differ from those of the idle close.
    QCOMPARE(answer.texts,
             QStringList{QString::fromUtf8("Lumora助手正在录制或推流，你确定想要退出吗?")});
    QCOMPARE(answer.titles, QStringList{QString::fromUtf8("提示")});
    QVERIFY(w.isVisible());
    QVERIFY(recording_active.load());
    QVERIFY(!f.log.Contains("==== Shutting down"));
    QCOMPARE(KIVBasicTestAccess::SaveSuspension(w), 0LL);
    QCOMPARE(f.SceneNames().size(), 4);
    // The list is searched for the exit event instead of being compared as a whole, so events of
    // the running recording do not matter.
    QVERIFY(!events.Received().contains(KIV_FRONTEND_EVENT_EXIT));

    w.StopRecording();
    QVERIFY(windowrecording::WaitForRecordingStop());
}

void TestCloseTray::closeWaitsForBlockingOperation()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();

    CloseAnswer answer;
    // Raising the counter stands for a blocking operation. close() must then return false without
    // asking, and the matching decrement further down lets the pending close go on.
    insideEventLoop++;
    QVERIFY(!w.close());
    answer.Next(false);
    // The wait is longer than the one second in which a retry is due, so at least one retry should
    // fall into it and find the counter still raised.
    QTest::qWait(1300);
    QVERIFY(answer.texts.isEmpty());

    // Within a second after the blocking operation ended the question comes.
    insideEventLoop--;
    QTRY_COMPARE_WITH_TIMEOUT(answer.texts.size(), 1, 30000);
    QVERIFY(w.isVisible());
}

void TestCloseTray::logoutSwitchesAutoLoginOffAndCloses()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    QAction *logout = LogoutAction(w);
    QVERIFY(logout);

    // Auto-login is set to "true" first, so the "false" read after the logout must have been
    // written by it.
    gConfig.setConfigStr("Login", "autoLogin", "true");
    // The process id in the service name keeps these entries apart from real ones and from those
    // of a test process running at the same time.
    ZQCredentialStore::setServiceName(
        QString("kiv-test-logout-%1").arg(QCoreApplication::applicationPid()));
    const bool storeWorks = ZQCredentialStore::store(ZQCredentialStore::Password, "u", "pw")
        && ZQCredentialStore::store(ZQCredentialStore::Token, "u", "tok");
    if (!storeWorks)
        qWarning("credential store not reachable: the erased secrets are not checked");
    CloseAnswer answer;
    answer.Next(false);
    logout->trigger();
    QCOMPARE(answer.texts.size(), 1);
    QVERIFY(w.isVisible());
    QCOMPARE(gConfig.getConfigStr("Login", "autoLogin"), QString("false"));
    // The remembered password and token are gone, even though the window stays.
    if (storeWorks) {
        QCOMPARE(ZQCredentialStore::read(ZQCredentialStore::Password, "u"), QString());
        QCOMPARE(ZQCredentialStore::read(ZQCredentialStore::Token, "u"), QString());
    }

    // The confirmed logout ends the application's loop, so it is triggered from within that loop;
    // the refused one above could be triggered directly.
    answer.Next(true);
    QTimer::singleShot(0, logout, &QAction::trigger);
    QCOMPARE(RunEventLoop(), 0);
    QVERIFY(f.log.Contains("==== Shutting down ==="));
}

void TestCloseTray::trayMenuHoldsOnlyExit()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    w.SystemTrayInit();
    QSystemTrayIcon *tray = w.GetTrayIcon();
    QVERIFY(tray);
    QVERIFY(tray->isVisible());
    QCOMPARE(tray->toolTip(), QString("Lumora"));
    QCOMPARE(kiv_frontend_get_system_tray(), static_cast<void *>(tray));

    QList<QAction *> entries = tray->contextMenu()->actions();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first()->text(), LookupQText("Exit"));

    // The exit entry asks the same question.
    CloseAnswer answer;
    answer.Next(false);
    entries.first()->trigger();
    QCOMPARE(answer.texts, QStringList{QString::fromUtf8("您确认要退出Lumora助手吗？")});
    QVERIFY(w.isVisible());

    // A second set-up replaces the icon.
    QPointer<QSystemTrayIcon> first = tray;
    w.SystemTrayInit();
    // No event loop runs between the second set-up and this check, so the old icon must be deleted
    // at once, not by a deferred deletion.
    QVERIFY(!first);
    QCOMPARE(w.GetTrayIcon()->contextMenu()->actions().size(), 1);
}

void TestCloseTray::trayClickTogglesWindowAndDialogs()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    w.SystemTrayInit();

    auto *dialog = new QDialog(&w);
    dialog->setModal(false);
    dialog->show();
    dialog->move(140, 90);
    // The position is read back instead of taking 140, 90 for granted, as the window system may
    // place the dialog elsewhere.
    const QPoint where = dialog->pos();

    // Context-menu and double-click activations only refresh the menus.
    w.IconActivated(QSystemTrayIcon::Context);
    w.IconActivated(QSystemTrayIcon::DoubleClick);
    QVERIFY(w.isVisible());

    w.IconActivated(QSystemTrayIcon::Trigger);
    QVERIFY(!w.isVisible());
    QVERIFY(!dialog->isVisible());
    QTest::qWait(400); // the delayed hide has run
    QVERIFY(!w.isVisible());

    w.IconActivated(QSystemTrayIcon::Trigger);
    QVERIFY(w.isVisible());
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->pos(), where);
    // Waits out the same delay again: a delayed hide left over from the first click would show up
    // here.
    QTest::qWait(400);
    QVERIFY(w.isVisible());
    QVERIFY(!w.isMinimized());

    // A dialog deleted while hidden is simply not shown again.
    w.ToggleShowHide();
    delete dialog;
    QTest::qWait(400);
    w.ToggleShowHide();
    QVERIFY(w.isVisible());
}

void TestCloseTray::trayClickRefusedWhileModalDialogExists()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    w.SystemTrayInit();

    auto *modal = new QDialog(&w);
    // Modality has to be set before show() to take effect. show() does not block as exec() would,
    // so the click can follow while the dialog is open.
    modal->setWindowModality(Qt::WindowModal);
    modal->show();
    w.IconActivated(QSystemTrayIcon::Trigger);
    QVERIFY(w.isVisible());

    delete modal;
    w.IconActivated(QSystemTrayIcon::Trigger);
    QVERIFY(!w.isVisible());
}

void TestCloseTray::minimiseToTrayAndPreview_data()
{
    QTest::addColumn<bool>("toTray");
    QTest::addColumn<bool>("previewEnabled");
    QTest::newRow("to tray, preview on") << true << true;
    QTest::newRow("stay, preview on") << false << true;
    QTest::newRow("stay, preview off") << false << false;
}

void TestCloseTray::minimiseToTrayAndPreview()
{
    QFETCH(bool, toTray);
    QFETCH(bool, previewEnabled);
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    w.SystemTrayInit();
    config_set_bool(App()->GlobalConfig(), "BasicWindow", "SysTrayMinimizeToTray", toTray);
    // The preview starts switched on, so a single toggle gives the "off" state of the third row.
    if (!previewEnabled)
        w.TogglePreview();
    QCOMPARE(Preview(w)->isHidden(), !previewEnabled);

    w.setWindowState(w.windowState() | Qt::WindowMinimized);
    QCOMPARE(w.isVisible(), !toTray);
    QVERIFY(Preview(w)->isHidden());

    if (toTray) {
        // Lets the delayed part of hiding finish before the click brings the window back.
        QTest::qWait(400);
        w.IconActivated(QSystemTrayIcon::Trigger);
        QVERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());
    } else {
        w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
    }
    // Restoring returns to the state before minimising, not simply to "shown": in the third row
    // the preview was off and has to stay hidden.
    QCOMPARE(Preview(w)->isHidden(), !previewEnabled);
}

void TestCloseTray::togglePreviewTwiceRestores()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    QVERIFY(!Preview(w)->isHidden());
    w.TogglePreview();
    QVERIFY(Preview(w)->isHidden());
    QVERIFY(!kiv_frontend_preview_enabled());
    w.TogglePreview();
    QVERIFY(!Preview(w)->isHidden());
    QVERIFY(kiv_frontend_preview_enabled());
}

int main(int argc, char *argv[])
{
    // The temporary home comes before the application so that KIVApp already finds it while it is
    // constructed, and it is destroyed after the application.
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    // As in the running application: closing the window is not quitting.
    app.setQuitOnLastWindowClosed(false);
    TestCloseTray test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_close_tray.moc"
