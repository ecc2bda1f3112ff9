// Answers the main window's close question from the test: waits for the
// maker's message box to be the active modal window, notes its text and
// title, and presses OK or Cancel.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "ZQMsgBox.h"

class CloseAnswer : public QObject {
public:
    // Answers the next question; ok chooses OK, otherwise Cancel.
    void Next(bool ok)
    {
        QTimer::singleShot(20, this, [this, ok]() {
            auto *box = qobject_cast<ZQMsgBox *>(QApplication::activeModalWidget());
            if (!box) {
                Next(ok);
                return;
            }
            texts << box->findChild<QLabel *>("label_info")->text();
            titles << box->findChild<QLabel *>("label_title")->text();
            box->findChild<QPushButton *>(ok ? "pushButton_ok" : "pushButton_cancel")->click();
        });
    }

    QStringList texts;
    QStringList titles;
};
