#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "Singleton.h"

// Reads one member of a JSON object text, or edits such a text in place by
// setting or removing one member. Every call parses its text anew.
class ZQResolveJson {
public:
    QString getString(QString json, QString key);
    QString getInt(QString json, QString key);
    QString getDouble(QString json, QString key);
    QString getBool(QString json, QString key);
    QString getObject(QString json, QString key);
    QStringList getArray(QString json, QString key);
    QStringList getArrayWithoutKey(QString json);

    void setString(QString &json, QString key, QString value);
    void setInt(QString &json, QString key, int value);
    void setDouble(QString &json, QString key, double value);
    void setObject(QString &json, QString key, QString value);
    void setArray(QString &json, QString key, QStringList values);
    void deleteForObject(QString &json, QString key);

    QJsonObject getJsonObjectFromString(QString json);
    QString regexFrom(QString text, QString pattern);
};

// The instance the units share.
ZQResolveJson &ResolveJson();
