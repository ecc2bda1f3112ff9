#pragma once

#include <QColor>
#include <QString>

#include "SourceDialogFrame.h"

namespace Ui {
class SText;
}

// Set-up dialog of a scrolling text source: text, font, text and outline
// colours, written into the source while the user edits them.
class SText : public SourceDialogFrame {
    Q_OBJECT

public:
    SText(QWidget *parent, kiv_source_t *source, SourceDialogHost *host = nullptr);
    ~SText() override;

    void updateSource();

private slots:
    void on_plainTextEdit_textChanged();
    void on_comboBox_currentTextChanged(const QString &text);
    void on_hSpeedSlider_valueChanged(int value);
    void on_vSpeedSlider_valueChanged(int value);
    void on_pushButtonOK_clicked();
    void on_pushButtonCancel_clicked();
    void on_pushButtonClose_clicked();
    void onChooseColor(QColor colour);
    void onChooseBorderColor(QColor colour);

private:
    void readExistingSource();
    void restoreSaved();
    // Writes one scroll speed into the source's scroll filter, if it has one.
    void writeSpeed(const char *key, int value);

    Ui::SText *ui;
    QColor textColour = QColor(255, 255, 255);
    QColor outlineColour = QColor(255, 255, 255);
    QString savedText;
    QString savedFace;
    long long savedColor1 = 0;
    long long savedColor2 = 0;
    bool updatesEnabled = false;
    double savedSpeedX = 0.0;
    double savedSpeedY = 0.0;
};
