/*
 * Applies each edit to the live source at once: the slider and the file chooser both end in
 * updateSource, which writes the path to the source and the opacity to a filter attached to it. OK
 * therefore only closes, while Cancel and Close undo the edits, by removing a new item or by
 * writing back the values saved at opening.
 */
#include "SImage.h"
#include "ui_SImage.h"

#include <kiv-data.h>
#include <kiv-source.h>

#include "SourceFileChooser.h"

namespace {

const char *const kOpacityFilterName = "color_key_filter_name";

} // namespace

SImage::SImage(QWidget *parent, kiv_source_t *source, SourceDialogHost *host)
    : SourceDialogFrame(parent, source, host), ui(new Ui::SImage)
{
    ui->setupUi(this);

    if (isNew) {
        if (createNewSource("image_source", QStringLiteral("图片:"))) {
            kiv_data_t *opacity = kiv_data_create();
            kiv_data_set_int(opacity, "opacity", 100);
            attachNewFilter("color_key_filter", kOpacityFilterName, opacity);
            kiv_data_release(opacity);
        }
        return;
    }

    // setValue below can fire the slider slot before the path field is filled; without this flag
    // updateSource would then write the unfilled path into the source.
    updatesEnabled = false;
    kiv_data_t *settings = kiv_source_get_settings(this->source);
    savedPath = QString::fromUtf8(kiv_data_get_string(settings, "file"));
    kiv_data_release(settings);
    savedOpacity = 100;
    // A filter that is found must be released after use; when there is none, the opacity stays at
    // 100.
    if (kiv_source_t *filter = namedFilter(kOpacityFilterName)) {
        kiv_data_t *opacity = kiv_source_get_settings(filter);
        savedOpacity = int(kiv_data_get_int(opacity, "opacity"));
        kiv_data_release(opacity);
        kiv_source_release(filter);
    }
    ui->horizontalSlider->setValue(savedOpacity);
    ui->lineEdit_path->setText(savedPath);
    updatesEnabled = true;
}

SImage::~SImage()
{
    delete ui;
}

void SImage::updateSource()
{
    if (!updatesEnabled || !canUpdate())
        return;

    const QString path = ui->lineEdit_path->text();
    kiv_data_t *settings = kiv_source_get_settings(source);
    kiv_data_set_string(settings, "file", path.toUtf8().constData());
    kiv_source_update(source, settings);
    kiv_data_release(settings);

    if (kiv_source_t *filter = namedFilter(kOpacityFilterName)) {
        kiv_data_t *opacity = kiv_source_get_settings(filter);
        kiv_data_set_int(opacity, "opacity", ui->horizontalSlider->value());
        kiv_source_update(filter, opacity);
        kiv_data_release(opacity);
        kiv_source_release(filter);
    }

    renameSource(QStringLiteral("图片: ") + path);
}

void SImage::on_horizontalSlider_valueChanged(int)
{
    updateSource();
}

void SImage::on_pushButton_browser_clicked()
{
    if (!source)
        return;
    const QString path = SourceFileChooser::openFile(this, source, "file");
    // A cancelled chooser keeps the path and the source as they are.
    if (path.isEmpty())
        return;
    ui->lineEdit_path->setText(path);
    updateSource();
}

void SImage::on_pushButtonOK_clicked()
{
    close();
}

void SImage::on_pushButtonCancel_clicked()
{
    if (isNew) {
        removeAddedItem();
    } else {
        // The path goes back first, because a changed slider value already runs updateSource. If
        // only the path was edited, setValue emits nothing and the explicit call restores it.
        ui->lineEdit_path->setText(savedPath);
        ui->horizontalSlider->setValue(savedOpacity);
        updateSource();
    }
    close();
}

void SImage::on_pushButtonClose_clicked()
{
    on_pushButtonCancel_clicked();
}
