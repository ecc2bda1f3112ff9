#pragma once

#include "ZQBasicDialog.h"

namespace Ui {
class ZQMsgBox;
}

// The maker's modal message box: information (OK), question (Cancel and OK)
// and a single-line mode that shortens a variable part of the text. The
// result is 1 for OK and 0 for Cancel, the close button and Escape.
class ZQMsgBox : public ZQBasicDialog {
    Q_OBJECT

public:
    explicit ZQMsgBox(QWidget *parent = nullptr);
    ~ZQMsgBox() override;

    int execMsgInfo(QString text, QString title);
    int execMsgQuestion(QString text, QString title);
    int execMsgSingLineInfo(QString text, QString part, QString placeholder, QString title);

private slots:
    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();
    void on_pushButton_close_clicked();

private:
    Ui::ZQMsgBox *ui;
};
