/*
 * Holds the remux queue as a table and moves each entry through its states. checkInputPath() makes
 * an entry Empty, InvalidPath or Ready; beginProcessing() turns Ready into Pending,
 * beginNextEntry() picks the first Pending one and finishEntry() records Complete or Error.
 * Outside a run the table has one blank row more than the queue, and editing its input cell adds
 * an entry. The isProcessing flag decides whether that row is counted, so views have to be told of
 * the row when the flag changes.
 */
#include "RemuxQueueModel.h"

#include "KIVApp.h"

#include <QApplication>
#include <QDir>
#include <QStyle>

namespace {

enum Column { StateColumn, InputColumn, OutputColumn, ColumnCount };

} // namespace

RemuxQueueModel::RemuxQueueModel(QObject *parent) : QAbstractTableModel(parent)
{
    qRegisterMetaType<RemuxEntryState>("RemuxEntryState");
}

int RemuxQueueModel::rowCount(const QModelIndex &) const
{
    // With 3 entries this gives 4 rows, and 3 during a run.
    return queue.size() + (isProcessing ? 0 : 1);
}

int RemuxQueueModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant RemuxQueueModel::data(const QModelIndex &index, int role) const
{
    // The blank row has no entry behind it and yields an invalid value for every role.
    if (index.row() < 0 || index.row() >= queue.size())
        return QVariant();
    const RemuxQueueEntry &entry = queue[index.row()];
    if (role == RemuxEntryStateRole)
        return int(entry.state);
    if (role == Qt::DecorationRole && index.column() == StateColumn)
        return getIcon(entry.state);
    if (role == Qt::DisplayRole && index.column() == InputColumn)
        return entry.sourcePath;
    if (role == Qt::DisplayRole && index.column() == OutputColumn)
        return entry.targetPath;
    return QVariant();
}

QVariant RemuxQueueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    switch (section) {
    case StateColumn:
        return QString();
    case InputColumn:
        return LookupQText("Remux.SourceFile");
    case OutputColumn:
        return LookupQText("Remux.TargetFile");
    default:
        return QVariant();
    }
}

Qt::ItemFlags RemuxQueueModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // The blank row takes only an input, as there is no entry yet to hold a target.
    if (index.column() == InputColumn)
        flags |= Qt::ItemIsEditable;
    else if (index.column() == OutputColumn && index.row() != queue.size())
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant RemuxQueueModel::getIcon(RemuxEntryState state)
{
    QStyle *style = QApplication::style();
    switch (state) {
    case RemuxEntryState::InProgress:
        return style->standardIcon(QStyle::SP_ArrowRight);
    case RemuxEntryState::Complete:
        return style->standardIcon(QStyle::SP_DialogApplyButton);
    case RemuxEntryState::InvalidPath:
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case RemuxEntryState::Error:
        return style->standardIcon(QStyle::SP_DialogCancelButton);
    // States such as Ready and Pending show no icon.
    default:
        return QVariant();
    }
}

// Brings state and target in line with the input path. An input that exists gets a target beside
// it with the last suffix replaced, so /rec/a.b.mkv leads to /rec/a.b.mp4, and a target typed
// earlier is lost. An input that is not found keeps the old target.
void RemuxQueueModel::checkInputPath(int row)
{
    RemuxQueueEntry &entry = queue[row];
    if (entry.sourcePath.isEmpty()) {
        entry.state = RemuxEntryState::Empty;
    } else {
        entry.sourcePath = QDir::toNativeSeparators(entry.sourcePath);
        const QFileInfo info(entry.sourcePath);
        if (!info.exists()) {
            entry.state = RemuxEntryState::InvalidPath;
        } else {
            entry.state = RemuxEntryState::Ready;
            entry.targetPath = QDir::toNativeSeparators(info.path() + QDir::separator() +
                                                        info.completeBaseName() + ".mp4");
        }
    }
    // An input set during a run joins that run, because beginNextEntry() looks for Pending.
    if (entry.state == RemuxEntryState::Ready && isProcessing)
        entry.state = RemuxEntryState::Pending;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

bool RemuxQueueModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Lists come from drops, the file dialog and the X button; values in other roles are taken as
    // text.
    if (role == RemuxEntryPathListRole)
        return setPathList(index, value.toStringList());
    return setPathText(index, value.toString());
}

bool RemuxQueueModel::setPathList(const QModelIndex &index, QStringList paths)
{
    const int row = index.row();
    const bool holdsEntry = row >= 0 && row < queue.size();
    if (paths.isEmpty()) {
        if (holdsEntry)
            removeEntry(row);
        return false;
    }
    if (paths.size() > 1 && holdsEntry) {
        queue[row].sourcePath = paths.takeFirst();
        checkInputPath(row);
    }
    // Two paths dropped on the blank row of a queue with 3 entries become rows 3 and 4, and the
    // blank row moves to 5.
    beginInsertRows(QModelIndex(), row, row + paths.size() - 1);
    for (int i = 0; i < paths.size(); ++i) {
        RemuxQueueEntry entry;
        entry.sourcePath = paths[i];
        queue.insert(row + i, entry);
    }
    endInsertRows();
    // Checked only after endInsertRows(), because the check emits dataChanged for rows the views
    // must already know.
    for (int i = 0; i < paths.size(); ++i)
        checkInputPath(row + i);
    return true;
}

bool RemuxQueueModel::setPathText(const QModelIndex &index, const QString &text)
{
    const int row = index.row();
    if (row == queue.size()) {
        if (text.isEmpty())
            return false;
        // The edited blank row itself becomes the entry, so the row announced as new is the next
        // blank one below it.
        beginInsertRows(QModelIndex(), row + 1, row + 1);
        RemuxQueueEntry entry;
        entry.sourcePath = text;
        queue.append(entry);
        endInsertRows();
        checkInputPath(row);
        return true;
    }
    if (row < 0 || row > queue.size())
        return false;
    // Clearing the input removes the entry, while clearing the target leaves the stored one
    // unchanged.
    if (text.isEmpty()) {
        if (index.column() == InputColumn)
            removeEntry(row);
        return false;
    }
    if (index.column() == InputColumn) {
        queue[row].sourcePath = text;
        checkInputPath(row);
        return true;
    }
    if (index.column() == OutputColumn) {
        queue[row].targetPath = text;
        emit dataChanged(index, index);
        return true;
    }
    return false;
}

void RemuxQueueModel::removeEntry(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    queue.removeAt(row);
    endRemoveRows();
}

QFileInfoList RemuxQueueModel::checkForOverwrites() const
{
    QFileInfoList list;
    for (const RemuxQueueEntry &entry : queue) {
        if (entry.state != RemuxEntryState::Ready)
            continue;
        const QFileInfo target(entry.targetPath);
        // A target that is the input itself is refused by the job, never overwritten.
        if (target.exists() && target != QFileInfo(entry.sourcePath))
            list.append(target);
    }
    return list;
}

bool RemuxQueueModel::checkForErrors() const
{
    for (const RemuxQueueEntry &entry : queue)
        if (entry.state == RemuxEntryState::Error)
            return true;
    return false;
}

// Failed entries do not count as finished, and clearFinished() leaves them in the queue.
bool RemuxQueueModel::canClearFinished() const
{
    for (const RemuxQueueEntry &entry : queue)
        if (entry.state == RemuxEntryState::Complete)
            return true;
    return false;
}

void RemuxQueueModel::clearAll()
{
    // An empty queue would give the row range 0 to -1, which beginRemoveRows() does not accept.
    if (queue.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, queue.size() - 1);
    queue.clear();
    endRemoveRows();
}

void RemuxQueueModel::clearFinished()
{
    // After a removal the next entry moves up into the same row, so the index advances only past
    // entries that stay. With Complete entries at 0 and 1, both are removed at row 0.
    for (int row = 0; row < queue.size();) {
        if (queue[row].state == RemuxEntryState::Complete)
            removeEntry(row);
        else
            ++row;
    }
}

void RemuxQueueModel::stateColumnChanged()
{
    emit dataChanged(index(0, StateColumn), index(queue.size(), StateColumn));
}

// Gives the topmost match, so entries run in the order shown, or -1 when there is none.
int RemuxQueueModel::entryRow(RemuxEntryState state) const
{
    for (int row = 0; row < queue.size(); ++row)
        if (queue[row].state == state)
            return row;
    return -1;
}

void RemuxQueueModel::beginProcessing()
{
    for (RemuxQueueEntry &entry : queue)
        if (entry.state == RemuxEntryState::Ready)
            entry.state = RemuxEntryState::Pending;
    // The trailing row goes while the flag is still clear, so that views
    // see a consistent row count.
    beginRemoveRows(QModelIndex(), queue.size(), queue.size());
    endRemoveRows();
    isProcessing = true;
    stateColumnChanged();
}

void RemuxQueueModel::endProcessing()
{
    // An entry still waiting goes back to Ready, where its target can be edited and it can run
    // again.
    for (RemuxQueueEntry &entry : queue)
        if (entry.state == RemuxEntryState::Pending)
            entry.state = RemuxEntryState::Ready;
    if (!autoRemux) {
        beginInsertRows(QModelIndex(), queue.size(), queue.size());
        endInsertRows();
    }
    isProcessing = false;
    stateColumnChanged();
}

bool RemuxQueueModel::beginNextEntry(QString &inputPath, QString &outputPath)
{
    const int row = entryRow(RemuxEntryState::Pending);
    if (row < 0)
        return false;
    // The InProgress mark is how finishEntry() finds this entry later, so only one may carry it at
    // a time.
    queue[row].state = RemuxEntryState::InProgress;
    inputPath = queue[row].sourcePath;
    outputPath = queue[row].targetPath;
    emit dataChanged(index(row, StateColumn), index(row, StateColumn));
    return true;
}

void RemuxQueueModel::finishEntry(bool success)
{
    const int row = entryRow(RemuxEntryState::InProgress);
    if (row < 0)
        return;
    queue[row].state = success ? RemuxEntryState::Complete : RemuxEntryState::Error;
    emit dataChanged(index(row, StateColumn), index(row, StateColumn));
}
