#pragma once

#include <QStyledItemDelegate>

// Edits a path cell: a line edit, a "..." button that picks files and, on
// rows that hold a file, an "X" button that removes the row.
class ImporterEntryPathItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private slots:
    void handleBrowse(QWidget *editor);
    void handleClear(QWidget *editor);
    void updateText();
};
