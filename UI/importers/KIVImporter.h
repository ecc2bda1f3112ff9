#pragma once

#include <QDialog>

#include <memory>

class ImporterModel;
namespace Ui {
class KIVImporter;
}

// The import-scene-collections window: gathers collection files of other
// programs, shows what each is and under which name it would come in, and
// writes the ticked ones as new collections of this application.
class KIVImporter : public QDialog {
    Q_OBJECT

public:
    explicit KIVImporter(QWidget *parent);
    ~KIVImporter() override;

    void addImportOption(const QString &path, bool automatic);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private slots:
    void importCollections();
    void browseImport();
    void dataChanged();

private:
    void askAboutAutomaticSearch();
    void runAutomaticSearch();
    void reportFailedWrites(const QStringList &names);

    std::unique_ptr<Ui::KIVImporter> ui;
    ImporterModel *model;
};
