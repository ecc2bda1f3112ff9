#pragma once

#include <QPushButton>
#include <QUrl>

// A push button that opens its target address in the desktop's browser when
// pressed, instead of emitting a click; the address shows as its tool tip.
class UrlPushButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QUrl targetUrl READ targetUrl WRITE setTargetUrl)

public:
    explicit UrlPushButton(QWidget *parent = nullptr) : QPushButton(parent) {}

    void setTargetUrl(const QUrl &url);
    QUrl targetUrl() const { return target; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QUrl target;
};
