/*
 * Declares a dialog whose edits reach the source immediately through updateSource, with the
 * opening values kept for cancelling.
 */
#pragma once

#include <QString>

#include "SourceDialogFrame.h"

namespace Ui {
class SImage;
}

// Set-up dialog of an image source: the picture file and its opacity.
class SImage : public SourceDialogFrame {
    Q_OBJECT

public:
    SImage(QWidget *parent, kiv_source_t *source, SourceDialogHost *host = nullptr);
    ~SImage() override;

    void updateSource();

private slots:
    void on_horizontalSlider_valueChanged(int value);
    void on_pushButton_browser_clicked();
    void on_pushButtonOK_clicked();
    void on_pushButtonCancel_clicked();
    void on_pushButtonClose_clicked();

private:
    Ui::SImage *ui;
    QString savedPath;
    int savedOpacity = 100;
    // False while the constructor fills the widgets, so their signals do not write to the source.
    bool updatesEnabled = true;
};
