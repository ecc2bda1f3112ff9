#include "KIVPropertiesView.h"
#include "qt-wrappers.h"

#include "ComboBoxIgnoreScroll.h"
#include "DoubleSlider.h"
#include "KIVApp.h"
#include "KIVFrameRatePropertyWidget.h"
#include "SliderIgnoreScroll.h"
#include "SpinBoxIgnoreScroll.h"
#include "WidgetInfo.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

const char *const kWarningStyle = "QLabel { color: red; }";

QColor ColorFromInt(long long value)
{
    return QColor(int(value & 0xff), int((value >> 8) & 0xff), int((value >> 16) & 0xff),
                  int((value >> 24) & 0xff));
}

// The combo entry whose data equals the list value of the given format, or -1.
int FindListValue(QComboBox *combo, kiv_combo_format format, const QVariant &value)
{
    if (!value.isValid())
        return -1;
    for (int i = 0; i < combo->count(); ++i) {
        const QVariant data = combo->itemData(i);
        switch (format) {
        case KIV_COMBO_FORMAT_INT:
            if (data.toLongLong() == value.toLongLong())
                return i;
            break;
        case KIV_COMBO_FORMAT_FLOAT:
            if (data.toDouble() == value.toDouble())
                return i;
            break;
        case KIV_COMBO_FORMAT_STRING:
            if (data.toByteArray() == value.toByteArray())
                return i;
            break;
        default:
            break;
        }
    }
    return -1;
}

QVariant StoredListValue(kiv_data_t *settings, const char *name, kiv_combo_format format,
                         bool autoselect)
{
    switch (format) {
    case KIV_COMBO_FORMAT_INT:
        return qlonglong(autoselect ? kiv_data_get_autoselect_int(settings, name)
                                    : kiv_data_get_int(settings, name));
    case KIV_COMBO_FORMAT_FLOAT:
        return autoselect ? kiv_data_get_autoselect_double(settings, name)
                          : kiv_data_get_double(settings, name);
    case KIV_COMBO_FORMAT_STRING: {
        const char *text = autoselect ? kiv_data_get_autoselect_string(settings, name)
                                      : kiv_data_get_string(settings, name);
        return QByteArray(text ? text : "");
    }
    default:
        return QVariant();
    }
}

} // namespace

KIVPropertiesView::KIVPropertiesView(kiv_data_t *settings_, void *obj_,
                                     PropertiesGetter reloadCallback_, SettingsUpdater callback_,
                                     int minSize_)
    : settings(KIVData::FromBorrowed(settings_)), obj(obj_),
      reloadCallback(std::move(reloadCallback_)), callback(std::move(callback_)), minSize(minSize_)
{
    setFrameShape(QFrame::NoFrame);
    ReloadProperties();
}

KIVPropertiesView::KIVPropertiesView(kiv_data_t *settings_, const char *type_,
                                     PropertiesGetter reloadCallback_, int minSize_)
    : settings(KIVData::FromBorrowed(settings_)), type(type_ ? type_ : ""),
      reloadCallback(std::move(reloadCallback_)), minSize(minSize_)
{
    setFrameShape(QFrame::NoFrame);
    ReloadProperties();
}

KIVPropertiesView::~KIVPropertiesView()
{
    // The records refer to properties of the list: they go first.
    children.clear();
}

void KIVPropertiesView::ReloadProperties()
{
    if (obj) {
        properties.reset(reloadCallback ? reloadCallback(obj) : nullptr);
    } else {
        properties.reset(reloadCallback ? reloadCallback((void *)type.c_str()) : nullptr);
        if (properties)
            kiv_properties_apply_settings(properties.get(), settings);
    }

    const uint32_t flags = properties ? kiv_properties_get_flags(properties.get()) : 0;
    deferUpdate = (flags & KIV_PROPERTIES_DEFER_UPDATE) != 0;

    RefreshProperties();
}

void KIVPropertiesView::SignalChanged()
{
    emit Changed();
}

void KIVPropertiesView::ApplySettingsNow()
{
    if (callback)
        callback(obj, settings);
}

void KIVPropertiesView::GetScrollPos(int &h, int &v)
{
    h = v = 0;
    if (QScrollBar *scroll = horizontalScrollBar())
        h = scroll->value();
    if (QScrollBar *scroll = verticalScrollBar())
        v = scroll->value();
}

void KIVPropertiesView::SetScrollPos(int h, int v)
{
    if (QScrollBar *scroll = horizontalScrollBar())
        scroll->setValue(h);
    if (QScrollBar *scroll = verticalScrollBar())
        scroll->setValue(v);
}

void KIVPropertiesView::resizeEvent(QResizeEvent *event)
{
    emit PropertiesResized();
    VScrollArea::resizeEvent(event);
}

void KIVPropertiesView::RefreshProperties()
{
    int h, v;
    GetScrollPos(h, v);

    children.clear();
    // The scroll area would delete its old widget at once; the old form goes
    // once the event being handled has returned.
    if (QWidget *old = takeWidget())
        old->deleteLater();

    contentWidget = new QWidget();
    auto *layout = new QFormLayout;
    layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    contentWidget->setLayout(layout);
    layout->setLabelAlignment(Qt::AlignRight);

    kiv_property_t *property = properties ? kiv_properties_first(properties.get()) : nullptr;
    const bool hasNoProperties = !property;
    while (property) {
        AddProperty(property, layout);
        kiv_property_next(&property);
    }

    setWidgetResizable(true);
    setWidget(contentWidget);
    SetScrollPos(h, v);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    lastFocused.clear();
    if (lastWidget) {
        lastWidget->setFocus(Qt::OtherFocusReason);
        lastWidget = nullptr;
    }

    if (hasNoProperties)
        layout->addWidget(new QLabel(LookupQText("Basic.PropertiesWindow.NoProperties")));

    emit PropertiesRefreshed();
}

QWidget *KIVPropertiesView::NewWidget(kiv_property_t *prop, QWidget *control, const char *signal)
{
    auto *info = new WidgetInfo(this, prop, control);
    connect(control, signal, info, SLOT(ControlChanged()));
    children.emplace_back(info);
    control->setToolTip(Utf8(kiv_property_long_description(prop)));
    return control;
}

QWidget *KIVPropertiesView::AddCheckbox(kiv_property_t *prop)
{
    const char *name = kiv_property_name(prop);
    auto *checkbox = new QCheckBox(Utf8(kiv_property_description(prop)));
    checkbox->setCheckState(kiv_data_get_bool(settings, name) ? Qt::Checked : Qt::Unchecked);
    return NewWidget(prop, checkbox, SIGNAL(stateChanged(int)));
}

QWidget *KIVPropertiesView::AddText(kiv_property_t *prop, QFormLayout *layout, QLabel *&label)
{
    const char *name = kiv_property_name(prop);
    const QString value = Utf8(kiv_data_get_string(settings, name));
    const QString longDesc = Utf8(kiv_property_long_description(prop));
    const kiv_text_type textType = kiv_property_text_type(prop);

    if (textType == KIV_TEXT_MULTILINE) {
        auto *edit = new QPlainTextEdit(value);
        edit->setTabStopDistance(40);
        if (kiv_property_text_monospace(prop)) {
            QFont font(QStringLiteral("Courier"));
            font.setStyleHint(QFont::Monospace);
            edit->setFont(font);
        }
        return NewWidget(prop, edit, SIGNAL(textChanged()));
    }

    if (textType == KIV_TEXT_PASSWORD) {
        auto *subLayout = new QHBoxLayout;
        auto *edit = new QLineEdit;
        auto *show = new QPushButton;
        show->setText(LookupQText("Show"));
        show->setCheckable(true);
        edit->setText(value);
        edit->setEchoMode(QLineEdit::Password);
        subLayout->addWidget(edit);
        subLayout->addWidget(show);

        auto *info = new WidgetInfo(this, prop, edit);
        connect(show, &QAbstractButton::toggled, info, &WidgetInfo::TogglePasswordText);
        connect(show, &QAbstractButton::toggled, show, [show](bool hide) {
            show->setText(hide ? LookupQText("Hide") : LookupQText("Show"));
        });
        children.emplace_back(info);

        label = new QLabel(Utf8(kiv_property_description(prop)));
        layout->addRow(label, subLayout);

        edit->setToolTip(longDesc);
        connect(edit, SIGNAL(textEdited(const QString &)), info, SLOT(ControlChanged()));
        return nullptr;
    }

    auto *edit = new QLineEdit;
    edit->setText(value);
    edit->setToolTip(longDesc);
    return NewWidget(prop, edit, SIGNAL(textEdited(const QString &)));
}

void KIVPropertiesView::AddPath(kiv_property_t *prop, QFormLayout *layout, QLabel **label)
{
    const char *name = kiv_property_name(prop);
    auto *subLayout = new QHBoxLayout;
    auto *edit = new QLineEdit;
    auto *button = new QPushButton(LookupQText("Browse"));

    if (!kiv_property_enabled(prop)) {
        edit->setEnabled(false);
        button->setEnabled(false);
    }
    button->setProperty("themeID", "settingsButtons");
    edit->setText(Utf8(kiv_data_get_string(settings, name)));
    edit->setReadOnly(true);
    edit->setToolTip(Utf8(kiv_property_long_description(prop)));

    subLayout->addWidget(edit);
    subLayout->addWidget(button);

    auto *info = new WidgetInfo(this, prop, edit);
    connect(button, SIGNAL(clicked()), info, SLOT(ControlChanged()));
    children.emplace_back(info);

    *label = new QLabel(Utf8(kiv_property_description(prop)));
    layout->addRow(*label, subLayout);
}

void KIVPropertiesView::AddInt(kiv_property_t *prop, QFormLayout *layout, QLabel **label)
{
    const char *name = kiv_property_name(prop);
    const int value = int(kiv_data_get_int(settings, name));
    const int minVal = kiv_property_int_min(prop);
    const int maxVal = kiv_property_int_max(prop);
    const int stepVal = kiv_property_int_step(prop);

    auto *subLayout = new QHBoxLayout;
    auto *spin = new SpinBoxIgnoreScroll;
    spin->setEnabled(kiv_property_enabled(prop));
    spin->setMinimum(minVal);
    spin->setMaximum(maxVal);
    spin->setSingleStep(stepVal);
    spin->setValue(value);
    spin->setToolTip(Utf8(kiv_property_long_description(prop)));
    spin->setSuffix(Utf8(kiv_property_int_suffix(prop)));

    auto *info = new WidgetInfo(this, prop, spin);
    children.emplace_back(info);

    if (kiv_property_int_type(prop) == KIV_NUMBER_SLIDER) {
        auto *slider = new SliderIgnoreScroll;
        slider->setMinimum(minVal);
        slider->setMaximum(maxVal);
        slider->setPageStep(stepVal);
        slider->setValue(value);
        slider->setOrientation(Qt::Horizontal);
        subLayout->addWidget(slider);

        connect(slider, SIGNAL(valueChanged(int)), spin, SLOT(setValue(int)));
        connect(spin, SIGNAL(valueChanged(int)), slider, SLOT(setValue(int)));
    }

    connect(spin, SIGNAL(valueChanged(int)), info, SLOT(ControlChanged()));
    subLayout->addWidget(spin);

    *label = new QLabel(Utf8(kiv_property_description(prop)));
    layout->addRow(*label, subLayout);
}

void KIVPropertiesView::AddFloat(kiv_property_t *prop, QFormLayout *layout, QLabel **label)
{
    const char *name = kiv_property_name(prop);
    const double value = kiv_data_get_double(settings, name);
    const double minVal = kiv_property_float_min(prop);
    const double maxVal = kiv_property_float_max(prop);
    const double stepVal = kiv_property_float_step(prop);

    auto *subLayout = new QHBoxLayout;
    auto *spin = new QDoubleSpinBox;
    if (!kiv_property_enabled(prop))
        spin->setEnabled(false);
    spin->setMinimum(minVal);
    spin->setMaximum(maxVal);
    spin->setSingleStep(stepVal);
    spin->setValue(value);
    spin->setToolTip(Utf8(kiv_property_long_description(prop)));
    spin->setSuffix(Utf8(kiv_property_float_suffix(prop)));

    auto *info = new WidgetInfo(this, prop, spin);
    children.emplace_back(info);

    if (kiv_property_float_type(prop) == KIV_NUMBER_SLIDER) {
        auto *slider = new DoubleSlider;
        slider->setDoubleConstraints(minVal, maxVal, stepVal, value);
        slider->setOrientation(Qt::Horizontal);
        subLayout->addWidget(slider);

        connect(slider, SIGNAL(doubleValChanged(double)), spin, SLOT(setValue(double)));
        connect(spin, SIGNAL(valueChanged(double)), slider, SLOT(setDoubleVal(double)));
    }

    connect(spin, SIGNAL(valueChanged(double)), info, SLOT(ControlChanged()));
    subLayout->addWidget(spin);

    *label = new QLabel(Utf8(kiv_property_description(prop)));
    layout->addRow(*label, subLayout);
}

QWidget *KIVPropertiesView::AddList(kiv_property_t *prop, bool &warning)
{
    const char *name = kiv_property_name(prop);
    auto *combo = new ComboBoxIgnoreScroll;
    const kiv_combo_type listType = kiv_property_list_type(prop);
    const kiv_combo_format format = kiv_property_list_format(prop);
    const size_t count = kiv_property_list_item_count(prop);

    for (size_t i = 0; i < count; ++i) {
        QVariant data;
        if (format == KIV_COMBO_FORMAT_INT)
            data = qlonglong(kiv_property_list_item_int(prop, i));
        else if (format == KIV_COMBO_FORMAT_FLOAT)
            data = kiv_property_list_item_float(prop, i);
        else if (format == KIV_COMBO_FORMAT_STRING)
            data = QByteArray(kiv_property_list_item_string(prop, i)
                                  ? kiv_property_list_item_string(prop, i)
                                  : "");
        const QString itemName = Utf8(kiv_property_list_item_name(prop, i));
        combo->addItem(itemName, data);

        if (kiv_property_list_item_disabled(prop, i)) {
            const int index = combo->findText(itemName, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index >= 0)
                if (auto *model = qobject_cast<QStandardItemModel *>(combo->model()))
                    if (QStandardItem *item = model->item(index))
                        item->setFlags(Qt::NoItemFlags);
        }
    }

    if (listType == KIV_COMBO_TYPE_EDITABLE)
        combo->setEditable(true);
    combo->setMaxVisibleItems(40);
    combo->setToolTip(Utf8(kiv_property_long_description(prop)));

    const QVariant stored = StoredListValue(settings, name, format, false);

    if (listType == KIV_COMBO_TYPE_EDITABLE) {
        if (format == KIV_COMBO_FORMAT_STRING)
            combo->setEditText(QString::fromUtf8(stored.toByteArray()));
        return NewWidget(prop, combo, SIGNAL(editTextChanged(const QString &)));
    }

    const int index = FindListValue(combo, format, stored);
    if (index != -1)
        combo->setCurrentIndex(index);

    if (kiv_data_has_autoselect_value(settings, name)) {
        const QVariant autoselect = StoredListValue(settings, name, format, true);
        const int autoIndex = FindListValue(combo, format, autoselect);
        if (autoIndex != -1 && autoIndex != index && index != -1) {
            const QString text = LookupQText("Basic.PropertiesWindow.AutoSelectFormat")
                                     .arg(combo->itemText(index), combo->itemText(autoIndex));
            combo->setItemText(index, text);
        }
    }

    if (index != -1) {
        const QModelIndex modelIndex = combo->model()->index(index, 0);
        if (combo->model()->flags(modelIndex) == Qt::NoItemFlags)
            warning = true;
    }

    auto *info = new WidgetInfo(this, prop, combo);
    connect(combo, SIGNAL(currentIndexChanged(int)), info, SLOT(ControlChanged()));
    children.emplace_back(info);

    // A stored value that no entry carries is replaced by the shown entry.
    // An empty list has nothing to store, and a list that reports a changed
    // form would otherwise rebuild itself without end.
    if (index == -1 && combo->count() > 0)
        info->ControlChanged();

    return combo;
}

void KIVPropertiesView::AddEditableList(kiv_property_t *prop, QFormLayout *layout, QLabel *&label)
{
    const char *name = kiv_property_name(prop);
    kiv_data_array_t *array = kiv_data_get_array(settings, name);
    auto *list = new QListWidget;
    const size_t count = array ? kiv_data_array_count(array) : 0;

    if (!kiv_property_enabled(prop))
        list->setEnabled(false);
    list->setSortingEnabled(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setToolTip(Utf8(kiv_property_long_description(prop)));

    for (size_t i = 0; i < count; ++i) {
        kiv_data_t *item = kiv_data_array_item(array, i);
        if (!item)
            continue;
        list->addItem(Utf8(kiv_data_get_string(item, "value")));
        QListWidgetItem *entry = list->item(list->count() - 1);
        entry->setSelected(kiv_data_get_bool(item, "selected"));
        entry->setHidden(kiv_data_get_bool(item, "hidden"));
        kiv_data_release(item);
    }

    auto *info = new WidgetInfo(this, prop, list);

    auto *sideLayout = new QVBoxLayout;
    auto addButton = [&](const char *theme, void (WidgetInfo::*slot)()) {
        auto *button = new QPushButton;
        button->setProperty("themeID", theme);
        button->setFlat(true);
        button->setMaximumSize(22, 22);
        button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        connect(button, &QPushButton::clicked, info, slot);
        sideLayout->addWidget(button);
    };
    addButton("addIconSmall", &WidgetInfo::EditListAdd);
    addButton("removeIconSmall", &WidgetInfo::EditListRemove);
    addButton("configIconSmall", &WidgetInfo::EditListEdit);
    addButton("upArrowIconSmall", &WidgetInfo::EditListUp);
    addButton("downArrowIconSmall", &WidgetInfo::EditListDown);
    sideLayout->addStretch(0);

    auto *subLayout = new QHBoxLayout;
    subLayout->addWidget(list);
    subLayout->addLayout(sideLayout);

    children.emplace_back(info);

    label = new QLabel(Utf8(kiv_property_description(prop)));
    layout->addRow(label, subLayout);

    kiv_data_array_release(array);
}

QWidget *KIVPropertiesView::AddButton(kiv_property_t *prop)
{
    auto *button = new QPushButton(Utf8(kiv_property_description(prop)));
    button->setProperty("themeID", "settingsButtons");
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    return NewWidget(prop, button, SIGNAL(clicked()));
}

void KIVPropertiesView::AddColor(kiv_property_t *prop, QFormLayout *layout, QLabel *&label)
{
    const char *name = kiv_property_name(prop);
    auto *button = new QPushButton;
    auto *colorLabel = new QLabel;
    QColor color = ColorFromInt(kiv_data_get_int(settings, name));

    if (!kiv_property_enabled(prop)) {
        button->setEnabled(false);
        colorLabel->setEnabled(false);
    }

    const QString longDesc = Utf8(kiv_property_long_description(prop));
    button->setProperty("themeID", "settingsButtons");
    button->setText(LookupQText("Basic.PropertiesWindow.SelectColor"));
    button->setToolTip(longDesc);

    color.setAlpha(255);
    colorLabel->setFrameStyle(QFrame::Sunken | QFrame::Panel);
    WidgetInfo::ShowColor(colorLabel, color);
    colorLabel->setAutoFillBackground(true);
    colorLabel->setAlignment(Qt::AlignCenter);
    colorLabel->setToolTip(longDesc);

    auto *subLayout = new QHBoxLayout;
    subLayout->setContentsMargins(0, 0, 0, 0);
    subLayout->addWidget(colorLabel);
    subLayout->addWidget(button);

    auto *info = new WidgetInfo(this, prop, colorLabel);
    connect(button, SIGNAL(clicked()), info, SLOT(ControlChanged()));
    children.emplace_back(info);

    label = new QLabel(Utf8(kiv_property_description(prop)));
    layout->addRow(label, subLayout);
}

void KIVPropertiesView::AddFont(kiv_property_t *prop, QFormLayout *layout, QLabel *&label)
{
    const char *name = kiv_property_name(prop);
    kiv_data_t *fontData = kiv_data_get_obj(settings, name);
    const QString face = Utf8(fontData ? kiv_data_get_string(fontData, "face") : nullptr);
    const QString style = Utf8(fontData ? kiv_data_get_string(fontData, "style") : nullptr);
    auto *button = new QPushButton;
    auto *fontLabel = new QLabel;

    if (!kiv_property_enabled(prop)) {
        button->setEnabled(false);
        fontLabel->setEnabled(false);
    }

    QFont font = fontLabel->font();
    ApplyFontSettings(fontData, font, true);

    const QString longDesc = Utf8(kiv_property_long_description(prop));
    button->setProperty("themeID", "settingsButtons");
    button->setText(LookupQText("Basic.PropertiesWindow.SelectFont"));
    button->setToolTip(longDesc);

    fontLabel->setFrameStyle(QFrame::Sunken | QFrame::Panel);
    fontLabel->setFont(font);
    fontLabel->setText(QStringLiteral("%1 %2").arg(face, style));
    fontLabel->setAlignment(Qt::AlignCenter);
    fontLabel->setToolTip(longDesc);

    auto *subLayout = new QHBoxLayout;
    subLayout->setContentsMargins(0, 0, 0, 0);
    subLayout->addWidget(fontLabel);
    subLayout->addWidget(button);

    auto *info = new WidgetInfo(this, prop, fontLabel);
    connect(button, SIGNAL(clicked()), info, SLOT(ControlChanged()));
    children.emplace_back(info);

    label = new QLabel(Utf8(kiv_property_description(prop)));
    layout->addRow(label, subLayout);

    if (fontData)
        kiv_data_release(fontData);
}

void KIVPropertiesView::AddGroup(kiv_property_t *prop, QFormLayout *layout)
{
    const char *name = kiv_property_name(prop);
    const bool value = kiv_data_get_bool(settings, name);
    const kiv_group_type groupType = kiv_property_group_type(prop);

    auto *groupBox = new QGroupBox(Utf8(kiv_property_description(prop)));
    groupBox->setCheckable(groupType == KIV_GROUP_CHECKABLE);
    groupBox->setChecked(groupBox->isCheckable() ? value : true);
    groupBox->setAccessibleName(QStringLiteral("group"));
    groupBox->setEnabled(kiv_property_enabled(prop));

    auto *subLayout = new QFormLayout;
    subLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    groupBox->setLayout(subLayout);

    kiv_properties_t *content = kiv_property_group_content(prop);
    kiv_property_t *element = content ? kiv_properties_first(content) : nullptr;
    while (element) {
        AddProperty(element, subLayout);
        kiv_property_next(&element);
    }

    layout->setWidget(layout->rowCount(), QFormLayout::SpanningRole, groupBox);

    auto *info = new WidgetInfo(this, prop, groupBox);
    children.emplace_back(info);
    connect(groupBox, SIGNAL(toggled(bool)), info, SLOT(ControlChanged()));
}

void KIVPropertiesView::AddProperty(kiv_property_t *property, QFormLayout *layout)
{
    const char *name = kiv_property_name(property);
    const kiv_property_type propType = kiv_property_get_type(property);

    if (!kiv_property_visible(property))
        return;

    QLabel *label = nullptr;
    QWidget *control = nullptr;
    bool warning = false;

    switch (propType) {
    case KIV_PROPERTY_BOOL:
        control = AddCheckbox(property);
        break;
    case KIV_PROPERTY_INT:
        AddInt(property, layout, &label);
        break;
    case KIV_PROPERTY_FLOAT:
        AddFloat(property, layout, &label);
        break;
    case KIV_PROPERTY_TEXT:
        control = AddText(property, layout, label);
        break;
    case KIV_PROPERTY_PATH:
        AddPath(property, layout, &label);
        break;
    case KIV_PROPERTY_LIST:
        control = AddList(property, warning);
        break;
    case KIV_PROPERTY_COLOR:
        AddColor(property, layout, label);
        break;
    case KIV_PROPERTY_FONT:
        AddFont(property, layout, label);
        break;
    case KIV_PROPERTY_BUTTON:
        control = AddButton(property);
        break;
    case KIV_PROPERTY_EDITABLE_LIST:
        AddEditableList(property, layout, label);
        break;
    case KIV_PROPERTY_FRAME_RATE:
        AddFrameRate(property, warning, layout, label);
        break;
    case KIV_PROPERTY_GROUP:
        AddGroup(property, layout);
        break;
    default:
        return; // the invalid kind and unknown kinds leave no row
    }

    if (control && !kiv_property_enabled(property))
        control->setEnabled(false);

    if (!label && propType != KIV_PROPERTY_BOOL && propType != KIV_PROPERTY_BUTTON &&
        propType != KIV_PROPERTY_GROUP)
        label = new QLabel(Utf8(kiv_property_description(property)));

    if (warning && label)
        label->setStyleSheet(kWarningStyle);

    if (label) {
        if (minSize) {
            label->setMinimumWidth(minSize);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        if (!kiv_property_enabled(property))
            label->setEnabled(false);
    }

    if (!control) {
        // A row the builder did not place itself has no place for its label.
        if (label && !label->parent())
            delete label;
        return;
    }

    layout->addRow(label, control);

    if (!lastFocused.empty() && lastFocused == name)
        lastWidget = control;
}

void KIVPropertiesView::AddFrameRate(kiv_property_t *prop, bool &warning, QFormLayout *layout,
                                     QLabel *&label)
{
    using W = KIVFrameRatePropertyWidget;
    const char *name = kiv_property_name(prop);
    const bool enabled = kiv_property_enabled(prop);
    const QString longDesc = Utf8(kiv_property_long_description(prop));

    kiv_data_item_t *item = kiv_data_item_byname(settings, name);
    media_frames_per_second stored{};
    const char *storedOption = nullptr;
    const bool storedValid =
        item && kiv_data_item_get_frames_per_second(item, &stored, &storedOption);

    frame_rate_ranges_t ranges;
    const size_t rangeCount = kiv_property_frame_rate_fps_ranges_count(prop);
    for (size_t i = 0; i < rangeCount; ++i)
        ranges.emplace_back(kiv_property_frame_rate_fps_range_min(prop, i),
                            kiv_property_frame_rate_fps_range_max(prop, i));

    auto *widget = new KIVFrameRatePropertyWidget;
    widget->fps_ranges = ranges;
    auto *hLayout = new QHBoxLayout;
    hLayout->setContentsMargins(0, 0, 0, 0);

    // Mode selector.
    auto *modeSelect = widget->modeSelect = new ComboBoxIgnoreScroll(widget);
    modeSelect->addItem(LookupQText("Basic.PropertiesView.FPS.Simple"),
                        QVariant::fromValue(frame_rate_tag::simple()));
    modeSelect->addItem(LookupQText("Basic.PropertiesView.FPS.Rational"),
                        QVariant::fromValue(frame_rate_tag::rational()));
    modeSelect->setToolTip(longDesc);

    bool optionSelected = false;
    const size_t optionCount = kiv_property_frame_rate_options_count(prop);
    if (optionCount)
        modeSelect->insertSeparator(modeSelect->count());
    for (size_t i = 0; i < optionCount; ++i) {
        const char *optionName = kiv_property_frame_rate_option_name(prop, i);
        modeSelect->addItem(Utf8(kiv_property_frame_rate_option_description(prop, i)),
                            QVariant::fromValue(frame_rate_tag(optionName)));
        if (optionName && storedOption && std::strcmp(optionName, storedOption) == 0) {
            modeSelect->setCurrentIndex(modeSelect->count() - 1);
            optionSelected = true;
        }
    }
    hLayout->addWidget(modeSelect, 0, Qt::AlignTop);

    auto *stack = widget->modeDisplay = new QStackedWidget(widget);
    bool modeChosen = optionSelected;

    // Simple page.
    {
        auto *page = new QWidget;
        page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto *pageLayout = new QVBoxLayout;
        pageLayout->setContentsMargins(0, 0, 0, 0);
        auto *simple = widget->simpleFPS = new ComboBoxIgnoreScroll(widget);
        simple->addItem(QString(), QVariant::fromValue(media_frames_per_second{0, 0}));
        bool matched = false;
        for (const auto &candidate : W::simpleCandidates(ranges)) {
            const QString text = candidate.first.isEmpty()
                                     ? W::rateText(W::fps(candidate.second))
                                     : candidate.first;
            simple->addItem(text, QVariant::fromValue(candidate.second));
            if (storedValid && W::sameRate(stored, candidate.second)) {
                simple->setCurrentIndex(simple->count() - 1);
                matched = true;
            }
        }
        pageLayout->addWidget(simple, 0, Qt::AlignTop);
        page->setLayout(pageLayout);
        stack->addWidget(page);
        if (!modeChosen && matched) {
            stack->setCurrentIndex(0);
            modeSelect->setCurrentIndex(0);
            modeChosen = true;
        }
    }

    // Rational page.
    {
        auto *page = new QWidget;
        page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto *form = new QFormLayout;
        form->setContentsMargins(0, 0, 0, 0);
        form->setSpacing(4);

        auto *rangeList = widget->fpsRange = new ComboBoxIgnoreScroll(widget);
        bool matched = false;
        for (size_t i = 0; i < ranges.size(); ++i) {
            rangeList->addItem(QStringLiteral("%1 - %2")
                                   .arg(W::rateText(W::fps(ranges[i].first)),
                                        W::rateText(W::fps(ranges[i].second))),
                               QVariant::fromValue(int(i)));
            if (storedValid && W::withinRange(stored, ranges[i])) {
                rangeList->setCurrentIndex(int(i));
                matched = true;
            }
        }
        form->addRow(LookupQText("Basic.PropertiesView.FPS.ValidFPSRanges"), rangeList);

        auto *num = widget->numEdit = new SpinBoxIgnoreScroll(widget);
        auto *den = widget->denEdit = new SpinBoxIgnoreScroll(widget);
        num->setRange(0, INT_MAX);
        den->setRange(0, INT_MAX);
        if (storedValid) {
            num->setValue(int(std::min<uint32_t>(stored.numerator, INT_MAX)));
            den->setValue(int(std::min<uint32_t>(stored.denominator, INT_MAX)));
        }
        form->addRow(LookupQText("Basic.Settings.Video.Numerator"), num);
        form->addRow(LookupQText("Basic.Settings.Video.Denominator"), den);

        page->setLayout(form);
        stack->addWidget(page);
        if (!modeChosen && matched) {
            stack->setCurrentIndex(1);
            modeSelect->setCurrentIndex(1);
            modeChosen = true;
        }
    }

    stack->addWidget(new QWidget);
    if (optionSelected) {
        stack->setCurrentIndex(2);
    } else if (!modeChosen) {
        const int mode = storedValid ? 1 : 0;
        stack->setCurrentIndex(mode);
        modeSelect->setCurrentIndex(mode);
        warning = true;
    }
    hLayout->addWidget(stack, 0, Qt::AlignTop);

    // Labels.
    auto *labels = widget->labels = new QWidget(widget);
    labels->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *labelLayout = new QVBoxLayout;
    labelLayout->setContentsMargins(0, 0, 0, 0);
    widget->currentFPS = new QLabel(labels);
    widget->timePerFrame = new QLabel(labels);
    widget->minLabel = new QLabel(labels);
    widget->maxLabel = new QLabel(labels);
    widget->minLabel->hide();
    widget->maxLabel->hide();
    widget->minLabel->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                              Qt::TextSelectableByKeyboard);
    widget->maxLabel->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                              Qt::TextSelectableByKeyboard);
    labelLayout->addWidget(widget->currentFPS);
    labelLayout->addWidget(widget->timePerFrame);
    labelLayout->addWidget(widget->minLabel);
    labelLayout->addWidget(widget->maxLabel);
    labels->setLayout(labelLayout);
    hLayout->addWidget(labels, 0, Qt::AlignTop);
    widget->setLayout(hLayout);

    widget->setToolTip(longDesc);
    widget->name = name;
    widget->settings = settings;
    modeSelect->setEnabled(enabled);
    widget->simpleFPS->setEnabled(enabled);
    widget->fpsRange->setEnabled(enabled);
    widget->numEdit->setEnabled(enabled);
    widget->denEdit->setEnabled(enabled);

    label = widget->warningLabel = new QLabel(Utf8(kiv_property_description(prop)));
    layout->addRow(label, widget);

    auto *info = new WidgetInfo(this, prop, widget);
    children.emplace_back(info);

    RefreshFrameRateLabels(widget);
    stack->setToolTip(longDesc);
    modeSelect->setToolTip(longDesc);

    connect(modeSelect, static_cast<void (QComboBox::*)(int)>(&QComboBox::currentIndexChanged),
            info, [widget, info](int index) {
                const int last = widget->modeDisplay->count() - 1;
                widget->modeDisplay->setCurrentIndex(std::min(index, last));
                if (widget->updating)
                    return;
                RefreshFrameRateLabels(widget);
                info->ControlChanged();
            });
    connect(widget->simpleFPS,
            static_cast<void (QComboBox::*)(int)>(&QComboBox::currentIndexChanged), info,
            [widget, info](int) {
                if (!widget->updating)
                    info->ControlChanged();
            });
    connect(widget->fpsRange, static_cast<void (QComboBox::*)(int)>(&QComboBox::currentIndexChanged),
            info, [widget](int) {
                if (!widget->updating)
                    RefreshFrameRateLabels(widget);
            });
    auto boxChanged = [widget, info](int) {
        if (!widget->updating)
            info->ControlChanged();
    };
    connect(widget->numEdit, static_cast<void (QSpinBox::*)(int)>(&QSpinBox::valueChanged), info,
            boxChanged);
    connect(widget->denEdit, static_cast<void (QSpinBox::*)(int)>(&QSpinBox::valueChanged), info,
            boxChanged);

    kiv_data_item_release(&item);
}

void RefreshFrameRateLabels(KIVFrameRatePropertyWidget *widget)
{
    using W = KIVFrameRatePropertyWidget;
    const frame_rate_tag tag = widget->modeSelect->currentData().value<frame_rate_tag>();
    const QVariant rangeData = widget->fpsRange->currentData();
    const int rangeIndex = rangeData.isValid() ? rangeData.toInt() : -1;
    if (tag.type == frame_rate_tag::RATIONAL && widget->modeSelect->currentData().isValid() &&
        rangeIndex >= 0 && size_t(rangeIndex) < widget->fps_ranges.size()) {
        const frame_rate_range_t &range = widget->fps_ranges[size_t(rangeIndex)];
        widget->minLabel->setText(QStringLiteral("Min FPS: %1/%2")
                                      .arg(range.first.numerator)
                                      .arg(range.first.denominator));
        widget->maxLabel->setText(QStringLiteral("Max FPS: %1/%2")
                                      .arg(range.second.numerator)
                                      .arg(range.second.denominator));
        widget->minLabel->setHidden(false);
        widget->maxLabel->setHidden(false);
    } else {
        widget->minLabel->setHidden(true);
        widget->maxLabel->setHidden(true);
    }

    kiv_data_item_t *item = kiv_data_item_byname(widget->settings, widget->name);
    media_frames_per_second rate{};
    const char *option = nullptr;
    bool valid = item && kiv_data_item_get_autoselect_frames_per_second(item, &rate, nullptr);
    if (!valid)
        valid = item && kiv_data_item_get_frames_per_second(item, &rate, nullptr);
    if (item)
        kiv_data_item_get_frames_per_second(item, nullptr, &option);
    kiv_data_item_release(&item);

    if (!valid) {
        widget->currentFPS->setHidden(true);
        widget->timePerFrame->setHidden(true);
        if (!option)
            widget->warningLabel->setStyleSheet(kWarningStyle);
        return;
    }

    widget->currentFPS->setHidden(false);
    widget->timePerFrame->setHidden(false);

    bool inRange = false;
    for (const frame_rate_range_t &range : widget->fps_ranges)
        inRange = inRange || W::withinRange(rate, range);
    widget->warningLabel->setStyleSheet(option || inRange ? QString() : QString(kWarningStyle));

    widget->currentFPS->setText(QStringLiteral("FPS: %1").arg(W::rateText(W::fps(rate))));
    widget->timePerFrame->setText(QStringLiteral("Frame Interval: %1")
                                      .arg(W::rateText(W::interval(rate) * 1000)) +
                                  QChar(0x00a0) + QStringLiteral("ms"));
}
