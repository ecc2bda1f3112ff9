/*
 * Adds one step to each base delegate call: the text is selected after the base has filled the
 * editor, and undo runs on Escape before the base filter closes it.
 */
#include "SceneRenameDelegate.h"

#include <QKeyEvent>
#include <QLineEdit>

void SceneRenameDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    QStyledItemDelegate::setEditorData(editor, index);
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->selectAll();
}

bool SceneRenameDelegate::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        if (auto *line = qobject_cast<QLineEdit *>(object))
            line->undo();
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
