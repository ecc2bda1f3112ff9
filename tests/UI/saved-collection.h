#pragma once
// The scene collection as the main window wrote it, for tests that check what
// a change saved without asking for the save themselves.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>

namespace kivbasictest {

// The saved entry of the item showing the named source, in any scene; empty
// when the file or the item is missing.
inline QJsonObject SavedItem(const QString &collectionFile, const QString &name)
{
    QFile file(collectionFile);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    const QJsonObject collection = QJsonDocument::fromJson(file.readAll()).object();
    for (const QJsonValue &source : collection["sources"].toArray())
        for (const QJsonValue &entry : source["settings"]["items"].toArray())
            if (entry["name"].toString() == name)
                return entry.toObject();
    return QJsonObject();
}

inline QPointF SavedPoint(const QJsonObject &entry, const char *key)
{
    return QPointF(entry[key]["x"].toDouble(), entry[key]["y"].toDouble());
}

} // namespace kivbasictest
