// Answers the main window's close question from the test: waits for the
// maker's message box to be the active modal window, notes its text and
// title, and presses OK or Cancel.
#pragma once

#include <QLabel>
#include <QPushButton>

#include "ZQMsgBox.h"
#include "modal-driver.h"

class CloseAnswer : public QObject {
public:
    // Answers the next question; ok chooses OK, otherwise Cancel.
    void Next(bool ok)
    {
        kivtest::AnswerNext<ZQMsgBox>(
            [this, ok](ZQMsgBox *box) {
                texts << box->findChild<QLabel *>("label_info")->text();
                titles << box->findChild<QLabel *>("label_title")->text();
                box->findChild<QPushButton *>(ok ? "pushButton_ok" : "pushButton_cancel")->click();
            },
            nullptr, this);
    }

    QStringList texts;
    QStringList titles;
};
