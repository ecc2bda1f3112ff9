#include "UrlPushButton.h"

#include <QDesktopServices>
#include <QMouseEvent>

void UrlPushButton::setTargetUrl(const QUrl &url)
{
    setToolTip(url.toString());
    target = url;
}

void UrlPushButton::mousePressEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    if (!target.isEmpty())
        QDesktopServices::openUrl(target);
}
