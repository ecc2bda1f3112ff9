// The source list's operations on the selected item, the scene menu and the
// settings drop-down.
#include "KIVBasic.h"

#include <QAction>
#include <QListWidgetItem>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

#include "KIVApp.h"
#include "KIVMessageBox.h"
#include "SceneTree.h"
#include "SourceTree.h"
#include "SourceTreeModel.h"
#include "ZQMsgBox.h"
#include "source-tree-groups.h"
#include "ui_KIVBasic.h"

namespace {

const char *const SCENE_MENU_STYLE =
    "QMenu{background-color: rgb(255, 255, 255);border: 1px solid rgb(245, 245, 245);}\n"
    "QMenu::item{font-size: 14px;color: #555555;background-color: rgb(255, 255, 255);"
    "padding: 5px 22px;margin: 2px;}\n"
    "QMenu::item:selected{background-color: rgb(232, 240, 246);}\n"
    "QMenu::item:pressed{background-color: rgb(232, 240, 246);border: 1px solid rgb(60, 60, 61);}";

// The number of scenes the menu is built for; on_pushButton_sceneMenu_clicked adds entries only
// when the list holds exactly this many.
const int SCENE_MENU_SCENES = 4;
// Carries the scene's row from the menu entry to actionSceneChangeSlots, so the slot need not
// parse the entry's text.
const char *const SCENE_INDEX_PROPERTY = "sceneIndex";

// The removal walk: selected items, and selected members of unselected groups.
bool CollectSelected(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    auto *items = static_cast<std::vector<KIVSceneItem> *>(param);
    // A selected group is taken as a whole and its members are not visited. With member A
    // selected, the result is A if its group is unselected, but just the group if that is selected
    // too. The vector holds references, so the items outlast the walk.
    if (kiv_sceneitem_selected(item))
        items->push_back(KIVSceneItem::FromBorrowed(item));
    else if (sourcegroups::IsGroup(item))
        sourcegroups::EnumMembers(item, CollectSelected, param);
    return true;
}

// Makes one item the only selected item of a scene, group members included.
bool SelectOnly(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    if (sourcegroups::IsGroup(item))
        sourcegroups::EnumMembers(item, SelectOnly, param);
    // The item to keep arrives as param and is compared by address; every other item visited is
    // deselected in the same pass.
    kiv_sceneitem_select(item, item == param);
    return true;
}

} // namespace

// Callback with the scene to fill; data has to point to a MicrophoneItem that lives for the whole
// call. Visibility belongs to the scene item, not to the source, so it is set after adding.
void KIVBasic::AddMicrophoneItem(void *data, kiv_scene_t *scene)
{
    auto *mic = static_cast<MicrophoneItem *>(data);
    kiv_sceneitem_t *item = kiv_scene_add(scene, mic->source);
    kiv_sceneitem_set_visible(item, mic->visible);
}

// Enumeration callback: returning true carries the walk on to the next source.
bool KIVBasic::RemoveCollectionSource(void *, kiv_source_t *source)
{
    kiv_source_remove(source);
    return true;
}

void KIVBasic::AddSceneItem(KIVSceneItem item)
{
    kiv_scene_t *scene = kiv_sceneitem_get_scene(item);
    // The list shows the current scene, so an item added to another scene gets no row now.
    if (scene && scene == GetCurrentScene().Get())
        ui->sources->GetStm()->Add(item);

    SaveProject();
    // While saving is suspended, the log line and the change of selection are left out.
    if (SavingSuspended())
        return;

    kiv_source_t *source = kiv_sceneitem_get_source(item);
    blog(LOG_INFO, "User added source '%s' (%s) to scene '%s'", kiv_source_get_name(source),
         kiv_source_get_id(source), kiv_source_get_name(kiv_scene_get_source(scene)));
    // Makes the new item the sole selection, clearing the previous one inside groups as well.
    kiv_scene_enum_items(scene, SelectOnly, item.Get());
}

void KIVBasic::SelectSceneItem(KIVScene scene, KIVSceneItem item, bool select)
{
    // Keeps the list widget's own signals from firing, so slots connected to them do not react to
    // a selection made by code.
    QSignalBlocker blocker(ui->sources);
    if (scene == GetCurrentScene().Get())
        ui->sources->SelectItem(item, select);
}

// Gives the row of the first index the selection model reports, or -1 without a selection. Qt does
// not sort that list, so with several rows selected this need not be the uppermost.
int KIVBasic::GetTopSelectedSourceItem()
{
    const QModelIndexList selected = ui->sources->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

// Without a selection the row is -1; callers take an empty item as "nothing selected".
KIVSceneItem KIVBasic::GetCurrentSceneItem()
{
    return ui->sources->GetStm()->Get(GetTopSelectedSourceItem());
}

QModelIndexList KIVBasic::GetAllSelectedSourceItems()
{
    return ui->sources->selectionModel()->selectedIndexes();
}

KIVSceneItem KIVBasic::GetSceneItem(QListWidgetItem *row)
{
    return row ? row->data(Qt::UserRole).value<KIVSceneItem>() : KIVSceneItem();
}

bool KIVBasic::QueryRemoveSource(kiv_source_t *source)
{
    if (!source)
        return false;
    // The last scene is not removable: the user gets a notice, and the result is false without a
    // question. Groups are exempt from this check.
    if (kiv_source_get_type(source) == KIV_SOURCE_TYPE_SCENE && !kiv_source_is_group(source) &&
        sceneList->count() == 1) {
        KIVMessageBox::information(this, LookupQText("FinalScene.Title"),
                                   LookupQText("FinalScene.Text"));
        return false;
    }

    QString text = LookupQText("ConfirmRemove.Text");
    text.replace("$1", QString::fromUtf8(kiv_source_get_name(source)));
    ZQMsgBox box;
    // Only a result of 1 counts as consent.
    return box.execMsgQuestion(text, tr("提示")) == 1;
}

void KIVBasic::on_actionRemoveSource_triggered()
{
    KIVScene scene = GetCurrentScene();
    // Filled before a question is shown. The references keep the items alive while the dialog
    // runs, so the removal works on what was selected at the click.
    std::vector<KIVSceneItem> items;
    if (scene)
        kiv_scene_enum_items(scene, CollectSelected, &items);
    if (items.empty())
        return;

    // One item is asked about by name through QueryRemoveSource; several share a single question
    // that gives their number.
    if (items.size() == 1) {
        kiv_source_t *source = kiv_sceneitem_get_source(items.front());
        if (source && QueryRemoveSource(source))
            kiv_sceneitem_remove(items.front());
        return;
    }

    QMessageBox box(this);
    box.setText(LookupQText("ConfirmRemove.TextMultiple").arg(int(items.size())));
    QAbstractButton *yes = box.addButton(LookupQText("Yes"), QMessageBox::YesRole);
    box.addButton(LookupQText("No"), QMessageBox::NoRole);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(LookupQText("ConfirmRemove.Title"));
    box.exec();
    // Closing the box without pressing Yes ends here too, and nothing is removed.
    if (box.clickedButton() != yes)
        return;
    for (const KIVSceneItem &item : items)
        kiv_sceneitem_remove(item);
}

// Works on the one item GetCurrentSceneItem gives, not on the whole selection. Without an item
// there is no source either, and so no question.
void KIVBasic::RemoveSelectedSceneItem()
{
    KIVSceneItem item = GetCurrentSceneItem();
    kiv_source_t *source = kiv_sceneitem_get_source(item);
    if (source && QueryRemoveSource(source))
        kiv_sceneitem_remove(item);
}

// Removes at once, without the question RemoveSelectedSceneItem asks.
void KIVBasic::deleteCurrentSceneItem()
{
    KIVSceneItem item = GetCurrentSceneItem();
    if (item)
        kiv_sceneitem_remove(item);
}

// The move slots below all end here with one of four movements: up, down, top or bottom. Only the
// item from GetCurrentSceneItem moves, even when several rows are selected.
void KIVBasic::SetSelectedItemOrder(int movement)
{
    // The engine ignores an empty item; its "reorder" moves the rows.
    kiv_sceneitem_set_order(GetCurrentSceneItem(), kiv_order_movement(movement));
}

void KIVBasic::on_actionMoveUp_triggered()
{
    SetSelectedItemOrder(KIV_ORDER_MOVE_UP);
}

void KIVBasic::on_actionMoveDown_triggered()
{
    SetSelectedItemOrder(KIV_ORDER_MOVE_DOWN);
}

void KIVBasic::on_actionMoveToTop_triggered()
{
    SetSelectedItemOrder(KIV_ORDER_MOVE_TOP);
}

void KIVBasic::on_actionMoveToBottom_triggered()
{
    SetSelectedItemOrder(KIV_ORDER_MOVE_BOTTOM);
}

void KIVBasic::on_actionSourceUp_triggered()
{
    SetSelectedItemOrder(KIV_ORDER_MOVE_UP);
}

void KIVBasic::on_actionSourceDown_triggered()
{
    SetSelectedItemOrder(KIV_ORDER_MOVE_DOWN);
}

void KIVBasic::on_actionSourceProperties_triggered()
{
    KIVSceneItem item = GetCurrentSceneItem();
    if (kiv_source_t *source = kiv_sceneitem_get_source(item))
        CreatePropertiesWindow(source);
}

void KIVBasic::EditSceneItemName()
{
    ui->sources->Edit(GetTopSelectedSourceItem());
}

void KIVBasic::on_pushButton_sceneMenu_clicked()
{
    // The menu is rebuilt at each click, so its check mark follows the current scene. actions()
    // returns a copy of the list, which lets the loop remove entries as it goes.
    for (QAction *action : sceneMenu->actions()) {
        sceneMenu->removeAction(action);
        delete action;
    }

    if (sceneList->count() == SCENE_MENU_SCENES) {
        const char *const suffixes[SCENE_MENU_SCENES] = {" 1", " 2 ", " 3 ", " 4 "};
        for (int i = 0; i < SCENE_MENU_SCENES; i++) {
            auto *entry = new QAction(tr("场景") + QString::fromLatin1(suffixes[i]), sceneMenu);
            entry->setCheckable(true);
            // Zero-based, unlike the label: the entry labelled 3 carries 2, the scene's row in the
            // list.
            entry->setProperty(SCENE_INDEX_PROPERTY, i);
            connect(entry, &QAction::triggered, this, &KIVBasic::actionSceneChangeSlots);
            sceneMenu->addAction(entry);
        }
        sceneMenu->addSeparator();

        const int current = sceneList->currentRow();
        // currentRow() is -1 when no row is current. Entries were added in row order, with the
        // separator last, so action and row numbers agree.
        if (current >= 0 && current < SCENE_MENU_SCENES)
            sceneMenu->actions().at(current)->setChecked(true);
    }

    sceneMenu->setFixedSize(100, 136);
    sceneMenu->setStyleSheet(QString::fromLatin1(SCENE_MENU_STYLE));
    // Placed from the window's right edge in screen coordinates: a window at x 100, y 50 and 1200
    // wide puts the menu at 1074, 122.
    sceneMenu->move(x() + width() - 226, y() + 72);
    sceneMenu->show();
}

void KIVBasic::actionSceneChangeSlots()
{
    if (sceneList->count() < SCENE_MENU_SCENES)
        return;

    // Only an entry of the scene menu may switch scenes.
    auto *entry = qobject_cast<QAction *>(sender());
    // sender() is null when the slot is called directly, and a foreign action is not in the menu;
    // both end here.
    if (!entry || !sceneMenu || !sceneMenu->actions().contains(entry))
        return;
    bool isNumber = false;
    const int index = entry->property(SCENE_INDEX_PROPERTY).toInt(&isNumber);
    // A missing property converts to 0, which would mean the first scene; isNumber tells the two
    // apart. The index is also checked against the list, which may have changed since the menu was
    // built.
    if (!isNumber || index < 0 || index >= SCENE_MENU_SCENES || index >= sceneList->count())
        return;

    // Clicking a checkable entry toggles it, so choosing the scene already shown would clear its
    // mark; this sets it again.
    entry->setChecked(true);
    KIVScene scene = sceneList->item(index)->data(Qt::UserRole).value<KIVScene>();
    if (scene)
        SetCurrentScene(kiv_scene_get_source(scene), false);
}

void KIVBasic::on_pushButton_setting_clicked()
{
    if (!settingsMenu)
        return;
    settingsMenu->move(x() + width() - 260, y() + 31);
    settingsMenu->show();
}
