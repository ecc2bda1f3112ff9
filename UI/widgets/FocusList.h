#pragma once

#include <QListWidget>

// A list that tells when it gains the keyboard focus.
class FocusList : public QListWidget {
    Q_OBJECT

public:
    explicit FocusList(QWidget *parent = nullptr);

signals:
    void GotFocus();

protected:
    void focusInEvent(QFocusEvent *event) override;
};
