/*
 * Builds and serves the editor of a path cell, which hands data to the model in two ways. Typing
 * commits the line edit's text at each change, while the browse and clear buttons store a path
 * list in a property of the editor and then emit commitData, upon which the view calls
 * setModelData. That method prefers the list to the text, and setEditorData removes the list
 * again. The line edit is found by its object name, which must stay the same in all these methods.
 */
#include "ImporterEntryPathItemDelegate.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "ImporterModel.h"
#include "KIVApp.h"

namespace {

const char *const PATH_LIST = "pathList";

QToolButton *EditorButton(QWidget *editor, const QString &text)
{
    auto *button = new QToolButton(editor);
    button->setText(text);
    button->setSizePolicy(QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding,
                                      QSizePolicy::PushButton));
    return button;
}

} // namespace

QWidget *ImporterEntryPathItemDelegate::createEditor(QWidget *parent,
                                                     const QStyleOptionViewItem &,
                                                     const QModelIndex &index) const
{
    auto *editor = new QWidget(parent);
    auto *layout = new QHBoxLayout(editor);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *text = new QLineEdit(editor);
    text->setObjectName(QStringLiteral("text"));
    text->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding,
                                    QSizePolicy::LineEdit));
    layout->addWidget(text);
    editor->setFocusProxy(text);

    auto *browse = EditorButton(editor, QStringLiteral("..."));
    browse->setObjectName(QStringLiteral("browse"));
    // createEditor is const, but the handlers emit commitData, which needs a non-const object.
    auto *self = const_cast<ImporterEntryPathItemDelegate *>(this);
    connect(browse, &QToolButton::clicked, self, [self, editor] { self->handleBrowse(editor); });
    layout->addWidget(browse);

    if (!index.data(ImporterModel::EmptyRowRole).toBool()) {
        auto *clear = EditorButton(editor, QStringLiteral("X"));
        clear->setObjectName(QStringLiteral("clear"));
        connect(clear, &QToolButton::clicked, self, [self, editor] { self->handleClear(editor); });
        layout->addWidget(clear);
    }
    return editor;
}

void ImporterEntryPathItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *text = editor->findChild<QLineEdit *>(QStringLiteral("text"));
    text->setText(index.data().toString());
    // textEdited is emitted for the user's edits only, so the setText above commits nothing. The
    // view can load the same editor repeatedly, and UniqueConnection keeps one edit from then
    // being committed several times.
    connect(text, &QLineEdit::textEdited, this, &ImporterEntryPathItemDelegate::updateText,
            Qt::UniqueConnection);
    // Without this reset, later typing would send the old list again instead of the text.
    editor->setProperty(PATH_LIST, QVariant());
}

void ImporterEntryPathItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                                 const QModelIndex &index) const
{
    const QVariant paths = editor->property(PATH_LIST);
    // An invalid property means that no button has stored a list. An empty list is valid: it comes
    // from the clear button and must still be sent.
    if (paths.isValid()) {
        model->setData(index, paths.toStringList(), ImporterModel::PathListRole);
        return;
    }
    auto *text = editor->findChild<QLineEdit *>(QStringLiteral("text"));
    model->setData(index, text->text(), Qt::EditRole);
}

void ImporterEntryPathItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    QStyleOptionViewItem prepared = option;
    initStyleOption(&prepared, index);
    // Drawn with the application's style, whatever style the view itself has.
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &prepared, painter);
}

void ImporterEntryPathItemDelegate::handleBrowse(QWidget *editor)
{
    auto *text = editor->findChild<QLineEdit *>(QStringLiteral("text"));
    const QString filter =
        LookupQText("Importer.Collection") + " (*.json *.bpres *.xml *.xconfig)";
    const QStringList files = QFileDialog::getOpenFileNames(
        editor, LookupQText("Importer.SelectCollection"), text->text(), filter);
    // A cancelled dialog returns an empty list, which setModelData would pass on as a clear.
    if (files.isEmpty())
        return;
    editor->setProperty(PATH_LIST, files);
    emit commitData(editor);
}

void ImporterEntryPathItemDelegate::handleClear(QWidget *editor)
{
    editor->setProperty(PATH_LIST, QStringList());
    emit commitData(editor);
}

void ImporterEntryPathItemDelegate::updateText()
{
    // The view knows the outer widget as its editor, so the line edit's parent is committed, not
    // the line edit.
    auto *text = qobject_cast<QLineEdit *>(sender());
    if (text && text->parentWidget())
        emit commitData(text->parentWidget());
}
