#pragma once

#include <QPoint>
#include <QWidget>

namespace Ui {
class SDanMuTitle;
}

// Frameless title bar standing above the comment overlay while the main
// window is minimised: drags the overlay along, opens a small settings panel
// (background opacity, remembered in section "DanMu" of config.ini), brings
// the main window back or closes the overlay.
class SDanMuTitle : public QWidget {
    Q_OBJECT

public:
    explicit SDanMuTitle(QWidget *parent = nullptr);
    ~SDanMuTitle() override;

    // Opens the panel (141 px) and loads the settings into it.
    void getConfig();
    // Closes the panel (41 px) and stores its settings.
    void setConfig();

    static const int kCollapsedHeight = 41;
    static const int kExpandedHeight = 141;
    static const int kDefaultOpacity = 80;

signals:
    void moveSignals(QPoint topLeft);
    void hideSignals();
    void showMaxSignals();
    void setPenetrateSignals(bool penetrate);
    void setTranslateSignals(int percent);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;

private slots:
    void on_pushButton_min_clicked();
    void on_pushButton_max_clicked();
    void on_pushButton_close_clicked();
    void on_horizontalSlider_valueChanged(int value);
    void on_checkBox_clicked(bool checked);

private:
    Ui::SDanMuTitle *ui;
    bool m_dragging = false;
    QPoint m_dragOffset;
};
