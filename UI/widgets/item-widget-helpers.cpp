#include "item-widget-helpers.h"

#include <QListWidget>

QListWidgetItem *TakeListItem(QListWidget *list, int row)
{
    QListWidgetItem *item = list->item(row);
    if (item)
        delete list->itemWidget(item);
    return list->takeItem(row);
}

void DeleteListItem(QListWidget *list, QListWidgetItem *item)
{
    if (!item)
        return;
    delete list->itemWidget(item);
    delete item;
}

void ClearListItems(QListWidget *list)
{
    // An empty list has nothing to let go of; clearing it would still reset
    // its model, which the accessibility bridge announces.
    if (list->count() == 0)
        return;
    list->setCurrentItem(nullptr, QItemSelectionModel::Clear);
    for (int i = 0; i < list->count(); i++)
        delete list->itemWidget(list->item(i));
    list->clear();
}
