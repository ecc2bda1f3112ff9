#pragma once

#include <QLabel>
#include <QPointer>

class KIVHotkeyWidget;

// The description of one hotkey row; with a pair partner (start/stop) the
// two labels light up together while the pointer is over either row.
class KIVHotkeyLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

    QPointer<KIVHotkeyLabel> pairPartner;
    QPointer<KIVHotkeyWidget> hotkeyWidget;

    void highlightPair(bool on);
    // Also gives the row's key fields the tool tip.
    void setToolTip(const QString &text);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
};
