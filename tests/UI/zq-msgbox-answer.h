// Answers the next maker's message box that opens modally: records its text
// and presses OK or Cancel.
#pragma once

#include <QLabel>
#include <QPushButton>

#include "ZQMsgBox.h"
#include "modal-driver.h"

namespace kivbasictest {

class MsgBoxAnswer {
public:
    explicit MsgBoxAnswer(bool pressOk)
        : watch([this, pressOk](ZQMsgBox *box) {
              text = box->findChild<QLabel *>("label_info")->text();
              answered = true;
              box->findChild<QPushButton *>(pressOk ? "pushButton_ok" : "pushButton_cancel")
                  ->click();
          })
    {
    }

    QString text;
    bool answered = false;

private:
    kivtest::ModalAnswer<ZQMsgBox> watch;
};

} // namespace kivbasictest
