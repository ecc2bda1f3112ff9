/*
 * Prompts for a name in a modal dialog and hands it back as UTF-8 without outer blanks or tabs.
 * One entry point asks once, the other repeats the prompt until the name is usable or the user
 * cancels.
 */
#include "NameDialog.h"

#include "KIVApp.h"
#include "KIVEventFilter.h"
#include "KIVMessageBox.h"
#include "ui_NameDialog.h"

namespace {

const int DEFAULT_MAX_LENGTH = 170;
const int LARGEST_MAX_LENGTH = 32767;

// Only blanks and tabs count; other white space is part of the name.
void TrimBlanksAndTabs(std::string &text)
{
    const char *blanks = " \t";
    // For blanks alone, npos + 1 wraps to 0 and the whole text goes. " cam 1  " is first cut at 6,
    // then loses its first character: "cam 1".
    text.erase(text.find_last_not_of(blanks) + 1);
    text.erase(0, text.find_first_not_of(blanks));
}

} // namespace

NameDialog::NameDialog(QWidget *parent) : QDialog(parent), ui(new Ui::NameDialog)
{
    ui->setupUi(this);
    // Hotkeys keep working while the prompt is open.
    if (KIVApp *app = App()) {
        KIVEventFilter *filter = app->CreateShortcutFilter();
        // The dialog becomes the owner, so the filter is deleted with it.
        filter->setParent(this);
        installEventFilter(filter);
    }
}

NameDialog::~NameDialog() = default;

bool NameDialog::AskForName(QWidget *parent, const QString &title, const QString &text,
                            std::string &name, const QString &initialText, int maxLength)
{
    NameDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog.ui->label->setText(text);

    // Out-of-range limits are replaced, not clamped: 0 and 40000 both become 170.
    if (maxLength < 1 || maxLength > LARGEST_MAX_LENGTH)
        maxLength = DEFAULT_MAX_LENGTH;
    dialog.ui->userText->setMaxLength(maxLength);
    dialog.ui->userText->setText(initialText);
    dialog.ui->userText->selectAll();

    if (dialog.exec() != QDialog::Accepted)
        return false;

    // Written only after acceptance. The limit counts UTF-16 units, so the result can have more
    // bytes.
    name = dialog.ui->userText->text().toUtf8().constData();
    TrimBlanksAndTabs(name);
    return true;
}

bool NameDialog::AskForUnusedName(QWidget *parent, const QString &title, const QString &text,
                                  std::string &name, const QString &initialText,
                                  const std::function<bool(const char *name)> &exists)
{
    // Use the name only if the result is true: after a refused try followed by a cancel it still
    // holds the refused text.
    for (;;) {
        if (!AskForName(parent, title, text, name, initialText))
            return false;
        if (name.empty()) {
            KIVMessageBox::warning(parent, LookupQText("NoNameEntered.Title"),
                                   LookupQText("NoNameEntered.Text"));
            continue;
        }
        if (exists(name.c_str())) {
            KIVMessageBox::warning(parent, LookupQText("NameExists.Title"),
                                   LookupQText("NameExists.Text"));
            continue;
        }
        return true;
    }
}
