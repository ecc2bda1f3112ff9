#pragma once

#include <QAbstractListModel>
#include <QVector>

#include <kiv-frontend-api.h>

#include "kiv-holders.hpp"

class KIVBasic;
class SourceTree;

// The rows of the source list: the current scene's items, top-most first,
// with the members of an expanded group right under the group's row. It
// follows the engine's reports and asks the view to make the row widgets.
class SourceTreeModel : public QAbstractListModel {
    Q_OBJECT

    friend class SourceTree;

public:
    explicit SourceTreeModel(SourceTree *view);
    ~SourceTreeModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void Clear();
    void SceneChanged();
    void ReorderItems();
    void Add(kiv_sceneitem_t *item);
    void Remove(kiv_sceneitem_t *item);
    KIVSceneItem Get(int row) const;
    QString GetNewGroupName() const;
    void AddGroup();
    void GroupSelectedItems(QModelIndexList &indices);
    void UngroupSelectedGroups(QModelIndexList &indices);
    void ExpandGroup(kiv_sceneitem_t *group);
    void CollapseGroup(kiv_sceneitem_t *group);
    void UpdateGroupState(bool update);

    // Front-end events: 24 rebuilds the rows, 17 and 25 empty them.
    static void KIVFrontendEvent(enum kiv_frontend_event event, void *data);

    // The row-building walk of a scene: top-most item first, an expanded
    // group's members right under it.
    static QVector<KIVSceneItem> BuildRows(kiv_scene_t *scene);

private:
    KIVBasic *MainWindow() const;
    KIVScene CurrentScene() const;
    int FindRow(kiv_sceneitem_t *item) const;
    void MoveRow(int from, int to);

    SourceTree *ownerView;
    QVector<KIVSceneItem> itemRows;
    bool groupsPresent = false;
};

// Whether a group item's rows are folded away in the list.
bool GroupCollapsed(kiv_sceneitem_t *item);
