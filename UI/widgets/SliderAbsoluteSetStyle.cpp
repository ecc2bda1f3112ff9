/*
 * Answers a single style hint itself and passes the others to the base style, so sliders keep
 * their look and differ only in how they take groove clicks.
 */
#include "SliderAbsoluteSetStyle.h"

SliderAbsoluteSetStyle::SliderAbsoluteSetStyle(QStyle *baseStyle) : QProxyStyle(baseStyle) {}

SliderAbsoluteSetStyle::SliderAbsoluteSetStyle(const QString &baseStyleName)
    : QProxyStyle(baseStyleName)
{
}

int SliderAbsoluteSetStyle::styleHint(StyleHint hint, const QStyleOption *option,
                                      const QWidget *widget, QStyleHintReturn *returnData) const
{
    if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
        return Qt::LeftButton | Qt::MidButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
