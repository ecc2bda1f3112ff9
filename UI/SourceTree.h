#pragma once

#include <QListView>

// The source list of the main window. This class holds what the main window's
// scene routing needs (the reorder suppression and the refresh slots); the
// model, the row widgets and dragging are added on top of it.
class SourceTree : public QListView {
    Q_OBJECT

public:
    explicit SourceTree(QWidget *parent = nullptr);

    bool reorderSuppressed = false;
    bool iconsShown = true;

public slots:
    void ReorderItems();
    void RefreshItems();
    void UpdateIcons();
    void SetIconsVisible(bool visible);
};
