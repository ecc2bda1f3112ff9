#pragma once

#include <QAbstractTableModel>
#include <QList>

#include "ImporterEntry.h"

// The importer window's files, one row each, plus an input row at the end in
// which a new path is typed or picked.
class ImporterModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { SelectedColumn, NameColumn, PathColumn, ProgramColumn, ColumnCount };
    enum Role {
        PathListRole = Qt::UserRole + 1,
        FoundPathListRole = Qt::UserRole + 2,
        EmptyRowRole = Qt::UserRole + 3,
    };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void checkInputPath(int row);
    void setPathList(int row, QStringList paths);
    void appendFromInputRow(const QString &path, bool found);
    void setEntryColumn(int row, int column, const QVariant &value);

    QList<ImporterEntry> entries;
};
