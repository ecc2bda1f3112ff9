#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

namespace Ui {
class NameDialog;
}

// The modal one-line prompt for a new name (scene, profile, collection...).
class NameDialog : public QDialog {
    Q_OBJECT

public:
    explicit NameDialog(QWidget *parent);
    ~NameDialog() override;

    // True when the user accepted; `name` then holds the text as UTF-8 with
    // blanks and tabs trimmed from both ends. Left unchanged on cancel.
    static bool AskForName(QWidget *parent, const QString &title, const QString &text,
                           std::string &name, const QString &initialText = QString(),
                           int maxLength = 170);
    // Asks again, after a warning, while the accepted name is empty or
    // `exists` says it is taken; false on cancel.
    static bool AskForUnusedName(QWidget *parent, const QString &title, const QString &text,
                                 std::string &name, const QString &initialText,
                                 const std::function<bool(const char *name)> &exists);

private:
    std::unique_ptr<Ui::NameDialog> ui;
};
