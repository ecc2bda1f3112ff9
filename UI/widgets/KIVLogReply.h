#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class KIVLogReply;
}

// Shows the address of an uploaded log file, with a button that copies it.
class KIVLogReply : public QDialog {
    Q_OBJECT

public:
    KIVLogReply(QWidget *parent, const QString &url);
    ~KIVLogReply() override;

private slots:
    void on_copyURL_clicked();

private:
    std::unique_ptr<Ui::KIVLogReply> ui;
};
