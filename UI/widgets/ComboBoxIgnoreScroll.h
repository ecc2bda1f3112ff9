#pragma once

#include <QComboBox>

// A combo box that takes wheel turns only while it has the keyboard focus.
class ComboBoxIgnoreScroll : public QComboBox {
    Q_OBJECT

public:
    explicit ComboBoxIgnoreScroll(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};
