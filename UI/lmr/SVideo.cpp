/*
 * Sets the file and looping of a media source. An existing source is read into the widgets and the
 * saved fields, while a new one starts with the form's defaults. updateSource() then writes both
 * widgets together, after browsing, on OK, or when Cancel has put the saved values back.
 */
#include "SVideo.h"
#include "ui_SVideo.h"

#include <kiv-data.h>
#include <kiv-source.h>

#include "SourceFileChooser.h"

SVideo::SVideo(QWidget *parent, kiv_source_t *source, SourceDialogHost *host)
    : SourceDialogFrame(parent, source, host), ui(new Ui::SVideo)
{
    ui->setupUi(this);

    if (isNew) {
        createNewSource("ffmpeg_source", QStringLiteral("视频:"));
        return;
    }

    kiv_data_t *settings = kiv_source_get_settings(this->source);
    savedPath = QString::fromUtf8(kiv_data_get_string(settings, "local_file"));
    savedLooping = kiv_data_get_bool(settings, "looping");
    kiv_data_release(settings);
    ui->lineEdit_path->setText(savedPath);
    ui->checkBox_looping->setChecked(savedLooping);
}

SVideo::~SVideo()
{
    delete ui;
}

void SVideo::updateSource()
{
    if (!canUpdate())
        return;

    // The path also becomes part of the name: "/a/b.mp4" gives "视频: /a/b.mp4".
    const QString path = ui->lineEdit_path->text();
    kiv_data_t *settings = kiv_source_get_settings(source);
    kiv_data_set_string(settings, "local_file", path.toUtf8().constData());
    kiv_data_set_bool(settings, "looping", ui->checkBox_looping->isChecked());
    kiv_source_update(source, settings);
    kiv_data_release(settings);

    renameSource(QStringLiteral("视频: ") + path);
}

void SVideo::on_pushButton_browser_clicked()
{
    // The chooser is opened on the source's "local_file" property, so it needs a source.
    if (!source)
        return;
    const QString path = SourceFileChooser::openFile(this, source, "local_file");
    // A cancelled chooser keeps the path and the source as they are.
    if (path.isEmpty())
        return;
    ui->lineEdit_path->setText(path);
    // Looping has no slot of its own here; its current state is written along with the new path.
    updateSource();
}

void SVideo::on_pushButtonOK_clicked()
{
    updateSource();
    close();
}

void SVideo::on_pushButtonCancel_clicked()
{
    if (isNew) {
        removeAddedItem();
    } else {
        // Browsing may already have changed the source, so resetting the widgets isn't enough and
        // the old values are written again.
        ui->lineEdit_path->setText(savedPath);
        ui->checkBox_looping->setChecked(savedLooping);
        updateSource();
    }
    close();
}

void SVideo::on_pushButtonClose_clicked()
{
    on_pushButtonCancel_clicked();
}
