/*
 * Holds the rows of the source list as a flat, top-first copy of the current scene, with the
 * members of an expanded group right below its row. SceneChanged rebuilds everything from the
 * engine; the other methods make smaller edits and announce them to Qt, so that untouched rows
 * keep their widgets and selection. Methods that change a row's kind or bring new rows then ask
 * the view to update its widgets. Several methods rely on a group's members being contiguous, so
 * edits must keep them so.
 */
#include "SourceTreeModel.h"

#include <QItemSelection>
#include <QItemSelectionModel>

#include "KIVApp.h"
#include "KIVBasic.h"
#include "SourceTree.h"
#include "source-tree-groups.h"

#include <algorithm>

namespace {

// Rows in the engine's order, bottom first; the list shows them reversed.
bool CollectRow(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    auto *rows = static_cast<QVector<KIVSceneItem> *>(param);
    // Members go in before their group, so the reversal puts the group on top of them. From the
    // bottom X, G with a and b, then Y gives X a b G Y, and reversed Y G b a X. A collapsed group
    // adds its own row alone.
    if (sourcegroups::IsGroup(item) && !GroupCollapsed(item))
        sourcegroups::EnumMembers(item, CollectRow, param);
    rows->append(KIVSceneItem::FromBorrowed(item));
    return true;
}

QVector<KIVSceneItem> TopFirst(QVector<KIVSceneItem> rows)
{
    std::reverse(rows.begin(), rows.end());
    return rows;
}

// Goes into the members without looking at the group's own collapsed flag, unlike CollectRow.
QVector<KIVSceneItem> BuildMemberRows(kiv_sceneitem_t *group)
{
    QVector<KIVSceneItem> rows;
    sourcegroups::EnumMembers(group, CollectRow, &rows);
    return TopFirst(std::move(rows));
}

} // namespace

SourceTreeModel::SourceTreeModel(SourceTree *view) : QAbstractListModel(view), ownerView(view)
{
    kiv_frontend_add_event_callback(SourceTreeModel::KIVFrontendEvent, this);
}

// The callback was registered with this pointer and must go with it, or the next event would reach
// a deleted model.
SourceTreeModel::~SourceTreeModel()
{
    kiv_frontend_remove_event_callback(SourceTreeModel::KIVFrontendEvent, this);
}

// A null scene gives no rows.
QVector<KIVSceneItem> SourceTreeModel::BuildRows(kiv_scene_t *scene)
{
    QVector<KIVSceneItem> rows;
    if (scene)
        kiv_scene_enum_items(scene, CollectRow, &rows);
    return TopFirst(std::move(rows));
}

KIVBasic *SourceTreeModel::MainWindow() const
{
    // The view belongs to the main window's form; the application's pointer
    // is the fallback for a view shown elsewhere.
    if (auto *main = qobject_cast<KIVBasic *>(ownerView->window()))
        return main;
    return KIVBasic::Get();
}

KIVScene SourceTreeModel::CurrentScene() const
{
    KIVBasic *main = MainWindow();
    return main ? main->GetCurrentScene() : KIVScene();
}

int SourceTreeModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invalid root index has children.
    return parent.isValid() ? 0 : itemRows.size();
}

QVariant SourceTreeModel::data(const QModelIndex &index, int role) const
{
    // The row widgets show the names themselves, so the model answers for accessibility alone.
    if (role != Qt::AccessibleTextRole || index.row() < 0 || index.row() >= itemRows.size())
        return QVariant();
    kiv_source_t *source = kiv_sceneitem_get_source(itemRows[index.row()]);
    return QString::fromUtf8(kiv_source_get_name(source));
}

Qt::DropActions SourceTreeModel::supportedDropActions() const
{
    return QAbstractItemModel::supportedDropActions() | Qt::MoveAction;
}

Qt::ItemFlags SourceTreeModel::flags(const QModelIndex &index) const
{
    // The invalid index stands for the space outside the rows. Accepting drops there permits a
    // drop between rows or below the last one, while a drop onto a row is left to groups.
    if (!index.isValid())
        return QAbstractListModel::flags(index) | Qt::ItemIsDropEnabled;

    Qt::ItemFlags flags =
        QAbstractListModel::flags(index) | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    if (index.row() < itemRows.size() && sourcegroups::IsGroup(itemRows[index.row()]))
        flags |= Qt::ItemIsDropEnabled;
    return flags;
}

void SourceTreeModel::KIVFrontendEvent(enum kiv_frontend_event event, void *data)
{
    auto *model = static_cast<SourceTreeModel *>(data);
    switch (event) {
    case KIV_FRONTEND_EVENT_PREVIEW_SCENE_CHANGED:
        model->SceneChanged();
        break;
    case KIV_FRONTEND_EVENT_EXIT:
    case KIV_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP:
        // Emptying the list lets go of the item holders before the scenes are torn down.
        model->Clear();
        break;
    default:
        break;
    }
}

void SourceTreeModel::Clear()
{
    beginResetModel();
    itemRows.clear();
    endResetModel();
    groupsPresent = false;
}

// The order counts: the rows first, then the widgets built for them, then the selection.
void SourceTreeModel::SceneChanged()
{
    KIVScene scene = CurrentScene();

    beginResetModel();
    itemRows = BuildRows(scene);
    endResetModel();

    // No widget update is asked for, since ResetWidgets follows anyway.
    UpdateGroupState(false);
    ownerView->ResetWidgets();

    // The reset left nothing selected: select the engine's selection at once.
    QItemSelection selected;
    // Gathered into one selection, so the view hears of a single change and not one for each row.
    for (int row = 0; row < itemRows.size(); row++)
        if (kiv_sceneitem_selected(itemRows[row]))
            selected.select(index(row, 0), index(row, 0));
    ownerView->selectionModel()->select(selected, QItemSelectionModel::Select);
}

// Gives -1 for an item without a row, such as a member of a collapsed group.
int SourceTreeModel::FindRow(kiv_sceneitem_t *item) const
{
    for (int row = 0; row < itemRows.size(); row++)
        if (itemRows[row] == item)
            return row;
    return -1;
}

// Moves one row so that it ends up at position to.
void SourceTreeModel::MoveRow(int from, int to)
{
    if (from == to)
        return;
    // Qt counts the destination before the row is taken out, so a move down needs one more: from 1
    // to 3 passes 4, while from 4 to 2 passes 2.
    const int destination = to > from ? to + 1 : to;
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), destination);
    KIVSceneItem item = itemRows.takeAt(from);
    itemRows.insert(to, item);
    endMoveRows();
}

// Brings the rows into the engine's order with moves where it can. A different number of rows, or
// an item the engine's rows lack, leads to a full rebuild.
void SourceTreeModel::ReorderItems()
{
    const QVector<KIVSceneItem> engineRows = BuildRows(CurrentScene());
    if (engineRows.size() != itemRows.size()) {
        SceneChanged();
        return;
    }

    // Block moves keep each moved row's widget and selection.
    const int count = itemRows.size();
    for (;;) {
        // The first row out of place. Everything above it already matches, so its proper place q
        // lies further down.
        int p = 0;
        while (p < count && itemRows[p] == engineRows[p].Get())
            p++;
        if (p == count)
            return;

        int q = p + 1;
        while (q < count && engineRows[q] != itemRows[p].Get())
            q++;
        if (q == count) {
            SceneChanged();
            return;
        }

        // Takes along the following rows that also follow each other in the engine. With A B C D
        // here and C A B D there, p is 0, q is 1 and c is 2, so A and B move as one block.
        int c = 1;
        while (q + c < count && itemRows[p + c] == engineRows[q + c].Get())
            c++;

        beginMoveRows(QModelIndex(), p, p + c - 1, QModelIndex(), q + c);
        // Taking from p and inserting at q + c - 1 again and again keeps the block's order: A B C
        // D becomes B C A D, then C A B D.
        for (int i = 0; i < c; i++) {
            KIVSceneItem item = itemRows.takeAt(p);
            itemRows.insert(q + c - 1, item);
        }
        endMoveRows();
    }
}

void SourceTreeModel::Add(kiv_sceneitem_t *item)
{
    // A rebuild that ran after the engine added the item (its report was
    // still queued) has given it a row already.
    if (!item || FindRow(item) >= 0)
        return;
    // A group can bring member rows with it, which the rebuild collects.
    if (sourcegroups::IsGroup(item)) {
        SceneChanged();
        return;
    }

    beginInsertRows(QModelIndex(), 0, 0);
    itemRows.insert(0, KIVSceneItem::FromBorrowed(item));
    endInsertRows();

    ownerView->UpdateWidget(index(0, 0), item);
}

void SourceTreeModel::Remove(kiv_sceneitem_t *item)
{
    const int start = FindRow(item);
    if (start < 0)
        return;

    const bool isGroup = sourcegroups::IsGroup(item);
    int end = start;
    if (isGroup) {
        kiv_scene_t *groupScene = sourcegroups::GroupScene(item);
        // An expanded group's members follow it directly, so the range grows while rows belong to
        // its scene. A group at row 2 with three members removes rows 2 to 5.
        while (groupScene && end + 1 < itemRows.size() &&
               kiv_sceneitem_get_scene(itemRows[end + 1]) == groupScene)
            end++;
    }

    beginRemoveRows(QModelIndex(), start, end);
    itemRows.remove(start, end - start + 1);
    endRemoveRows();

    if (isGroup)
        UpdateGroupState(true);
}

KIVSceneItem SourceTreeModel::Get(int row) const
{
    if (row < 0 || row >= itemRows.size())
        return KIVSceneItem();
    return itemRows[row];
}

QString SourceTreeModel::GetNewGroupName() const
{
    QString name = LookupQText("Group");
    // Tries the plain name, then numbered ones from 2 on, until no source has it. The KIVSource
    // holder lets go of each source found.
    for (int n = 2; KIVSource(kiv_get_source_by_name(name.toUtf8().constData())); n++)
        name = LookupQText("Basic.Main.Group").arg(QString::number(n));
    return name;
}

// Inserts the row itself, so a later Add for the same item finds it and returns.
void SourceTreeModel::AddGroup()
{
    KIVScene scene = CurrentScene();
    const QByteArray name = GetNewGroupName().toUtf8();
    kiv_sceneitem_t *group = sourcegroups::AddGroup(scene, name.constData());
    if (!group)
        return;

    beginInsertRows(QModelIndex(), 0, 0);
    itemRows.insert(0, KIVSceneItem::FromBorrowed(group));
    endInsertRows();

    ownerView->UpdateWidget(index(0, 0), group);
    UpdateGroupState(true);

    QMetaObject::invokeMethod(ownerView, "Edit", Qt::QueuedConnection, Q_ARG(int, 0));
}

// Expects the indices in ascending order: the first gives the group's row, and the moves below
// count on it.
void SourceTreeModel::GroupSelectedItems(QModelIndexList &indices)
{
    if (indices.isEmpty())
        return;

    KIVScene scene = CurrentScene();
    const QByteArray name = GetNewGroupName().toUtf8();

    std::vector<kiv_sceneitem_t *> items;
    // Walked backwards because the engine's order is bottom first.
    for (int i = indices.size() - 1; i >= 0; i--)
        items.push_back(itemRows[indices[i].row()]);

    kiv_sceneitem_t *group =
        sourcegroups::InsertGroup(scene, name.constData(), items.data(), items.size());
    if (!group)
        return;

    for (kiv_sceneitem_t *item : items)
        kiv_sceneitem_select(item, false);

    const int r = indices[0].row();
    beginInsertRows(QModelIndex(), r, r);
    itemRows.insert(r, KIVSceneItem::FromBorrowed(group));
    endInsertRows();

    // The new group row pushed each selected row down by one. With rows 1, 3 and 4 the group takes
    // 1 and the items sit at 2, 4 and 5; they go to 2, 3 and 4. Moving up in ascending order
    // leaves the rows still to come where they are.
    for (int i = 0; i < indices.size(); i++) {
        const int from = indices[i].row() + 1;
        const int to = r + i + 1;
        if (from != to)
            MoveRow(from, to);
    }

    // Set directly, as the forced widget update comes next in any case.
    groupsPresent = true;
    ownerView->UpdateWidgets(true);
    kiv_sceneitem_select(group, true);

    // Queued, so the name editor opens after this change is complete.
    QMetaObject::invokeMethod(ownerView, "Edit", Qt::QueuedConnection, Q_ARG(int, r));
}

void SourceTreeModel::UngroupSelectedGroups(QModelIndexList &indices)
{
    if (indices.isEmpty())
        return;
    // The list is rebuilt once, after the loop, because the indices refer to the rows as they
    // stand now.
    for (int i = indices.size() - 1; i >= 0; i--)
        sourcegroups::Ungroup(itemRows[indices[i].row()]);
    SceneChanged();
}

void SourceTreeModel::ExpandGroup(kiv_sceneitem_t *group)
{
    const int row = FindRow(group);
    if (row < 0)
        return;

    const QVector<KIVSceneItem> members = BuildMemberRows(group);
    if (members.isEmpty())
        return;

    // A group at row 2 with three members gets rows 3 to 5.
    beginInsertRows(QModelIndex(), row + 1, row + members.size());
    for (int i = 0; i < members.size(); i++)
        itemRows.insert(row + 1 + i, members[i]);
    endInsertRows();

    ownerView->UpdateWidgets(false);
}

void SourceTreeModel::CollapseGroup(kiv_sceneitem_t *group)
{
    kiv_scene_t *groupScene = sourcegroups::GroupScene(group);
    if (!groupScene)
        return;

    int first = -1;
    int last = -1;
    // Finds the members by their scene, not by the collapsed flag, which ExpandClicked has already
    // changed. Removing from first to last relies on no other row lying between them.
    for (int row = 0; row < itemRows.size(); row++) {
        if (kiv_sceneitem_get_scene(itemRows[row]) != groupScene)
            continue;
        if (first < 0)
            first = row;
        last = row;
    }
    if (first < 0)
        return;

    beginRemoveRows(QModelIndex(), first, last);
    itemRows.remove(first, last - first + 1);
    endRemoveRows();
}

// Compares the rows with the remembered state and acts only when the first group appears or the
// last one goes. Callers that refresh the widgets themselves pass false.
void SourceTreeModel::UpdateGroupState(bool update)
{
    bool hasGroups = false;
    for (const KIVSceneItem &item : itemRows)
        if (sourcegroups::IsGroup(item)) {
            hasGroups = true;
            break;
        }

    if (hasGroups == groupsPresent)
        return;
    groupsPresent = hasGroups;
    if (update)
        ownerView->UpdateWidgets(true);
}

// Reads the same setting that ExpandClicked in the row widget writes.
bool GroupCollapsed(kiv_sceneitem_t *item)
{
    KIVData settings = kiv_sceneitem_get_private_settings(item);
    return kiv_data_get_bool(settings, "collapsed");
}
