#pragma once

#include <kiv.h>

#include <QFont>
#include <QObject>
#include <QStringList>

#include <functional>

class KIVPropertiesView;
class QColor;
class QLabel;
class QWidget;

// Binds one control of a properties view to one property: stores the
// control's value under the property's name when the user changes it.
class WidgetInfo : public QObject {
    Q_OBJECT

    friend class KIVPropertiesView;

public:
    WidgetInfo(KIVPropertiesView *view, kiv_property_t *prop, QWidget *widget)
        : view(view), property(prop), widget(widget)
    {
    }

    void BoolChanged(const char *setting);
    void IntChanged(const char *setting);
    void FloatChanged(const char *setting);
    void TextChanged(const char *setting);
    bool PathChanged(const char *setting);
    void ListChanged(const char *setting);
    bool ColorChanged(const char *setting);
    bool FontChanged(const char *setting);
    void GroupChanged(const char *setting);
    void EditableListChanged();
    void ButtonClicked();
    // Stores the frame-rate choice; false when nothing changed.
    bool FrameRateChanged(const char *setting);

    void TogglePasswordText(bool show);

    // The colour label of a colour row, shown with the colour's palette.
    static void ShowColor(QLabel *label, const QColor &color);

public slots:
    void ControlChanged();

    void EditListAdd();
    void EditListAddText();
    void EditListAddFiles();
    void EditListAddDir();
    void EditListRemove();
    void EditListEdit();
    void EditListUp();
    void EditListDown();

private:
    // Adds the paths pick(title, default path) returns to the editable list;
    // nothing when it returns none.
    void EditListAddPicked(
        const char *titleKey,
        const std::function<QStringList(const QString &title, const QString &defaultPath)> &pick);
    // Moves the selected entries one row up (-1) or down (1).
    void MoveSelectedEntries(int step);

    KIVPropertiesView *view;
    kiv_property_t *property;
    QWidget *widget;
};

// Applies a font settings object ("face", "style", "size", "flags") to a font;
// with limitSize the size is kept at most max(current size, 28) points.
void ApplyFontSettings(kiv_data_t *fontData, QFont &font, bool limitSize);
