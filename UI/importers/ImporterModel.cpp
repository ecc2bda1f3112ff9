/*
 * Backs the importer's table. `entries` holds the files, and the row just past them is the input
 * row, which has no entry behind it. Edits come in through setData, which sends them by role and
 * row to setPathList, appendFromInputRow or setEntryColumn. New and changed paths then go through
 * checkInputPath, which asks the registry whose file it is and fills in the rest of the row.
 */
#include "ImporterModel.h"

#include "ImporterRegistry.h"
#include "KIVApp.h"

int ImporterModel::rowCount(const QModelIndex &) const
{
    return entries.size() + 1;
}

int ImporterModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant ImporterModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    if (row < 0 || row > entries.size())
        return QVariant();
    // With 3 entries, rows 0 to 2 are files and row 3 is the input row. It must be answered here,
    // since entries[row] below would be out of range for it.
    if (row == entries.size())
        return role == EmptyRowRole ? QVariant(true) : QVariant();

    const ImporterEntry &entry = entries[row];
    if (role == EmptyRowRole)
        return entry.empty;
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case NameColumn: return entry.name;
        case PathColumn: return entry.path;
        case ProgramColumn: return entry.program;
        default: return QVariant();
        }
    }
    if (role == Qt::EditRole && index.column() == NameColumn)
        return entry.name;
    if (role == Qt::CheckStateRole && index.column() == SelectedColumn)
        return entry.program.isEmpty() || !entry.selected ? Qt::Unchecked : Qt::Checked;
    return QVariant();
}

Qt::ItemFlags ImporterModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    const bool inputRow = index.row() == entries.size();
    // The input row can be edited only in its path column, as there is no entry yet that could
    // store a name or a check.
    if (index.column() == SelectedColumn && !inputRow)
        result |= Qt::ItemIsUserCheckable;
    else if (index.column() == NameColumn && !inputRow)
        result |= Qt::ItemIsEditable;
    else if (index.column() == PathColumn)
        result |= Qt::ItemIsEditable;
    return result;
}

QVariant ImporterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case NameColumn: return LookupQText("Name");
    case PathColumn: return LookupQText("Importer.Path");
    case ProgramColumn: return LookupQText("Importer.Program");
    default: return QVariant();
    }
}

bool ImporterModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int row = index.row();
    if (row < 0 || row > entries.size())
        return false;
    // Only the list roles and the input row are told apart here; for an entry, the column alone
    // decides what is stored.
    if (role == PathListRole)
        setPathList(row, value.toStringList());
    else if (row == entries.size())
        appendFromInputRow(value.toString(), role == FoundPathListRole);
    else
        setEntryColumn(row, index.column(), value);
    emit dataChanged(index, index);
    return true;
}

// On the input row, each path becomes a new entry. On an entry, the first path replaces its own
// and the others go in above it: A, B, C set on row 2 leave B in row 2, C in row 3 and A in row 4.
// An empty list removes the entry, and does nothing on the input row.
void ImporterModel::setPathList(int row, QStringList paths)
{
    const bool inputRow = row == entries.size();
    if (paths.isEmpty()) {
        if (!inputRow) {
            beginRemoveRows(QModelIndex(), row, row);
            entries.removeAt(row);
            endRemoveRows();
        }
        return;
    }
    if (!inputRow) {
        entries[row].path = paths.takeFirst();
        // Done before the insertion below, while this entry is still at `row`.
        checkInputPath(row);
    }
    if (paths.isEmpty())
        return;

    beginInsertRows(QModelIndex(), row, row + paths.size() - 1);
    for (int i = 0; i < paths.size(); i++) {
        ImporterEntry entry;
        entry.path = paths[i];
        entry.selected = true;
        entries.insert(row + i, entry);
    }
    endInsertRows();
    // Checked only after endInsertRows, because checkInputPath emits dataChanged for rows that the
    // views must already know.
    for (int i = 0; i < paths.size(); i++)
        checkInputPath(row + i);
}

void ImporterModel::appendFromInputRow(const QString &path, bool found)
{
    if (path.isEmpty())
        return;
    const int row = entries.size();
    ImporterEntry entry;
    entry.path = path;
    // Files found by the automatic search start unticked, so they are imported only if the user
    // ticks them.
    entry.selected = !found;
    // Announced after the input row: the row being edited (and its open
    // editor) becomes the new entry, and a fresh input row appears below it.
    beginInsertRows(QModelIndex(), row + 1, row + 1);
    entries.append(entry);
    endInsertRows();
    checkInputPath(row);
}

void ImporterModel::setEntryColumn(int row, int column, const QVariant &value)
{
    ImporterEntry &entry = entries[row];
    switch (column) {
    case PathColumn:
        entry.path = value.toString();
        checkInputPath(row);
        break;
    case NameColumn: entry.name = value.toString(); break;
    case SelectedColumn: entry.selected = value.toBool(); break;
    default: break;
    }
}

// `selected` is only cleared here, never set: once a path was not recognised, the row stays
// unticked after the path is corrected, until it is ticked again. An unrecognised file also keeps
// the row's earlier name.
void ImporterModel::checkInputPath(int row)
{
    ImporterEntry &entry = entries[row];
    if (entry.path.isEmpty()) {
        entry.program.clear();
        entry.name.clear();
        entry.selected = false;
        entry.empty = true;
    } else {
        entry.empty = false;
        const std::string path = entry.path.toStdString();
        const std::string program = DetectProgram(path);
        entry.program = LookupQText(program.c_str());
        if (program == NULL_PROGRAM)
            entry.selected = false;
        else
            entry.name = QString::fromStdString(GetSCName(path, program));
    }
    // Covers the whole row, as a new path can change the name, program and check as well.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}
