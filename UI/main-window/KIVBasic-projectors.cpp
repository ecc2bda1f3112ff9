// Projectors opened from the main window: the list of open ones, the opener
// slots, saved projectors reopening and the menus offering projectors.
#include "KIVBasic.h"

#include <QAction>

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStyle>

#include "KIVApp.h"
#include "KIVProjector.h"
#include "config-paths.h"
#include "ui_KIVBasic.h"

namespace {

// The highest monitor index, counted from 0, so ten screens can be used at most.
const int MAX_PROJECTOR_MONITOR = 9;

} // namespace

// Monitor -1 opens a window and 0 upwards a screen. With two screens, 0 and 1 work while 2 returns
// null, so callers that use the result must check it. `source` is null for the kinds that show no
// particular source.
KIVProjector *KIVBasic::OpenProjector(kiv_source_t *source, int monitor, ProjectorType type)
{
    if (monitor > MAX_PROJECTOR_MONITOR || monitor >= QGuiApplication::screens().size())
        return nullptr;
    // Below -1 there is no screen and no window either.
    if (monitor < -1)
        return nullptr;

    auto *projector = new KIVProjector(nullptr, source, monitor, type);
    // The list holds QPointers, so an entry turns null by itself when its projector is destroyed
    // elsewhere. GetProjectors leaves such entries out.
    projectors.append(projector);
    return projector;
}

void KIVBasic::DeleteProjector(KIVProjector *projector)
{
    for (int i = 0; i < projectors.size(); i++) {
        if (projectors[i] != projector)
            continue;
        // Deletion waits for the event loop, so a projector may ask for its own removal from one
        // of its handlers. The list entry goes at once, and a pointer that is not listed is
        // ignored.
        projector->deleteLater();
        projectors.removeAt(i);
        return;
    }
}

QList<KIVProjector *> KIVBasic::GetProjectors() const
{
    QList<KIVProjector *> open;
    for (const QPointer<KIVProjector> &projector : projectors)
        if (projector)
            open.append(projector);
    return open;
}

void KIVBasic::DeleteAllProjectors()
{
    // The list is emptied before anything is deleted, so a call to DeleteProjector during a
    // destructor finds no entry to delete again. The copy keeps QPointers: one that has become
    // null meanwhile makes delete do nothing.
    const QList<QPointer<KIVProjector>> open = projectors;
    projectors.clear();
    for (const QPointer<KIVProjector> &projector : open)
        delete projector.data();
}

KIVSource KIVBasic::ProjectorPreviewScene(bool *studio)
{
    // The lock covers both reads, so the studio flag and the scene belong together. `studio` may
    // be null when the caller does not need it.
    std::lock_guard<std::mutex> lock(renderLock);
    if (studio)
        *studio = studioMode;
    return renderScene;
}

// Projectors are matched by source pointer; the old name is just passed on.
void KIVBasic::RenameProjectors(kiv_source_t *source, const QString &prevName,
                                const QString &newName)
{
    for (KIVProjector *projector : GetProjectors())
        if (projector->GetSource().Get() == source)
            projector->RenameProjector(prevName, newName);
}

int KIVBasic::SenderMonitor()
{
    // Only a menu entry carrying its monitor may open a projector; a call by
    // name without one gets a monitor that opens nothing.
    auto *entry = qobject_cast<QAction *>(sender());
    bool isNumber = false;
    const int monitor = entry ? entry->property("monitor").toInt(&isNumber) : 0;
    // -2 is below the -1 that stands for a window, so OpenProjector refuses it. A plain 0 would
    // open the first screen.
    return isNumber ? monitor : -2;
}

void KIVBasic::OpenSelectedSourceProjector(int monitor)
{
    KIVSceneItem item = GetCurrentSceneItem();
    if (item)
        OpenProjector(kiv_sceneitem_get_source(item), monitor, ProjectorType::Source);
}

void KIVBasic::OpenCurrentSceneProjector(int monitor)
{
    KIVScene scene = GetCurrentScene();
    if (scene)
        OpenProjector(kiv_scene_get_source(scene), monitor, ProjectorType::Scene);
}

void KIVBasic::OpenPreviewProjector()
{
    OpenProjector(nullptr, SenderMonitor(), ProjectorType::Preview);
}

void KIVBasic::OpenStudioProgramProjector()
{
    OpenProjector(nullptr, SenderMonitor(), ProjectorType::StudioProgram);
}

void KIVBasic::OpenMultiviewProjector()
{
    OpenProjector(nullptr, SenderMonitor(), ProjectorType::Multiview);
}

void KIVBasic::OpenSourceProjector()
{
    OpenSelectedSourceProjector(SenderMonitor());
}

void KIVBasic::OpenSceneProjector()
{
    OpenCurrentSceneProjector(SenderMonitor());
}

// The window slots pass -1 themselves and do not look at sender(), so they also work when called
// directly.
void KIVBasic::OpenPreviewWindow()
{
    OpenProjector(nullptr, -1, ProjectorType::Preview);
}

void KIVBasic::OpenStudioProgramWindow()
{
    OpenProjector(nullptr, -1, ProjectorType::StudioProgram);
}

void KIVBasic::OpenMultiviewWindow()
{
    OpenProjector(nullptr, -1, ProjectorType::Multiview);
}

void KIVBasic::OpenSourceWindow()
{
    OpenSelectedSourceProjector(-1);
}

void KIVBasic::OpenSceneWindow()
{
    OpenCurrentSceneProjector(-1);
}

// Restores one saved projector. Sources and scenes are looked up by name, and nothing opens if
// that name no longer exists.
void KIVBasic::OpenSavedProjector(SavedProjectorInfo *info)
{
    // A kind this version does not know (a newer or damaged file) opens nothing.
    if (!info || int(info->type) < int(ProjectorType::Source) ||
        int(info->type) > int(ProjectorType::Multiview))
        return;

    KIVProjector *projector = nullptr;
    // Relies on the order of ProjectorType: kinds up to Scene need a source, and those above it,
    // up to Multiview, do not. A new kind has to be placed accordingly.
    if (int(info->type) > int(ProjectorType::Scene)) {
        projector = OpenProjector(nullptr, info->monitor, info->type);
    } else {
        KIVSource source = kiv_get_source_by_name(info->name.c_str());
        if (!source)
            return;
        projector = OpenProjector(source, info->monitor, info->type);
    }

    // Saved geometry applies to windows only; a projector on a monitor takes its place from that
    // screen.
    if (!projector || info->geometry.empty() || info->monitor >= 0)
        return;

    projector->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(info->geometry)));
    // The saved position may lie on a screen that is no longer connected. The window is then
    // centred on the whole desktop at the main window's size.
    if (!WindowPositionValid(projector->normalGeometry())) {
        QScreen *screen = QGuiApplication::primaryScreen();
        const QRect desktop = screen ? screen->virtualGeometry() : QRect();
        projector->setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), desktop));
    }
}

void KIVBasic::on_program_customContextMenuRequested(const QPoint &)
{
    // exec() blocks until the menu closes, so the menu can live on the stack and takes its submenu
    // with it.
    QMenu menu(this);
    auto *projectorMenu = new QMenu(LookupQText("StudioProgramProjector"), &menu);
    AddProjectorMenuMonitors(projectorMenu, this, SLOT(OpenStudioProgramProjector()));
    menu.addMenu(projectorMenu);
    menu.addAction(LookupQText("StudioProgramWindow"), this, SLOT(OpenStudioProgramWindow()));
    menu.exec(QCursor::pos());
}

void KIVBasic::PreviewDisabledMenu(const QPoint &)
{
    // The submenu belongs to the main window, not to the popup, so closing the popup does not free
    // it. The previous one is deleted here; on the first call the pointer is null and nothing
    // happens.
    delete previewProjectorMain.data();

    auto *menu = new QMenu(this);
    // popup() returns at once, so the menu must outlive this function and deletes itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *enable = menu->addAction(LookupQText("Basic.Main.PreviewConextMenu.Enable"), this,
                                      SLOT(TogglePreview()));
    enable->setCheckable(true);
    enable->setChecked(kiv_display_enabled(ui->preview->GetDisplay()));

    previewProjectorMain = new QMenu(LookupQText("PreviewProjector"), this);
    AddProjectorMenuMonitors(previewProjectorMain, this, SLOT(OpenPreviewProjector()));
    menu->addMenu(previewProjectorMain);
    menu->addAction(LookupQText("PreviewWindow"), this, SLOT(OpenPreviewWindow()));
    menu->popup(QCursor::pos());
}

void KIVBasic::UpdateMultiviewProjectorMenu()
{
    if (!multiviewProjectorMenu)
        return;
    // Cleared first, or each update would add the monitors once more.
    multiviewProjectorMenu->clear();
    AddProjectorMenuMonitors(multiviewProjectorMenu, this, SLOT(OpenMultiviewProjector()));
}
