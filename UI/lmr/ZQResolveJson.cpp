/*
 * Reads and changes JSON held as plain text: each call parses the text, and the setters write the
 * whole object back in indented form. The getters look up a top-level member, check its type and
 * return text, with a fixed value for a missing or wrongly typed one. The setters start from an
 * empty object when the text cannot be parsed, whereas deletion leaves such text alone.
 * QJsonObject sorts its members by key, so their order in the input is lost.
 */
#include "ZQResolveJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <limits>
#include <regex>

#include "UnitLogFile.h"

static UnitLogFile ZQResolveJsonUnitLog(UnitLogFile::defaultName());

namespace {

// Parses a text as a JSON object; false for invalid JSON or another top level.
bool parseObject(const QString &json, QJsonObject *object)
{
    QByteArray bytes = json.toUtf8();
    // Only the text before the first NUL counts; the parser would take the rest as garbage and
    // fail.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *object = doc.object();
    return true;
}

bool findMember(const QString &json, const QString &key, QJsonValue *value)
{
    QJsonObject object;
    // A member holding null counts as found; the callers' type checks then turn it down.
    if (!parseObject(json, &object) || !object.contains(key))
        return false;
    *value = object.value(key);
    return true;
}

QString indented(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QString indented(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

// A whole number inside the 32-bit range gives itself, any other number 0.
QString wholeNumberText(double number)
{
    // The range test must come before the cast, which is undefined for values an int cannot hold.
    // So 3.0 gives "3", while 3.5 and 3000000000 give "0".
    if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()
        && number == static_cast<double>(static_cast<int>(number)))
        return QString::number(static_cast<int>(number));
    return QStringLiteral("0");
}

// Booleans and nulls are left out, so positions can shift: ["a", true, 2] gives "a" and "2". A
// nested array becomes one JSON text and is not flattened.
QStringList arrayTexts(const QJsonArray &array)
{
    QStringList texts;
    for (const QJsonValue &element : array) {
        if (element.isString())
            texts << element.toString();
        else if (element.isObject())
            texts << indented(element.toObject());
        else if (element.isArray())
            texts << indented(element.toArray());
        else if (element.isDouble())
            texts << wholeNumberText(element.toDouble());
    }
    return texts;
}

} // namespace

QString ZQResolveJson::getString(QString json, QString key)
{
    QJsonValue value;
    if (!findMember(json, key, &value) || !value.isString())
        return QString();
    return value.toString();
}

QString ZQResolveJson::getInt(QString json, QString key)
{
    QJsonValue value;
    // "-1" stands for a missing or non-numeric member, "0" also for a number that is not a whole
    // 32-bit one.
    if (!findMember(json, key, &value) || !value.isDouble())
        return QStringLiteral("-1");
    return wholeNumberText(value.toDouble());
}

QString ZQResolveJson::getDouble(QString json, QString key)
{
    QJsonValue value;
    if (!findMember(json, key, &value) || !value.isDouble())
        return QString();
    // Keeps six significant digits: 3.14159265 becomes "3.14159" and 1234567 becomes
    // "1.23457e+06".
    return QString::number(value.toDouble(), 'g', 6);
}

QString ZQResolveJson::getBool(QString json, QString key)
{
    QJsonValue value;
    // The string "true" is not a JSON boolean and gives an empty result.
    if (!findMember(json, key, &value) || !value.isBool())
        return QString();
    return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
}

QString ZQResolveJson::getObject(QString json, QString key)
{
    QJsonValue value;
    if (!findMember(json, key, &value) || !value.isObject())
        return QString();
    return indented(value.toObject());
}

QStringList ZQResolveJson::getArray(QString json, QString key)
{
    QJsonValue value;
    if (!findMember(json, key, &value) || !value.isArray())
        return QStringList();
    return arrayTexts(value.toArray());
}

QStringList ZQResolveJson::getArrayWithoutKey(QString json)
{
    // The cut at the NUL must come before the wrapping, or the closing brace would end up behind
    // it.
    QByteArray bytes = json.toUtf8();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    // Wraps the bare array as a member, so [1,2] is parsed as {"data":[1,2]}. Invalid text gives a
    // null document, which fails the test below.
    const QJsonDocument doc = QJsonDocument::fromJson("{\"data\":" + bytes + "}");
    if (!doc.isObject() || !doc.object().value("data").isArray())
        return QStringList();
    return arrayTexts(doc.object().value("data").toArray());
}

QJsonObject ZQResolveJson::getJsonObjectFromString(QString json)
{
    // Between tokens a line feed is mere white space, but a raw one inside a string is dropped
    // too; the escaped form, a backslash and an n, stays.
    json.remove('\n');
    QJsonObject object;
    // The result is ignored: on failure the object stays empty, and the setters build on that.
    parseObject(json, &object);
    return object;
}

// Replaces an existing member of that name. Text that is not a JSON object is replaced by an
// object holding just the new member.
void ZQResolveJson::setString(QString &json, QString key, QString value)
{
    QJsonObject object = getJsonObjectFromString(json);
    object.insert(key, value);
    json = indented(object);
}

void ZQResolveJson::setInt(QString &json, QString key, int value)
{
    QJsonObject object = getJsonObjectFromString(json);
    object.insert(key, value);
    json = indented(object);
}

void ZQResolveJson::setDouble(QString &json, QString key, double value)
{
    QJsonObject object = getJsonObjectFromString(json);
    object.insert(key, value);
    json = indented(object);
}

void ZQResolveJson::setObject(QString &json, QString key, QString value)
{
    QJsonObject object = getJsonObjectFromString(json);
    // The value must itself be the text of a JSON object; anything else is stored as {}.
    object.insert(key, getJsonObjectFromString(value));
    json = indented(object);
}

void ZQResolveJson::setArray(QString &json, QString key, QStringList values)
{
    QJsonObject object = getJsonObjectFromString(json);
    QJsonArray array;
    for (const QString &value : values)
        array.append(getJsonObjectFromString(value));
    object.insert(key, array);
    json = indented(object);
}

void ZQResolveJson::deleteForObject(QString &json, QString key)
{
    QJsonObject object;
    // Calls parseObject directly to tell invalid text from an empty object. Valid text is
    // rewritten in indented form even if the key was absent.
    if (!parseObject(json, &object))
        return;
    object.remove(key);
    json = indented(object);
}

// Returns the first capture group of the first match: "id=42;" with the pattern id=(\d+) gives
// "42". A pattern without a group, a group that took no part in the match or an invalid pattern
// gives an empty string.
QString ZQResolveJson::regexFrom(QString text, QString pattern)
{
    try {
        const std::regex expression(pattern.toStdString(), std::regex::ECMAScript);
        // The search runs on UTF-8 bytes, so a dot in the pattern matches one byte, not a whole
        // non-ASCII character.
        const std::string subject = text.toStdString();
        std::smatch match;
        if (!std::regex_search(subject, match, expression) || match.size() < 2 || !match[1].matched)
            return QString();
        return QString::fromStdString(match[1].str());
    } catch (const std::regex_error &) {
        return QString();
    }
}

ZQResolveJson &ResolveJson()
{
    return Singleton<ZQResolveJson>::Instance();
}
