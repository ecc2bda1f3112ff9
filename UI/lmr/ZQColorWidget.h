#pragma once

#include <QButtonGroup>
#include <QColor>
#include <QVector>
#include <QWidget>

namespace Ui {
class ZQColorWidget;
}

// Compact colour chooser: ten preset buttons and a custom button that opens
// the toolkit's colour dialog. Every user choice is reported by chooseColor.
class ZQColorWidget : public QWidget {
    Q_OBJECT

public:
    explicit ZQColorWidget(QWidget *parent = nullptr);
    ~ZQColorWidget();

    void setCurrentColor(QColor colour);
    QColor getCurrentColor() const { return currentColour; }

    // The engine keeps colours as red | green << 8 | blue << 16 | alpha << 24.
    static long long toEngineColor(const QColor &colour);
    static QColor fromEngineColor(long long value);

signals:
    void chooseColor(QColor color);

private slots:
    void on_radioButton_1_clicked();
    void on_radioButton_2_clicked();
    void on_radioButton_3_clicked();
    void on_radioButton_4_clicked();
    void on_radioButton_5_clicked();
    void on_radioButton_6_clicked();
    void on_radioButton_7_clicked();
    void on_radioButton_8_clicked();
    void on_radioButton_9_clicked();
    void on_radioButton_10_clicked();
    void on_radioButton_my_clicked();

private:
    void choosePreset(int index);

    Ui::ZQColorWidget *ui;
    QButtonGroup buttonGroup;
    QVector<QColor> presets;
    QColor currentColour;
};
