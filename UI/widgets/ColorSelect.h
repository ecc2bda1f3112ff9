#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class ColorSelect;
}

// Eight preset colour buttons ("preset1" to "preset8") for the row-colour
// sub-menu of the source pop-up menu.
class ColorSelect : public QWidget {
    Q_OBJECT

public:
    explicit ColorSelect(QWidget *parent = nullptr);
    ~ColorSelect() override;

private:
    std::unique_ptr<Ui::ColorSelect> ui;
};
