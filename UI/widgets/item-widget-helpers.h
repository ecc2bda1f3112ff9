#pragma once

class QListWidget;
class QListWidgetItem;

// List rows may carry item widgets; these helpers delete them with their rows.

// Takes the row's item out of the list (deleting its item widget); the caller
// owns the item. Null for a row beyond the list.
QListWidgetItem *TakeListItem(QListWidget *list, int row);
void DeleteListItem(QListWidget *list, QListWidgetItem *item);
void ClearListItems(QListWidget *list);
