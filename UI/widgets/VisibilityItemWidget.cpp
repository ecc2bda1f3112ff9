/*
 * Builds a list row from a check box and a name label and keeps both in step with one source. A
 * click sets the source's enabled state; the source's signals come back through static callbacks,
 * which read the value and invoke a slot on the row.
 */
#include "VisibilityItemWidget.h"

#include "SourceTreeItem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>

VisibilityItemWidget::VisibilityItemWidget(kiv_source_t *source_)
    : source(source_ ? kiv_source_get_ref(source_) : nullptr),
      enabledSignal(kiv_source_get_signal_handler(source_), "enable", KIVSourceEnabled, this),
      renamedSignal(kiv_source_get_signal_handler(source_), "rename", KIVSourceRenamed, this)
{
    vis = new VisibilityCheckBox();
    vis->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    vis->setChecked(kiv_source_enabled(source_));

    // Names come from the user or the source: never read as markup.
    label = new QLabel(QString::fromUtf8(kiv_source_get_name(source_)));
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto *layout = new QHBoxLayout();
    layout->addWidget(vis);
    layout->addWidget(label);
    layout->setContentsMargins(5, 2, 5, 2);
    setLayout(layout);
    setStyleSheet("background-color: rgba(255, 255, 255, 0);");

    connect(vis, &QCheckBox::clicked, this, &VisibilityItemWidget::VisibilityClicked);
}

void VisibilityItemWidget::KIVSourceEnabled(void *param, calldata_t *data)
{
    const bool enabled = calldata_bool(data, "enabled");
    // Looked up by name at run time, so the slot's name and parameter type must match. It runs at
    // once on the row's own thread and is queued from another.
    QMetaObject::invokeMethod(static_cast<VisibilityItemWidget *>(param), "SourceEnabled",
                              Q_ARG(bool, enabled));
}

void VisibilityItemWidget::KIVSourceRenamed(void *param, calldata_t *data)
{
    // Copied into a QString first, so a queued call does not depend on the signal's data.
    const QString name = QString::fromUtf8(calldata_string(data, "new_name"));
    QMetaObject::invokeMethod(static_cast<VisibilityItemWidget *>(param), "SourceRenamed",
                              Q_ARG(QString, name));
}

void VisibilityItemWidget::VisibilityClicked(bool visible)
{
    kiv_source_set_enabled(source, visible);
}

void VisibilityItemWidget::SourceEnabled(bool enabled)
{
    // setChecked does not emit clicked, so a change coming from the source is not sent back to it.
    if (vis->isChecked() != enabled)
        vis->setChecked(enabled);
}

void VisibilityItemWidget::SourceRenamed(QString name)
{
    if (label && label->text() != name)
        label->setText(name);
}

void VisibilityItemWidget::SetColor(const QColor &color, bool active_, bool selected_)
{
    // The delegate calls this on every paint, and restyling causes another paint; returning on
    // unchanged states ends that cycle.
    if (active == active_ && selected == selected_)
        return;
    QPalette pal = vis->palette();
    pal.setColor(QPalette::WindowText, color);
    vis->setPalette(pal);
    label->setStyleSheet(QString("color: %1;").arg(color.name()));
    active = active_;
    selected = selected_;
}

void SetupVisibilityItem(QListWidget *list, QListWidgetItem *item, kiv_source_t *source)
{
    auto *row = new VisibilityItemWidget(source);
    // The list sizes an item by its hint, not by the widget set on it.
    item->setSizeHint(row->sizeHint());
    list->setItemWidget(item, row);
}
