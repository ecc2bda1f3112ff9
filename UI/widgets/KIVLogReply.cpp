#include "KIVLogReply.h"

#include "KIVApp.h"
#include "qt-wrappers.h"
#include "ui_KIVLogReply.h"

#include <QClipboard>
#include <QGuiApplication>

KIVLogReply::KIVLogReply(QWidget *parent, const QString &url)
    : QDialog(parent), ui(new Ui::KIVLogReply)
{
    ui->setupUi(this);
    // The address came from the network: shown as text, never as a link.
    ui->urlEdit->setText(url);
    InstallShortcutFilter(this);
}

KIVLogReply::~KIVLogReply() = default;

void KIVLogReply::on_copyURL_clicked()
{
    QGuiApplication::clipboard()->setText(ui->urlEdit->text(), QClipboard::Clipboard);
}
