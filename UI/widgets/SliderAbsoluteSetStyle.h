#pragma once

#include <QProxyStyle>

// Makes a click on a slider's groove move the handle to the click (left and
// middle button) instead of stepping a page towards it.
class SliderAbsoluteSetStyle : public QProxyStyle {
public:
    explicit SliderAbsoluteSetStyle(QStyle *baseStyle = nullptr);
    // Over the style of that name (the default style when there is none).
    explicit SliderAbsoluteSetStyle(const QString &baseStyleName);

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr,
                  const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};
