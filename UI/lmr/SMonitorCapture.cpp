/*
 * Points a display capture source at one of two monitors, or at a cropped region of one. The
 * constructor takes the given source or creates one, reads how many displays it offers and fills
 * the thumbnails; in region mode it also applies the crop at once. Otherwise a button click leads
 * to clickOpenMonitor(), which writes the chosen display and renames the source, or passes the
 * region selection to the host. A new source stays out of the scene until one of these two paths
 * adds it.
 */
#include "SMonitorCapture.h"
#include "ui_SMonitorCapture.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <kiv-data.h>
#include <kiv-scene.h>
#include <kiv-source.h>

#include "SourceDialogHost.h"
#include "property-list-items.h"
#include "KIVApp.h"

namespace {

// Both styles keep a 2px border and differ in its alpha, 255 or 0, so moving the selection doesn't
// shift the button's contents.
const char *const kSelectedStyle =
    "QPushButton{border:2px solid rgba(16, 142, 233, 255);background-color: rgba(0, 0, 0, 0);}";
const char *const kUnselectedStyle =
    "QPushButton{border:2px solid rgba(16, 142, 233, 0);background-color: rgba(0, 0, 0, 0);}";
// applyRegion() looks the crop filter up by this name, so a repeated region changes the existing
// filter instead of stacking another.
const char *const kCropFilterName = "crop_filter_name";

QString displayCaptureName()
{
    return QString::fromUtf8(kiv_source_get_display_name("display_capture"));
}

// Grabs the desktop at the screen's own offset and fits the picture inside size without
// distortion: a 1920x1080 screen in a 320x320 label gives 320x180. An index without a screen gives
// a null pixmap.
QPixmap screenPicture(int index, const QSize &size)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (index < 0 || index >= screens.size() || !QGuiApplication::primaryScreen())
        return QPixmap();
    const QRect area = screens[index]->geometry();
    const QPixmap whole = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(),
                                                                      area.width(), area.height());
    if (whole.isNull())
        return whole;
    return whole.scaled(size, Qt::KeepAspectRatio, Qt::FastTransformation);
}

} // namespace

SMonitorCapture::SMonitorCapture(QWidget *parent, kiv_source_t *source, bool region, int display,
                                 int left, int top, int right, int bottom, SourceDialogHost *host)
    : SourceDialogFrame(parent, source, host), ui(new Ui::SMonitorCapture)
{
    ui->setupUi(this);
    selectThumbnail(0);
    // Held from here to the release at the end, because region mode adds a new source to it after
    // the source has been set up.
    kiv_scene_t *scene = currentScene();

    if (!isNew) {
        kiv_data_t *settings = kiv_source_get_settings(this->source);
        const long long saved = kiv_data_get_int(settings, "display");
        kiv_data_release(settings);
        // There are two thumbnails, so a saved display of 2 or more leaves the left one selected.
        if (saved == 0 || saved == 1)
            selectThumbnail(int(saved));
        readDisplayCount();
    } else if (createNewSource("display_capture", displayCaptureName(), SceneAdd::Later,
                               LookupQText("NameExists.Text"))) {
        readDisplayCount();
    }

    showThumbnails();

    if (region && this->source) {
        if (isNew)
            addSourceToScene(scene);
        applyRegion(display, left, top, right, bottom);
    }
    kiv_scene_release(scene);
}

SMonitorCapture::~SMonitorCapture()
{
    delete ui;
}

QString SMonitorCapture::regionSourceName(int left, int top, int right, int bottom)
{
    return QStringLiteral("自由录屏") +
           QStringLiteral("%1:%2:%3:%4").arg(left).arg(top).arg(right).arg(bottom);
}

void SMonitorCapture::readDisplayCount()
{
    // Counts the entries of the source's own property list, so the source must exist by now. A
    // count of 0 leaves the second monitor's widget as it is.
    displays = int(SourceListItems(source, "display").size());
    if (displays == 1)
        ui->widget_2->hide();
    else if (displays > 1)
        ui->widget_2->show();
}

void SMonitorCapture::showThumbnails()
{
    // The left thumbnail shows the screen holding the desktop's top-left
    // corner; the other one the remaining screen.
    const QList<QScreen *> screens = QGuiApplication::screens();
    // indexOf() gives -1 when no screen covers the point, and max() turns that into 0, the plain
    // order. With first at 1 and two displays, the left label gets screen 1 and the right one
    // screen 0.
    const int first = std::max(0, screens.indexOf(QGuiApplication::screenAt(QPoint(1, 1))));
    const QSize size = ui->label_image1->size();
    const QPixmap screen0 = screenPicture(0, size);
    const QPixmap screen1 = displays >= 2 ? screenPicture(1, size) : QPixmap();
    if (first == 0) {
        ui->label_image1->setPixmap(screen0);
        if (displays >= 2)
            ui->label_image2->setPixmap(screen1);
    } else {
        if (displays >= 2)
            ui->label_image1->setPixmap(screen1);
        ui->label_image2->setPixmap(screen0);
    }
}

void SMonitorCapture::selectThumbnail(int which)
{
    selected = which;
    ui->pushButton_1->setStyleSheet(which == 0 ? kSelectedStyle : kUnselectedStyle);
    ui->pushButton_2->setStyleSheet(which == 1 ? kSelectedStyle : kUnselectedStyle);
}

void SMonitorCapture::applyRegion(int display, int left, int top, int right, int bottom)
{
    kiv_data_t *settings = kiv_source_get_settings(source);
    kiv_data_set_int(settings, "display", display);
    kiv_source_update(source, settings);
    kiv_data_release(settings);

    // A found filter comes with a reference that is released below. A missing one is attached and
    // then looked up, so both cases go on with the same kind of pointer.
    kiv_source_t *crop = namedFilter(kCropFilterName);
    if (!crop) {
        attachNewFilter("crop_filter", kCropFilterName, nullptr);
        crop = namedFilter(kCropFilterName);
    }
    if (crop) {
        kiv_data_t *margins = kiv_source_get_settings(crop);
        kiv_data_set_int(margins, "left", left);
        kiv_data_set_int(margins, "top", top);
        kiv_data_set_int(margins, "right", right);
        kiv_data_set_int(margins, "bottom", bottom);
        kiv_source_update(crop, margins);
        kiv_data_release(margins);
        kiv_source_release(crop);
    }
    renameSource(regionSourceName(left, top, right, bottom));
}

void SMonitorCapture::clickOpenMonitor(int choice)
{
    hide();
    kiv_scene_t *scene = currentScene();
    if (!scene)
        return;

    if (choice <= 1 && source) {
        // An existing source is updated in place; one made by this dialog was created with
        // SceneAdd::Later and still has to be added.
        if (isNew)
            addSourceToScene(scene);
        kiv_data_t *settings = kiv_source_get_settings(source);
        kiv_data_set_int(settings, "display", choice);
        kiv_source_update(source, settings);
        kiv_data_release(settings);
        // Display indices start at 0 but the names at 1, so choice 0 ends in "显示器 1".
        renameSource(displayCaptureName() + QStringLiteral(": ") + QStringLiteral("显示器") +
                     QStringLiteral(" %1").arg(choice + 1));
    } else if (choice == 2) {
        // A separate new region source; the source made here is dropped
        // with the dialog unless it was added.
        if (SourceDialogHost *h = dialogHost())
            h->sourceDialogSelectRegion(nullptr);
    }
    kiv_scene_release(scene);
}

void SMonitorCapture::on_pushButton_1_clicked()
{
    selectThumbnail(0);
    clickOpenMonitor(0);
}

void SMonitorCapture::on_pushButton_11_clicked()
{
    on_pushButton_1_clicked();
}

void SMonitorCapture::on_pushButton_2_clicked()
{
    selectThumbnail(1);
    clickOpenMonitor(1);
}

void SMonitorCapture::on_pushButton_22_clicked()
{
    on_pushButton_2_clicked();
}

void SMonitorCapture::on_pushButton_3_clicked()
{
    clickOpenMonitor(2);
}

void SMonitorCapture::on_pushButton_close_clicked()
{
    close();
}
