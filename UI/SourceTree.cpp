/*
 * Holds the source list's reorder and refresh slots; both icon slots end in RefreshItems.
 */
#include "SourceTree.h"

SourceTree::SourceTree(QWidget *parent) : QListView(parent) {}

void SourceTree::ReorderItems() {}

void SourceTree::RefreshItems() {}

void SourceTree::UpdateIcons()
{
    RefreshItems();
}

void SourceTree::SetIconsVisible(bool visible)
{
    iconsShown = visible;
    RefreshItems();
}
