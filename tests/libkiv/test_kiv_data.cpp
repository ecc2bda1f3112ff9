/*
 * Checks the kiv_data settings objects: how values are layered, read, written as JSON, shared,
 * copied and walked. Values sit in user, default and autoselect layers, and only the user layer
 * reaches the JSON text. Most tests set members through the C calls, then compare the compact
 * text, which is sorted by name and so can be matched exactly. Objects and arrays are reference
 * counted: getters return a new reference that the test must release, and setters keep one of
 * their own. The Data and Array wrappers do that release at the end of a scope.
 */
#include <QTest>
#include <kiv.h>

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Owns one reference for the length of a test.
struct Data {
    kiv_data_t *ptr;
    // Takes over the reference it is given instead of adding one, so a pointer passed in must not
    // be released by the caller too.
    explicit Data(kiv_data_t *p = kiv_data_create())
        : ptr(p)
    {
    }
    // The pointer may be null after a failed parse. Releasing null is expected to do nothing,
    // which missingAndMistypedReads() also exercises.
    ~Data() { kiv_data_release(ptr); }
    // Lends the pointer to the C calls without giving up the reference.
    operator kiv_data_t *() const { return ptr; }
    // Copies the text, so a result can be held and compared after the object has changed.
    QString json() const { return QString::fromUtf8(kiv_data_get_json(ptr)); }
};

// Follows the same ownership rule as Data, so it can wrap the reference that kiv_data_get_array()
// returns.
struct Array {
    kiv_data_array_t *ptr;
    explicit Array(kiv_data_array_t *p = kiv_data_array_create())
        : ptr(p)
    {
    }
    ~Array() { kiv_data_array_release(ptr); }
    operator kiv_data_array_t *() const { return ptr; }
};

} // namespace

// The tests share no fixture: each slot builds its own objects, so they can run alone or in any
// order.
class TestKivData : public QObject {
    Q_OBJECT

private slots:
    void userValuesDefaultsAndAutoselectAreSeparate()
    {
        Data data;
        kiv_data_set_default_string(data, "type", "rtmp_common");
        kiv_data_set_default_int(data, "port", 1935);
        kiv_data_set_default_bool(data, "show_in_multiview", true);
        kiv_data_set_default_double(data, "scale", 1.5);
        // With no user value set, the ordinary getters fall back to the default.
        QCOMPARE(kiv_data_get_string(data, "type"), "rtmp_common");
        QCOMPARE(kiv_data_get_int(data, "port"), 1935LL);
        QCOMPARE(kiv_data_get_bool(data, "show_in_multiview"), true);
        QCOMPARE(kiv_data_get_double(data, "scale"), 1.5);
        QVERIFY(!kiv_data_has_user_value(data, "type"));
        QVERIFY(kiv_data_has_default_value(data, "type"));
        QCOMPARE(data.json(), QString("{}")); // defaults are never saved

        // A user value hides the default without overwriting it, so unsetting it brings
        // "rtmp_common" back.
        kiv_data_set_string(data, "type", "rtmp_custom");
        kiv_data_set_int(data, "port", 1936);
        QCOMPARE(kiv_data_get_string(data, "type"), "rtmp_custom");
        QCOMPARE(kiv_data_get_default_string(data, "type"), "rtmp_common");
        QCOMPARE(kiv_data_get_default_int(data, "port"), 1935LL);
        kiv_data_unset_user_value(data, "type");
        QCOMPARE(kiv_data_get_string(data, "type"), "rtmp_common");

        // Autoselect values have getters of their own and are not a fallback for the ordinary
        // ones.
        kiv_data_set_autoselect_string(data, "format", "NV12");
        kiv_data_set_autoselect_int(data, "height", 720);
        kiv_data_set_autoselect_double(data, "rate", 29.97);
        kiv_data_set_autoselect_bool(data, "on", true);
        QVERIFY(kiv_data_has_autoselect_value(data, "format"));
        QVERIFY(!kiv_data_has_user_value(data, "format"));
        QCOMPARE(kiv_data_get_string(data, "format"), ""); // not a user value or default
        QCOMPARE(kiv_data_get_autoselect_string(data, "format"), "NV12");
        QCOMPARE(kiv_data_get_autoselect_int(data, "height"), 720LL);
        QCOMPARE(kiv_data_get_autoselect_double(data, "rate"), 29.97);
        QCOMPARE(kiv_data_get_autoselect_bool(data, "on"), true);
        kiv_data_unset_autoselect_value(data, "format");
        QVERIFY(!kiv_data_has_autoselect_value(data, "format"));
        // Only the port is left to write: the user value of "type" was unset above, and defaults
        // and autoselect values stay out of the text.
        QCOMPARE(data.json(), QString(R"({"port":1936})"));

        kiv_data_clear(data); // user values go, defaults stay
        QVERIFY(!kiv_data_has_user_value(data, "port"));
        QCOMPARE(kiv_data_get_int(data, "port"), 1935LL);
        // The user value 1 now lies over the default 1935. Erasing must remove both, so the next
        // read gives 0 and not 1935.
        kiv_data_set_int(data, "port", 1);
        kiv_data_erase(data, "port"); // every layer
        QCOMPARE(kiv_data_get_int(data, "port"), 0LL);
        QVERIFY(!kiv_data_has_default_value(data, "port"));
        kiv_data_unset_default_value(data, "scale");
        QCOMPARE(kiv_data_get_double(data, "scale"), 0.0);
    }

    // Reads never fail loudly: a missing name or a wrong type gives zero, false, an empty text or
    // null. Integers and doubles are the one pair converted into each other.
    void missingAndMistypedReads()
    {
        Data data;
        kiv_data_set_string(data, "text", "7");
        kiv_data_set_int(data, "int", 7);
        kiv_data_set_double(data, "double", -2.75);
        kiv_data_set_string(data, "null_text", nullptr);
        QCOMPARE(kiv_data_get_string(data, "missing"), "");
        // The text "7" is not parsed as a number.
        QCOMPARE(kiv_data_get_int(data, "text"), 0LL);
        QCOMPARE(kiv_data_get_bool(data, "int"), false);
        QCOMPARE(kiv_data_get_string(data, "int"), "");
        QCOMPARE(kiv_data_get_double(data, "int"), 7.0);
        // The fraction is cut off towards zero: -2.75 gives -2, where rounding down would give -3.
        QCOMPARE(kiv_data_get_int(data, "double"), -2LL);
        QCOMPARE(kiv_data_get_string(data, "null_text"), "");
        QVERIFY(kiv_data_get_obj(data, "int") == nullptr);
        QVERIFY(kiv_data_get_array(data, "missing") == nullptr);
        QCOMPARE(kiv_data_get_string(nullptr, "x"), "");
        QCOMPARE(kiv_data_get_int(data, nullptr), 0LL);
        // Nothing to compare for these null handles; the calls only have to return.
        kiv_data_set_int(nullptr, "x", 1);
        kiv_data_release(nullptr);
        kiv_data_array_release(nullptr);
        QCOMPARE(kiv_data_array_count(nullptr), size_t(0));
    }

    // Lookups compare whole names: a name that begins another never finds it.
    void namesThatBeginOtherNamesStayApart()
    {
        Data data;
        // The two longer names lie in different layers, one as a user value and one as a default,
        // so the lookup is tried against both.
        kiv_data_set_int(data, "crop_left", 1);
        kiv_data_set_default_int(data, "cropped", 2);
        QVERIFY(!kiv_data_has_user_value(data, "crop"));
        QCOMPARE(kiv_data_get_int(data, "crop"), 0LL);
        QCOMPARE(kiv_data_get_int(data, "crop_lef"), 0LL);
        QCOMPARE(kiv_data_get_int(data, "crop_left_"), 0LL);
        QCOMPARE(kiv_data_get_int(data, "cropped"), 2LL);
        kiv_data_set_int(data, "crop", 3);
        QCOMPARE(kiv_data_get_int(data, "crop"), 3LL);
        QCOMPARE(kiv_data_get_int(data, "crop_left"), 1LL);
        // Erasing "crop" must not take "crop_left" with it, and the cut-short "croppe" must not
        // match "cropped".
        kiv_data_erase(data, "crop");
        kiv_data_unset_default_value(data, "croppe");
        QCOMPARE(kiv_data_get_int(data, "crop_left"), 1LL);
        QCOMPARE(kiv_data_get_int(data, "cropped"), 2LL);
        QCOMPARE(data.json(), QString(R"({"crop_left":1})"));

        // Text order is byte order, bytes as unsigned, shorter names first.
        Data order;
        // The two bytes of the accented letter start at 0xc3, above 0x7f. Compared as signed chars
        // they would be negative and sort first, not last.
        for (const char *name : {"b", "\xc3\xa9", "ab", "", "B", "a", "\x7f", "ba"})
            kiv_data_set_int(order, name, 0);
        QCOMPARE(order.json(),
                 QString::fromUtf8("{\"\":0,\"B\":0,\"a\":0,\"ab\":0,\"b\":0,\"ba\":0,"
                                   "\"\x7f\":0,\"\xc3\xa9\":0}"));
    }

    void integersStayIntegersAndDoublesStayDoubles()
    {
        Data data;
        // This is 9007199254740993. A trip through a double would round it to 9007199254740992, so
        // any such detour shows up in the text.
        const long long big = (1LL << 53) + 1; // not exact as a double
        kiv_data_set_int(data, "big", big);
        kiv_data_set_int(data, "min", INT64_MIN);
        kiv_data_set_double(data, "two", 2.0);
        kiv_data_set_double(data, "third", 1.0 / 3.0);
        // The double 2.0 keeps its ".0". Written as 2 it would be read back as an integer and lose
        // its number type.
        QCOMPARE(data.json(),
            QString(R"({"big":9007199254740993,"min":-9223372036854775808,)"
                    R"("third":0.3333333333333333,"two":2.0})"));

        // Loading the text again must restore the number types as well as the values.
        Data copy(kiv_data_create_from_json(kiv_data_get_json(data)));
        QVERIFY(copy.ptr);
        QCOMPARE(kiv_data_get_int(copy, "big"), big);
        QCOMPARE(kiv_data_get_int(copy, "min"), (long long)INT64_MIN);
        QCOMPARE(kiv_data_get_double(copy, "third"), 1.0 / 3.0);
        kiv_data_item_t *item = kiv_data_item_byname(copy, "two");
        QCOMPARE(kiv_data_item_numtype(item), KIV_DATA_NUM_DOUBLE);
        kiv_data_item_release(&item);
        item = kiv_data_item_byname(copy, "big");
        QCOMPARE(kiv_data_item_numtype(item), KIV_DATA_NUM_INT);
        kiv_data_item_release(&item);
        QCOMPARE(copy.json(), data.json());

        // Beyond the signed range: kept as written.
        Data huge(kiv_data_create_from_json(R"({"u":18446744073709551615})"));
        QCOMPARE(huge.json(), QString(R"({"u":18446744073709551615})"));
    }

    // Each row pairs a text with the compact form expected after loading it.
    void jsonRoundTrip_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "{}"
                               << "{}";
        QTest::newRow("sorted keys") << R"({ "b": 1, "a": true, "c": null })"
                                     << R"({"a":true,"b":1,"c":null})";
        // Exponents come out with at least two digits, so e-7 is rewritten as e-07.
        QTest::newRow("nested") << R"({"o":{"z":{"y":[]},"a":-1.5e-7}})"
                                << R"({"o":{"a":-1.5e-07,"z":{"y":[]}}})";
        // Sorting applies to the names inside each object. The elements themselves keep their
        // order, here id 2 before id 1.
        QTest::newRow("array of objects")
            << R"({"items":[{"name":"b","id":2},{"name":"a","id":1},{}]})"
            << R"({"items":[{"id":2,"name":"b"},{"id":1,"name":"a"},{}]})";
        QTest::newRow("array of other values") << R"({"list":[1,"x",[2,[true]],null,2.5]})"
                                               << R"({"list":[1,"x",[2,[true]],null,2.5]})";
        QTest::newRow("escapes") << "{\"t\":\"line1\\nline2\\t\\\"q\\\" \\\\ \\u0001\"}"
                                 << "{\"t\":\"line1\\nline2\\t\\\"q\\\" \\\\ \\u0001\"}";
        QTest::newRow("unicode") << QString::fromUtf8(R"({"名称":"场景 1","e":"\u00e9"})")
                                 << QString::fromUtf8(R"({"e":"é","名称":"场景 1"})");
        QTest::newRow("odd key") << "{\"a\\\"b\\n\":1}"
                                 << "{\"a\\\"b\\n\":1}";
        QTest::newRow("duplicate key, last wins") << R"({"a":1,"a":2})"
                                                  << R"({"a":2})";
        // The three bytes of the mark are skipped on loading and are not written back.
        QTest::newRow("byte order mark")
            << QString::fromUtf8("\xEF\xBB\xBF{\"a\":1}") << R"({"a":1})";
    }

    void jsonRoundTrip()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The temporary byte array lives to the end of the full expression, which covers the
        // parse.
        Data data(kiv_data_create_from_json(input.toUtf8().constData()));
        QVERIFY(data.ptr);
        const QString text = data.json();
        QCOMPARE(text, expected);
        QVERIFY(!text.contains('\n'));
        QCOMPARE(data.json(), text); // stable across calls
        // The written form must be a fixed point: loading it and writing it once more changes
        // nothing.
        Data again(kiv_data_create_from_json(text.toUtf8().constData()));
        QVERIFY(again.ptr);
        QCOMPARE(again.json(), text);

        // The indented form holds the same content.
        Data fromPretty(kiv_data_create_from_json(kiv_data_get_json_pretty(data)));
        QVERIFY(fromPretty.ptr);
        QCOMPARE(fromPretty.json(), text);
    }

    void textsMatchTheJsonLibrarysOwn()
    {
        // Callers may compare our texts with texts nlohmann-json wrote.
        nlohmann::json doc = { { "name", "场景\n\"1\"" }, { "ids", { 1, -2, 3.25, 1e300, 5e-324 } },
            { "nested",
                { { "empty", nlohmann::json::object() }, { "list", nlohmann::json::array() },
                    { "items",
                        { { { "x", 1.0 }, { "on", true } },
                            { { "x", 0.1 }, { "off", nullptr } } } } } },
            { "ctrl", std::string("\x01\x1f\t") }, { "\u00e9key", 18446744073709551615ULL } };
        // Called without an indent, dump() gives the single-line form, and this library's default
        // object type keeps its names sorted. The document gathers difficult values: control
        // characters, very large and very small doubles, a whole-number double and the largest
        // unsigned 64-bit integer.
        const std::string compact = doc.dump();
        Data data(kiv_data_create_from_json(compact.c_str()));
        QVERIFY(data.ptr);
        QCOMPARE(std::string(kiv_data_get_json(data)), compact);
        // An indent of 4 must match the pretty form byte for byte, empty containers included.
        QCOMPARE(std::string(kiv_data_get_json_pretty(data)), doc.dump(4));
    }

    void prettyFormIsIndented()
    {
        // Covers an object in an array in an object, four spaces per level, and an empty object,
        // which stays on one line as {}.
        Data data(kiv_data_create_from_json(R"({"a":{"b":[{"c":1}],"e":{}}})"));
        QCOMPARE(QString(kiv_data_get_json_pretty(data)),
            QString("{\n    \"a\": {\n        \"b\": [\n            {\n"
                    "                \"c\": 1\n            }\n        ],\n"
                    "        \"e\": {}\n    }\n}"));
    }

    void jsonTextIsDeterministicAndSingleLine()
    {
        // The same three members go into the two objects in opposite order, so equal texts show
        // that insertion order leaves no trace.
        Data first, second;
        kiv_data_set_string(first, "name", "a\nb");
        kiv_data_set_int(first, "id", 3);
        kiv_data_set_bool(first, "on", false);
        kiv_data_set_bool(second, "on", false);
        kiv_data_set_int(second, "id", 3);
        kiv_data_set_string(second, "name", "a\nb");
        QCOMPARE(first.json(), second.json());
        // In the raw string, \n is a backslash and an n: the line break inside the value is
        // written escaped, which keeps the text on one line.
        QCOMPARE(first.json(), QString(R"({"id":3,"name":"a\nb","on":false})"));

        // Invalid UTF-8 in a text is replaced, so the text stays loadable.
        kiv_data_set_string(first, "bad",
            "x\xff"
            "y");
        // The byte 0xff cannot occur in UTF-8, and the loader refuses such input (see the "invalid
        // utf-8" row below). Replacing it with U+FFFD on writing is what lets the object's own
        // text load again.
        Data reloaded(kiv_data_create_from_json(kiv_data_get_json(first)));
        QVERIFY(reloaded.ptr);
        QCOMPARE(QString::fromUtf8(kiv_data_get_string(reloaded, "bad")), QString("x\uFFFDy"));
    }

    void unusableTextGivesNull_data()
    {
        // Bytes rather than QString, because the row with invalid UTF-8 would not survive the
        // conversion.
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("unfinished") << QByteArray("{\"a\":1");
        QTest::newRow("missing value") << QByteArray("{\"a\":}");
        // This and the next three rows are valid JSON, but the top level has to be an object.
        QTest::newRow("array") << QByteArray("[{\"a\":1}]");
        QTest::newRow("number") << QByteArray("5");
        QTest::newRow("text") << QByteArray("\"x\"");
        QTest::newRow("null") << QByteArray("null");
        // A complete object is not enough; the whole text must be used up.
        QTest::newRow("trailing garbage") << QByteArray("{} x");
        QTest::newRow("invalid utf-8") << QByteArray("{\"a\":\"\xff\"}");
        // The brackets are balanced, so only the depth makes this text unusable. It must be
        // refused without running out of stack.
        QTest::newRow("too deep") << QByteArray("{\"a\":") + QByteArray(100000, '[')
                + QByteArray(100000, ']') + "}";
    }

    void unusableTextGivesNull()
    {
        QFETCH(QByteArray, text);
        QVERIFY(kiv_data_create_from_json(text.constData()) == nullptr);
    }

    // Differs from the "empty" row above, which passes a valid pointer to a terminating zero.
    void nullTextGivesNull() { QVERIFY(kiv_data_create_from_json(nullptr) == nullptr); }

    void childObjectsAndArraysAreShared()
    {
        Data parent;
        kiv_data_t *child = kiv_data_create();
        kiv_data_set_int(child, "x", 1);
        // The parent takes a reference of its own, so the test still owns the one from
        // kiv_data_create() and releases it further down.
        kiv_data_set_obj(parent, "child", child);
        kiv_data_set_int(child, "x", 2); // same object, so the parent sees it
        QCOMPARE(parent.json(), QString(R"({"child":{"x":2}})"));

        // The getter returns the same object, not a copy, with one more reference to release.
        kiv_data_t *again = kiv_data_get_obj(parent, "child");
        QCOMPARE(again, child);
        kiv_data_release(again);
        kiv_data_release(child);

        // After both releases above, the parent's reference alone has kept the child alive.
        child = kiv_data_get_obj(parent, "child");
        kiv_data_set_string(child, "y", "z");
        QCOMPARE(parent.json(), QString(R"({"child":{"x":2,"y":"z"}})"));
        kiv_data_set_obj(parent, "child", nullptr); // replaced by null
        QCOMPARE(parent.json(), QString(R"({"child":null})"));
        QCOMPARE(kiv_data_get_int(child, "x"), 2LL); // our reference keeps it
        kiv_data_release(child);

        Array array;
        Data element;
        kiv_data_set_int(element, "id", 1);
        // The result is the index of the new element, 0 for the first one.
        QCOMPARE(kiv_data_array_push_back(array, element), size_t(0));
        kiv_data_set_array(parent, "list", array);
        // The change is made after the element was stored, and it shows in the parent's text
        // because array and element are both held by reference.
        kiv_data_set_int(element, "id", 5);
        kiv_data_array_t *list = kiv_data_get_array(parent, "list");
        QCOMPARE(list, array.ptr);
        kiv_data_t *first = kiv_data_array_item(list, 0);
        QCOMPARE(first, element.ptr);
        kiv_data_release(first);
        kiv_data_array_release(list);
        QCOMPARE(parent.json(), QString(R"({"child":null,"list":[{"id":5}]})"));
    }

    void childOutlivesItsParent()
    {
        auto *parent = kiv_data_create_from_json(R"({"o":{"a":[{"b":1}]}})");
        kiv_data_t *child = kiv_data_get_obj(parent, "o");
        kiv_data_array_t *array = kiv_data_get_array(child, "a");
        // Parent and child are released while only the array is still held. Each level must keep
        // what it owns alive by its own count, not through its parent.
        kiv_data_release(parent);
        kiv_data_release(child);
        kiv_data_t *item = kiv_data_array_item(array, 0);
        kiv_data_array_release(array);
        QCOMPARE(kiv_data_get_int(item, "b"), 1LL);
        kiv_data_release(item);
    }

    void arrayEditing()
    {
        Array array;
        std::vector<kiv_data_t *> objects;
        for (int i = 0; i < 3; ++i) {
            objects.push_back(kiv_data_create());
            kiv_data_set_int(objects.back(), "n", i);
        }
        // Objects 0 and 2 go in first, object 1 is inserted between them, and index 99 appends
        // object 0 again, which gives 0, 1, 2, 0.
        kiv_data_array_push_back(array, objects[0]);
        kiv_data_array_push_back(array, objects[2]);
        kiv_data_array_insert(array, 1, objects[1]);
        kiv_data_array_insert(array, 99, objects[0]); // past the end appends
        // A null object is refused with size_t(-1) and leaves the count at 4.
        QCOMPARE(kiv_data_array_push_back(array, nullptr), size_t(-1));
        QCOMPARE(kiv_data_array_count(array), size_t(4));
        // Removes the second entry of object 0. Index 3 is then past the end, so the repeated call
        // must leave the three remaining entries alone.
        kiv_data_array_erase(array, 3);
        kiv_data_array_erase(array, 3); // out of range: nothing
        for (size_t i = 0; i < 3; ++i) {
            kiv_data_t *obj = kiv_data_array_item(array, i);
            QCOMPARE(kiv_data_get_int(obj, "n"), (long long)i);
            kiv_data_release(obj);
        }
        QVERIFY(kiv_data_array_item(array, 3) == nullptr);
        // The array holds references of its own, so these can be dropped while it still exists.
        for (auto *obj : objects)
            kiv_data_release(obj);

        // Non-object elements read from JSON are kept but give no object.
        Data data(kiv_data_create_from_json(R"({"a":[1,{"b":2}]})"));
        Array mixed(kiv_data_get_array(data, "a"));
        // The number 1 counts as an element and keeps its index, so the object after it is found
        // at index 1.
        QCOMPARE(kiv_data_array_count(mixed), size_t(2));
        QVERIFY(kiv_data_array_item(mixed, 0) == nullptr);
        kiv_data_t *obj = kiv_data_array_item(mixed, 1);
        QCOMPARE(kiv_data_get_int(obj, "b"), 2LL);
        kiv_data_release(obj);
    }

    // With reference counts, an object that contains itself would never reach zero, and writing it
    // would never end. Setters therefore check whether the new value already leads back to the
    // container.
    void referenceCyclesAreRefused()
    {
        Data parent, child;
        kiv_data_set_obj(parent, "child", child);
        kiv_data_set_obj(parent, "self", parent);
        kiv_data_set_obj(child, "up", parent);
        Array array;
        kiv_data_set_array(child, "list", array);
        // The loop here would run through an array: parent holds child, child holds array, and
        // array would hold parent.
        QCOMPARE(kiv_data_array_push_back(array, parent), size_t(-1));
        kiv_data_array_insert(array, 0, child);
        QCOMPARE(kiv_data_array_count(array), size_t(0));
        // Refused members are left out altogether; they do not appear as null.
        QCOMPARE(parent.json(), QString(R"({"child":{"list":[]}})"));
    }

    // Nesting the parser refuses is never written (the file could not be read
    // again); very deep chains are released and walked without recursion.
    void deepNesting_data()
    {
        QTest::addColumn<int>("levels"); // objects below the root
        QTest::addColumn<bool>("writable");
        // With the root, 511 levels make 512 nested objects, the deepest text the parser still
        // takes. The next row adds one more.
        QTest::newRow("deepest readable") << 511 << true;
        QTest::newRow("one level deeper") << 512 << false;
        QTest::newRow("long chain") << 200000 << false;
    }

    void deepNesting()
    {
        QFETCH(int, levels);
        QFETCH(bool, writable);
        QTemporaryDir dir;
        // Kept in a variable so that the UTF-8 path stays valid for all the file calls below.
        const QByteArray file = dir.filePath("deep.json").toUtf8();
        kiv_data_t *root = kiv_data_create();
        kiv_data_t *parent = root;
        for (int i = 0; i < levels; ++i) {
            kiv_data_t *child = kiv_data_create();
            kiv_data_set_obj(parent, "c", child);
            // Once stored, an object is held by the one above it, so the builder's reference can
            // go. The root's is kept until the end because nothing else holds it.
            if (parent != root)
                kiv_data_release(parent);
            parent = child;
        }
        // The cycle check walks the whole chain.
        kiv_data_set_obj(parent, "loop", root);
        QVERIFY(!kiv_data_has_user_value(parent, "loop"));
        if (parent != root)
            kiv_data_release(parent);

        // A null result, not a shortened text, marks an object nested too deeply.
        QCOMPARE(kiv_data_get_json(root) != nullptr, writable);
        QCOMPARE(kiv_data_save_json_safe(root, file, "tmp", "bak"), writable);
        QCOMPARE(kiv_data_save_json(root, file), writable);
        kiv_data_release(root);
        // The directory is new for each row, so a file can be found here only if one of the saves
        // above wrote it. A refused save must leave nothing to load.
        kiv_data_t *loaded = kiv_data_create_from_json_file(file);
        QCOMPARE(loaded != nullptr, writable);
        kiv_data_release(loaded);
    }

    void applyCopiesUserValues()
    {
        Data target, source;
        kiv_data_set_default_int(target, "bitrate", 2500);
        kiv_data_set_string(target, "keep", "me");
        kiv_data_set_int(target, "rate_control", 1);
        kiv_data_set_int(source, "rate_control", 2);
        // Set only to show that defaults of the source are not carried over.
        kiv_data_set_default_int(source, "unused", 9);
        Data nested;
        kiv_data_set_int(nested, "v", 1);
        kiv_data_set_obj(source, "nested", nested);

        kiv_data_apply(target, source);
        // The clashing "rate_control" takes the source's 2, "keep" survives because the source
        // lacks it, and "nested" is added.
        QCOMPARE(target.json(), QString(R"({"keep":"me","nested":{"v":1},"rate_control":2})"));
        QCOMPARE(kiv_data_get_int(target, "bitrate"), 2500LL);
        QVERIFY(!kiv_data_has_default_value(target, "unused"));
        kiv_data_set_int(nested, "v", 2); // the target has its own copy
        QCOMPARE(target.json(), QString(R"({"keep":"me","nested":{"v":1},"rate_control":2})"));
        // Applying an object to itself or applying null has no result to compare; the calls only
        // have to return.
        kiv_data_apply(target, target);
        kiv_data_apply(target, nullptr);
    }

    void itemsWalkEveryLayerInNameOrder()
    {
        Data data;
        kiv_data_set_int(data, "b", 1);
        kiv_data_set_default_string(data, "a", "x");
        kiv_data_set_autoselect_bool(data, "c", true);
        // The temporary is released at the end of this statement, and the reference taken by the
        // setter keeps the object.
        kiv_data_set_obj(data, "d", Data());
        // Gives "b" a second layer. It must still turn up only once in the walk.
        kiv_data_set_default_int(data, "b", 2);

        QStringList names;
        QList<int> types;
        // kiv_data_item_next() moves the handle on in place and leaves it null after the last
        // item, which ends the loop.
        for (kiv_data_item_t *item = kiv_data_first(data); item; kiv_data_item_next(&item)) {
            names << kiv_data_item_get_name(item);
            types << kiv_data_item_gettype(item);
        }
        QCOMPARE(names, QStringList({ "a", "b", "c", "d" }));
        QCOMPARE(types,
            QList<int>({ KIV_DATA_STRING, KIV_DATA_NUMBER, KIV_DATA_BOOLEAN, KIV_DATA_OBJECT }));

        kiv_data_item_t *item = kiv_data_item_byname(data, "b");
        QVERIFY(item);
        QVERIFY(kiv_data_item_has_user_value(item));
        // An item reads like the object does: the user value 1 wins over the default 2.
        QCOMPARE(kiv_data_item_get_int(item), 1LL);
        kiv_data_item_release(&item);
        // Release takes the address of the handle and sets it to null.
        QVERIFY(item == nullptr);
        QVERIFY(kiv_data_item_byname(data, "none") == nullptr);
        Data empty;
        QVERIFY(kiv_data_first(empty) == nullptr);

        // An item keeps its object alive.
        kiv_data_t *owner = kiv_data_create();
        kiv_data_set_string(owner, "k", "v");
        item = kiv_data_first(owner);
        // The item is now the only thing holding the object, and its text must still be readable.
        kiv_data_release(owner);
        QCOMPARE(kiv_data_item_get_string(item), "v");
        kiv_data_item_release(&item);
    }

    void framesPerSecond()
    {
        Data data;
        QVERIFY(kiv_data_item_byname(data, "fps") == nullptr);
        kiv_data_set_obj(data, "fps", nullptr); // a member to take an item of
        kiv_data_item_t *item = kiv_data_item_byname(data, "fps");
        QVERIFY(item);
        QCOMPARE(kiv_data_item_gettype(item), KIV_DATA_NULL);
        // The rate is stored as an object with a numerator and a denominator, replacing the null
        // member.
        kiv_data_item_set_frames_per_second(&item, { 30000, 1001 }, nullptr);
        media_frames_per_second fps {};
        // Starts as a non-null text, so the null check below proves that the call wrote to it.
        const char *option = "unset";
        QVERIFY(kiv_data_item_get_frames_per_second(item, &fps, &option));
        QCOMPARE(fps.numerator, 30000u);
        QCOMPARE(fps.denominator, 1001u);
        QVERIFY(option == nullptr);
        QCOMPARE(data.json(), QString(R"({"fps":{"denominator":1001,"numerator":30000}})"));

        // A named option takes the place of a rate: the getter returns false, hands out the name
        // and sets the rate to zero.
        kiv_data_item_set_frames_per_second(&item, { 0, 0 }, "match_source");
        QVERIFY(!kiv_data_item_get_frames_per_second(item, &fps, &option));
        QCOMPARE(option, "match_source");
        QCOMPARE(fps.numerator, 0u);
        // Both outputs are optional.
        QVERIFY(!kiv_data_item_get_frames_per_second(item, nullptr, nullptr));
        // No autoselect value exists yet, so the call returns false and clears the option left
        // over from before.
        QVERIFY(!kiv_data_item_get_autoselect_frames_per_second(item, &fps, &option));
        QVERIFY(option == nullptr);

        kiv_data_item_set_frames_per_second(&item, { 0, 5 }, nullptr); // typed as such
        // A rate of 0/5 is reported as unusable, yet the numbers are still handed out as stored.
        QVERIFY(!kiv_data_item_get_frames_per_second(item, &fps, &option));
        QCOMPARE(fps.denominator, 5u);

        // Goes to the autoselect layer of the same member, which the item already held can read at
        // once.
        kiv_data_set_autoselect_frames_per_second(data, "fps", { 60, 1 }, nullptr);
        QVERIFY(kiv_data_item_get_autoselect_frames_per_second(item, &fps, nullptr));
        QCOMPARE(fps.numerator, 60u);
        kiv_data_item_release(&item);

        // Survives a JSON round trip.
        kiv_data_set_frames_per_second(data, "rate", { 25, 1 }, nullptr);
        Data copy(kiv_data_create_from_json(kiv_data_get_json(data)));
        QVERIFY(kiv_data_get_frames_per_second(copy, "rate", &fps, &option));
        QCOMPARE(fps.numerator, 25u);
        // A missing member also resets the rate, so the 25/1 from the call before does not linger.
        QVERIFY(!kiv_data_get_frames_per_second(copy, "missing", &fps, &option));
        QCOMPARE(fps.denominator, 0u);
    }

    void separateObjectsOnSeparateThreads()
    {
        Data shared(kiv_data_create_from_json(R"({"child":{"v":1}})"));
        std::vector<std::thread> threads;
        // The threads count mismatches because a QCOMPARE inside the lambda would return only from
        // the lambda, not from the test.
        std::atomic<int> mismatches { 0 };
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&shared, &mismatches, t] {
                // Each thread captures its own copy of t, since the loop variable changes while
                // the threads start. Everything it alters belongs to it alone, apart from the
                // reference count of the shared child.
                for (int i = 0; i < 200; ++i) {
                    kiv_data_t *own = kiv_data_create();
                    kiv_data_set_int(own, "thread", t);
                    kiv_data_t *child = kiv_data_get_obj(shared, "child"); // refcount only
                    kiv_data_set_obj(own, "child", child);
                    kiv_data_release(child);
                    Data copy(kiv_data_create_from_json(kiv_data_get_json(own)));
                    if (kiv_data_get_int(copy, "thread") != t)
                        ++mismatches;
                    kiv_data_release(own);
                }
            });
        // Joining first makes the count final and ensures that no thread still uses "shared" when
        // it is destroyed.
        for (auto &thread : threads)
            thread.join();
        QCOMPARE(mismatches.load(), 0);
        // Being attached to many short-lived parents must leave the child's content unchanged.
        QCOMPARE(shared.json(), QString(R"({"child":{"v":1}})"));
    }
};

// Runs with a core application only, so no display is needed. The .moc include that follows is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestKivData)
#include "test_kiv_data.moc"
