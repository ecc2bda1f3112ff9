/*
 * Builds a dialog that shows a crash text unwrapped in a fixed-width font, with one button to copy
 * it and one to leave. What the leave button does depends on a flag: by default it ends the
 * process, and after ContinueStartOnClose it only closes the dialog.
 */
#include "KIVCrashReport.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

KIVCrashReport::KIVCrashReport(QWidget *parent, const char *text) : QDialog(parent)
{
    QPushButton *copyButton = new QPushButton;
    copyButton->setText("Copy crash log");
    exitButton = new QPushButton;
    exitButton->setText("Exit");

    textBox = new QPlainTextEdit;
    // A null text shows as an empty box.
    textBox->setPlainText(QString::fromUtf8(text ? text : ""));
    textBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    textBox->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    QHBoxLayout *buttonLayout = new QHBoxLayout;
    buttonLayout->addWidget(copyButton);
    buttonLayout->addWidget(exitButton);

    QVBoxLayout *mainLayout = new QVBoxLayout;
    mainLayout->addWidget(textBox);
    mainLayout->addItem(buttonLayout);
    // Makes the dialog the parent of the widgets in the layouts, so they are deleted with it.
    setLayout(mainLayout);

    connect(exitButton, SIGNAL(clicked()), this, SLOT(ExitClicked()));
    connect(copyButton, SIGNAL(clicked()), this, SLOT(CopyClicked()));

    resize(800, 600);
    setWindowTitle("Oops, KIV has crashed!");
}

QString KIVCrashReport::Text() const
{
    return textBox->toPlainText();
}

void KIVCrashReport::ContinueStartOnClose()
{
    endsProcess = false;
    exitButton->setText("Continue");
}

void KIVCrashReport::ExitClicked()
{
    // Accepting ends a running exec(), and the caller carries on.
    if (!endsProcess) {
        accept();
        return;
    }
    exit(-1);
}

void KIVCrashReport::CopyClicked()
{
    QApplication::clipboard()->setText(textBox->toPlainText());
}
