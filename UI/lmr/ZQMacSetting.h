#pragma once

#include "ZQBasicDialog.h"

#include <QList>

class ZQVolumeControl;

namespace Ui {
class ZQMacSetting;
}

// The mixer dialog: one 78-pixel row per volume strip of the main window,
// the system-sound strips on top. It copies the main window's strip list and
// lays the strips out each time it is shown; closing only hides it.
class ZQMacSetting : public ZQBasicDialog {
    Q_OBJECT

public:
    explicit ZQMacSetting(QWidget *parent = nullptr);
    ~ZQMacSetting() override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_pushButton_close_clicked();

private:
    Ui::ZQMacSetting *ui;
    QList<ZQVolumeControl *> volumes;
};
