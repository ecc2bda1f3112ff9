#pragma once

#include <QScrollArea>

// A horizontally scrolling area whose content never grows taller than the area.
class HScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit HScrollArea(QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;
};
