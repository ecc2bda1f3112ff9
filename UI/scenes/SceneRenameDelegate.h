#pragma once

#include <QStyledItemDelegate>

// The scene list's rename editor: opens with the whole name selected, and
// Escape puts the name back before the editor closes.
class SceneRenameDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setEditorData(QWidget *editor, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
};
