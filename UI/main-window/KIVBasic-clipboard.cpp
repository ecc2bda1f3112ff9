// Copying and pasting sources and filters, the add-source menu of the
// engine's source types, and sizing the video to a source.
#include "KIVBasic.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>

#include <memory>

#include "KIVApp.h"
#include "KIVMessageBox.h"
#include "SourceTree.h"
#include "SourceTreeModel.h"
#include "source-paste.h"
#include "ui_KIVBasic.h"

namespace {

// Keeps the menu's entries sorted by text (case-sensitive).
void InsertSorted(QMenu *menu, QAction *entry)
{
    // The entry goes before the first one whose text is not smaller. With "Audio" and "Text"
    // present, "Image" lands before "Text", while "Video" passes both and is appended. This relies
    // on the menu being sorted already.
    for (QAction *existing : menu->actions()) {
        if (existing->text().compare(entry->text()) >= 0) {
            menu->insertAction(existing, entry);
            return;
        }
    }
    menu->addAction(entry);
}

} // namespace

// The caller owns the returned menu. The result is null when the engine offers no enabled input
// type.
QMenu *KIVBasic::CreateAddSourcePopupMenu()
{
    auto popup = std::make_unique<QMenu>(LookupQText("Add"), this);
    // Declared after its parent popup and so destroyed before it. On an early return it removes
    // itself from the parent, and nothing is deleted twice.
    auto deprecated = std::make_unique<QMenu>(LookupQText("Deprecated"), popup.get());

    // Entries go with their menu rather than piling up on the window.
    auto entry = [this, &popup](const QString &text, const char *id) {
        auto *action = new QAction(text, popup.get());
        // The type id travels in the action's data, where AddSourceFromAction reads it back.
        action->setData(QString::fromUtf8(id));
        connect(action, &QAction::triggered, this, &KIVBasic::AddSourceFromAction);
        return action;
    };

    // Counted separately because the scene and group entries are added regardless, so the menu
    // itself is never empty.
    bool anyType = false;
    const char *id = nullptr;
    for (size_t i = 0; kiv_enum_input_types(i, &id); i++) {
        const uint32_t flags = kiv_get_source_output_flags(id);
        if (flags & KIV_SOURCE_CAP_DISABLED)
            continue;
        const char *name = kiv_source_get_display_name(id);
        // A type without a display name is listed under its id.
        QAction *action = entry(QString::fromUtf8(name ? name : id), id);
        InsertSorted((flags & KIV_SOURCE_DEPRECATED) ? deprecated.get() : popup.get(), action);
        anyType = true;
    }

    // Sorted in among the types, so it has to come before the separator, whose empty text would
    // upset the ordering.
    InsertSorted(popup.get(), entry(LookupQText("Basic.Scene"), "scene"));
    popup->addSeparator();
    popup->addAction(entry(LookupQText("Group"), "group"));

    if (!anyType)
        return nullptr;
    if (!deprecated->actions().isEmpty()) {
        popup->addSeparator();
        // From here the popup deletes the submenu as its QObject parent, so the unique_ptr has to
        // let go.
        popup->addMenu(deprecated.release());
    }
    return popup.release();
}

void KIVBasic::AddSourcePopupMenu(const QPoint &pos)
{
    if (!GetCurrentScene()) {
        KIVMessageBox::information(this, LookupQText("Basic.Main.AddSourceHelp.Title"),
                                   LookupQText("Basic.Main.AddSourceHelp.Text"));
        return;
    }
    // The menu runs modally and is deleted afterwards together with its actions, so the chosen
    // action is still alive while its slot reads it.
    std::unique_ptr<QMenu> popup(CreateAddSourcePopupMenu());
    if (popup)
        popup->exec(pos);
}

void KIVBasic::on_actionAddSource_triggered()
{
    AddSourcePopupMenu(QCursor::pos());
}

void KIVBasic::AddSourceFromAction()
{
    // sender() is set only during a signal's delivery; a direct call finds no action and does
    // nothing.
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const QByteArray id = action->data().toString().toUtf8();
    if (!id.isEmpty())
        AddSource(id.constData());
}

void KIVBasic::AddSource(const char *id)
{
    if (!id || !*id)
        return;
    // The types with a set-up dialog of their own create their source there.
    switch (SetupDialogFor(id, QString())) {
    case SetupDialog::Camera:
        on_pushButton_camera_clicked();
        break;
    case SetupDialog::Monitor:
        on_pushButton_monitorCapture_clicked();
        break;
    case SetupDialog::Window:
        on_pushButton_windowCapture_clicked();
        break;
    case SetupDialog::Video:
        on_pushButton_video_clicked();
        break;
    case SetupDialog::Image:
        on_pushButton_image_clicked();
        break;
    case SetupDialog::Text:
        on_pushButton_text_clicked();
        break;
    default:
        RunAddSourceDialog(id);
        break;
    }
}

void KIVBasic::on_actionCopySource_triggered()
{
    sourceClipboard.clear();
    for (const QModelIndex &row : GetAllSelectedSourceItems()) {
        KIVSceneItem item = ui->sources->GetStm()->Get(row.row());
        if (!item)
            continue;
        on_actionCopyTransform_triggered();
        // Prepending reverses the order of the visit: rows visited as A, B, C are stored as C, B,
        // A. The names are kept per item, but there is a single visibility flag, so the item
        // visited last decides it for the whole paste.
        sourceClipboard.prepend(QString::fromUtf8(kiv_source_get_name(kiv_sceneitem_get_source(item))));
        clipboardVisible = kiv_sceneitem_visible(item);
    }
}

void KIVBasic::PasteSources(bool duplicate)
{
    for (const QString &name : sourceClipboard) {
        KIVScene scene = GetCurrentScene();
        if (!scene)
            return;
        const QByteArray utf8 = name.toUtf8();
        // When pasting references, a name that already belongs to a group in this scene is
        // skipped. Duplicating does not make this check.
        if (!duplicate && kiv_scene_get_group(scene, utf8.constData()))
            continue;
        sourcepaste::Paste(scene, utf8.constData(), clipboardVisible, duplicate);
        on_actionPasteTransform_triggered();
    }
}

void KIVBasic::on_actionPasteRef_triggered()
{
    PasteSources(false);
}

void KIVBasic::on_actionPasteDup_triggered()
{
    PasteSources(true);
}

void KIVBasic::CopyFiltersFrom(kiv_source_t *source)
{
    // The source is remembered by name, so the clipboard does not keep it alive. A null source
    // leaves the earlier name in place.
    if (source)
        copyFiltersSource = kiv_source_get_name(source);
}

void KIVBasic::PasteFiltersOnto(kiv_source_t *destination)
{
    if (!destination || copyFiltersSource.empty())
        return;
    KIVSource origin = kiv_get_source_by_name(copyFiltersSource.c_str());
    // The name is resolved only now: if no source bears it any more, nothing is pasted. Pasting a
    // source's filters onto itself is skipped too.
    if (origin && origin.Get() != destination)
        kiv_source_copy_filters(destination, origin);
}

void KIVBasic::on_actionCopyFilters_triggered()
{
    KIVSceneItem item = GetCurrentSceneItem();
    CopyFiltersFrom(kiv_sceneitem_get_source(item));
}

void KIVBasic::on_actionPasteFilters_triggered()
{
    KIVSceneItem item = GetCurrentSceneItem();
    PasteFiltersOnto(kiv_sceneitem_get_source(item));
}

void KIVBasic::SceneCopyFilters()
{
    KIVScene scene = GetCurrentScene();
    CopyFiltersFrom(kiv_scene_get_source(scene));
}

void KIVBasic::ScenePasteFilters()
{
    KIVScene scene = GetCurrentScene();
    PasteFiltersOnto(kiv_scene_get_source(scene));
}

void KIVBasic::ResizeOutputSizeOfSource()
{
    // The size is left alone while video is active.
    if (kiv_video_active())
        return;

    QMessageBox box(QMessageBox::Warning, LookupQText("ResizeOutputSizeOfSource"),
                    LookupQText("ResizeOutputSizeOfSource.Text") + "\n\n" +
                        LookupQText("ResizeOutputSizeOfSource.Continue"),
                    QMessageBox::NoButton, this);
    QAbstractButton *yes = box.addButton(LookupQText("Yes"), QMessageBox::YesRole);
    box.addButton(LookupQText("No"), QMessageBox::NoRole);
    box.exec();
    // Only the Yes button goes on; dismissing the box in another way counts as No.
    if (box.clickedButton() != yes)
        return;

    // Looked up after the question, so that the item is the one current once the modal box has
    // closed.
    KIVSceneItem item = GetCurrentSceneItem();
    kiv_source_t *source = kiv_sceneitem_get_source(item);
    const uint32_t width = source ? kiv_source_get_width(source) : 0;
    const uint32_t height = source ? kiv_source_get_height(source) : 0;
    // Covers both a missing source and one that has no picture size, so a zero never reaches the
    // profile.
    if (width == 0 || height == 0)
        return;

    // Canvas and output get the same size: a source of 1280 by 720 sets both widths to 1280 and
    // both heights to 720. The values are stored before the video is reset.
    config_set_uint(basicConfig, "Video", "BaseCX", width);
    config_set_uint(basicConfig, "Video", "BaseCY", height);
    config_set_uint(basicConfig, "Video", "OutputCX", width);
    config_set_uint(basicConfig, "Video", "OutputCY", height);
    ResetVideo();
    // Comes last, once the video has been reset with the new size.
    on_actionFitToScreen_triggered();
}
