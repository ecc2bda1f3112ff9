#pragma once

#include <QStyledItemDelegate>

// Colours the visibility rows of a list for its selected and active states.
class VisibilityItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit VisibilityItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
