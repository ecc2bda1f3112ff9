#pragma once

#include <QScrollArea>

// A vertically scrolling area whose content never grows wider than the area.
class VScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit VScrollArea(QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;
};
