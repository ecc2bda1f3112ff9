#pragma once

#include "ZQBasicDialog.h"

namespace Ui {
class ZQRecordSuccess;
}

// Modal notice that a recording has been saved, naming the file and offering
// to open the folder that holds it.
class ZQRecordSuccess : public ZQBasicDialog {
    Q_OBJECT

public:
    explicit ZQRecordSuccess(QWidget *parent = nullptr);
    ~ZQRecordSuccess() override;

    // Shows the notice for the recording; 1 when the folder was opened, 0
    // when closed. An empty path shows nothing and gives 1.
    int execMsgInfo(QString path);

    QString folder() const { return m_folder; }

private slots:
    void on_pushButton_close_clicked();
    void on_pushButton_cancel_clicked();
    void on_pushButton_ok_clicked();

private:
    Ui::ZQRecordSuccess *ui;
    QString m_path;
    QString m_folder;
};
