// The remux tool: rewrites recordings into another container, one file after
// another on a worker thread. In automatic mode it rewrites the one finished
// recording it is given and closes itself.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QThread>

#include <memory>

class RemuxQueueModel;
class RemuxWorker;

namespace Ui {
class KIVRemux;
}

class KIVRemux : public QDialog {
    Q_OBJECT

    friend class KIVRemuxTestAccess;

public:
    KIVRemux(const char *recordingsFolder, QWidget *parent = nullptr, bool autoRemux = false);
    ~KIVRemux() override;

    void AutoRemux(QString inputPath, QString outputPath);

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void reject() override;

signals:
    void remux(const QString &source, const QString &target);

public slots:
    void updateProgress(float percent);
    void remuxFinished(bool success);
    void beginRemux();
    bool stopRemux();
    void clearFinished();
    void clearAll();

private slots:
    void rowCountChanged(const QModelIndex &parent, int first, int last);

private:
    void remuxNextEntry();
    void setupTable();
    void startWorker();
    class QPushButton *button(int standardButton) const;

    QPointer<RemuxQueueModel> queueModel;
    QThread workerThread;
    QPointer<RemuxWorker> worker;
    std::unique_ptr<Ui::KIVRemux> ui;
    const QString recordingsFolder;
    const bool autoRemux;
    QString autoRemuxFile;
};
