#include "OfflineTextDocument.h"

#include <QImage>

OfflineTextDocument::OfflineTextDocument(QObject *parent)
    : QTextDocument(parent)
{
    // Text from the network is only shown, never edited.
    setUndoRedoEnabled(false);
}

QVariant OfflineTextDocument::loadResource(int type, const QUrl &)
{
    // An image left empty would be read straight from its file by the layout,
    // so every image gets a blank one in its place.
    if (type == ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    return QVariant();
}
