#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// Shows a crash log as plain text (no links), copies it to the clipboard and
// ends the process on request.
class KIVCrashReport : public QDialog {
    Q_OBJECT

public:
    KIVCrashReport(QWidget *parent, const char *text);

    QString Text() const;
    // Offered at the next start: the second button closes the window and
    // the start goes on, instead of ending the process.
    void ContinueStartOnClose();

private slots:
    void ExitClicked();
    void CopyClicked();

private:
    QPlainTextEdit *textBox;
    QPushButton *exitButton;
    bool endsProcess = true;
};
