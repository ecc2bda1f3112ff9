#pragma once

#include <QDialog>

class QPlainTextEdit;

// Shows a crash log as plain text (no links), copies it to the clipboard and
// ends the process on request.
class KIVCrashReport : public QDialog {
    Q_OBJECT

public:
    KIVCrashReport(QWidget *parent, const char *text);

    QString Text() const;

private slots:
    void ExitClicked();
    void CopyClicked();

private:
    QPlainTextEdit *textBox;
};
