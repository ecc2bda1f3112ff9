#pragma once

#include <QPushButton>
#include <QUrl>

// A push button that opens its target address in the desktop's browser when
// pressed; it emits no click.
class UrlPushButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QUrl targetUrl READ targetUrl WRITE setTargetUrl)

public:
    using QPushButton::QPushButton;

    void setTargetUrl(const QUrl &url);
    QUrl targetUrl() const { return target; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QUrl target;
};
