/*
 * Fills in one message box for three kinds of message and blocks in exec() until a button is
 * pressed. The button slots pass 1 or 0 to done(), which becomes the return value. Each call sets
 * the Cancel button's visibility itself, so one box can serve different kinds in turn.
 */
#include "ZQMsgBox.h"

#include <QFontMetrics>

#include "UnitLogFile.h"
#include "ZQDebug.h"
#include "ui_ZQMsgBox.h"

static UnitLogFile ZQMsgBoxUnitLog(UnitLogFile::defaultName());

static const int kLineWidth = 400;

ZQMsgBox::ZQMsgBox(QWidget *parent)
    : ZQBasicDialog(parent)
    , ui(new Ui::ZQMsgBox)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setFixedSize(460, 184);
    setWindowIcon(QIcon(":/res/lmrImages/icon.png"));
}

ZQMsgBox::~ZQMsgBox()
{
    delete ui;
}

int ZQMsgBox::execMsgInfo(QString text, QString title)
{
    ZQDEBUG(text);
    ui->label_info->setText(text);
    ui->pushButton_cancel->hide();
    ui->label_title->setText(title);
    return exec();
}

int ZQMsgBox::execMsgQuestion(QString text, QString title)
{
    ZQDEBUG(text);
    ui->label_info->setText(text);
    ui->pushButton_cancel->show();
    ui->label_title->setText(title);
    return exec();
}

int ZQMsgBox::execMsgSingLineInfo(QString text, QString part, QString placeholder, QString title)
{
    const QFontMetrics metrics(ui->label_info->font());
    ui->label_info->setMaximumWidth(kLineWidth);
    ui->label_info->setMinimumWidth(150);

    if (placeholder.isEmpty()) {
        if (metrics.horizontalAdvance(text) > kLineWidth)
            text = metrics.elidedText(text, Qt::ElideRight, kLineWidth);
        ui->label_info->setText(text);
    } else {
        // The width still includes the placeholder. If the text takes 250 pixels and the part 300,
        // the part is shortened to the remaining 150 of 400.
        const int textWidth = metrics.horizontalAdvance(text);
        if (textWidth + metrics.horizontalAdvance(part) > kLineWidth)
            part = metrics.elidedText(part, Qt::ElideRight, kLineWidth - textWidth);
        // Replaces each occurrence of the placeholder, matching case.
        ui->label_info->setText(text.replace(placeholder, part, Qt::CaseSensitive));
    }

    ui->pushButton_cancel->show();
    ui->label_title->setText(title);
    return exec();
}

void ZQMsgBox::on_pushButton_ok_clicked()
{
    // done() comes first: it stores the result and hides the box. Closing a dialog that is still
    // visible would reject it and give 0.
    done(1);
    close();
}

void ZQMsgBox::on_pushButton_cancel_clicked()
{
    done(0);
    close();
}

void ZQMsgBox::on_pushButton_close_clicked()
{
    done(0);
    close();
}
