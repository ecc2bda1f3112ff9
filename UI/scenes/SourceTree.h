#pragma once

#include <QListView>
#include <QStaticText>
#include <QSvgRenderer>
#include <QTimer>

#include "kiv-holders.hpp"

#include <memory>
#include <utility>
#include <vector>

class KIVBasic;
class SourceTreeItem;
class SourceTreeModel;

// The source list of the main window: a list view over SourceTreeModel whose
// rows are shown by SourceTreeItem widgets. It pushes its selection into the
// engine, shows the engine's selection, and restacks the scene on a drop.
class SourceTree : public QListView {
    Q_OBJECT

public:
    explicit SourceTree(QWidget *parent = nullptr);

    // Where a drop lands relative to the row under it.
    using DropPosition = QAbstractItemView::DropIndicatorPosition;

    SourceTreeModel *GetStm() const;
    // The style of the eight preset row colours ("bgColor" 1 to 8).
    static QString RowColourStyle();

    void ResetWidgets();
    void UpdateWidget(const QModelIndex &index, kiv_sceneitem_t *item);
    void UpdateWidgets(bool force = false);
    void SelectItem(kiv_sceneitem_t *item, bool select);

    bool MultipleBaseSelected() const;
    bool GroupsSelected() const;
    bool GroupedItemsSelected() const;

    // Moves the selected rows for a drop on row (-1: below the last row) at
    // the indicator's side and restacks the scene to match; false when the
    // drop is left to the base view.
    bool DropSelectedRows(int row, DropPosition indicator);

    // The row widget of a row (built now if it was not yet), or null.
    SourceTreeItem *RowWidget(int row) const;

    bool reorderSuppressed = false;
    bool iconsShown = true;

public slots:
    void DeselectItem(KIVSceneItem item);
    void ReorderItems();
    void RefreshItems();
    void Remove(KIVSceneItem item);
    void GroupSelectedItems();
    void UngroupSelectedGroups();
    void AddGroup();
    bool Edit(int row);
    void UpdateNoSourcesMessage();
    void UpdateIcons();
    void SetIconsVisible(bool visible);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void selectionChanged(const QItemSelection &selected,
                          const QItemSelection &deselected) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    SourceTreeItem *BuiltRowWidget(int row) const;
    SourceTreeItem *BuildRowWidget(const QModelIndex &index, kiv_sceneitem_t *item,
                                   const QRect &place = QRect());
    void ScheduleRowWidgets();
    void BuildRowWidgetsInSight(bool ahead = false);
    // Builds the missing widgets of the rows that meet the area; true when any was built.
    bool BuildRowWidgetsIn(const QRect &area);
    void ConnectRowSignals();
    static void RowItemRemoved(void *data, calldata_t *params);
    static void SourceDestroyed(void *data, calldata_t *params);
    void SaveWhenSourceGoes(kiv_source_t *source);
    static void GroupReordered(void *data, calldata_t *params);
    static void GroupItemDeselected(void *data, calldata_t *params);

    void MarkSelectedRows(const QItemSelection &rows, bool selected);
    KIVBasic *MainWindow() const;
    KIVScene CurrentScene() const;
    void MoveDroppedRows(QModelIndexList &indices, kiv_scene_t *scene,
                         kiv_sceneitem_t *dropGroup, bool groupsDragged, bool intoCollapsed,
                         int destination);

    bool rowWidgetsScheduled = false;
    QTimer rowWidgetsAheadTimer;
    // The scenes' signals that concern rows whether they have widgets or not.
    std::vector<std::unique_ptr<KIVSignal>> rowSignals;
    using RemovedSource = std::pair<KIVWeakSource, std::unique_ptr<KIVSignal>>;
    std::vector<RemovedSource> removedSources;
    bool noSourcesTextReady = false;
    QStaticText noSourcesText;
    QSvgRenderer noSourcesPicture;
};
