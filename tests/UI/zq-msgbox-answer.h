// Answers the next maker's message box that opens modally: records its text
// and presses OK or Cancel.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "ZQMsgBox.h"

namespace kivbasictest {

class MsgBoxAnswer : public QObject {
public:
    explicit MsgBoxAnswer(bool pressOk) : ok(pressOk)
    {
        connect(&timer, &QTimer::timeout, this, &MsgBoxAnswer::Poll);
        timer.start(20);
    }

    QString text;
    bool answered = false;

private:
    void Poll()
    {
        auto *box = qobject_cast<ZQMsgBox *>(QApplication::activeModalWidget());
        if (!box || answered)
            return;
        answered = true;
        text = box->findChild<QLabel *>("label_info")->text();
        box->findChild<QPushButton *>(ok ? "pushButton_ok" : "pushButton_cancel")->click();
        timer.stop();
    }

    bool ok;
    QTimer timer;
};

} // namespace kivbasictest
