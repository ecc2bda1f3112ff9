// The about box and its contributor list, the log-upload reply, and the
// transform dialog's opener.
#include "KIVBasic.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>

#include "KIVAbout.h"
#include "KIVApp.h"
#include "KIVBasicTransform.h"
#include "KIVLogReply.h"

void KIVBasic::on_actionShowAbout_triggered()
{
    if (about)
        about->close();
    about = new KIVAbout(this);
    about->show();
    about->setAttribute(Qt::WA_DeleteOnClose, true);
}

void KIVBasic::UpdatePatronJson(const QString &text, const QString &error)
{
    if (error.isEmpty())
        patronJson = text.toStdString();
}

void KIVBasic::logUploadFinished(const QString &text, const QString &error)
{
    if (text.isEmpty()) {
        // The error text may come from the network: plain text only.
        QMessageBox box(QMessageBox::Critical, LookupQText("LogReturnDialog.ErrorUploadingLog"),
                        error, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    const QJsonObject answer = QJsonDocument::fromJson(text.toUtf8()).object();
    KIVLogReply reply(this, answer.value(QStringLiteral("url")).toString());
    reply.exec();
}

void KIVBasic::on_actionEditTransform_triggered()
{
    if (transformWindow)
        transformWindow->close();
    transformWindow = new KIVBasicTransform(this);
    transformWindow->show();
    transformWindow->setAttribute(Qt::WA_DeleteOnClose, true);
}
