/*
 * Paints the item as usual, then hands the matching text colour to the row widget lying over it,
 * which the delegate does not paint itself. The delegate's parent must be the QListWidget,
 * otherwise the colouring is skipped.
 */
#include "VisibilityItemDelegate.h"

#include "VisibilityItemWidget.h"

#include <QListWidget>

VisibilityItemDelegate::VisibilityItemDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void VisibilityItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);

    auto *list = qobject_cast<QListWidget *>(parent());
    if (!list)
        return;
    auto *row = qobject_cast<VisibilityItemWidget *>(list->itemWidget(list->item(index.row())));
    if (!row)
        return;

    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool active = option.state.testFlag(QStyle::State_Active);
    const QPalette palette = list->palette();
    const QPalette::ColorGroup group = active ? QPalette::Active : QPalette::Inactive;
    // A selected row that is not active keeps WindowText, taken from the Inactive group.
    const QPalette::ColorRole role =
        selected && active ? QPalette::HighlightedText : QPalette::WindowText;
    row->SetColor(palette.color(group, role), active, selected);
}
