#pragma once

#include "VScrollArea.h"
#include "kiv-holders.hpp"

#include <kiv.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFormLayout;
class QLabel;
class WidgetInfo;
class KIVFrameRatePropertyWidget;

// Returns a new property list (the caller owns it) for an engine object, or in
// the type-id form for the type id text.
using PropertiesGetter = std::function<kiv_properties_t *(void *obj)>;
// Applies a settings object to an engine object.
using SettingsUpdater = std::function<void(void *obj, kiv_data_t *settings)>;

// Generic settings editor: turns an engine property list into a form of
// controls bound to a settings object. Every edit is written back at once;
// when an edit changes the list itself the form is rebuilt, keeping the
// scroll position and the focus.
class KIVPropertiesView : public VScrollArea {
    Q_OBJECT

    friend class WidgetInfo;

public:
    // Object form: the list comes from reloadCallback(obj); every edit is
    // applied with callback(obj, settings) unless the list defers updates.
    KIVPropertiesView(kiv_data_t *settings, void *obj, PropertiesGetter reloadCallback,
                      SettingsUpdater callback, int minSize = 0);
    // Type-id form: the list comes from reloadCallback(type id text).
    KIVPropertiesView(kiv_data_t *settings, const char *type, PropertiesGetter reloadCallback,
                      int minSize = 0);
    ~KIVPropertiesView() override;

    bool IsUpdateDeferred() const { return deferUpdate; }
    void ApplySettingsNow();

    void GetScrollPos(int &h, int &v);
    void SetScrollPos(int h, int v);

    kiv_data_t *Settings() const { return settings; }

public slots:
    void ReloadProperties();
    void RefreshProperties();
    void SignalChanged();

signals:
    void PropertiesResized();
    void Changed();
    void PropertiesRefreshed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct PropertiesDeleter {
        void operator()(kiv_properties_t *props) const { kiv_properties_destroy(props); }
    };

    QWidget *NewWidget(kiv_property_t *prop, QWidget *widget, const char *signal);

    QWidget *AddCheckbox(kiv_property_t *prop);
    QWidget *AddText(kiv_property_t *prop, QFormLayout *layout, QLabel *&label);
    void AddPath(kiv_property_t *prop, QFormLayout *layout, QLabel **label);
    void AddInt(kiv_property_t *prop, QFormLayout *layout, QLabel **label);
    void AddFloat(kiv_property_t *prop, QFormLayout *layout, QLabel **label);
    QWidget *AddList(kiv_property_t *prop, bool &warning);
    void AddEditableList(kiv_property_t *prop, QFormLayout *layout, QLabel *&label);
    QWidget *AddButton(kiv_property_t *prop);
    void AddColor(kiv_property_t *prop, QFormLayout *layout, QLabel *&label);
    void AddFont(kiv_property_t *prop, QFormLayout *layout, QLabel *&label);
    void AddFrameRate(kiv_property_t *prop, bool &warning, QFormLayout *layout, QLabel *&label);
    void AddGroup(kiv_property_t *prop, QFormLayout *layout);

    void AddProperty(kiv_property_t *property, QFormLayout *layout);

    QWidget *contentWidget = nullptr;
    std::unique_ptr<kiv_properties_t, PropertiesDeleter> properties;
    KIVData settings;
    void *obj = nullptr;
    std::string type;
    PropertiesGetter reloadCallback;
    SettingsUpdater callback;
    int minSize = 0;
    std::vector<std::unique_ptr<WidgetInfo>> children;
    std::string lastFocused;
    QWidget *lastWidget = nullptr;
    bool deferUpdate = false;
};

// Updates the labels of a frame-rate row: current rate, interval, the
// selected range and the row label's warning colour.
void RefreshFrameRateLabels(KIVFrameRatePropertyWidget *widget);
