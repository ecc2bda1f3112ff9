/*
 * Gives a table cell an editor made of a text field and buttons, and carries its value to the
 * queue model by two routes. Typing runs updateText(), which commits the plain text at every
 * change. The file dialog and the X button put a path list into a property of the editor through
 * commit(). Both end in setModelData(), which tells them apart by whether that property is valid,
 * and setEditorData() clears it again. An instance serves either inputs or outputs, as isOutput
 * says.
 */
#include "RemuxEntryPathItemDelegate.h"

#include "KIVApp.h"
#include "RemuxQueueModel.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace {

QToolButton *EditorButton(const QString &text, QWidget *container)
{
    auto *button = new QToolButton(container);
    button->setText(text);
    button->setSizePolicy(QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding,
                                      QSizePolicy::PushButton));
    return button;
}

} // namespace

RemuxEntryPathItemDelegate::RemuxEntryPathItemDelegate(bool isOutput, const QString &defaultPath)
    : isOutput(isOutput), defaultPath(defaultPath)
{
}

QWidget *RemuxEntryPathItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                  const QModelIndex &index) const
{
    const QVariant stateValue = index.data(RemuxEntryStateRole);
    // The model gives no state for its blank last row, which counts as Empty here and so accepts
    // an input path but no target.
    const auto state =
        stateValue.isValid() ? RemuxEntryState(stateValue.toInt()) : RemuxEntryState::Empty;
    const bool editable = isOutput ? state == RemuxEntryState::Ready
                                   : state == RemuxEntryState::Empty ||
                                         state == RemuxEntryState::Ready ||
                                         state == RemuxEntryState::InvalidPath ||
                                         state == RemuxEntryState::Error;
    // A null editor makes the view leave the cell closed, as for entries that are waiting, running
    // or done.
    if (!editable)
        return nullptr;
    const bool withClear = !isOutput && state != RemuxEntryState::Empty;

    auto *container = new QWidget(parent);
    auto *layout = new QHBoxLayout(container);
    layout->setMargin(0);
    layout->setSpacing(0);

    auto *text = new QLineEdit(container);
    // The other methods find the field by this name.
    text->setObjectName("text");
    text->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding,
                                    QSizePolicy::LineEdit));
    layout->addWidget(text);

    // createEditor() is const, but the button handlers emit commitData() and need a non-const
    // object.
    auto *self = const_cast<RemuxEntryPathItemDelegate *>(this);
    QToolButton *browse = EditorButton("...", container);
    connect(browse, &QToolButton::clicked, self, [self, container] { self->handleBrowse(container); });
    layout->addWidget(browse);
    if (withClear) {
        QToolButton *clear = EditorButton("X", container);
        connect(clear, &QToolButton::clicked, self, [self, container] { self->handleClear(container); });
        layout->addWidget(clear);
    }
    // The view focuses the container; the proxy hands the keys to the text field.
    container->setFocusProxy(text);
    return container;
}

void RemuxEntryPathItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *text = editor->findChild<QLineEdit *>("text");
    text->setText(index.data().toString());
    // textEdited fires for user input only, so the setText() above commits nothing. The view can
    // call this method again for an open editor, and the unique connection keeps one keystroke
    // from committing several times.
    connect(text, &QLineEdit::textEdited, this, &RemuxEntryPathItemDelegate::updateText,
            Qt::UniqueConnection);
    editor->setProperty(pathListProperty, QVariant());
}

void RemuxEntryPathItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                              const QModelIndex &index) const
{
    const QVariant pathList = editor->property(pathListProperty);
    if (!pathList.isValid()) {
        model->setData(index, editor->findChild<QLineEdit *>("text")->text());
        return;
    }
    // An empty list is still a valid value: for an input it makes the model remove the row, for an
    // output it is ignored.
    const QStringList paths = pathList.toStringList();
    if (!isOutput)
        model->setData(index, paths, RemuxEntryPathListRole);
    else if (!paths.isEmpty())
        model->setData(index, paths.first());
}

void RemuxEntryPathItemDelegate::updateText()
{
    auto *text = qobject_cast<QLineEdit *>(sender());
    // The view knows the container as the editor, not the field inside it.
    if (text && text->parentWidget())
        emit commitData(text->parentWidget());
}

void RemuxEntryPathItemDelegate::commit(QWidget *container, const QStringList &paths)
{
    container->setProperty(pathListProperty, paths);
    emit commitData(container);
}

void RemuxEntryPathItemDelegate::handleBrowse(QWidget *container)
{
    const QString current = container->findChild<QLineEdit *>("text")->text();
    const QString folder = current.isEmpty() ? defaultPath : current;
    if (isOutput) {
        const QString path = QFileDialog::getSaveFileName(
            container, LookupQText("Remux.SelectTarget"), folder,
            "(*.mp4 *.flv *.mov *.mkv *.ts *.m3u8)");
        if (!path.isEmpty())
            commit(container, {path});
        return;
    }
    const QStringList paths = QFileDialog::getOpenFileNames(
        container, LookupQText("Remux.SelectRecording"), folder,
        LookupQText("Remux.KIVRecording") + " (*.flv *.mov *.mkv *.ts *.m3u8)");
    // Cancelling gives an empty list, which must not be committed, since that would remove the
    // row.
    if (!paths.isEmpty())
        commit(container, paths);
}

void RemuxEntryPathItemDelegate::handleClear(QWidget *container)
{
    commit(container, QStringList());
}

void RemuxEntryPathItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    // The base paint() fills an option of its own, so the background is changed on this copy and
    // the copy is drawn directly. Output cells that cannot be edited get the disabled window
    // colour.
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    if (isOutput && RemuxEntryState(index.data(RemuxEntryStateRole).toInt()) !=
                        RemuxEntryState::Ready)
        cell.backgroundBrush = QBrush(cell.palette.color(QPalette::Disabled, QPalette::Window));
    QStyle *style = cell.widget ? cell.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
}
