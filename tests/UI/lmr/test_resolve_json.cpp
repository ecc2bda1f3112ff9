/*
 * Pins down how the JSON helper behaves on good, odd and broken input. The getters return text for
 * whatever type they read and signal trouble through special values, while the editors rewrite the
 * string they are given. Data rows supply the input and the expected text, and one test function
 * per group picks the method by name. Callers elsewhere have to live with these exact strings,
 * down to the indentation and the final newline of formatted objects.
 */
#include <QTest>

#include "ZQResolveJson.h"

class TestResolveJson : public QObject {
    Q_OBJECT

private slots:
    void getters_data();
    void getters();
    void getArrayConvertsElements();
    void editors_data();
    void editors();
    void regexFrom();
};

static ZQResolveJson &json()
{
    // All tests use the same instance, so the expected results must not depend on the order of the
    // calls.
    return Singleton<ZQResolveJson>::Instance();
}

void TestResolveJson::getters_data()
{
    QTest::addColumn<QString>("getter");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("int whole") << "int"
                               << R"({"a": 7})"
                               << "7";
    // A number that is not a whole int gives "0"; it is not cut down to "2".
    QTest::newRow("int fraction") << "int"
                                  << R"({"a": 2.5})"
                                  << "0";
    // A value of another type gives "-1", as do a missing member and an empty text, so digits
    // inside a string are not converted.
    QTest::newRow("int string") << "int"
                                << R"({"a": "7"})"
                                << "-1";
    QTest::newRow("int empty text") << "int"
                                    << ""
                                    << "-1";
    // The value is above the int limit of 2147483647 and gives "0", the same as a fraction.
    QTest::newRow("int too large") << "int"
                                   << R"({"a": 3000000000})"
                                   << "0";
    // The smallest int is still accepted, so the range check must include its lower end.
    QTest::newRow("int negative") << "int"
                                  << R"({"a": -2147483648})"
                                  << "-2147483648";
    QTest::newRow("int missing") << "int"
                                 << R"({"b": 1})"
                                 << "-1";
    QTest::newRow("string") << "string"
                            << R"({"a": "x"})"
                            << "x";
    QTest::newRow("string of number") << "string"
                                      << R"({"a": 1})"
                                      << "";
    // The lookup works on a top-level object and does not search inside array elements.
    QTest::newRow("string top-level array") << "string"
                                            << R"([{"a": "x"}])"
                                            << "";
    // Reading stops at the NUL, so the junk does not spoil the JSON. The NUL is added as a QChar
    // because a plain literal would end there.
    QTest::newRow("string after NUL") << "string" << QString("{\"a\": \"x\"}") + QChar(0) + "junk"
                                      << "x";
    // Doubles come back with six significant digits, so the last three digits are lost.
    QTest::newRow("double") << "double"
                            << R"({"a": 3.14159265})"
                            << "3.14159";
    QTest::newRow("bool true") << "bool"
                               << R"({"a": true})"
                               << "true";
    // The empty result sets a wrong type apart from a real "true"; 1 does not count as true.
    QTest::newRow("bool of number") << "bool"
                                    << R"({"a": 1})"
                                    << "";
    // The object is written out anew with four blanks of indentation and a final newline, not
    // copied from the input.
    QTest::newRow("object") << "object"
                            << R"({"a": {"b": 1}})"
                            << "{\n    \"b\": 1\n}\n";
    QTest::newRow("object of array") << "object"
                                     << R"({"a": [1]})"
                                     << "";
}

// The rows all look up the key "a", and a getter name not listed here falls through to getObject.
void TestResolveJson::getters()
{
    QFETCH(QString, getter);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    QString result;
    if (getter == "int")
        result = json().getInt(text, "a");
    else if (getter == "string")
        result = json().getString(text, "a");
    else if (getter == "double")
        result = json().getDouble(text, "a");
    else if (getter == "bool")
        result = json().getBool(text, "a");
    else
        result = json().getObject(text, "a");
    QCOMPARE(result, expected);
}

void TestResolveJson::getArrayConvertsElements()
{
    // Six elements go in and four come out: null and false are dropped, so positions in the result
    // can differ from those in the JSON. Strings lose their quotes, and nested values are
    // formatted as by getObject.
    const QStringList items
        = json().getArray(R"({"a": [1, "x", {"b": true}, [2], null, false]})", "a");
    QCOMPARE(items, QStringList({ "1", "x", "{\n    \"b\": true\n}\n", "[\n    2\n]\n" }));
    // A member that is not an array gives an empty list, the same as an empty array would.
    QCOMPARE(json().getArray(R"({"a": 1})", "a"), QStringList());
    QCOMPARE(json().getArrayWithoutKey(R"([{"id": 1}, "y"])"),
        QStringList({ "{\n    \"id\": 1\n}\n", "y" }));
}

void TestResolveJson::editors_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Text that is not JSON is thrown away and replaced by a new object holding the one member.
    QTest::newRow("set on non-JSON") << "setString"
                                     << "not json"
                                     << "{\n    \"name\": \"x\"\n}\n";
    QTest::newRow("set replaces, keeps others")
        << "setString"
        << R"({"name": "old", "token": "t"})"
        << "{\n    \"name\": \"x\",\n    \"token\": \"t\"\n}\n";
    QTest::newRow("set with newline inside text") << "setString"
                                                  << "{\n\"a\":\n1}"
                                                  << "{\n    \"a\": 1,\n    \"name\": \"x\"\n}\n";
    // Deleting is gentler than setting: text that is not an object stays exactly as it was,
    // without being formatted.
    QTest::newRow("delete on non-object") << "delete"
                                          << "[1, 2]"
                                          << "[1, 2]";
    QTest::newRow("delete member") << "delete"
                                   << R"({"name": 1, "b": 2})"
                                   << "{\n    \"b\": 2\n}\n";
    // The value passed in is "[1]", which is no object, so an empty object is stored in its place.
    QTest::newRow("setObject with non-object") << "setObject"
                                               << "{}"
                                               << "{\n    \"name\": {\n    }\n}\n";
}

void TestResolveJson::editors()
{
    QFETCH(QString, editor);
    QFETCH(QString, text);
    // The editors change their first argument, so the fetched text serves as both input and
    // result.
    QFETCH(QString, expected);

    if (editor == "setString")
        json().setString(text, "name", "x");
    else if (editor == "setObject")
        json().setObject(text, "name", "[1]");
    else
        json().deleteForObject(text, "name");
    QCOMPARE(text, expected);
}

void TestResolveJson::regexFrom()
{
    // The result is the first capture group, not the whole match "id=42".
    QCOMPARE(json().regexFrom("id=42;", "id=(\\d+)"), QString("42"));
    QCOMPARE(json().regexFrom("nothing", "id=(\\d+)"), QString());
    // The pattern matches "a" through its first branch, so the group takes no part and the result
    // is empty.
    QCOMPARE(json().regexFrom("ab", "a|(b)"), QString());
    // An invalid pattern gives an empty result, just like one that does not match.
    QCOMPARE(json().regexFrom("x", "("), QString());
}

QTEST_MAIN(TestResolveJson)
#include "test_resolve_json.moc"
