#pragma once

#include <QMessageBox>

// The base product's message boxes: modal, with button texts from the locale.
class KIVMessageBox {
public:
    static QMessageBox::StandardButton
    question(QWidget *parent, const QString &title, const QString &text,
             QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static void information(QWidget *parent, const QString &title, const QString &text);
    static void warning(QWidget *parent, const QString &title, const QString &text,
                        bool enableRichText = false);
    static void critical(QWidget *parent, const QString &title, const QString &text);

    // Gives every standard button present its translated text.
    static void TranslateButtons(QMessageBox &box);

    // Programs without a user (benches, tools) log each box's text instead of
    // showing it and take its default answer, so that they never wait.
    static void SetUnattended(bool unattended);
    static bool Unattended();
};

// A critical box titled "Error" with a printf-style message, cut at 4094 bytes.
void KIVErrorBox(QWidget *parent, const char *format, ...) __attribute__((format(printf, 2, 3)));
