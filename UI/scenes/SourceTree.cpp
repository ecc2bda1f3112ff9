/*
 * Shows the current scene's items and the members of its open groups as rows, and carries
 * selection, removal and drag-and-drop between the rows and the scene. SourceTreeModel holds the
 * items in itemRows; the row widgets are made separately, in a queued pass over the visible area
 * or when one is asked for by number. Scene signals come back through static handlers that post to
 * the list, while a selection made in the list goes out through selectionChanged. A drop reorders
 * itemRows first and then builds the scene's order from them.
 */
#include "SourceTree.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTextOption>

#include <algorithm>
#include <utility>
#include <vector>

#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVBasicPreview.h"
#include "SourceTreeItem.h"
#include "SourceTreeModel.h"
#include "platform.h"
#include "source-tree-groups.h"

namespace {

// How long the list stays still before the rows a screen below get built.
constexpr int kRowsAheadDelayMs = 200;

const char *const ROW_COLOUR_STYLE =
    "*[bgColor=\"1\"]{background-color:rgba(255,68,68,33%);}"
    "*[bgColor=\"2\"]{background-color:rgba(255,255,68,33%);}"
    "*[bgColor=\"3\"]{background-color:rgba(68,255,68,33%);}"
    "*[bgColor=\"4\"]{background-color:rgba(68,255,255,33%);}"
    "*[bgColor=\"5\"]{background-color:rgba(68,68,255,33%);}"
    "*[bgColor=\"6\"]{background-color:rgba(255,68,255,33%);}"
    "*[bgColor=\"7\"]{background-color:rgba(68,68,68,33%);}"
    "*[bgColor=\"8\"]{background-color:rgba(255,255,255,33%);}";

// The rows' look, in one sheet for all rows rather than sheets of their own:
// white rows (over any colour preset), the eye, and the name panel with its
// buttons in slate, or in the accent blue while the row is selected.
const char *const ROW_STYLE =
    "SourceTreeItem, SourceTreeItem[bgColor], SourceTreeItem QWidget"
    "{background-color: rgb(255,255,255);}"
    "SourceTreeItem LockedCheckBox{background: none;}"
    "SourceTreeItem VisibilityCheckBox::indicator:unchecked{border:0px; background-color: "
    "rgba(232,240,246,1); image: url(:/res/lmrImages/show_closed.png); width: 27px;height: 27px;}"
    "SourceTreeItem VisibilityCheckBox::indicator:checked{border:0px; background-color: "
    "rgba(232,240,246,1); image: url(:/res/lmrImages/show_opened.png); width: 27px;height: 26px;}"
    "SourceTreeItem QWidget#sourceNamePanel, SourceTreeItem QWidget#sourceNamePanel QWidget"
    "{background-color: rgb(131,147,169);}"
    "SourceTreeItem QWidget#sourceNamePanel[selected=\"true\"], "
    "SourceTreeItem QWidget#sourceNamePanel[selected=\"true\"] QWidget"
    "{background-color: rgb(16,142,233);}"
    "SourceTreeItem QWidget#sourceNamePanel QLabel{color: #FFFFFF; font: 14px Microsoft YaHei;}"
    "SourceTreeItem QWidget#sourceNamePanel QLabel#sourceTypeIcon{background: none;}"
    "SourceTreeItem QWidget#sourceNamePanel QPushButton#sourceSettingButton"
    "{background-color:#8194A9; border:0px; image: url(:/res/lmrImages/source_setting.png); "
    "width: 20px;height: 22px;}"
    "SourceTreeItem QWidget#sourceNamePanel QPushButton#sourceDeleteButton"
    "{background-color:#8194A9; border:0px; image: url(:/res/lmrImages/source_del.png); "
    "width: 20px;height: 22px;}"
    "SourceTreeItem QWidget#sourceNamePanel[selected=\"true\"] QPushButton#sourceSettingButton, "
    "SourceTreeItem QWidget#sourceNamePanel[selected=\"true\"] QPushButton#sourceDeleteButton"
    "{background-color: rgb(16,142,233);}"
    "SourceTreeItem QWidget#sourceNamePanel QPushButton#sourceSettingButton:hover, "
    "SourceTreeItem QWidget#sourceNamePanel QPushButton#sourceDeleteButton:hover"
    "{background-color:rgba(154,175,200,1);}";

const char *const MICROPHONE_SOURCE_ID = "coreaudio_input_capture";

bool IsMicrophone(kiv_sceneitem_t *item)
{
    const char *id = kiv_source_get_id(kiv_sceneitem_get_source(item));
    return id && strcmp(id, MICROPHONE_SOURCE_ID) == 0;
}

// Callback for EnumMembers: param is the vector to fill, in the order the members are handed over.
// The pointers are stored with no reference added, so the vector must not outlive the items.
bool AddMember(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    static_cast<std::vector<kiv_sceneitem_t *> *>(param)->push_back(item);
    return true;
}

} // namespace

QString SourceTree::RowColourStyle()
{
    return QString::fromLatin1(ROW_COLOUR_STYLE);
}

SourceTree::SourceTree(QWidget *parent) : QListView(parent)
{
    setModel(new SourceTreeModel(this));
    setStyleSheet(QString::fromLatin1(ROW_COLOUR_STYLE));
    // On the viewport, the rows' parent, where the window's form keeps off it.
    viewport()->setStyleSheet(QString::fromLatin1(ROW_STYLE));
    // Without tracking, moves would arrive only while a button is held, and hovering couldn't mark
    // an item.
    setMouseTracking(true);
    UpdateNoSourcesMessage();

    if (KIVApp *app = App()) {
        connect(app, &KIVApp::StyleChanged, this, &SourceTree::UpdateNoSourcesMessage);
        connect(app, &KIVApp::StyleChanged, this, &SourceTree::UpdateIcons);
    }

    // Gives the rows a fixed 28-pixel step, so their places are known before any row widget
    // exists.
    setGridSize(QSize(0, 28));

    rowWidgetsAheadTimer.setSingleShot(true);
    rowWidgetsAheadTimer.setInterval(kRowsAheadDelayMs);
    connect(&rowWidgetsAheadTimer, &QTimer::timeout, this, [this] { BuildRowWidgetsInSight(true); });
}

// The cast is unchecked and relies on the constructor's model staying the list's model.
SourceTreeModel *SourceTree::GetStm() const
{
    return static_cast<SourceTreeModel *>(model());
}

KIVBasic *SourceTree::MainWindow() const
{
    if (auto *main = qobject_cast<KIVBasic *>(window()))
        return main;
    return KIVBasic::Get();
}

KIVScene SourceTree::CurrentScene() const
{
    KIVBasic *main = MainWindow();
    return main ? main->GetCurrentScene() : KIVScene();
}

void SourceTree::UpdateNoSourcesMessage()
{
    // Prepared for an empty list; this layout paints an empty list blank.
    const QColor textColour = palette().color(QPalette::Text);
    const QString lightPath = QStringLiteral(":res/images/no_sources.svg");
    // Judges the theme by the red part of the text colour alone: below 0.5 the text counts as dark
    // and the picture at lightPath is used. A file that isn't found leaves the picture loaded
    // before in place.
    if (textColour.redF() < 0.5) {
        if (QFileInfo::exists(lightPath))
            noSourcesPicture.load(lightPath);
    } else {
        std::string darkPath;
        if (GetDataFilePath("themes/Dark/no_sources.svg", darkPath) &&
            QFileInfo::exists(QString::fromStdString(darkPath)))
            noSourcesPicture.load(QString::fromStdString(darkPath));
    }

    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    noSourcesText.setTextOption(option);
    noSourcesText.setText(LookupQText("NoSources.Label").replace("\n", "<br/>"));
    noSourcesTextReady = false;
}

void SourceTree::UpdateIcons()
{
    GetStm()->SceneChanged();
}

void SourceTree::SetIconsVisible(bool visible)
{
    iconsShown = visible;
    GetStm()->SceneChanged();
}

void SourceTree::ReorderItems()
{
    GetStm()->ReorderItems();
}

void SourceTree::RefreshItems()
{
    GetStm()->SceneChanged();
}

// Unlike BuiltRowWidget, this builds a missing widget, so a row that was never in sight can be
// used at once.
SourceTreeItem *SourceTree::RowWidget(int row) const
{
    SourceTreeItem *widget = BuiltRowWidget(row);
    if (widget || row < 0 || row >= GetStm()->itemRows.size())
        return widget;
    // Rows are built when shown; one asked for by its number is built now,
    // at its place, even while the list's next layout is still to come.
    auto *self = const_cast<SourceTree *>(this);
    const QModelIndex index = GetStm()->index(row, 0);
    return self->BuildRowWidget(index, GetStm()->itemRows[row], visualRect(index));
}

SourceTreeItem *SourceTree::BuiltRowWidget(int row) const
{
    return qobject_cast<SourceTreeItem *>(indexWidget(GetStm()->index(row, 0)));
}

// Also serves to replace a row's widget: setIndexWidget deletes the one it displaces, so a pointer
// kept from RowWidget is stale afterwards. The list owns the new widget. Its selected mark is read
// from the selection model here, because later marks come only with selection changes.
SourceTreeItem *SourceTree::BuildRowWidget(const QModelIndex &index, kiv_sceneitem_t *item,
                                           const QRect &place)
{
    auto *widget = new SourceTreeItem(this, item);
    widget->SetMarkedSelected(selectionModel() && selectionModel()->isSelected(index));
    // A row shown at its place is laid out once, not first at a parentless widget's size.
    if (place.isValid())
        widget->setGeometry(place);
    setIndexWidget(index, widget);
    return widget;
}

void SourceTree::UpdateWidget(const QModelIndex &index, kiv_sceneitem_t *item)
{
    // Microphones show in the mixer only.
    if (IsMicrophone(item))
        setRowHidden(index.row(), true);
    // A widget already built is replaced at once, so that it shows the item now in its row; a row
    // without one waits for the queued pass.
    if (BuiltRowWidget(index.row()))
        BuildRowWidget(index, item);
    else
        ScheduleRowWidgets();
}

void SourceTree::ResetWidgets()
{
    SourceTreeModel *stm = GetStm();
    stm->UpdateGroupState(false);
    ConnectRowSignals();
    for (int row = 0; row < stm->itemRows.size(); row++)
        UpdateWidget(stm->index(row, 0), stm->itemRows[row]);
}

void SourceTree::UpdateWidgets(bool force)
{
    SourceTreeModel *stm = GetStm();
    for (int row = 0; row < stm->itemRows.size(); row++)
        if (SourceTreeItem *widget = BuiltRowWidget(row))
            widget->Update(force);
    ScheduleRowWidgets();
}

// Rows not built yet have no signals of their own: the list follows the
// removals in the scene and its groups, and the groups' order and selection.
void SourceTree::ConnectRowSignals()
{
    rowSignals.clear();
    auto handlerOf = [](kiv_scene_t *scene) {
        return scene ? kiv_source_get_signal_handler(kiv_scene_get_source(scene)) : nullptr;
    };
    KIVScene current = CurrentScene();
    if (!current)
        return;
    rowSignals.push_back(std::make_unique<KIVSignal>(handlerOf(current), "item_remove",
                                                     RowItemRemoved, this));
    for (const KIVSceneItem &item : GetStm()->itemRows) {
        if (!sourcegroups::IsGroup(item))
            continue;
        signal_handler_t *group = handlerOf(sourcegroups::GroupScene(item));
        rowSignals.push_back(
            std::make_unique<KIVSignal>(group, "item_remove", RowItemRemoved, this));
        rowSignals.push_back(std::make_unique<KIVSignal>(group, "reorder", GroupReordered, this));
        rowSignals.push_back(
            std::make_unique<KIVSignal>(group, "item_deselect", GroupItemDeselected, this));
    }
}

// Engine threads: they only post to the main thread.
void SourceTree::RowItemRemoved(void *data, calldata_t *params)
{
    auto *item = static_cast<kiv_sceneitem_t *>(calldata_ptr(params, "item"));
    // Remove is called by its name, so it has to stay invokable under that name with a
    // KIVSceneItem argument; a mismatch shows at run time, not when compiling. From another thread
    // the call is queued with its own copy of the argument.
    if (item)
        QMetaObject::invokeMethod(static_cast<SourceTree *>(data), "Remove",
                                  Q_ARG(KIVSceneItem, KIVSceneItem::FromBorrowed(item)));
}

// A frame being drawn may still hold a removed item's source, which then
// leaves the engine's list only after the removal's save: save once more when
// it goes.
void SourceTree::SaveWhenSourceGoes(kiv_source_t *source)
{
    // Entries whose source has gone are pruned here, at the next call, and not in SourceDestroyed,
    // which can run on another thread and inside the very signal the entry holds.
    removedSources.erase(std::remove_if(removedSources.begin(), removedSources.end(),
                                        [](const RemovedSource &removed) {
                                            return !KIVSource(
                                                kiv_weak_source_get_source(removed.first));
                                        }),
                         removedSources.end());
    if (!source)
        return;
    // The reference is weak because a strong one would keep the source alive, and its destruction
    // is what this waits for. The signal object sits beside it so that both leave the list
    // together.
    removedSources.emplace_back(kiv_source_get_weak_source(source),
                                std::make_unique<KIVSignal>(kiv_source_get_signal_handler(source),
                                                            "destroy", SourceDestroyed, this));
}

// The thread of the source's last holder.
void SourceTree::SourceDestroyed(void *data, calldata_t *)
{
    auto *tree = static_cast<SourceTree *>(data);
    // Queued even on the main thread, so the save runs after the destroy handler has returned.
    // With the tree as context, Qt drops the call if the tree goes first.
    QMetaObject::invokeMethod(
        tree,
        [tree] {
            if (KIVBasic *main = tree->MainWindow())
                main->SaveProject();
        },
        Qt::QueuedConnection);
}

void SourceTree::GroupReordered(void *data, calldata_t *)
{
    QMetaObject::invokeMethod(static_cast<SourceTree *>(data), "ReorderItems");
}

void SourceTree::GroupItemDeselected(void *data, calldata_t *params)
{
    auto *item = static_cast<kiv_sceneitem_t *>(calldata_ptr(params, "item"));
    if (item)
        QMetaObject::invokeMethod(static_cast<SourceTree *>(data), "DeselectItem",
                                  Q_ARG(KIVSceneItem, KIVSceneItem::FromBorrowed(item)));
}

// A row already deselected causes no further selection change, so a deselection that began in this
// list doesn't go round in a circle.
void SourceTree::DeselectItem(KIVSceneItem item)
{
    SelectItem(item, false);
}

// A long list builds the widgets of the rows in sight only, a moment later
// (once per event-loop pass however many rows change), then those of a
// screen more below once the list has been still for a while, so that the
// rows in sight come first, the window answers before building what nobody
// sees yet, and scrolling finds the next ones ready; others as they scroll
// into sight.
void SourceTree::ScheduleRowWidgets()
{
    if (rowWidgetsScheduled)
        return;
    rowWidgetsScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the pass, not after, so that a change made while rows are being built
            // can ask for another pass.
            rowWidgetsScheduled = false;
            BuildRowWidgetsInSight();
        },
        Qt::QueuedConnection);
}

void SourceTree::BuildRowWidgetsInSight(bool ahead)
{
    // A hidden list builds nothing; showEvent asks again once it appears.
    if (!isVisible())
        return;
    const QRect sight = viewport()->rect();
    // The area ahead is the viewport moved down by its own height: with a height of 300, it covers
    // 300 to 599.
    if (ahead)
        BuildRowWidgetsIn(sight.translated(0, sight.height()));
    else if (BuildRowWidgetsIn(sight))
        rowWidgetsAheadTimer.start();
}

bool SourceTree::BuildRowWidgetsIn(const QRect &area)
{
    SourceTreeModel *stm = GetStm();
    // The rows' places are all taken before any row is built: each new row
    // widget asks the list for a new layout, which the next place would make.
    std::vector<std::pair<int, QRect>> missing;
    // Rows lie top to bottom: start at the first row in the area, stop past it.
    const QModelIndex first = indexAt(area.topLeft());
    // With no row at that corner the walk starts at 0, and rect.intersects leaves out the rows
    // above the area.
    for (int row = first.isValid() ? first.row() : 0; row < stm->itemRows.size(); row++) {
        if (isRowHidden(row))
            continue;
        const QRect rect = visualRect(stm->index(row, 0));
        if (rect.top() > area.bottom())
            break;
        if (!BuiltRowWidget(row) && rect.intersects(area))
            missing.emplace_back(row, rect);
    }
    for (const auto &[row, place] : missing)
        BuildRowWidget(stm->index(row, 0), stm->itemRows[row], place);
    // Laid out now, the new rows join the paint already due instead of
    // asking for another one after it.
    if (!missing.empty())
        executeDelayedItemsLayout();
    return !missing.empty();
}

void SourceTree::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    ScheduleRowWidgets();
}

void SourceTree::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    ScheduleRowWidgets();
}

void SourceTree::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    ScheduleRowWidgets();
}

// Goes through the selection model, so selectionChanged carries the change on to the scene item
// and the row's mark. An item without a row, such as a member of a collapsed group, is left as it
// is.
void SourceTree::SelectItem(kiv_sceneitem_t *item, bool select)
{
    SourceTreeModel *stm = GetStm();
    const int row = stm->FindRow(item);
    if (row < 0)
        return;
    selectionModel()->select(stm->index(row, 0), select ? QItemSelectionModel::Select
                                                        : QItemSelectionModel::Deselect);
}

void SourceTree::selectionChanged(const QItemSelection &selected,
                                  const QItemSelection &deselected)
{
    {
        QSignalBlocker blocker(this);
        SourceTreeModel *stm = GetStm();
        for (const QModelIndex &index : selected.indexes())
            kiv_sceneitem_select(stm->Get(index.row()), true);
        for (const QModelIndex &index : deselected.indexes())
            kiv_sceneitem_select(stm->Get(index.row()), false);
    }
    MarkSelectedRows(deselected, false);
    MarkSelectedRows(selected, true);
    QListView::selectionChanged(selected, deselected);
}

void SourceTree::MarkSelectedRows(const QItemSelection &rows, bool selected)
{
    for (const QModelIndex &index : rows.indexes())
        if (SourceTreeItem *widget = BuiltRowWidget(index.row()))
            widget->SetMarkedSelected(selected);
}

// One selected row is enough, despite the name, as long as each is a plain item lying directly in
// the current scene; a group or a group member among them makes it false.
bool SourceTree::MultipleBaseSelected() const
{
    const QModelIndexList selection = selectedIndexes();
    if (selection.isEmpty())
        return false;
    KIVScene scene = CurrentScene();
    for (const QModelIndex &index : selection) {
        KIVSceneItem item = GetStm()->Get(index.row());
        if (sourcegroups::IsGroup(item) || kiv_sceneitem_get_scene(item) != scene)
            return false;
    }
    return true;
}

bool SourceTree::GroupsSelected() const
{
    const QModelIndexList selection = selectedIndexes();
    if (selection.isEmpty())
        return false;
    for (const QModelIndex &index : selection)
        if (!sourcegroups::IsGroup(GetStm()->Get(index.row())))
            return false;
    return true;
}

// One member of a group is enough here, while the two tests above need every selected row to fit.
bool SourceTree::GroupedItemsSelected() const
{
    KIVScene scene = CurrentScene();
    for (const QModelIndex &index : selectedIndexes())
        if (kiv_sceneitem_get_scene(GetStm()->Get(index.row())) != scene)
            return true;
    return false;
}

// Hovering a row marks its item in the preview; leaving the list clears it.
void SourceTree::mouseMoveEvent(QMouseEvent *event)
{
    auto *row = qobject_cast<SourceTreeItem *>(childAt(event->pos()));
    QListView::mouseMoveEvent(event);
    if (KIVBasicPreview *preview = KIVBasicPreview::Get())
        preview->SetHoverItem(row ? row->Item() : nullptr);
}

void SourceTree::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    if (KIVBasicPreview *preview = KIVBasicPreview::Get())
        preview->SetHoverItem(nullptr);
}

void SourceTree::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        QListView::mouseDoubleClickEvent(event);
}

bool SourceTree::Edit(int row)
{
    if (row < 0 || row >= GetStm()->rowCount())
        return false;
    SourceTreeItem *widget = RowWidget(row);
    if (!widget || widget->IsEditing())
        return false;

    widget->EnterEditMode();
    edit(GetStm()->index(row, 0));
    return true;
}

void SourceTree::Remove(KIVSceneItem item)
{
    // The row's widget and the list both report a removal; the first one counts.
    if (GetStm()->FindRow(item) < 0)
        return;
    // The item is used below after its row has gone, so the parameter must stay a value; a
    // reference into itemRows would dangle here.
    GetStm()->Remove(item);

    KIVBasic *main = MainWindow();
    if (!main)
        return;
    main->SaveProject();
    SaveWhenSourceGoes(kiv_sceneitem_get_source(item));
    if (!main->SavingSuspended()) {
        kiv_source_t *source = kiv_sceneitem_get_source(item);
        // The removed item no longer knows its scene; the list shows the current one.
        kiv_scene_t *scene = kiv_sceneitem_get_scene(item);
        kiv_source_t *sceneSource =
            kiv_scene_get_source(scene ? scene : main->GetCurrentScene().Get());
        blog(LOG_INFO, "User Removed source '%s' (%s) from scene '%s'",
             kiv_source_get_name(source), kiv_source_get_id(source),
             kiv_source_get_name(sceneSource));
    }
}

void SourceTree::GroupSelectedItems()
{
    QModelIndexList indices = selectedIndexes();
    // selectedIndexes promises no order, so the rows are put in list order before the model gets
    // them.
    std::sort(indices.begin(), indices.end());
    GetStm()->GroupSelectedItems(indices);
}

void SourceTree::UngroupSelectedGroups()
{
    QModelIndexList indices = selectedIndexes();
    GetStm()->UngroupSelectedGroups(indices);
}

void SourceTree::AddGroup()
{
    GetStm()->AddGroup();
}

void SourceTree::dropEvent(QDropEvent *event)
{
    // Drops from anywhere else are the base view's.
    if (event->source() != this ||
        !DropSelectedRows(indexAt(event->pos()).row(), dropIndicatorPosition())) {
        QListView::dropEvent(event);
        return;
    }

    event->accept();
    // After a move, Qt's drag code would remove the dragged rows from the model; they are already
    // in place, so the drop is reported as a copy.
    event->setDropAction(Qt::CopyAction);
    QListView::dropEvent(event);
}

// Works out where the drop lands, and refuses by returning false before anything has moved. On
// entry row is the row under the pointer, or -1 where there is none; after the row++ it is the
// insertion point, so with 4 rows a 4 means behind the last.
bool SourceTree::DropSelectedRows(int row, DropPosition indicator)
{
    SourceTreeModel *stm = GetStm();
    KIVScene scene = CurrentScene();
    QModelIndexList indices = selectedIndexes();
    const bool emptyDrop = row == -1;

    if (emptyDrop) {
        if (stm->itemRows.isEmpty())
            return false;
        row = stm->itemRows.size() - 1;
        indicator = QAbstractItemView::BelowItem;
    }
    if (row < 0 || row >= stm->itemRows.size())
        return false;

    kiv_sceneitem_t *dropItem = stm->itemRows[row];
    const bool dropOnGroupRow = sourcegroups::IsGroup(dropItem);
    kiv_sceneitem_t *dropGroup =
        dropOnGroupRow ? dropItem : sourcegroups::HoldingGroup(scene, dropItem);
    // Above a group's row means before the group, at the top level; on or below it means into the
    // group, ahead of its members.
    if (emptyDrop || (dropOnGroupRow && indicator == QAbstractItemView::AboveItem))
        dropGroup = nullptr;
    bool intoCollapsed = dropGroup && GroupCollapsed(dropGroup);

    if (indicator == QAbstractItemView::OnItem || indicator == QAbstractItemView::BelowItem)
        row++;
    if (row < 0 || row > stm->itemRows.size())
        return false;

    bool groupsDragged = false;
    for (const QModelIndex &index : indices)
        if (sourcegroups::IsGroup(stm->Get(index.row())))
            groupsDragged = true;

    if (groupsDragged) {
        // A group may land just behind another group but not between its members. With G, a and b
        // in rows 0 to 2 and c outside in row 3, a group dropped below b has c beneath it, held by
        // no group, and lands at the top level; dropped below a, it has b beneath it, still in G,
        // and is refused.
        kiv_sceneitem_t *below = row == stm->itemRows.size() ? nullptr : stm->itemRows[row].Get();
        if (!below || sourcegroups::HoldingGroup(scene, below) != dropGroup) {
            dropGroup = nullptr;
            intoCollapsed = false;
        } else if (dropGroup) {
            // A group never goes into a group.
            return false;
        }
    }

    MoveDroppedRows(indices, scene, dropGroup, groupsDragged, intoCollapsed, row);
    return true;
}

// Moves the dragged rows in itemRows first, then has the scene take its order from them, and last
// removes rows that ended up in a collapsed group. destination counts in the rows as they are
// before the move.
void SourceTree::MoveDroppedRows(QModelIndexList &indices, kiv_scene_t *scene,
                                 kiv_sceneitem_t *dropGroup, bool groupsDragged,
                                 bool intoCollapsed, int destination)
{
    SourceTreeModel *stm = GetStm();
    QVector<KIVSceneItem> &rows = stm->itemRows;

    if (groupsDragged) {
        // Members move with their group, never on their own.
        for (int i = indices.size() - 1; i >= 0; i--)
            if (kiv_sceneitem_get_scene(rows[indices[i].row()]) != scene)
                indices.removeAt(i);
        for (int i = indices.size() - 1; i >= 0; i--) {
            kiv_sceneitem_t *group = rows[indices[i].row()];
            if (!sourcegroups::IsGroup(group))
                continue;
            for (int r = rows.size() - 1; r >= 0; r--)
                if (sourcegroups::HoldingGroup(scene, rows[r]) == group)
                    indices.insert(i + 1, stm->index(r, 0));
        }
    }

    // Persistent indexes follow their rows through the moves, while plain ones could be wrong
    // after the first. Sorting keeps the dragged rows in their order from top to bottom.
    QList<QPersistentModelIndex> persistent;
    for (const QModelIndex &index : indices)
        persistent << QPersistentModelIndex(index);
    std::sort(persistent.begin(), persistent.end());

    int d = destination;
    for (const QPersistentModelIndex &index : persistent) {
        const int f = index.row();
        // d counts with the row still in place, as beginMoveRows wants it, and t counts after its
        // removal, as insert does. With rows A B C D and A and C dropped at 4, A goes from 0 to 3,
        // then C from 1 to 3, giving B D A C. When t equals f there is nothing to do, and Qt
        // refuses such a move.
        const int t = f < d ? d - 1 : d;
        if (t != f) {
            stm->beginMoveRows(QModelIndex(), f, f, QModelIndex(), d);
            KIVSceneItem item = rows.takeAt(f);
            rows.insert(t, item);
            stm->endMoveRows();
        }
        // The next dragged row goes right behind this one, so they end up as one block.
        d = index.row() + 1;
    }

    std::sort(persistent.begin(), persistent.end());
    // The block's first and last row are enough to tell what moved; with nothing dragged, 0 and -1
    // make an empty range.
    const int firstMoved = persistent.isEmpty() ? 0 : persistent.first().row();
    const int lastMoved = persistent.isEmpty() ? -1 : persistent.last().row();

    struct OrderUpdate {
        QVector<KIVSceneItem> *rows;
        kiv_scene_t *scene;
        kiv_sceneitem_t *dropGroup;
        bool groupsDragged;
        int firstMoved;
        int lastMoved;

        static void Run(void *data, kiv_scene_t *)
        {
            static_cast<OrderUpdate *>(data)->Apply();
        }

        void Apply()
        {
            // The finished list starts with the bottom row, since each entry is put in front of
            // the earlier ones, and a group's entry stands just ahead of its members. Rows G, a,
            // b, c with a and b in G become c, G, b, a.
            std::vector<sourcegroups::OrderEntry> order;
            kiv_sceneitem_t *lastGroup = nullptr;

            auto flush = [&order](kiv_sceneitem_t *group) {
                if (GroupCollapsed(group)) {
                    // Members of a collapsed group have no rows.
                    std::vector<kiv_sceneitem_t *> members;
                    sourcegroups::EnumMembers(group, AddMember, &members);
                    // Put in at the front in their own order, the members come before any rows
                    // just dropped into the group: members m0 and m1 and a dropped x give G, m0,
                    // m1, x.
                    for (size_t i = 0; i < members.size(); i++)
                        order.insert(order.begin() + long(i), {group, members[i]});
                }
                order.insert(order.begin(), {nullptr, group});
            };

            for (int r = 0; r < rows->size(); r++) {
                kiv_sceneitem_t *item = (*rows)[r];
                // A group's row only opens the group; its own entry waits for the flush, so a
                // group without member rows gets one too.
                if (sourcegroups::IsGroup(item)) {
                    if (lastGroup)
                        flush(lastGroup);
                    lastGroup = item;
                    continue;
                }
                const bool moved = r >= firstMoved && r <= lastMoved;
                // The scene still holds the old grouping at this point, so dragged items take
                // dropGroup, null meaning the top level. When groups were dragged, their members
                // keep the group they are in.
                kiv_sceneitem_t *group = !groupsDragged && moved
                                             ? dropGroup
                                             : sourcegroups::HoldingGroup(scene, item);
                if (lastGroup && lastGroup != group)
                    flush(lastGroup);
                lastGroup = group;
                order.insert(order.begin(), {group, item});
            }
            if (lastGroup)
                flush(lastGroup);

            sourcegroups::Reorder(scene, order.data(), order.size());
        }
    };

    OrderUpdate update{&rows, scene, dropGroup, groupsDragged, firstMoved, lastMoved};
    // itemRows already has the new order, so the flag is up while the scene catches up with it.
    reorderSuppressed = true;
    kiv_scene_atomic_update(scene, OrderUpdate::Run, &update);
    reorderSuppressed = false;

    // This comes after the scene update, which needs the rows to learn what was dropped. Rows 2 to
    // 4 make 4 - 2 + 1 = 3 to remove.
    if (intoCollapsed && lastMoved >= firstMoved) {
        stm->beginRemoveRows(QModelIndex(), firstMoved, lastMoved);
        rows.remove(firstMoved, lastMoved - firstMoved + 1);
        stm->endRemoveRows();
    }

    UpdateWidgets(true);
}
