/*
 * Sets up and runs a modal dialog for picking one existing file, taking the start folder from the
 * source's type and the name filter from its property.
 */
#include "SourceFileChooser.h"

#include <kiv.h>

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include <cstring>
#include <memory>

namespace {

struct PropertiesDeleter {
    void operator()(kiv_properties_t *properties) const { kiv_properties_destroy(properties); }
};

// Pictures for an image, videos for everything else a source plays; the home folder when the
// user has no such folder.
QString StartFolder(kiv_source_t *source)
{
    // Without a source the type is null, which counts as not an image and leads to the videos
    // folder.
    const char *type = source ? kiv_source_get_id(source) : nullptr;
    const bool image = type && strcmp(type, "image_source") == 0;
    // Qt returns this path whether or not the folder exists, hence the check below.
    const QString folder = QStandardPaths::writableLocation(
        image ? QStandardPaths::PicturesLocation : QStandardPaths::MoviesLocation);
    return QDir(folder).exists() ? folder : QDir::homePath();
}

} // namespace

void SourceFileChooser::Prepare(QFileDialog &dialog, kiv_source_t *source, const char *property)
{
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setDirectory(StartFolder(source));

    // The source's own property names the formats it reads.
    std::unique_ptr<kiv_properties_t, PropertiesDeleter> properties(
        source ? kiv_source_properties(source) : nullptr);
    // The property and its filter text belong to the properties object, so that must live until
    // the text has been copied into a QString.
    kiv_property_t *path = properties ? kiv_properties_get(properties.get(), property) : nullptr;
    const char *filter = path ? kiv_property_path_filter(path) : nullptr;
    // With no filter text the dialog keeps its default and lists files of every type.
    if (filter && *filter)
        dialog.setNameFilter(QString::fromUtf8(filter));
}

QString SourceFileChooser::openFile(QWidget *parent, kiv_source_t *source, const char *property)
{
    QFileDialog dialog(parent);
    Prepare(dialog, source, property);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}
