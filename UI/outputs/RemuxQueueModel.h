// The queue of the remux window: one row per file to rewrite, plus a trailing
// empty row for adding a file while no run is in progress.
#pragma once

#include <QAbstractTableModel>
#include <QFileInfo>
#include <QList>

enum class RemuxEntryState : int { Empty, Ready, Pending, InProgress, Complete, InvalidPath, Error };
// Being a metatype lets a state be stored in a QVariant and read back with
// value<RemuxEntryState>(), which is the only form in which data() can return it.
Q_DECLARE_METATYPE(RemuxEntryState)

constexpr int RemuxEntryStateRole = Qt::UserRole;
// Counts up from Qt::UserRole, the first role Qt leaves to applications; the two values must
// differ, because a caller of data() names what it wants by role.
constexpr int RemuxEntryPathListRole = Qt::UserRole + 1;

class RemuxQueueModel : public QAbstractTableModel {
    Q_OBJECT

    friend class KIVRemux;

public:
    explicit RemuxQueueModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    QFileInfoList checkForOverwrites() const;
    bool checkForErrors() const;
    bool canClearFinished() const;
    void clearAll();
    void clearFinished();

    void beginProcessing();
    void endProcessing();
    // The paths come back through the two references, in the order in which RemuxWorker::remux
    // takes its source and target.
    bool beginNextEntry(QString &inputPath, QString &outputPath);
    void finishEntry(bool success);

    static QVariant getIcon(RemuxEntryState state);

private:
    struct RemuxQueueEntry {
        // A default-constructed entry is therefore Empty with two empty paths.
        RemuxEntryState state = RemuxEntryState::Empty;
        QString sourcePath;
        QString targetPath;
    };

    void checkInputPath(int row);
    // Takes the list by value, so changes made to it here don't reach the caller's list.
    bool setPathList(const QModelIndex &index, QStringList paths);
    bool setPathText(const QModelIndex &index, const QString &text);
    void removeEntry(int row);
    void stateColumnChanged();
    int entryRow(RemuxEntryState state) const;

    QList<RemuxQueueEntry> queue;
    bool isProcessing = false;
    bool autoRemux = false;
};
