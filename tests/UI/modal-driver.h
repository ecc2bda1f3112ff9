// Answers the prompts, message boxes, file dialogs and importer windows a
// test's code opens, one queued answer per window, in order. Windows that
// find no answer left are rejected and remembered, so that an unexpected
// prompt fails the test instead of hanging.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <deque>
#include <functional>

namespace kivtest {

class ModalDriver : public QObject {
public:
    typedef std::function<void(QWidget *)> Answer;

    ModalDriver()
    {
        connect(&timer, &QTimer::timeout, this, &ModalDriver::Poll);
        timer.start(10);
    }

    ModalDriver &Then(Answer answer)
    {
        answers.push_back(std::move(answer));
        return *this;
    }

    // Common answers.
    ModalDriver &TypeName(const QString &text)
    {
        return Then([text](QWidget *w) {
            w->findChild<QLineEdit *>("userText")->setText(text);
            static_cast<QDialog *>(w)->accept();
        });
    }
    ModalDriver &Cancel()
    {
        return Then([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    }
    ModalDriver &Press(QMessageBox::StandardButton button)
    {
        return Then([button](QWidget *w) { static_cast<QMessageBox *>(w)->button(button)->click(); });
    }
    // Clicks the message box button whose text is `text`.
    ModalDriver &PressText(const QString &text)
    {
        return Then([text](QWidget *w) {
            for (QAbstractButton *button : static_cast<QMessageBox *>(w)->buttons())
                if (button->text() == text)
                    button->click();
        });
    }
    ModalDriver &ChooseFile(const QString &path)
    {
        return Then([path](QWidget *w) {
            auto *dialog = static_cast<QFileDialog *>(w);
            dialog->setOption(QFileDialog::DontConfirmOverwrite);
            dialog->selectFile(path);
            // The dialog's file list fills on a thread of its own; until it
            // has, only the typed name is sure to be taken. An absolute path
            // typed there stands for itself whatever the list holds.
            if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit"))
                name->setText(path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    }

    // Window titles seen, in order, and whether an unanswered window came.
    QStringList titles;
    bool unexpected = false;
    bool Done() const { return answers.empty(); }

private:
    void Poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w->property("kivtest-answered").toBool() || !Answerable(w))
            return;
        w->setProperty("kivtest-answered", true);
        titles << w->windowTitle();
        if (answers.empty()) {
            unexpected = true;
            if (auto *dialog = qobject_cast<QDialog *>(w))
                dialog->reject();
            return;
        }
        Answer answer = std::move(answers.front());
        answers.pop_front();
        answer(w);
    }

    // Other modal windows (the activity dialog the main window opens after
    // its start) are left to whoever expects them.
    static bool Answerable(QWidget *w)
    {
        return w->inherits("NameDialog") || w->inherits("QMessageBox") ||
               w->inherits("QFileDialog") || w->inherits("KIVImporter");
    }

    QTimer timer;
    std::deque<Answer> answers;
};

} // namespace kivtest
