/*
 * Closes the dock at once and queues a modal notice behind it, as long as the global setting that
 * records the user's tick is unset.
 */
#include "KIVDock.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QMessageBox>

#include "KIVApp.h"
#include "KIVMessageBox.h"

void KIVDock::ShowCloseWarning()
{
    KIVApp *app = App();
    QMessageBox box(app ? app->GetMainWindow() : nullptr);
    box.setWindowTitle(LookupQText("DockCloseWarning.Title"));
    box.setText(LookupQText("DockCloseWarning.Text"));
    box.setIcon(QMessageBox::Information);
    box.addButton(QMessageBox::Ok);
    auto *check = new QCheckBox(LookupQText("DoNotShowAgain"));
    box.setCheckBox(check);
    KIVMessageBox::TranslateButtons(box);
    box.exec();

    // Saved as soon as the box closes, so the next dock closed already finds the setting.
    if (check->isChecked() && app) {
        config_set_bool(app->GlobalConfig(), "General", "WarnedAboutClosingDocks", true);
        config_save_safe(app->GlobalConfig(), "tmp", nullptr);
    }
}

void KIVDock::closeEvent(QCloseEvent *event)
{
    KIVApp *app = App();
    // Queued so that the box opens its own event loop after this close event has been handled, not
    // inside it.
    if (app && !config_get_bool(app->GlobalConfig(), "General", "WarnedAboutClosingDocks"))
        QMetaObject::invokeMethod(app, "Exec", Qt::QueuedConnection,
                                  Q_ARG(VoidFunc, &KIVDock::ShowCloseWarning));
    QDockWidget::closeEvent(event);
}
