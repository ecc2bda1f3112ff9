// Edits the input and output path cells of the remux queue: a line edit with
// a button that opens a file dialog, and for inputs one that clears the row.
#pragma once

#include <QStyledItemDelegate>

class RemuxEntryPathItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    RemuxEntryPathItemDelegate(bool isOutput, const QString &defaultPath);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private slots:
    void updateText();

private:
    void handleBrowse(QWidget *container);
    void handleClear(QWidget *container);
    void commit(QWidget *container, const QStringList &paths);

    const bool isOutput;
    const QString defaultPath;
    const char *const pathListProperty = "pathList";
};
