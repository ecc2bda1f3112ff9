/*
 * Lights up both labels of a pair by setting the property hotkeyPairHover on each; a label with no
 * living partner ignores the pointer. Tool tips are passed on to the row's key fields.
 */
#include "KIVHotkeyLabel.h"

#include <QEvent>
#include <QStyle>

#include "KIVHotkeyWidget.h"

namespace {

void SetHover(QWidget *widget, bool on)
{
    widget->setProperty("hotkeyPairHover", on);
    // Style sheet rules that test a property are matched again only on a fresh polish.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

void KIVHotkeyLabel::highlightPair(bool on)
{
    if (!pairPartner)
        return;
    SetHover(pairPartner, on);
    SetHover(this, on);
}

void KIVHotkeyLabel::enterEvent(QEvent *event)
{
    if (!pairPartner)
        return;
    event->accept();
    highlightPair(true);
}

void KIVHotkeyLabel::leaveEvent(QEvent *event)
{
    if (!pairPartner)
        return;
    event->accept();
    highlightPair(false);
}

void KIVHotkeyLabel::setToolTip(const QString &text)
{
    QLabel::setToolTip(text);
    if (hotkeyWidget)
        hotkeyWidget->SetRowToolTip(text);
}
