#pragma once

#include <QString>

#include "SourceDialogFrame.h"

namespace Ui {
class SMonitorCapture;
}

// Shares a whole monitor, or hands over to the region selection. In region
// mode it is built and destroyed without being shown: the constructor alone
// creates or updates the display capture, its crop filter and its name.
class SMonitorCapture : public SourceDialogFrame {
    Q_OBJECT

public:
    SMonitorCapture(QWidget *parent, kiv_source_t *source, bool region, int display, int left,
                    int top, int right, int bottom, SourceDialogHost *host = nullptr);
    ~SMonitorCapture() override;

    // 0 for the left monitor, 1 for the right one, 2 for a region.
    void clickOpenMonitor(int choice);

    // The name of a region source: "自由录屏" and the four margins.
    static QString regionSourceName(int left, int top, int right, int bottom);
    // Displays in the source's "display" list (0 when it has none).
    int displayCount() const { return displays; }
    // 0 or 1: the thumbnail shown selected.
    int selectedThumbnail() const { return selected; }

private slots:
    void on_pushButton_1_clicked();
    void on_pushButton_11_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_22_clicked();
    void on_pushButton_3_clicked();
    void on_pushButton_close_clicked();

private:
    void selectThumbnail(int which);
    void readDisplayCount();
    void showThumbnails();
    void applyRegion(int display, int left, int top, int right, int bottom);

    Ui::SMonitorCapture *ui;
    int displays = 0;
    int selected = 0;
};
