#pragma once

#include <QString>

#include "SourceDialogFrame.h"

namespace Ui {
class SVideo;
}

// Set-up dialog of a media source playing a local video file, once or looping.
// Only browsing and OK write into the source.
class SVideo : public SourceDialogFrame {
    Q_OBJECT

public:
    SVideo(QWidget *parent, kiv_source_t *source, SourceDialogHost *host = nullptr);
    ~SVideo() override;

    void updateSource();

private slots:
    void on_pushButton_browser_clicked();
    void on_pushButtonOK_clicked();
    void on_pushButtonCancel_clicked();
    void on_pushButtonClose_clicked();

private:
    Ui::SVideo *ui;
    QString savedPath;
    bool savedLooping = false;
};
