#pragma once

#include <QString>

#include "SourceDialogFrame.h"

namespace Ui {
class SWindow;
}

// The owner and title read from a window entry "[owner] title".
struct WindowEntryText {
    QString owner;
    QString windowName;
};

// Set-up dialog of a window capture: the window, cursor capture and the
// compatibility mode. Choosing another window writes the source at once.
class SWindow : public SourceDialogFrame {
    Q_OBJECT

public:
    SWindow(QWidget *parent, kiv_source_t *source, SourceDialogHost *host = nullptr);
    ~SWindow() override;

    void updateSource();

    // Entries without the "[owner] title" shape give an empty owner and the
    // whole text as the title.
    static WindowEntryText parseEntry(const QString &text);
    // Names of entries that are no capturable window.
    static bool skippedEntry(const QString &name);

private slots:
    void on_comboBox_currentIndexChanged(int index);
    void on_pushButtonOK_clicked();
    void on_pushButtonCancel_clicked();
    void on_pushButtonClose_clicked();

private:
    void fillWindowList();

    Ui::SWindow *ui;
    bool savedCursor = false;
    bool savedCompatibility = false;
    int savedWindowIndex = -1;
};
