/*
 * Shows modal message boxes whose standard buttons carry texts from the locale. Each entry point
 * first asks SkipUnattended, which logs the text and suppresses the box when the process-wide flag
 * is set; otherwise a box is built on the stack, prepared by SetUpBox and run until it is
 * answered.
 */
#include "KIVMessageBox.h"

#include "KIVApp.h"

#include <QPushButton>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

struct ButtonKey {
    QMessageBox::StandardButton button;
    const char *key;
};

// Pairs each button with its locale key. Standard buttons not listed here, such as SaveAll, keep
// the toolkit's text.
const ButtonKey buttonKeys[] = {
    {QMessageBox::Ok, "OK"},         {QMessageBox::Open, "Open"},
    {QMessageBox::Save, "Save"},     {QMessageBox::Cancel, "Cancel"},
    {QMessageBox::Close, "Close"},   {QMessageBox::Discard, "Discard"},
    {QMessageBox::Apply, "Apply"},   {QMessageBox::Reset, "Reset"},
    {QMessageBox::Yes, "Yes"},       {QMessageBox::No, "No"},
    {QMessageBox::Abort, "Abort"},   {QMessageBox::Retry, "Retry"},
    {QMessageBox::Ignore, "Ignore"},
};

// Atomic, since boxes may be asked for on one thread while another sets the flag.
std::atomic<bool> unattended{false};

// In an unattended program: logs the box, true when it must not show.
bool SkipUnattended(const QString &title, const QString &text)
{
    if (!unattended.load())
        return false;
    blog(LOG_WARNING, "Message box not shown (unattended): %s: %s", title.toUtf8().constData(),
         text.toUtf8().constData());
    return true;
}

void SetUpBox(QMessageBox &box, QMessageBox::Icon icon, const QString &title,
              const QString &text, QMessageBox::StandardButtons buttons)
{
    box.setIcon(icon);
    box.setWindowTitle(title);
    box.setText(text);
    box.setStandardButtons(buttons);
    box.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // Must follow setStandardButtons: before that the buttons do not exist and there is nothing to
    // translate.
    KIVMessageBox::TranslateButtons(box);
}

} // namespace

void KIVMessageBox::SetUnattended(bool value)
{
    unattended = value;
}

bool KIVMessageBox::Unattended()
{
    return unattended.load();
}

void KIVMessageBox::TranslateButtons(QMessageBox &box)
{
    for (const ButtonKey &entry : buttonKeys) {
        // button() returns null for a button the box does not have. A key without a translation is
        // shown itself, so "Retry" stays "Retry".
        if (QAbstractButton *button = box.button(entry.button))
            button->setText(LookupQText(entry.key));
    }
}

QMessageBox::StandardButton KIVMessageBox::question(QWidget *parent, const QString &title,
                                                    const QString &text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton)
{
    // Without a default button the answer is Cancel, even when the caller did not offer it, so
    // callers must handle that value.
    if (SkipUnattended(title, text))
        return defaultButton != QMessageBox::NoButton ? defaultButton : QMessageBox::Cancel;
    QMessageBox box(parent);
    SetUpBox(box, QMessageBox::Question, title, text, buttons);
    box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void KIVMessageBox::information(QWidget *parent, const QString &title, const QString &text)
{
    if (SkipUnattended(title, text))
        return;
    QMessageBox box(parent);
    SetUpBox(box, QMessageBox::Information, title, text, QMessageBox::Ok);
    box.exec();
}

void KIVMessageBox::warning(QWidget *parent, const QString &title, const QString &text,
                            bool enableRichText)
{
    if (SkipUnattended(title, text))
        return;
    QMessageBox box(parent);
    SetUpBox(box, QMessageBox::Warning, title, text, QMessageBox::Ok);
    // Without this the box keeps Qt's automatic format, which guesses from the text whether it is
    // rich.
    if (enableRichText)
        box.setTextFormat(Qt::RichText);
    box.exec();
}

void KIVMessageBox::critical(QWidget *parent, const QString &title, const QString &text)
{
    if (SkipUnattended(title, text))
        return;
    QMessageBox box(parent);
    SetUpBox(box, QMessageBox::Critical, title, text, QMessageBox::Ok);
    box.exec();
}

void KIVErrorBox(QWidget *parent, const char *format, ...)
{
    char message[4096];
    va_list args;
    va_start(args, format);
    // The limit of 4095 includes the closing zero, hence at most 4094 bytes of text. A longer
    // message is cut, not refused.
    vsnprintf(message, 4095, format, args);
    va_end(args);

    if (SkipUnattended("Error", QString::fromUtf8(message)))
        return;
    // Uses the toolkit's box directly, without TranslateButtons; start-up can get here before the
    // locale is loaded.
    QMessageBox::critical(parent, "Error", QString::fromUtf8(message));
}
