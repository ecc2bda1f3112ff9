/*
 * Runs a queue of file conversions from a dialog, one at a time, on a worker thread. beginRemux()
 * marks the entries, remuxNextEntry() emits remux() to the worker, and the worker's
 * remuxFinished() signal leads to the next entry until none is left. Automatic mode skips the
 * queue: AutoRemux() emits remux() for one file directly, and the window closes after the result.
 * Closing, Escape, the Stop button and the destructor all go through stopRemux(), which asks first
 * while a job is running.
 */
#include "KIVRemux.h"

#include "KIVApp.h"
#include "KIVEventFilter.h"
#include "KIVMessageBox.h"
#include "RemuxEntryPathItemDelegate.h"
#include "RemuxQueueModel.h"
#include "RemuxWorker.h"
#include "ui_KIVRemux.h"

#include <QCloseEvent>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMutexLocker>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int kAutoCloseMs = 3000;

} // namespace

KIVRemux::KIVRemux(const char *folder, QWidget *parent, bool autoRemux)
    : QDialog(parent),
      queueModel(new RemuxQueueModel(this)),
      worker(new RemuxWorker()),
      ui(new Ui::KIVRemux),
      recordingsFolder(QString::fromUtf8(folder ? folder : "")),
      autoRemux(autoRemux)
{
    setAcceptDrops(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);

    ui->progressBar->setVisible(false);
    button(QDialogButtonBox::Ok)->setEnabled(false);
    button(QDialogButtonBox::RestoreDefaults)->setEnabled(false);
    if (autoRemux) {
        resize(280, 40);
        ui->tableView->hide();
        ui->buttonBox->hide();
        ui->label->hide();
        // A new window comes for every recording; each goes when it closes.
        setAttribute(Qt::WA_DeleteOnClose);
    }
    ui->progressBar->setMinimum(0);
    // The bar counts tenths of a percent, matching the factor 10 in updateProgress(): 45.5 percent
    // sets it to 455.
    ui->progressBar->setMaximum(1000);
    ui->progressBar->setValue(0);

    setupTable();
    // Hotkeys keep working while the window has the focus.
    if (KIVApp *app = App()) {
        KIVEventFilter *filter = app->CreateShortcutFilter();
        filter->setParent(this);
        installEventFilter(filter);
    }

    button(QDialogButtonBox::Ok)->setText(LookupQText("Remux.Remux"));
    button(QDialogButtonBox::Reset)->setText(LookupQText("Remux.ClearFinished"));
    button(QDialogButtonBox::RestoreDefaults)->setText(LookupQText("Remux.ClearAll"));
    button(QDialogButtonBox::Reset)->setEnabled(false);

    connect(button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &KIVRemux::beginRemux);
    connect(button(QDialogButtonBox::Reset), &QPushButton::clicked, this,
            &KIVRemux::clearFinished);
    connect(button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            &KIVRemux::clearAll);
    connect(button(QDialogButtonBox::Close), &QPushButton::clicked, this, &KIVRemux::close);

    startWorker();

    connect(queueModel.data(), &RemuxQueueModel::rowsInserted, this, &KIVRemux::rowCountChanged);
    connect(queueModel.data(), &RemuxQueueModel::rowsRemoved, this, &KIVRemux::rowCountChanged);

    // Runs once the event loop is back. Making the input cell of the blank row current opens its
    // editor, since the table edits on CurrentChanged.
    QTimer::singleShot(0, this, [this] {
        ui->tableView->setCurrentIndex(queueModel->index(0, 1));
    });
}

KIVRemux::~KIVRemux()
{
    // The window goes whatever the answer is; wait() below lasts until a running job has returned.
    stopRemux();
    // The job ends at its next progress report; the thread is joined before
    // anything it reports to goes.
    workerThread.quit();
    workerThread.wait();
}

QPushButton *KIVRemux::button(int standardButton) const
{
    return ui->buttonBox->button(QDialogButtonBox::StandardButton(standardButton));
}

void KIVRemux::setupTable()
{
    ui->tableView->setModel(queueModel);
    ui->tableView->setItemDelegateForColumn(1, new RemuxEntryPathItemDelegate(false, recordingsFolder));
    ui->tableView->setItemDelegateForColumn(2, new RemuxEntryPathItemDelegate(true, recordingsFolder));
    // The view does not own delegates set for a column, so they are parented to it and deleted
    // with it.
    for (QObject *delegate : {ui->tableView->itemDelegateForColumn(1),
                              ui->tableView->itemDelegateForColumn(2)})
        delegate->setParent(ui->tableView);
    QHeaderView *header = ui->tableView->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->resizeSection(0, header->defaultSectionSize());
    ui->tableView->setEditTriggers(QAbstractItemView::CurrentChanged);
}

void KIVRemux::startWorker()
{
    // The worker was created without a parent, as moveToThread() requires. Signals sent from this
    // dialog then reach it as queued calls in its own thread.
    worker->moveToThread(&workerThread);
    workerThread.start();
    connect(worker.data(), &RemuxWorker::updateProgress, this, &KIVRemux::updateProgress);
    // Qt carries out this deferred delete as the thread finishes, so the worker is destroyed in
    // the thread it lives in.
    connect(&workerThread, &QThread::finished, worker.data(), &QObject::deleteLater);
    connect(worker.data(), &RemuxWorker::remuxFinished, this, &KIVRemux::remuxFinished);
    connect(this, &KIVRemux::remux, worker.data(), &RemuxWorker::remux);
}

void KIVRemux::rowCountChanged(const QModelIndex &, int, int)
{
    // The model counts its blank trailing row too, so one row means an empty queue and two rows
    // mean one entry.
    const bool entries = queueModel->rowCount() > 1;
    button(QDialogButtonBox::Ok)->setEnabled(entries);
    button(QDialogButtonBox::RestoreDefaults)->setEnabled(entries);
    button(QDialogButtonBox::Reset)->setEnabled(entries && queueModel->canClearFinished());
}

void KIVRemux::beginRemux()
{
    if (worker->isWorking) {
        stopRemux();
        return;
    }
    // Asked before beginProcessing(), because the model looks only at Ready entries and that call
    // turns them into Pending. One question covers all files, and any answer but Yes leaves the
    // queue as it was.
    const QFileInfoList overwrites = queueModel->checkForOverwrites();
    if (!overwrites.isEmpty()) {
        QString text = LookupQText("Remux.FileExists") + "\n\n";
        for (const QFileInfo &file : overwrites)
            text += file.canonicalFilePath() + "\n";
        if (KIVMessageBox::question(this, LookupQText("Remux.FileExistsTitle"), text) !=
            QMessageBox::Yes)
            return;
    }
    queueModel->beginProcessing();
    ui->progressBar->setVisible(true);
    button(QDialogButtonBox::Ok)->setText(LookupQText("Remux.Stop"));
    setAcceptDrops(false);
    remuxNextEntry();
}

// Starts one entry and returns; the signal reaches the worker through its event loop, and
// remuxFinished() calls this again. With no entry left it ends the run and puts the buttons back.
void KIVRemux::remuxNextEntry()
{
    worker->lastProgress = 0.0f;
    QString input, output;
    if (queueModel->beginNextEntry(input, output)) {
        ui->progressBar->setValue(0);
        emit remux(input, output);
        return;
    }
    // Set before endProcessing(), which reads it to decide whether to announce the blank row
    // again.
    queueModel->autoRemux = autoRemux;
    queueModel->endProcessing();
    if (!autoRemux)
        KIVMessageBox::information(this, LookupQText("Remux.FinishedTitle"),
                                   LookupQText(queueModel->checkForErrors() ? "Remux.FinishedError"
                                                                            : "Remux.Finished"));
    ui->progressBar->setVisible(autoRemux);
    button(QDialogButtonBox::Ok)->setText(LookupQText("Remux.Remux"));
    button(QDialogButtonBox::RestoreDefaults)->setEnabled(true);
    button(QDialogButtonBox::Reset)->setEnabled(queueModel->canClearFinished());
    setAcceptDrops(true);
}

void KIVRemux::remuxFinished(bool success)
{
    button(QDialogButtonBox::Ok)->setEnabled(true);
    // A job from AutoRemux() has no queue entry, so this then finds nothing to mark.
    queueModel->finishEntry(success);
    if (autoRemux && !autoRemuxFile.isEmpty()) {
        if (!success)
            KIVMessageBox::warning(this, LookupQText("Remux.FinishedTitle"),
                                   LookupQText("Remux.FinishedError"));
        // Keeps the window up for 3 more seconds; closing it then also deletes it through
        // WA_DeleteOnClose.
        QTimer::singleShot(kAutoCloseMs, this, &KIVRemux::close);
    }
    remuxNextEntry();
}

void KIVRemux::updateProgress(float percent)
{
    ui->progressBar->setValue(int(percent * 10));
}

// Returns true when no job runs or the user agrees to end it, so the callers may close the window.
// The flag is changed while the lock is held, and the lock is released only on return.
bool KIVRemux::stopRemux()
{
    if (!worker || !worker->isWorking)
        return true;
    // Holding the worker's lock pauses the job at its next progress report
    // while the question is open.
    QMutexLocker lock(&worker->updateMutex);
    const auto answer =
        QMessageBox::critical(nullptr, LookupQText("Remux.ExitUnfinishedTitle"),
                              LookupQText("Remux.ExitUnfinished"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    const bool stop = answer == QMessageBox::Yes;
    if (stop)
        worker->isWorking = false;
    return stop;
}

void KIVRemux::clearFinished()
{
    queueModel->clearFinished();
}

void KIVRemux::clearAll()
{
    queueModel->clearAll();
}

void KIVRemux::closeEvent(QCloseEvent *event)
{
    if (stopRemux())
        QDialog::closeEvent(event);
    else
        event->ignore();
}

// Escape ends a dialog through reject() without a close event, so the question has to be asked
// here too.
void KIVRemux::reject()
{
    if (stopRemux())
        QDialog::reject();
}

void KIVRemux::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls() && !worker->isWorking)
        event->accept();
}

// Files are taken whatever their suffix, while a folder is searched with its subfolders for the
// listed ones. Wherever the drop lands, the paths go to the blank last row, where the model
// inserts them as new entries. Automatic mode ignores them.
void KIVRemux::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls()) {
        const QFileInfo info(url.toLocalFile());
        if (!info.isDir()) {
            paths << info.canonicalFilePath();
            continue;
        }
        QDirIterator it(info.filePath(), {"*.flv", "*.mp4", "*.mov", "*.mkv", "*.ts", "*.m3u8"},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << it.next();
    }
    if (paths.isEmpty()) {
        QMessageBox::information(nullptr, LookupQText("Remux.NoFilesAddedTitle"),
                                 LookupQText("Remux.NoFilesAdded"), QMessageBox::Ok);
        return;
    }
    if (!autoRemux)
        queueModel->setData(queueModel->index(queueModel->rowCount() - 1, 1), paths,
                            RemuxEntryPathListRole);
}

// Works only in a dialog created with autoRemux and with both paths given; otherwise nothing
// happens.
void KIVRemux::AutoRemux(QString inputPath, QString outputPath)
{
    if (inputPath.isEmpty() || outputPath.isEmpty() || !autoRemux)
        return;
    if (QFileInfo::exists(outputPath)) {
        const QString text =
            LookupQText("Remux.FileExists") + "\n\n" + QFileInfo(outputPath).canonicalFilePath() + "\n";
        if (KIVMessageBox::question(this, LookupQText("Remux.FileExistsTitle"), text) !=
            QMessageBox::Yes) {
            close();
            return;
        }
    }
    // A non-empty value tells remuxFinished() that an automatic job was started, so it closes the
    // window.
    autoRemuxFile = inputPath;
    // The only thing this small window shows is how far the job is.
    ui->progressBar->setVisible(true);
    emit remux(inputPath, outputPath);
}
