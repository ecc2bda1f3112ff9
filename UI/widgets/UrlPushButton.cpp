/*
 * Handles the press without the base class, so it does not put the button down; an empty target
 * opens nothing.
 */
#include "UrlPushButton.h"

#include <QDesktopServices>
#include <QMouseEvent>

void UrlPushButton::setTargetUrl(const QUrl &url)
{
    target = url;
    setToolTip(url.toString());
}

void UrlPushButton::mousePressEvent(QMouseEvent *event)
{
    if (!target.isEmpty())
        QDesktopServices::openUrl(target);
    event->accept();
}
