#include "ZQRecordSuccess.h"

#include <QDesktopServices>
#include <QUrl>

#include "UnitLogFile.h"
#include "qt-wrappers.h"
#include "ui_ZQRecordSuccess.h"

static UnitLogFile ZQRecordSuccessUnitLog(UnitLogFile::defaultName());

ZQRecordSuccess::ZQRecordSuccess(QWidget *parent)
    : ZQBasicDialog(parent)
    , ui(new Ui::ZQRecordSuccess)
{
    ui->setupUi(this);
    setFixedSize(460, 240);
    // Modal over the main window, the notice gets every key while it is
    // open: the hotkeys (stopping a live show, recording again) must work.
    InstallShortcutFilter(this);
}

ZQRecordSuccess::~ZQRecordSuccess()
{
    delete ui;
}

int ZQRecordSuccess::execMsgInfo(QString path)
{
    if (path.isEmpty())
        return 1;
    const QString fileName = path.split('/', Qt::KeepEmptyParts).last();
    const int lastSlash = path.lastIndexOf('/');
    m_path = path;
    m_folder = lastSlash >= 0 ? path.left(lastSlash) : QString();
    ui->label_info->setText(tr("录制的视频已经成功保存！"));
    ui->label_info_name->setText(tr("文件名为：") + fileName);
    return exec();
}

void ZQRecordSuccess::on_pushButton_close_clicked()
{
    done(0);
    close();
}

void ZQRecordSuccess::on_pushButton_cancel_clicked()
{
    done(0);
    close();
}

void ZQRecordSuccess::on_pushButton_ok_clicked()
{
    // The folder goes to the file browser as one local-file address, never
    // through a shell, so blanks and special characters stay as they are.
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_folder));
    done(1);
    close();
}
