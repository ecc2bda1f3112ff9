/*
 * Runs the importer window. Paths arrive from the automatic search, from drops and from the file
 * dialog, and addImportOption feeds them all into the model's input row, where they are checked
 * and become rows. The Import button then goes through the ticked rows, converts each file by way
 * of the registry and hands the document to an ImportedCollectionWriter. The window closes when no
 * write failed, and otherwise stays open.
 */
#include "KIVImporter.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>

#include "ImportedCollectionWriter.h"
#include "ImporterEntryPathItemDelegate.h"
#include "ImporterModel.h"
#include "ImporterRegistry.h"
#include "KIVApp.h"
#include "KIVMessageBox.h"
#include "config-paths.h"
#include "ui_KIVImporter.h"

namespace {


QString CollectionFilter()
{
    return LookupQText("Importer.Collection") + " (*.json *.bpres *.xml *.xconfig)";
}

} // namespace

KIVImporter::KIVImporter(QWidget *parent)
    : QDialog(parent), ui(new Ui::KIVImporter), model(new ImporterModel(this))
{
    setAcceptDrops(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);
    setWindowTitle(LookupQText("Importer"));
    ui->label->setText(LookupQText("Importer.HelpText"));

    // Set before the header is configured, because the sections whose resize modes are set below
    // exist only once the view has a model.
    ui->tableView->setModel(model);
    ui->tableView->setItemDelegateForColumn(ImporterModel::PathColumn,
                                            new ImporterEntryPathItemDelegate(this));
    QHeaderView *header = ui->tableView->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Has to follow the call for the whole header, which would otherwise override the path
    // column's own mode.
    header->setSectionResizeMode(ImporterModel::PathColumn, QHeaderView::Stretch);

    // Connected before the automatic search, so that the names it brings in already widen their
    // column.
    connect(model, &ImporterModel::dataChanged, this, &KIVImporter::dataChanged);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(LookupQText("Import"));
    ui->buttonBox->button(QDialogButtonBox::Open)->setText(LookupQText("Add"));
    ui->buttonBox->button(QDialogButtonBox::Close)->setText(LookupQText("Close"));
    connect(ui->buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &KIVImporter::importCollections);
    connect(ui->buttonBox->button(QDialogButtonBox::Open), &QPushButton::clicked, this,
            &KIVImporter::browseImport);
    connect(ui->buttonBox->button(QDialogButtonBox::Close), &QPushButton::clicked, this,
            &QDialog::close);

    // The search and each path check walk the registry's list, so it must be filled before any
    // path reaches the model.
    ImportersInit();
    askAboutAutomaticSearch();
    runAutomaticSearch();

    ui->tableView->resizeColumnsToContents();
    // Queued, so it runs from the event loop after the constructor has returned. It puts the
    // cursor on the input row's path cell, and the row is looked up only then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            ui->tableView->setCurrentIndex(
                model->index(model->rowCount() - 1, ImporterModel::PathColumn));
        },
        Qt::QueuedConnection);
}

KIVImporter::~KIVImporter() = default;

void KIVImporter::askAboutAutomaticSearch()
{
    config_t *global = App()->GlobalConfig();
    if (config_get_bool(global, "General", "AutoSearchPrompt"))
        return;
    const QMessageBox::StandardButton answer = KIVMessageBox::question(
        parentWidget(), LookupQText("Importer.AutomaticCollectionPrompt"),
        LookupQText("Importer.AutomaticCollectionText"), QMessageBox::Yes | QMessageBox::No,
        QMessageBox::NoButton);
    // Any answer but Yes counts as No. The second setting records that the question was asked, so
    // later windows skip it.
    config_set_bool(global, "General", "AutomaticCollectionSearch", answer == QMessageBox::Yes);
    config_set_bool(global, "General", "AutoSearchPrompt", true);
}

void KIVImporter::runAutomaticSearch()
{
    if (!config_get_bool(App()->GlobalConfig(), "General", "AutomaticCollectionSearch"))
        return;
    for (const std::string &path : ImportersFindFiles())
        addImportOption(QString::fromStdString(path).replace("\\", "/"), true);
}

// The input row is looked up anew on each call, as every added path moves it down. For found files
// the model reads the value with toString, which works because Qt converts a string list with
// exactly one item to that item.
void KIVImporter::addImportOption(const QString &path, bool automatic)
{
    const QModelIndex input = model->index(model->rowCount() - 1, ImporterModel::PathColumn);
    model->setData(input, QStringList(path),
                   automatic ? ImporterModel::FoundPathListRole : ImporterModel::PathListRole);
}

void KIVImporter::dragEnterEvent(QDragEnterEvent *event)
{
    // Without this accept, Qt does not deliver the drop to the window.
    if (event->mimeData()->hasUrls())
        event->accept();
}

void KIVImporter::dropEvent(QDropEvent *event)
{
    for (const QUrl &url : event->mimeData()->urls()) {
        const QFileInfo info(url.toLocalFile());
        if (info.isDir()) {
            // Takes just the files directly in the folder, without going into subfolders. They are
            // not filtered by extension; those that no importer recognises show up as unticked
            // rows.
            for (const QFileInfo &file : QDir(info.filePath()).entryInfoList(QDir::Files))
                addImportOption(file.filePath(), false);
        } else {
            addImportOption(info.canonicalFilePath(), false);
        }
    }
}

void KIVImporter::browseImport()
{
    // Cancelling the dialog gives an empty list, so nothing is added.
    const QStringList files = QFileDialog::getOpenFileNames(
        this, LookupQText("Importer.SelectCollection"), QString(), CollectionFilter());
    for (const QString &file : files)
        addImportOption(file, false);
}

void KIVImporter::dataChanged()
{
    ui->tableView->resizeColumnToContents(ImporterModel::NameColumn);
}

void KIVImporter::importCollections()
{
    // Keeps the user from editing rows or starting a second import while this loop reads the
    // model.
    setEnabled(false);
    char folder[512];
    const bool haveFolder = GetConfigPath(folder, sizeof(folder), SCENES_FOLDER) > 0;
    ImportedCollectionWriter writer(haveFolder ? folder : "");

    QStringList failed;
    // The bound leaves out the input row: with 3 entries rowCount is 4, and rows 0 to 2 are
    // visited.
    for (int row = 0; row + 1 < model->rowCount(); row++) {
        const QModelIndex check = model->index(row, ImporterModel::SelectedColumn);
        if (check.data(Qt::CheckStateRole).toInt() == Qt::Unchecked)
            continue;
        const std::string path =
            model->index(row, ImporterModel::PathColumn).data().toString().toStdString();
        std::string name =
            model->index(row, ImporterModel::NameColumn).data().toString().toStdString();
        // ImportSC takes `name` by reference and may change it, so the name shown in the row is
        // kept for the writer.
        const std::string rowName = name;

        Json document;
        ImportSC(path, name, document);
        if (document.is_null())
            continue;
        if (!haveFolder || !writer.Write(document, rowName)) {
            // Goes on with the remaining rows, so that one failed write does not hold up the
            // others; the names are reported together at the end.
            failed << QString::fromStdString(document["name"].string_value());
            continue;
        }
        // Unticked once written, so that pressing Import again after a failure does not write this
        // collection a second time.
        model->setData(check, Qt::Unchecked, Qt::CheckStateRole);
    }

    setEnabled(true);
    if (!failed.isEmpty()) {
        reportFailedWrites(failed);
        // Leaves the window open with the failed rows still ticked, ready for another try.
        return;
    }
    close();
}

void KIVImporter::reportFailedWrites(const QStringList &names)
{
    KIVMessageBox::warning(this, LookupQText("Importer.WriteFailed.Title"),
                           LookupQText("Importer.WriteFailed.Text") + "\n" + names.join("\n"));
}
