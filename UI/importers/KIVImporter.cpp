#include "KIVImporter.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "KIVApp.h"

KIVImporter::KIVImporter(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("KIVImporter"));
    setWindowTitle(LookupQText("Basic.MainMenu.SceneCollection.Import"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(LookupQText("Importer.NoImporters"), this);
    label->setObjectName(QStringLiteral("importerInfo"));
    label->setWordWrap(true);
    layout->addWidget(label);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
