/*
 * Declares a wizard page whose click slots setupUi connects by name; the form class is incomplete
 * here, so the destructor is defined in the source file.
 */
#pragma once

#include <QWizardPage>

#include <memory>

namespace Ui {
class AutoConfigStartPage;
}

// First page: favour streaming or recording.
class AutoConfigStartPage : public QWizardPage {
    Q_OBJECT

public:
    explicit AutoConfigStartPage(QWidget *parent = nullptr);
    ~AutoConfigStartPage() override;

    int nextId() const override;

public slots:
    void on_prioritizeStreaming_clicked();
    void on_prioritizeRecording_clicked();

private:
    std::unique_ptr<Ui::AutoConfigStartPage> ui;
};
