#pragma once

#include <QWizardPage>

#include <memory>

namespace Ui {
class AutoConfigVideoPage;
}

// Second page: the canvas size and how to weigh frame rate against size.
class AutoConfigVideoPage : public QWizardPage {
    Q_OBJECT

public:
    explicit AutoConfigVideoPage(QWidget *parent = nullptr);
    ~AutoConfigVideoPage() override;

    bool validatePage() override;
    int nextId() const override;

private:
    void FillFrameRates(const struct kiv_video_info &video);
    void FillCanvasSizes(const struct kiv_video_info &video);

    std::unique_ptr<Ui::AutoConfigVideoPage> ui;
};
