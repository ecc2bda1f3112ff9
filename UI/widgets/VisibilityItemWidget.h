#pragma once

#include <QWidget>

#include "kiv-holders.hpp"

class QLabel;
class QListWidget;
class QListWidgetItem;
class VisibilityCheckBox;

// A list row for one engine source (a filter, in practice): an eye that
// switches the source on and off and its name, both following the engine.
class VisibilityItemWidget : public QWidget {
    Q_OBJECT

public:
    explicit VisibilityItemWidget(kiv_source_t *source);

    void SetColor(const QColor &color, bool active, bool selected);

private slots:
    void VisibilityClicked(bool visible);
    void SourceEnabled(bool enabled);
    void SourceRenamed(QString name);

private:
    static void KIVSourceEnabled(void *param, calldata_t *data);
    static void KIVSourceRenamed(void *param, calldata_t *data);

    KIVSource source;
    VisibilityCheckBox *vis = nullptr;
    QLabel *label = nullptr;
    KIVSignal enabledSignal;
    KIVSignal renamedSignal;
    bool active = false;
    bool selected = false;
};

// Puts a row for the source on the list item.
void SetupVisibilityItem(QListWidget *list, QListWidgetItem *item, kiv_source_t *source);
