/*
 * Lays the scenes out as rows or tiles and turns pointer positions into slots while a tile is
 * dragged. SetGridMode and inserted rows both go through RelayOut into resizeEvent, which takes
 * the tile size from GridColumns. dragMoveEvent and dropEvent use the same column count with
 * TargetSlot, so the gap shown and the final drop agree. Asking for the columns also switches the
 * scroll bar on or off.
 */
#include "SceneTree.h"

#include <QDropEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <cmath>

#include "KIVApp.h"

SceneTree::SceneTree(QWidget *parent) : QListWidget(parent)
{
    installEventFilter(this);
    setDragDropMode(InternalMove);
    setMovement(QListView::Snap);
}

bool SceneTree::eventFilter(QObject *obj, QEvent *event)
{
    return QObject::eventFilter(obj, event);
}

void SceneTree::SetGridMode(bool grid)
{
    if (KIVApp *app = App())
        config_set_bool(app->GlobalConfig(), "BasicWindow", "gridMode", grid);
    if (parent())
        parent()->setProperty("gridMode", grid);
    // Set before RelayOut, whose resizeEvent picks its branch by this flag.
    gridMode = grid;

    if (gridMode) {
        setResizeMode(QListView::Adjust);
        setViewMode(QListView::IconMode);
        setUniformItemSizes(true);
        setStyleSheet(QStringLiteral("*{padding: 0; margin: 0;}"));
    } else {
        setViewMode(QListView::ListMode);
        setResizeMode(QListView::Fixed);
        setStyleSheet(QString());
    }

    RelayOut();
}

// Not a plain query: it also sets the scroll-bar policy, so that the bar on screen matches the
// width reserved for it. An empty list needs none.
int SceneTree::ScrollBarAllowance()
{
    bool fits = true;
    if (count() > 0) {
        const QRect last = visualItemRect(item(count() - 1));
        fits = last.y() + last.height() <= height();
    }
    if (fits) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return 0;
    }
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return verticalScrollBar()->sizeHint().width();
}

float SceneTree::GridColumns(int *availableWidth)
{
    const int allowance = ScrollBarAllowance();
    const int width = contentsRect().width() - 1 - allowance;
    if (availableWidth)
        *availableWidth = width;
    // Rounding up keeps tiles within maxWidth: 500 pixels with maxWidth 150 give 4 columns of 125,
    // where 3 would be 166 wide. The minimum of 1 keeps resizeEvent from dividing by zero.
    float columns = std::ceil(float(width) / float(maxWidth));
    return columns < 1.0f ? 1.0f : columns;
}

void SceneTree::RelayOut()
{
    QResizeEvent event(size(), size());
    SceneTree::resizeEvent(&event);
}

void SceneTree::resizeEvent(QResizeEvent *event)
{
    QListWidget::resizeEvent(event);

    if (gridMode) {
        int width = 0;
        const int columns = int(GridColumns(&width));
        const QSize tile(width / columns, itemHeight);
        setGridSize(tile);
        for (int i = 0; i < count(); i++)
            item(i)->setSizeHint(tile);
    } else {
        setGridSize(QSize());
        setSpacing(0);
        for (int i = 0; i < count(); i++)
            item(i)->setData(Qt::SizeHintRole, QVariant());
    }
}

void SceneTree::startDrag(Qt::DropActions supportedActions)
{
    QListWidget::startDrag(supportedActions);
}

// With 3 columns over 450 pixels and itemHeight 24, the point (310, 50) is row 2, column 2, so
// slot 8.
int SceneTree::TargetSlot(const QPoint &pos, float columns, int availableWidth) const
{
    const int row = pos.y() / itemHeight;
    const int column = availableWidth > 0 ? int(float(pos.x()) / float(availableWidth) * columns)
                                          : 0;
    return int(float(row) * columns + float(column));
}

void SceneTree::dropEvent(QDropEvent *event)
{
    QListWidget::dropEvent(event);

    if (event->source() != this || !gridMode)
        return;

    int width = 0;
    const float columns = GridColumns(&width);
    const int slot = TargetSlot(event->pos(), columns, width);

    const QList<QListWidgetItem *> selected = selectedItems();
    if (selected.isEmpty())
        return;
    QListWidgetItem *dragged = takeItem(row(selected.first()));
    // The slot counts places without the dragged tile, and count() is read after takeItem, so a
    // drop past the last tile appends it.
    insertItem(qMin(slot, count()), dragged);
    setCurrentItem(dragged);
}

void SceneTree::dragMoveEvent(QDragMoveEvent *event)
{
    if (!gridMode) {
        QListWidget::dragMoveEvent(event);
        return;
    }

    int width = 0;
    const float columns = GridColumns(&width);
    const QPoint pos(event->posF().toPoint());
    const int slot = TargetSlot(pos, columns, width);

    const QList<QListWidgetItem *> selected = selectedItems();
    if (selected.isEmpty() || count() == 0)
        return;
    const int draggedRow = row(selected.first());

    const int intColumns = int(columns);
    const QSize grid = gridSize();
    for (int i = 0; i < count(); i++) {
        QListWidgetItem *current = item(i);
        if (current->isSelected())
            continue;
        // Tiles first close the gap the dragged one left, then make room at the slot: with row 1
        // dragged to slot 3, row 2 goes to place 1, row 3 to 2 and row 4 to 4.
        int place = i;
        if (i > draggedRow)
            place--;
        if (place >= slot)
            place++;
        const QPoint at((place % intColumns) * grid.width(), (place / intColumns) * grid.height());
        setPositionForIndex(at, indexFromItem(current));
    }
}

void SceneTree::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QListWidget::rowsInserted(parent, start, end);
    RelayOut();
}
