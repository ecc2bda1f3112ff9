// Answers the modal windows a test's code opens. A test only ever acts on the
// window it expects: the active modal window is taken when it is of the
// expected class (and passes the expected check, such as its title); until
// then the answer keeps waiting, and other windows are left alone.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>

namespace kivtest {

// Whether `w` is a T that also passes `fits` (when given).
template <typename T> bool IsExpected(QWidget *w, const std::function<bool(T *)> &fits)
{
    T *window = qobject_cast<T *>(w);
    return window && (!fits || fits(window));
}

// Answers the first T that becomes the active modal window and passes `fits`,
// once; it polls until that window shows.
template <typename T> class ModalAnswer : public QObject {
public:
    typedef std::function<void(T *)> Answer;
    typedef std::function<bool(T *)> Check;

    explicit ModalAnswer(Answer answer, Check fits = nullptr, QObject *parent = nullptr)
        : QObject(parent), answer(std::move(answer)), fits(std::move(fits))
    {
        connect(&timer, &QTimer::timeout, this, &ModalAnswer::Poll);
        timer.start(10);
    }

    bool shown = false;
    // Set for answers nobody holds: the watcher goes once it has answered.
    bool goWhenAnswered = false;

private:
    void Poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!IsExpected(w, fits) || w->property("kivtest-answered").toBool())
            return;
        w->setProperty("kivtest-answered", true);
        timer.stop();
        shown = true;
        answer(static_cast<T *>(w));
        if (goWhenAnswered)
            deleteLater();
    }

    Answer answer;
    Check fits;
    QTimer timer;
};

// Answers the next T that shows and passes `fits`; the answer belongs to
// `owner` and goes with it, once it has answered, or after a minute without
// its window, so that it cannot answer a later test's window.
template <typename T>
void AnswerNext(typename ModalAnswer<T>::Answer answer,
                typename ModalAnswer<T>::Check fits = nullptr, QObject *owner = qApp)
{
    auto *watch = new ModalAnswer<T>(std::move(answer), std::move(fits), owner);
    watch->goWhenAnswered = true;
    QTimer::singleShot(60000, watch, &QObject::deleteLater);
}

// Answers every T that shows as the active modal window while it lives, once
// each, counting them; by default it closes them.
template <typename T> class ModalCloser : public QObject {
public:
    explicit ModalCloser(std::function<void(T *)> answer = Close) : answer(std::move(answer))
    {
        connect(&timer, &QTimer::timeout, this, [this]() {
            auto *w = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!w || w->property("kivtest-closed").toBool())
                return;
            w->setProperty("kivtest-closed", true);
            closed++;
            this->answer(w);
        });
        timer.start(20);
    }

    int closed = 0;

private:
    static void Close(T *w)
    {
        // A message box without an escape button ignores a plain close.
        if (auto *dialog = qobject_cast<QDialog *>(w))
            dialog->reject();
        else
            w->close();
    }

    std::function<void(T *)> answer;
    QTimer timer;
};

// Answers the prompts, message boxes, file dialogs and importer windows a
// test's code opens, one queued answer per window, in order. Each answer
// names the class of window it is meant for; a window that finds no answer
// left, or an answer meant for another kind, is rejected and remembered, so
// that an unexpected prompt fails the test instead of hanging.
class ModalDriver : public QObject {
public:
    typedef std::function<void(QWidget *)> Answer;

    ModalDriver()
    {
        connect(&timer, &QTimer::timeout, this, &ModalDriver::Poll);
        timer.start(10);
    }

    // Queues an answer for a window of class `className`.
    ModalDriver &Then(const char *className, Answer answer)
    {
        answers.push_back({className, std::move(answer)});
        return *this;
    }
    template <typename T> ModalDriver &Then(std::function<void(T *)> answer)
    {
        return Then(T::staticMetaObject.className(),
                    [answer](QWidget *w) { answer(static_cast<T *>(w)); });
    }

    // Common answers.
    ModalDriver &TypeName(const QString &text)
    {
        return Then("NameDialog", [text](QWidget *w) {
            w->findChild<QLineEdit *>("userText")->setText(text);
            static_cast<QDialog *>(w)->accept();
        });
    }
    ModalDriver &Cancel()
    {
        return Then("NameDialog", [](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    }
    ModalDriver &Press(QMessageBox::StandardButton button)
    {
        return Then<QMessageBox>([button](QMessageBox *box) { box->button(button)->click(); });
    }
    // Clicks the message box button whose text is `text`.
    ModalDriver &PressText(const QString &text)
    {
        return Then<QMessageBox>([text](QMessageBox *box) {
            for (QAbstractButton *button : box->buttons())
                if (button->text() == text)
                    button->click();
        });
    }
    ModalDriver &ChooseFile(const QString &path)
    {
        return Then<QFileDialog>([path](QFileDialog *dialog) {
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
    struct Expected {
        const char *className;
        Answer answer;
    };

    void Poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w->property("kivtest-answered").toBool() || !Answerable(w))
            return;
        w->setProperty("kivtest-answered", true);
        titles << w->windowTitle();
        if (answers.empty() || !w->inherits(answers.front().className)) {
            unexpected = true;
            if (auto *dialog = qobject_cast<QDialog *>(w))
                dialog->reject();
            return;
        }
        Answer answer = std::move(answers.front().answer);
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
    std::deque<Expected> answers;
};

// Runs work on the next open pop-up menu, once the event loop shows it.
inline void OnNextPopup(std::function<void(QMenu *)> work)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, work]() {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        timer->stop();
        timer->deleteLater();
        work(menu);
    });
    timer->start(10);
}

// Chooses the entry `text` of the next pop-up menu by key, as the user
// does; a menu without that entry is closed.
inline void ChooseFromPopup(const QString &text)
{
    OnNextPopup([text](QMenu *menu) {
        for (QAction *action : menu->actions())
            if (action->text() == text) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        menu->close();
    });
}

} // namespace kivtest
