#include "SourceFileChooser.h"

#include <QFileDialog>

QString SourceFileChooser::openFile(QWidget *parent, kiv_source_t *source, const char *property)
{
    // The engine's property lists will give the caption, start folder and
    // filter of the property; until then the chooser opens with none.
    Q_UNUSED(source);
    Q_UNUSED(property);
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}
