/*
 * Builds a modal prompt around one line edit that holds the value throughout: the constructor
 * fills it, a chosen file replaces its text, and GetText reads it. GetText returns the edit's text
 * after Cancel too, so callers have to look at the dialog's result.
 */
#include "EditableItemDialog.h"

#include "KIVApp.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

EditableItemDialog::EditableItemDialog(QWidget *parent, const QString &text, bool browse,
                                       const char *filter_, const char *defaultFolder_)
    : QDialog(parent), edit(new QLineEdit), filter(QString::fromUtf8(filter_ ? filter_ : "")),
      defaultFolder(QString::fromUtf8(defaultFolder_ ? defaultFolder_ : ""))
{
    setModal(true);

    auto *mainLayout = new QVBoxLayout;
    auto *topLayout = new QHBoxLayout;
    topLayout->setAlignment(Qt::AlignVCenter);
    edit->setText(text);
    topLayout->addWidget(edit);
    topLayout->setAlignment(edit, Qt::AlignVCenter);
    // Without browse no button exists, and the filter and default folder go unused.
    if (browse) {
        auto *browseButton = new QPushButton(LookupQText("Browse"));
        browseButton->setProperty("themeID", "settingsButtons");
        topLayout->addWidget(browseButton);
        topLayout->setAlignment(browseButton, Qt::AlignVCenter);
        connect(browseButton, &QPushButton::clicked, this, &EditableItemDialog::BrowseClicked);
    }

    auto *buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttonBox->setCenterButtons(true);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    mainLayout->addLayout(topLayout);
    mainLayout->addWidget(buttonBox);
    // Hands the dialog the ownership of the widgets created above without a parent.
    setLayout(mainLayout);
    resize(QSize(400, 80));
}

QString EditableItemDialog::GetText() const
{
    return edit->text();
}

void EditableItemDialog::BrowseClicked()
{
    // Browsing starts beside the current entry: "/media/a.png" opens "/media". A relative entry is
    // resolved against the working directory.
    QString folder = QFileInfo(edit->text()).absoluteDir().path();
    if (folder.isEmpty())
        folder = defaultFolder;
    KIVApp *app = App();
    QWidget *parent = app ? static_cast<QWidget *>(app->GetMainWindow()) : nullptr;
    const QString path = QFileDialog::getOpenFileName(parent, LookupQText("Browse"), folder, filter);
    // A cancelled file dialog returns an empty path, and the entry stays as it was.
    if (!path.isEmpty())
        edit->setText(path);
}
