// Main window: opening the source set-up dialogs, the source buttons below
// the preview, the camera look-up and the monitor entries of projector menus.
#include "KIVBasic.h"

#include <QAction>
#include <QApplication>
#include <QDesktopWidget>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QThread>

#include <kiv.h>

#include "KIVApp.h"
#include "SImage.h"
#include "SceneTree.h"
#include "SMonitorCapture.h"
#include "SText.h"
#include "SVideo.h"
#include "SWindow.h"
#include "ZQBeautyCamera.h"
#include "ZQDebug.h"
#include "ZQGrabScreen.h"

namespace {

const char *const kRegionMark = "自由录屏";

// The toolkit's screens by their desktop rectangles, screen 0 first.
QList<QRect> ScreenRectangles()
{
    // The position in this list serves as the screen's number. Rectangles may have negative
    // coordinates, for instance when a screen lies left of the first.
    QList<QRect> rectangles;
    for (QScreen *screen : QGuiApplication::screens())
        rectangles << screen->geometry();
    return rectangles;
}

template <typename Dialog> void runDialog(Dialog &dialog)
{
    dialog.exec();
}

// The maker's dialogs change their source in place (OK applies the rest):
// what they changed is written like any other edit.
template <typename Dialog> void runEditingDialog(KIVBasic *main, Dialog &dialog)
{
    runDialog(dialog);
    // Runs whatever exec() returned: a cancelled dialog may already have changed its source.
    main->SaveProject();
}

// Appends one entry to both lists, so the same index always means the same camera.
void AddCameraInfo(kiv_source_t *source, QStringList &names, QStringList &deviceIds)
{
    kiv_data_t *settings = kiv_source_get_settings(source);
    const char *deviceId = kiv_data_get_string(settings, "video_device_id");
    names << QString::fromUtf8(kiv_source_get_name(source));
    // deviceId points into settings, so it has to be copied into a QString before the release
    // below.
    deviceIds << QString::fromUtf8(deviceId ? deviceId : "");
    ZQDEBUG(QString::fromUtf8(deviceId ? deviceId : ""));
    kiv_data_release(settings);
}

} // namespace

// Chooses by type id; the name matters only for display captures. Region is tested before Monitor
// because both have the same id: a display capture named "自由录屏 2" gives Region, while a text
// source of that name gives Text. A null id gives None.
KIVBasic::SetupDialog KIVBasic::SetupDialogFor(const char *typeId, const QString &name)
{
    const QString id = QString::fromUtf8(typeId ? typeId : "");
    // Region sources are display captures named by the region selector; a
    // source of another type whose name happens to hold the mark keeps its
    // own dialog.
    if (id == "display_capture" && name.contains(QString::fromUtf8(kRegionMark)))
        return SetupDialog::Region;
    if (id == "av_capture_input")
        return SetupDialog::Camera;
    if (id == "display_capture")
        return SetupDialog::Monitor;
    if (id == "window_capture")
        return SetupDialog::Window;
    if (id == "ffmpeg_source")
        return SetupDialog::Video;
    if (id == "image_source")
        return SetupDialog::Image;
    if (id == "text_ft2_source_v2")
        return SetupDialog::Text;
    return SetupDialog::None;
}

void KIVBasic::CreatePropertiesWindow(kiv_source_t *source)
{
    // Comes before the null check, so a call without a source still closes the open generic
    // window.
    if (basicProperties)
        basicProperties->close();
    if (!source)
        return;
    const QString name = QString::fromUtf8(kiv_source_get_name(source));
    switch (SetupDialogFor(kiv_source_get_id(source), name)) {
    case SetupDialog::Region:
        setGrapScreen(source);
        break;
    case SetupDialog::Camera:
        setDshowSource(source);
        break;
    case SetupDialog::Monitor:
        setMonitorSource(source);
        break;
    case SetupDialog::Window:
        setWindowSource(source);
        break;
    case SetupDialog::Video:
        setVideoSource(source);
        break;
    case SetupDialog::Image:
        setImageSource(source);
        break;
    case SetupDialog::Text:
        setTextSource(source);
        break;
    case SetupDialog::None:
        // Configurable types without a set-up dialog of their own get the
        // generic one.
        if (kiv_source_configurable(source))
            CreateBasicPropertiesWindow(source);
        break;
    }
}

kiv_scene_t *KIVBasic::sourceDialogCurrentScene()
{
    kiv_scene_t *scene = GetCurrentScene();
    // Adds a reference for the caller, who has to release it; without a current scene the result
    // is null.
    if (scene)
        kiv_scene_addref(scene);
    return scene;
}

void KIVBasic::sourceDialogSelectRegion(kiv_source_t *source)
{
    setGrapScreen(source);
}

// Shows the region overlay and blocks in a local event loop until a region has been applied or the
// overlay finishes without one. The result arrives through onGrabScreenGeometry while this method
// waits.
void KIVBasic::setGrapScreen(kiv_source_t *source)
{
    // A second screen left of the first moves the overlay's origin; a
    // missing second screen counts as absent.
    const int mode = ZQGrabScreen::modeFor(ScreenRectangles());

    // Held in a member because the geometry signal brings only numbers; onGrabScreenGeometry reads
    // the source from here.
    grabSource = KIVSource::FromBorrowed(source);
    ZQGrabScreen *selector = new ZQGrabScreen(nullptr, mode);
    selector->show();
    // With the selector as context object, the connection ends when the selector is deleted.
    connect(selector, &ZQGrabScreen::getGeometry, selector,
            [this](int x, int y, int w, int h) { onGrabScreenGeometry(x, y, w, h); });

    QEventLoop loop;
    // Two ways out: grabScreenFinished() after a region was handled, or the selector's own
    // finished(). Both are connected before the loop starts, since without them it would not
    // return.
    connect(this, SIGNAL(grabScreenFinished()), &loop, SLOT(quit()));
    connect(selector, SIGNAL(finished()), &loop, SLOT(quit()));
    loop.exec();

    // Deleted after the loop, not in the handler, because onGrabScreenGeometry runs inside a
    // signal the selector is still emitting.
    delete selector;
    grabSource = nullptr;
}

void KIVBasic::onGrabScreenGeometry(int x, int y, int w, int h)
{
    // The overlay reports its own pixels; it starts where setGrapScreen's
    // mode put it.
    const QList<QRect> screens = ScreenRectangles();
    // Origin and region are worked out from the same list of rectangles, so both refer to one
    // screen layout.
    const ScreenRegion region = ZQGrabScreen::regionOnScreens(
        QRect(x, y, w, h), ZQGrabScreen::desktopOrigin(screens), screens);

    {
        // There is no exec() here: creating the object with the flag and the region's edges is the
        // whole step. The scope ends it before the waiting loop is told to quit.
        SMonitorCapture capture(this, grabSource, true, region.display, region.left, region.top,
                                region.right, region.bottom);
    }
    emit grabScreenFinished();
}

// The camera lists go in as getDshowItemInfo last left them. A null source comes from the camera
// button, an existing one from CreatePropertiesWindow.
void KIVBasic::setDshowSource(kiv_source_t *source)
{
    ZQBeautyCamera dialog(this, source, false);
    dialog.setDshowInfoList(cameraDeviceIds, cameraNames);
    runDialog(dialog);
}

void KIVBasic::setMonitorSource(kiv_source_t *source)
{
    // The false flag and the zeros stand for "no region", in contrast to the call in
    // onGrabScreenGeometry.
    SMonitorCapture dialog(this, source, false, 0, 0, 0, 0, 0);
    runEditingDialog(this, dialog);
}

void KIVBasic::setWindowSource(kiv_source_t *source)
{
    SWindow dialog(this, source);
    runEditingDialog(this, dialog);
}

void KIVBasic::setVideoSource(kiv_source_t *source)
{
    SVideo dialog(this, source);
    runEditingDialog(this, dialog);
}

void KIVBasic::setImageSource(kiv_source_t *source)
{
    SImage dialog(this, source);
    runEditingDialog(this, dialog);
}

void KIVBasic::setTextSource(kiv_source_t *source)
{
    SText dialog(this, source);
    runEditingDialog(this, dialog);
}

void KIVBasic::getDshowItemInfo()
{
    // Emptied first, since AddCameraInfo only appends and a second look-up would otherwise repeat
    // the entries.
    cameraNames.clear();
    cameraDeviceIds.clear();
    for (int row = 0; row < sceneList->count(); row++) {
        KIVScene scene = sceneList->item(row)->data(Qt::UserRole).value<KIVScene>();
        if (!scene)
            continue;
        // Walks the camera items of one scene until the engine returns null. Nothing filters
        // duplicates: a camera used in two scenes is listed twice.
        for (kiv_sceneitem_t *item = kiv_find_dshow_item(scene); item;
             item = kiv_get_next_sceneitem(scene, item)) {
            if (kiv_source_t *source = kiv_sceneitem_get_source(item))
                AddCameraInfo(source, cameraNames, cameraDeviceIds);
            // Paced: one camera item per 10 ms.
            QThread::msleep(10);
        }
    }
}

void KIVBasic::on_pushButton_camera_clicked()
{
    // Has to come first, because setDshowSource hands these lists to the dialog.
    getDshowItemInfo();
    setDshowSource(nullptr);
}

void KIVBasic::on_pushButton_monitorCapture_clicked()
{
    setMonitorSource(nullptr);
}

void KIVBasic::on_pushButton_windowCapture_clicked()
{
    setWindowSource(nullptr);
}

void KIVBasic::on_pushButton_video_clicked()
{
    setVideoSource(nullptr);
}

void KIVBasic::on_pushButton_image_clicked()
{
    setImageSource(nullptr);
}

void KIVBasic::on_pushButton_text_clicked()
{
    setTextSource(nullptr);
}

// Adds one entry per screen; slot has to be a SLOT() string that target understands.
void KIVBasic::AddProjectorMenuMonitors(QMenu *menu, QObject *target, const char *slot)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); i++) {
        const QRect area = screens[i]->geometry();
        // The second screen, 1920x1080 and right of an equally large first, reads "2: 1920x1080 @
        // 1920,0" after the translated word for display.
        const QString text = QStringLiteral("%1 %2: %3x%4 @ %5,%6")
                                 .arg(LookupQText("Display"))
                                 .arg(i + 1)
                                 .arg(area.width())
                                 .arg(area.height())
                                 .arg(area.x())
                                 .arg(area.y());
        QAction *action = menu->addAction(text, target, slot);
        // The label counts from 1 but this property from 0, so the entry labelled 2 carries 1. The
        // number refers to the screen list as it was when the menu was filled.
        action->setProperty("monitor", i);
    }
}
