#pragma once

#include <QListWidget>

// The scene list: a list widget of the collection's scenes, shown as a plain
// list or, in grid mode, as equal tiles filling the width; reordered by dragging.
class SceneTree : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(int gridItemWidth READ GetGridItemWidth WRITE SetGridItemWidth)
    Q_PROPERTY(int gridItemHeight READ GetGridItemHeight WRITE SetGridItemHeight)

public:
    explicit SceneTree(QWidget *parent = nullptr);

    void SetGridMode(bool grid);
    bool GetGridMode() const { return gridMode; }

    void SetGridItemWidth(int width) { maxWidth = width; }
    void SetGridItemHeight(int height) { itemHeight = height; }
    int GetGridItemWidth() const { return maxWidth; }
    int GetGridItemHeight() const { return itemHeight; }

    // The grid's column count and the width the tiles share (after the
    // scroll-bar allowance); public so that the layout can be checked.
    float GridColumns(int *availableWidth = nullptr);

protected:
    bool eventFilter(QObject *obj, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dropEvent(QDropEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;

private:
    int ScrollBarAllowance();
    int TargetSlot(const QPoint &pos, float columns, int availableWidth) const;
    void RelayOut();

    bool gridMode = false;
    int maxWidth = 150;
    int itemHeight = 24;
};
