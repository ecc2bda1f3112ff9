// The importers on their own: each format's fixture converts to the expected
// collection document, detection tells the formats apart however their lines
// end or begin, the registry's result codes, the JSON value's behaviour, and
// the limits that keep hostile files harmless.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "ClassicParser.h"
#include "ImportedCollectionWriter.h"
#include "ImporterFile.h"
#include "ImporterRegistry.h"
#include "Json.h"
#include "SLTranslation.h"
#include "kiv-build-paths.h"

namespace {

// Drives the importers through the registry calls (DetectProgram, GetSCName, ImportSC,
// ImportSCFromProg), and goes straight to ClassicParser, Json, TranslateSLCollection or
// ImportedCollectionWriter where one stage is to be checked alone. Input is either a fixture from
// the source tree or bytes written to a temporary folder, and many results are compared as dumped
// JSON text, which checks values and their types together. Slots ending in _data only fill a
// table; Qt Test then runs the slot of the same name once per row. The registry has to be filled
// by initTestCase before the registry calls can find an importer.
QString Fixture(const QString &name)
{
    return kivSourceDir() + "/tests/UI/importers/fixtures/" + name;
}

// A file that cannot be opened gives an empty array, the same as an empty file, so a missing file
// shows only in the comparison the caller makes afterwards.
QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces any earlier content; the folder must already exist. The file is closed when the
// function returns, so the bytes are flushed before an importer opens the path. QVERIFY and
// QCOMPARE return only from this helper: after a failure the test is marked failed, but its caller
// carries on.
void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// A parse error is only logged and the value is returned all the same. The test fails through the
// caller's comparison, with the warning in the log to tell why.
Json ParseOrFail(const std::string &text)
{
    std::string err;
    Json value = Json::parse(text, err);
    if (!err.empty())
        qWarning("parse error: %s", err.c_str());
    return value;
}

// The settings of a media item holding `playlist`, converted whole.
Json ImportXSplitPlaylist(const QByteArray &playlist)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("playlist.bpres");
    // The playlist goes into the attribute as it is, without escaping, so callers must not pass a
    // double quote, "<" or "&". Backslashes, stars and bars are plain characters in XML.
    WriteBytes(path, "<?xml version=\"1.0\"?>\n<configuration>\n<placement name=\"S\" id=\"s\">"
                     "<item type=\"1\" srcid=\"m\" cname=\"M\" OpWhenFinished=\"2\" FilePlaylist=\"" +
                         playlist + "\"/></placement></configuration>\n");
    std::string name;
    Json out;
    if (ImportSC(path.toStdString(), name, out) != IMPORTER_SUCCESS)
        return Json();
    // With one placement holding one item, the item's source is the second in the document. A
    // failed import returned null above, so no half-filled document gets here.
    return out["sources"][1]["settings"];
}

} // namespace

// Tests that build their own input put it in a QTemporaryDir, which is deleted when the test
// returns, so they can run alone or in any order. What they have in common is the importer
// registry.
class TestImporterFormats : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the first test. registryResultCodes calls ImportersInit a
    // second time and relies on the registry not growing.
    void initTestCase() { ImportersInit(); }

    // storedName is what GetSCName reports for the file, requestedName what is passed to ImportSC.
    // Only the native row asks for a name of its own, "Moved", which differs from the stored
    // "Exported"; the other rows pass an empty name and so cover the defaults.
    void fixturesConvertToTheExpectedDocument_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("requestedName");

        QTest::newRow("native") << "studio.json" << "KIVStudio" << "Exported" << "Moved";
        QTest::newRow("classic") << "classic.xconfig" << "KIVClassic" << "classic" << "";
        QTest::newRow("streamlabs") << "streamlabs/show.json" << "Streamlabs" << "My Show" << "";
        QTest::newRow("xsplit") << "xsplit.bpres" << "XSplitBroadcaster" << "XSplit Import" << "";
    }
    void fixturesConvertToTheExpectedDocument()
    {
        QFETCH(QString, file);
        QFETCH(QString, program);
        QFETCH(QString, storedName);
        QFETCH(QString, requestedName);
        const std::string path = Fixture(file).toStdString();

        QCOMPARE(QString::fromStdString(DetectProgram(path)), program);
        QCOMPARE(QString::fromStdString(GetSCName(path, program.toStdString())), storedName);

        std::string name = requestedName.toStdString();
        Json out;
        QCOMPARE(ImportSC(path, name, out), int(IMPORTER_SUCCESS));

        // Built from the relative name to keep the subfolder: "streamlabs/show.json" gives
        // "streamlabs/show.expected.json", and "studio.json" gives "./studio.expected.json".
        const QFileInfo info(file);
        const QString expectedFile =
            Fixture(info.path() + "/" + info.completeBaseName() + ".expected.json");
        // Parsing the expected file and dumping it again removes its layout and member order from
        // the comparison, since dump has one spacing and sorts the keys. The fixture can therefore
        // be indented for reading.
        const std::string expected = ParseOrFail(ReadBytes(expectedFile).toStdString()).dump();
        // The real output is saved before the comparison because a failing QCOMPARE returns at
        // once. For the native row it is left as "studio.expected.json.actual" in the system's
        // temporary folder, ready to be compared with the fixture.
        if (out.dump() != expected)
            WriteBytes(QDir::temp().filePath(QFileInfo(expectedFile).fileName() + ".actual"),
                       QByteArray::fromStdString(out.dump()));
        QCOMPARE(QString::fromStdString(out.dump()), QString::fromStdString(expected));
    }

    // Every row is written to a file called "collection", with no extension, so the content alone
    // decides the program. "Null" is the registry's name for a file no importer claims.
    void detectionByLineEndsAndLeadingBytes_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("program");

        // The three bytes of the UTF-8 byte order mark. Rows put it in front of otherwise valid
        // content, and detection must give the same answer as without it.
        const QByteArray bom("\xEF\xBB\xBF");
        const QByteArray studio(R"({"name": "N", "sources": [], "current_scene": ""})");
        const QByteArray streamlabs(R"({"nodeType": "RootNode"})");
        QTest::newRow("native") << studio << "KIVStudio";
        QTest::newRow("native, CRLF and blanks") << "\r\n  " + studio + "\r\n" << "KIVStudio";
        QTest::newRow("native, BOM") << bom + studio << "KIVStudio";
        // Holds the marks of both JSON formats, and the native one wins. A change in the order or
        // strictness of the checks would show here.
        QTest::newRow("native and Streamlabs marker") << QByteArray(
            R"({"name": "N", "sources": [], "current_scene": "", "nodeType": "RootNode"})")
                                                      << "KIVStudio";
        // Name and sources alone are not enough for the native format; together with the first row
        // this shows that current_scene is needed, even if its value is empty.
        QTest::newRow("native without current scene")
            << QByteArray(R"({"name": "N", "sources": []})") << "Null";
        QTest::newRow("streamlabs") << streamlabs << "Streamlabs";
        QTest::newRow("streamlabs, CRLF, BOM, blanks") << bom + "\r\n " + streamlabs << "Streamlabs";
        QTest::newRow("classic CRLF") << QByteArray("scenes : {\r\n}\r\n") << "KIVClassic";
        QTest::newRow("classic BOM") << bom + "scenes : {\r\n}\r\n" << "KIVClassic";
        // Same text as the CRLF row but for the line ends. The classic header is matched with its
        // carriage return, and the next row shows that it has to start in the first column too.
        QTest::newRow("classic LF") << QByteArray("scenes : {\n}\n") << "Null";
        QTest::newRow("classic leading blank") << QByteArray(" scenes : {\r\n}\r\n") << "Null";
        // The rows from here on have a valid header and vary what follows it, so they pin down how
        // much of the body detection looks at.
        QTest::newRow("classic, last brace without line end")
            << QByteArray("scenes : {\r\n  S : {\r\n    x : 1\r\n  }\r\n}") << "KIVClassic";
        QTest::newRow("classic, blank line between blocks")
            << QByteArray("scenes : {\r\n}\r\n\r\nglobal sources : {\r\n}\r\n") << "KIVClassic";
        // Shapes the classic line rules read (skipping, or closing a block early): all imported.
        const QByteArray scene("scenes : {\r\n  S : {\r\n    class : TextSource\r\n");
        QTest::newRow("classic, text running onto a second line")
            << scene + "    text : Hello\r\nworld\r\n    x : 1\r\n  }\r\n}\r\n" << "KIVClassic";
        QTest::newRow("classic, value with braces")
            << scene + "    text : Hello {name}\r\n  }\r\n}\r\n" << "KIVClassic";
        QTest::newRow("classic, closing brace and a blank")
            << scene + "    x : 1\r\n  } \r\n}\r\n" << "KIVClassic";
        QTest::newRow("classic, stray line without colon")
            << scene + "    stray\r\n    x : 1\r\n  }\r\n}\r\n" << "KIVClassic";
        QTest::newRow("classic header, then text") << QByteArray("scenes : {\r\nhello\r\n")
                                                   << "KIVClassic";
        QTest::newRow("classic, quoted scene name")
            << QByteArray("scenes : {\r\n  \"Q\" : {\r\n    x : 1\r\n  }\r\n}\r\n") << "KIVClassic";
        // JSON behind the classic header is not taken for the format.
        QTest::newRow("classic header, then a JSON object")
            << QByteArray("scenes : {\r\n{\"name\": \"N\", \"sources\": []}\r\n") << "Null";
        // Indented JSON lines are refused as well as an object starting in the first column.
        // Compare the quoted scene name above, which also begins with a quote but is accepted
        // because it has the classic " : {" shape.
        QTest::newRow("classic header, then JSON lines")
            << QByteArray("scenes : {\r\n  \"sources\": [\r\n    {\"name\": \"a\"}\r\n  ]\r\n}\r\n")
            << "Null";
        QTest::newRow("classic header, then a brace line and JSON")
            << QByteArray("scenes : {\r\n{\r\n\t\"name\": \"N\",\r\n\t\"sources\": []\r\n}\r\n")
            << "Null";
        // The XSplit rows vary the line structure around the root tag. The declaration may be
        // absent or doubled, but the configuration tag has to start a line of its own and that
        // line has to be ended.
        const QByteArray decl("<?xml version=\"1.0\"?>");
        QTest::newRow("xsplit LF") << decl + "\n<configuration>\n</configuration>\n"
                                   << "XSplitBroadcaster";
        QTest::newRow("xsplit CRLF") << decl + "\r\n<configuration>\r\n</configuration>\r\n"
                                     << "XSplitBroadcaster";
        QTest::newRow("xsplit BOM") << bom + decl + "\n<configuration>\n" << "XSplitBroadcaster";
        QTest::newRow("xsplit two declarations") << decl + "\n" + decl + "\n<configuration>\n"
                                                 << "XSplitBroadcaster";
        QTest::newRow("xsplit no declaration") << QByteArray("<configuration a=\"1\">\n")
                                               << "XSplitBroadcaster";
        // The tag shares its line with the declaration, so it does not start a line. This is
        // well-formed XML all the same: detection goes by lines, not by parsing.
        QTest::newRow("xsplit one line") << decl + "<configuration>\n</configuration>\n"
                                         << "Null";
        QTest::newRow("xsplit leading blank line") << "\n" + decl + "\n<configuration>\n"
                                                   << "Null";
        QTest::newRow("xsplit leading blanks") << decl + "\n  <configuration>\n" << "Null";
        QTest::newRow("xsplit no line end") << QByteArray("<configuration>") << "Null";
        QTest::newRow("empty") << QByteArray() << "Null";
        QTest::newRow("text") << QByteArray("hello\r\n") << "Null";
    }
    void detectionByLineEndsAndLeadingBytes()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, program);
        QTemporaryDir dir;
        const QString path = dir.filePath("collection");
        WriteBytes(path, content);
        QCOMPARE(QString::fromStdString(DetectProgram(path.toStdString())), program);
    }

    void registryResultCodes()
    {
        QTemporaryDir dir;
        // This path is only named and no file is made there, while the unknown one exists with
        // content no importer claims. The two lead to different result codes.
        const std::string missing = dir.filePath("missing.json").toStdString();
        const std::string unknown = dir.filePath("unknown.txt").toStdString();
        WriteBytes(QString::fromStdString(unknown), "hello\r\n");
        const std::string native = Fixture("studio.json").toStdString();

        std::string name;
        Json out;
        // Detection answers "Null" for a missing file just as for an unknown one. Only the import
        // codes below tell the two apart.
        QCOMPARE(DetectProgram(missing), std::string("Null"));
        QCOMPARE(ImportSC(missing, name, out), int(IMPORTER_FILE_NOT_FOUND));
        // A valid program name does not hide the missing file: the code is the same as when the
        // program is detected.
        QCOMPARE(ImportSCFromProg(missing, name, "KIVStudio", out), int(IMPORTER_FILE_NOT_FOUND));
        QCOMPARE(ImportSC(unknown, name, out), int(IMPORTER_FILE_NOT_RECOGNISED));
        // Program names are compared with their case, so "kivstudio" finds no importer. "Null",
        // the answer for an unclaimed file, is not a registered name either, and passing it on
        // gives the same code.
        QCOMPARE(ImportSCFromProg(native, name, "kivstudio", out), int(IMPORTER_NOT_FOUND));
        QCOMPARE(ImportSCFromProg(native, name, "Null", out), int(IMPORTER_NOT_FOUND));
        QCOMPARE(GetSCName(native, "Null"), std::string("Null"));
        // Here the importer exists but cannot use the file, which gives the code for unrecognised
        // content and not the one for an unknown program.
        QCOMPARE(ImportSCFromProg(unknown, name, "KIVStudio", out),
                 int(IMPORTER_FILE_NOT_RECOGNISED));
        // None of the failed calls above may leave anything in out. name is still empty as well,
        // which the default names checked next depend on.
        QVERIFY(out.is_null());

        // An empty name: each importer's own default, told back to the caller where it says so.
        QCOMPARE(ImportSC(native, name, out), int(IMPORTER_SUCCESS));
        QCOMPARE(out["name"].string_value(), std::string("KIV Studio Import"));
        QCOMPARE(name, std::string());
        // name is still empty because the native import put its default only in the document. This
        // importer also hands its default back through the parameter, so the order of the two
        // imports matters.
        QCOMPARE(ImportSC(Fixture("xsplit.bpres").toStdString(), name, out), 0);
        QCOMPARE(name, std::string("XSplit Import"));

        // A repeated initialisation must leave four importers, not eight. The position of the
        // XSplit importer is checked as well, because the registry is an ordered list that is
        // indexed directly.
        ImportersInit();
        QCOMPARE(int(importers.size()), 4);
        QCOMPARE(importers[3]->Prog(), std::string("XSplitBroadcaster"));
    }

    void jsonValueBehaviour()
    {
        const Json value = Json::object{{"b", 1}, {"a", Json::array{1.5, "x", true, nullptr}},
                                        {"c", Json::object{}}};
        // Members come out sorted by key although they were given as b, a, c. The
        // expected-document comparisons rely on this fixed order and spacing.
        QCOMPARE(value.dump(), std::string(R"({"a": [1.5, "x", true, null], "b": 1, "c": {}})"));

        std::string err;
        const Json parsed = Json::parse(R"({"i": 12, "d": 12.0, "big": 12345678901, "s": "\u00e9\n"})", err);
        QVERIFY(err.empty());
        QCOMPARE(parsed.dump(),
                 std::string(R"({"big": 12345678901, "d": 12, "i": 12, "s": "é\n"})"));
        QCOMPARE(parsed["i"].int_value(), 12);
        QCOMPARE(parsed["d"].int_value(), 12);
        // int_value clamps instead of wrapping: 12345678901 is above 2147483647, so that limit is
        // returned. The full number is still in the value, as the dump above shows.
        QCOMPARE(parsed["big"].int_value(), INT_MAX);
        QVERIFY(parsed["i"] == parsed["d"]);
        // A missing key gives null, and looking up a key or an index in null gives null again.
        // Chains of lookups into incomplete documents therefore need no check at each step.
        QVERIFY(parsed["missing"]["deeper"][3].is_null());
        // Asking a text for a number gives 0 and no error.
        QCOMPARE(parsed["s"].int_value(), 0);

        // Empty input, an unclosed object, text after the value, a trailing comma, single quotes
        // and a comment: the parser takes strict JSON only. Each must give both a null value and a
        // message.
        for (const char *bad : {"", "{", "{} x", "[1,]", "{'a': 1}", "/* c */ {}"}) {
            QVERIFY(Json::parse(bad, err).is_null());
            QVERIFY2(!err.empty(), bad);
        }
        // Exactly MAX_DEPTH nested arrays are accepted, and the one extra level added below is
        // refused, so the limit itself is still allowed.
        const std::string deep = std::string(Json::MAX_DEPTH, '[') + std::string(Json::MAX_DEPTH, ']');
        Json::parse(deep, err);
        // err still held the message of the last bad input, so this also checks that a successful
        // parse clears it. Callers can reuse one string for several parses.
        QVERIFY(err.empty());
        Json::parse("[" + deep + "]", err);
        QVERIFY(!err.empty());

        // A value list reads, compares and writes as the array of objects it stands for.
        JsonValueList list;
        // An empty text, one whose quotes and line break need escaping, and a long one, so that
        // the compact form is compared with the ordinary one at its edges.
        const Json::array objects{Json::object{{"value", ""}}, Json::object{{"value", "\"a\"\n"}},
                                  Json::object{{"value", std::string(300, 'x')}}};
        for (const Json &object : objects)
            list.Append(object["value"].string_value());
        const Json compact(list);
        QCOMPARE(compact.dump(), Json(objects).dump());
        QVERIFY(compact == Json(objects));
        QCOMPARE(compact[2]["value"].string_value(), std::string(300, 'x'));
        // One past the last of three entries reads as null, the same as with an ordinary array.
        QVERIFY(compact[3].is_null());
        QCOMPARE(compact.array_items().size(), size_t(3));
        // An empty list is still an array and is written as "[]", not as null.
        QCOMPARE(Json(JsonValueList()).dump(), std::string("[]"));
    }

    // One line of a classic file and the JSON its value becomes. Unquoted text starting with a
    // letter is kept as text, with its trailing blanks; the number rows show what happens to the
    // rest.
    void classicValueLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("json");
        QTest::newRow("plain, trailing blanks") << QByteArray("v : Hello world  ")
                                                << R"("Hello world  ")";
        QTest::newRow("quoted") << QByteArray("v : \"Hi\"") << R"("Hi")";
        QTest::newRow("lone quote") << QByteArray("v : \"") << R"("")";
        QTest::newRow("integer") << QByteArray("v : 12") << "12";
        QTest::newRow("double") << QByteArray("v : 1.5") << "1.5";
        QTest::newRow("negative") << QByteArray("v : -5") << "-5";
        // Without a point the value is read as a whole number, and reading stops at the "e", which
        // leaves 1 and not 1000.
        QTest::newRow("exponent without point") << QByteArray("v : 1e3") << "1";
        // Neither an underscore nor, in the next row, a Chinese character starts a text here. The
        // value is read as a number without digits, which gives 0, like the empty value further
        // down.
        QTest::newRow("underscore") << QByteArray("v : _x") << "0";
        QTest::newRow("chinese") << QByteArray("v : 中文") << "0";
        QTest::newRow("empty") << QByteArray("v : ") << "0";
        // Whole numbers outside 32 bits are clamped to the nearest limit, here and in the negative
        // row below.
        QTest::newRow("too large") << QByteArray("v : 99999999999999999999") << "2147483647";
        QTest::newRow("too small") << QByteArray("v : -99999999999999999999") << "-2147483648";
        // The point at the end makes this a floating-point value, which overflows to infinity.
        // JSON has no way to write that, so 0 is expected.
        QTest::newRow("not finite") << QByteArray("v : 1e999.") << "0";
        // One character on each side of the colon is dropped as if it were the usual blank,
        // whatever it is: "key" loses its "y" and "value" its "v".
        QTest::newRow("no blanks") << QByteArray("key:value") << R"({"ke": "alue"})";
        // In the file this reads C:\\a\\\b. Each pair of backslashes becomes one slash, taken from
        // the left, so the three before "b" give a slash and one backslash, which the dump escapes
        // again.
        QTest::newRow("doubled backslashes") << QByteArray("v : C:\\\\a\\\\\\b") << R"("C:/a/\\b")";
    }
    void classicValueLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, json);
        // An entry whose body holds the line, inside one scene list.
        const std::string text = "scenes : {\r\n  E : {\r\n    " + line.toStdString() + "\r\n  }\r\n}\r\n";
        const Json tree = ClassicParser(text).Parse("n");
        const Json entry = tree["scenes"][0];
        // Only the row without blanks expects an object, because there the key is changed too and
        // has to be seen. It looks up the shortened key "ke"; the other rows compare just the
        // value of "v".
        const std::string got = json.startsWith("{") ? Json(Json::object{{"ke", entry["ke"]}}).dump()
                                                     : entry["v"].dump();
        QCOMPARE(QString::fromStdString(got), json);
    }

    // Lines that the detection once refused, read as the line rules say: a
    // line without ":" inside an object is skipped, a line ending in "}"
    // closes the block, a brace with a blank after it closes nothing.
    void classicShapesReadByTheLineRules_data()
    {
        QTest::addColumn<QByteArray>("body"); // of scene S, after its "class" line
        QTest::addColumn<QString>("scenes");
        QTest::newRow("text running onto a second line")
            << QByteArray("    text : Hello\r\nworld\r\n    x : 1\r\n  }\r\n}\r\n")
            << R"([{"class": "TextSource", "name": "S", "text": "Hello", "x": 1}])";
        // "stray" has no colon and is skipped, while "x : 1" after it is still read. The skipped
        // line does not end the scene.
        QTest::newRow("stray line without colon")
            << QByteArray("    stray\r\n    x : 1\r\n  }\r\n}\r\n")
            << R"([{"class": "TextSource", "name": "S", "x": 1}])";
        // "} " with its blank closes nothing and is passed over. The bare "}" after it, meant for
        // the list, closes S instead, and the list ends with the input.
        QTest::newRow("closing brace and a blank")
            << QByteArray("    x : 1\r\n  } \r\n}\r\n")
            << R"([{"class": "TextSource", "name": "S", "x": 1}])";
        // The value's line closes S, the next brace the list, and the last one
        // is read as the header of a second, empty block, which replaces the first.
        QTest::newRow("value with braces") << QByteArray("    text : Hello {name}\r\n  }\r\n}\r\n")
                                           << "[]";
    }
    void classicShapesReadByTheLineRules()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, scenes);
        QTemporaryDir dir;
        const QString path = dir.filePath("shape.xconfig");
        // The header opens both the list and scene S. A body therefore has to supply the closing
        // braces for the two of them.
        WriteBytes(path, "scenes : {\r\n  S : {\r\n    class : TextSource\r\n" + body);
        QCOMPARE(QString::fromStdString(DetectProgram(path.toStdString())), QString("KIVClassic"));
        const Json tree = ClassicParser(ReadBytes(path).toStdString()).Parse("n");
        QCOMPARE(QString::fromStdString(tree["scenes"].dump()), scenes);
        std::string name;
        Json out;
        // The import reports success even for the row whose scenes end up as an empty list. A
        // collection without scenes is a valid result, not an error.
        QCOMPARE(ImportSC(path.toStdString(), name, out), int(IMPORTER_SUCCESS));
    }

    // Names and values are cut by characters, never inside one, so what is
    // read from valid UTF-8 stays valid.
    void classicCutsFallBetweenCharacters_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("members"); // of the entry, without its name
        // The characters next to the colon are dropped whole: 字 from the key and x from the value.
        // Taking off a single byte would leave two of the three bytes of 字 behind.
        QTest::newRow("no blank before the colon, multi-byte before it")
            << QByteArray("名字:xabc") << R"({"名": "abc"})";
        QTest::newRow("no blank after the colon, multi-byte after it")
            << QByteArray("kk:中abc") << R"({"k": "abc"})";
        // The last character of a quoted value is taken for the closing quote. With the quote left
        // open it is a real character that goes, here both bytes of é, leaving "H".
        QTest::newRow("quoted value left open") << QByteArray("v : \"Hé") << R"({"v": "H"})";
        QTest::newRow("quoted value left open, one character")
            << QByteArray("v : \"é") << R"({"v": ""})";
        // The same cut on a four-byte character: all four bytes go and "a" is left.
        QTest::newRow("quoted value left open, four bytes") << QByteArray("v : \"a\xf0\x9f\x98\x80")
                                                            << R"({"v": "a"})";
        QTest::newRow("quoted value closed") << QByteArray("v : \"é\"") << R"({"v": "é"})";
    }
    void classicCutsFallBetweenCharacters()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, members);
        const std::string text = "scenes : {\r\n  E : {\r\n    " + line.toStdString() + "\r\n  }\r\n}\r\n";
        // A copy of the entry's members, so "name" can be erased. The parser adds that member from
        // the block's header, and the rows list only what came from the tested line.
        Json::object entry = ClassicParser(text).Parse("n")["scenes"][0].object_items();
        entry.erase("name");
        QCOMPARE(QString::fromStdString(Json(entry).dump()), members);
    }

    // The stored collection is strict UTF-8 JSON, whatever the cuts met.
    void classicCollectionIsWrittenAsStrictUtf8()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("cuts.xconfig");
        // Three cuts in one file: "Café:{" has no blank before the colon and loses its é, the open
        // quote turns "Hé" into "H", and "font:中x" loses a character on both sides of the colon.
        WriteBytes(path, "scenes : {\r\n  Café:{\r\n    class : Scene\r\n    sources : {\r\n"
                         "      Tïtle : {\r\n        class : TextSource\r\n        data : {\r\n"
                         "          text : \"Hé\r\n          font:中x\r\n        }\r\n      }\r\n"
                         "    }\r\n  }\r\n}\r\n");
        std::string name;
        Json out;
        QCOMPARE(ImportSC(path.toStdString(), name, out), int(IMPORTER_SUCCESS));
        // The "scenes" folder does not exist yet; the writer has to create it.
        ImportedCollectionWriter writer(dir.filePath("scenes/").toStdString());
        QVERIFY(writer.Write(out, "cuts"));

        const QByteArray written = ReadBytes(QString::fromStdString(writer.WrittenPath()));
        // fromUtf8 puts U+FFFD in place of any ill-formed bytes, so the bytes come back unchanged
        // only if they were valid UTF-8.
        QCOMPARE(QString::fromUtf8(written).toUtf8(), written); // no byte replaced
        std::string err;
        const Json reread = Json::parse(written.toStdString(), err); // refuses ill-formed UTF-8
        QVERIFY2(err.empty(), err.c_str());
        // The source inside the scene comes first in the document and the scene after it, hence
        // index 1 for the scene and 0 for its text.
        QCOMPARE(reread["sources"][1]["name"].string_value(), std::string("Caf"));
        QCOMPARE(reread["sources"][0]["name"].string_value(), std::string("Tïtle"));
        QCOMPARE(reread["sources"][0]["settings"]["text"].string_value(), std::string("H"));
    }

    // Texts repeated under one key gather into a list of "value" objects;
    // anything else under the key replaces it. Read in one pass, however
    // often the key repeats.
    void classicRepeatedKeys_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("json");
        QTest::newRow("texts") << QByteArray("k : a\r\nk : \"b\"") << R"([{"value": "a"}, {"value": "b"}])";
        // The first text replaces the 5 and the second joins it, so no trace of the number is left
        // in the list.
        QTest::newRow("number, then texts") << QByteArray("k : 5\r\nk : a\r\nk : b")
                                            << R"([{"value": "a"}, {"value": "b"}])";
        QTest::newRow("texts, then number") << QByteArray("k : a\r\nk : b\r\nk : 5") << "5";
        // The 5 throws away the list of a and b, and c then starts a new one. It becomes a list of
        // one entry and not a plain text, because the key already existed.
        QTest::newRow("texts, number, text") << QByteArray("k : a\r\nk : b\r\nk : 5\r\nk : c")
                                             << R"([{"value": "c"}])";
        QTest::newRow("block, then text") << QByteArray("z : 1\r\nk : {\r\nx : 1\r\n}\r\nk : a")
                                          << R"([{"value": "a"}])";
        // A block replaces the gathered list as a whole, just as a number does.
        QTest::newRow("texts, then block") << QByteArray("z : 1\r\nk : a\r\nk : b\r\nk : {\r\nx : 1\r\n}")
                                           << R"({"x": 1})";
        // Input and expected text are built side by side: entry 0 gets no comma in front, later
        // ones do. Copying the whole list for each new text would mean about 200 million entry
        // copies for 20000 lines.
        QByteArray many;
        QString expected;
        for (int i = 0; i < 20000; i++) {
            many += "k : v" + QByteArray::number(i) + "\r\n";
            expected += QString(i ? ", " : "") + "{\"value\": \"v" + QString::number(i) + "\"}";
        }
        // Takes off the last line end, as the test adds one itself after the lines. Otherwise a
        // blank line would follow them.
        many.chop(2);
        QTest::newRow("20000 texts") << many << "[" + expected + "]";
    }
    void classicRepeatedKeys()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, json);
        const std::string text = "scenes : {\r\n  E : {\r\n" + lines.toStdString() + "\r\n  }\r\n}\r\n";
        const Json tree = ClassicParser(text).Parse("n");
        QCOMPARE(QString::fromStdString(tree["scenes"][0]["k"].dump()), json);
    }

    // Bytes that are not UTF-8 are read as Latin-1, so the document is valid
    // JSON and names that differed in the file still differ; names that
    // become equal are numbered.
    void classicTextBecomesValidUtf8_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QStringList>("names"); // in the document's order: second, then first
        // E9 and E8 at the end of a name are incomplete UTF-8 sequences, so each is read as one
        // Latin-1 character, é and è, and the names stay different.
        QTest::newRow("two Latin-1 names") << QByteArray("A\xe9") << QByteArray("A\xe8")
                                           << QStringList{u8"A\u00e8", u8"A\u00e9"};
        // C3 A9 and the lone E9 both become é, so the names collide. The second source comes first
        // in the document and keeps "Aé"; the first one gets the number and becomes "Aé1".
        QTest::newRow("UTF-8 and Latin-1 of one name")
            << QByteArray("A\xc3\xa9") << QByteArray("A\xe9") << QStringList{u8"A\u00e9", u8"A\u00e91"};
        // Both sequences have the bit pattern of UTF-8 but are forbidden by it: C0 AF is a slash
        // in two bytes, ED A0 80 a surrogate. Every byte becomes a character of its own.
        QTest::newRow("overlong form and surrogate")
            << QByteArray("\xc0\xaf") << QByteArray("\xed\xa0\x80")
            << QStringList{u8"\u00ed\u00a0\u0080", u8"\u00c0\u00af"};
        // E2 82 lacks its third byte, and F4 90 80 80 would stand for U+110000, one past the last
        // code point.
        QTest::newRow("sequence cut short, past U+10FFFF")
            << QByteArray("A\xe2\x82") << QByteArray("\xf4\x90\x80\x80")
            << QStringList{u8"\u00f4\u0090\u0080\u0080", u8"A\u00e2\u0082"};
        QTest::newRow("valid UTF-8 stays") << QByteArray("\xe4\xb8\xad") << QByteArray("\xf0\x9f\x98\x80")
                                           << QStringList{u8"\U0001F600", u8"\u4e2d"};
    }
    void classicTextBecomesValidUtf8()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QStringList, names);
        QTemporaryDir dir;
        const QString path = dir.filePath("latin.xconfig");
        // Only the first source carries settings, with a Latin-1 text in them, so values are
        // covered as well as names.
        WriteBytes(path, "scenes : {\r\n  Scene : {\r\n    class : Scene\r\n    sources : {\r\n"
                         "      " + first + " : {\r\n        class : TextSource\r\n        data : {\r\n"
                         "          text : caf\xe9\r\n        }\r\n      }\r\n"
                         "      " + second + " : {\r\n        class : X\r\n      }\r\n"
                         "    }\r\n  }\r\n}\r\n");
        std::string name;
        Json out;
        QCOMPARE(ImportSC(path.toStdString(), name, out), int(IMPORTER_SUCCESS));
        std::string err;
        const Json reread = Json::parse(out.dump(), err); // refuses ill-formed UTF-8
        QVERIFY2(err.empty(), err.c_str());
        QStringList got;
        // The scene that holds the two sources is itself listed among them, and is left out here
        // so that only the names from the file are compared.
        for (const Json &source : reread["sources"].array_items())
            if (source["id"].string_value() != "scene")
                got << QString::fromStdString(source["name"].string_value());
        QCOMPARE(got, names);
        // Index 1 is the first source of the file, because the document lists the two in reverse.
        QCOMPARE(QString::fromStdString(reread["sources"][1]["settings"]["text"].string_value()),
                 QString(u8"caf\u00e9"));
    }

    // Entries end at their "*" or at the next "|", whichever comes first.
    void xsplitPlaylists_data()
    {
        QTest::addColumn<QByteArray>("playlist");
        QTest::addColumn<QStringList>("entries");
        // Only what stands before the first "*" of an entry is kept; "*1*0" is passed over up to
        // the bar.
        QTest::newRow("two entries") << QByteArray("C:\\a.mp4*1*0|C:\\b.mp4*2*0")
                                     << QStringList{"C:\\a.mp4", "C:\\b.mp4"};
        QTest::newRow("last without star") << QByteArray("a*1|b") << QStringList{"a", "b"};
        // The bar comes before the star here. Looking for the star alone would give one entry,
        // "a|b".
        QTest::newRow("first without star") << QByteArray("a|b*1") << QStringList{"a", "b"};
        // A bar at the end opens one more entry, which is empty. largeRepeatsConvertWhole counts
        // on this.
        QTest::newRow("trailing bar") << QByteArray("a*1|") << QStringList{"a", ""};
        QTest::newRow("stars only") << QByteArray("**|*") << QStringList{"", ""};
    }
    void xsplitPlaylists()
    {
        QFETCH(QByteArray, playlist);
        QFETCH(QStringList, entries);
        const Json settings = ImportXSplitPlaylist(playlist);
        QStringList got;
        for (const Json &entry : settings["playlist"].array_items())
            got << QString::fromStdString(entry["value"].string_value());
        QCOMPARE(got, entries);
        // Checked for every row, so an empty or unusual playlist must not change the loop setting
        // of the item.
        QVERIFY(settings["loop"].bool_value());
    }

    // One megabyte of either kind converts whole, each entry once.
    void largeRepeatsConvertWhole()
    {
        QByteArray playlist;
        while (playlist.size() < 1024 * 1024)
            playlist += "C:\\clip.mp4|";
        const Json settings = ImportXSplitPlaylist(playlist);
        // Each repeat is 12 bytes long, so 87382 of them pass one megabyte. The bar at the end
        // adds an empty entry, which makes 87383 and explains the + 1.
        QCOMPARE(settings["playlist"].array_items().size(), size_t(playlist.count('|') + 1));
        QCOMPARE(settings["playlist"][0]["value"].string_value(), std::string("C:\\clip.mp4"));

        std::string classic = "scenes : {\r\n  E : {\r\n";
        size_t lines = 0;
        for (; classic.size() < 1024 * 1024; lines++)
            classic += "    k : v\r\n";
        classic += "  }\r\n}\r\n";
        const Json tree = ClassicParser(classic).Parse("n");
        QCOMPARE(tree["scenes"][0]["k"].array_items().size(), lines);
    }

    // One file per kind of nesting: classic blocks, XML elements and JSON arrays. Code that calls
    // itself for each level without a limit could run out of stack at this depth.
    void nestingIsBounded()
    {
        QTemporaryDir dir;
        const int depth = 20000;
        std::string classic = "scenes : {\r\n";
        for (int i = 0; i < depth; i++)
            classic += "a : {\r\n";
        // The elements are left open, like the classic blocks above, so the input ends at its
        // deepest point. The JSON below closes all its brackets, so that depth is the only thing
        // wrong with it.
        const std::string xml = "<?xml version=\"1.0\"?>\n<configuration>\n" +
                                [&] {
                                    std::string s;
                                    for (int i = 0; i < depth; i++)
                                        s += "<placement name=\"p\">";
                                    return s;
                                }() + "\n";
        std::string json = "{\"nodeType\": \"RootNode\", \"sources\": ";
        json += std::string(depth, '[') + std::string(depth, ']') + "}";

        const QList<QPair<QString, std::string>> files = {
            {"deep.xconfig", classic}, {"deep.bpres", xml}, {"deep.json", json}};
        for (const auto &file : files) {
            const QString path = dir.filePath(file.first);
            WriteBytes(path, QByteArray::fromStdString(file.second));
            std::string name;
            Json out;
            // The result code is not compared, because refusing the file and converting part of it
            // are both acceptable. What counts is coming back without a crash.
            ImportSC(path.toStdString(), name, out); // must simply return
        }
    }

    void xmlWithADocumentTypeIsNotRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("entities.bpres");
        // Two document types in one file: the outer one declares an entity that points to a local
        // file and is used as the scene's name, and the item attribute holds a second XML
        // document, escaped, with an entity of its own.
        WriteBytes(path, "<?xml version=\"1.0\"?>\n"
                         "<!DOCTYPE configuration [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>\n"
                         "<configuration><placement name=\"&e;\" id=\"p\">"
                         "<item type=\"5\" srcid=\"w\" cname=\"W\" item=\"&lt;!DOCTYPE s [&lt;!ENTITY "
                         "x &quot;y&quot;&gt;]&gt;&lt;s desktop=&quot;&amp;x;&quot;/&gt;\"/>"
                         "</placement></configuration>\n");
        std::string name;
        Json out;
        // Naming the program leaves detection out of the result. The import succeeds, but with no
        // sources at all, so the entity's content cannot reach the document.
        QCOMPARE(ImportSCFromProg(path.toStdString(), name, "XSplitBroadcaster", out), 0);
        QCOMPARE(out["sources"].dump(), std::string("[]"));

        // The same item in a plain presentation: its nested XML is not read either.
        const QString plain = dir.filePath("nested.bpres");
        QByteArray text = ReadBytes(path);
        // Cuts from the outer document type up to the root tag. The nested one is not matched, as
        // it names "s" and not "configuration".
        text.remove(text.indexOf("<!DOCTYPE configuration"), text.indexOf("<configuration>") -
                                                                 text.indexOf("<!DOCTYPE configuration"));
        // With its declaration gone, "&e;" would be an undefined entity and make the XML invalid,
        // which would hide what is tested here.
        text.replace("&e;", "Main");
        WriteBytes(plain, text);
        QCOMPARE(ImportSCFromProg(plain.toStdString(), name, "XSplitBroadcaster", out), 0);
        const Json source = out["sources"][1];
        QCOMPARE(source["id"].string_value(), std::string("window_capture"));
        // The item still becomes a window capture. With its nested XML unread, nothing is filled
        // in on either side of "class".
        QCOMPARE(source["settings"]["window"].string_value(), std::string(":class:"));
    }

    void largeFilesAreDetectedFromTheirStartAndNotConverted()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("large.xconfig");
        WriteBytes(path, "scenes : {\r\n");
        QFile file(path);
        // One byte over the limit, the smallest size that is refused. resize works on the path
        // without opening the file, keeps the header written above and extends the file with
        // zeros.
        QVERIFY(file.resize(qint64(MAX_COLLECTION_FILE_SIZE) + 1)); // sparse: cheap to make
        std::string name;
        Json out;
        QCOMPARE(DetectProgram(path.toStdString()), std::string("KIVClassic"));
        // The size is reported as a file that won't open, not as an unknown format; the line above
        // shows that the format was recognised.
        QCOMPARE(ImportSC(path.toStdString(), name, out), int(IMPORTER_FILE_WONT_OPEN));
        QVERIFY(out.is_null());
    }

    void writerKeepsNamesInsideTheFolder()
    {
        QTemporaryDir dir;
        const std::string folder = dir.filePath("config/basic/scenes/").toStdString();
        ImportedCollectionWriter writer(folder);
        const Json escaping = Json::object{{"name", "../../x"}, {"sources", Json::array{}}};
        // Followed literally from "config/basic/scenes/", this name would end up in "config". The
        // file name drops the dots and slashes and becomes "x.json", while the collection keeps
        // its display name.
        QVERIFY(writer.Write(escaping, "../../x"));
        QCOMPARE(writer.WrittenName(), std::string("../../x"));
        QVERIFY(QFile::exists(QString::fromStdString(folder) + "x.json"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());

        const std::string text = ReadBytes(QString::fromStdString(writer.WrittenPath())).toStdString();
        std::string err;
        QCOMPARE(Json::parse(text, err)["name"].string_value(), std::string("../../x"));
        // The collection is stored on a single line.
        QVERIFY(text.find('\n') == std::string::npos);

        // Name collisions: numbered after the row's name; differing only in
        // characters the file name drops counts as a collision too.
        const Json show = Json::object{{"name", "My Show"}};
        QStringList names;
        for (const char *row : {"Row", "Row", "Row"}) {
            QVERIFY(writer.Write(show, row));
            names << QString::fromStdString(writer.WrittenName());
        }
        // The first write takes the document's own name. Once that is used, the row's name is
        // tried with a number that goes up until it is free.
        QCOMPARE(names, QStringList({"My Show", "Row (1)", "Row (2)"}));
        QVERIFY(writer.Write(Json::object{{"name", "My Show!"}}, "Other"));
        QCOMPARE(writer.WrittenName(), std::string("Other (1)"));
        QVERIFY(QFile::exists(QString::fromStdString(folder) + "Row_1.json"));

        // A folder that cannot be made: the write fails and says so.
        WriteBytes(dir.filePath("plain"), "x");
        // "plain" is an ordinary file here, so no folder can be created below it.
        ImportedCollectionWriter blocked(dir.filePath("plain/scenes/").toStdString());
        QVERIFY(!blocked.Write(show, "Row"));
    }

    // A source's sync offset reaches the document as whole nanoseconds in
    // 64 bits: offsets from about 2.15 s on no longer stop at 2147483647.
    void streamlabsSyncOffsetInNanoseconds_data()
    {
        // The offset in its stored form and the number expected after "sync". Seconds count
        // 1000000000 each and the nanoseconds are added: 1 s and 500 ns give 1000000500.
        QTest::addColumn<QString>("syncOffset");
        QTest::addColumn<QString>("written");
        QTest::newRow("1 s 500 ns") << R"({"sec": 1, "nsec": 500})" << "1000000500";
        QTest::newRow("3 s") << R"({"sec": 3, "nsec": 0})" << "3000000000";
        QTest::newRow("-3 s") << R"({"sec": -3, "nsec": 0})" << "-3000000000";
        // More than 32 bits hold and ending in a single nanosecond, so rounding along the way
        // would show in the last digit.
        QTest::newRow("20 s 1 ns") << R"({"sec": 20, "nsec": 1})" << "20000000001";
        QTest::newRow("missing") << "{}" << "0";
    }

    void streamlabsSyncOffsetInNanoseconds()
    {
        QFETCH(QString, syncOffset);
        QFETCH(QString, written);
        const std::string text =
            R"({"nodeType": "RootNode", "sources": {"items": [)"
            R"({"id": "s1", "type": "image_source", "name": "Mic", "syncOffset": )" +
            syncOffset.toStdString() + "}]}}";
        std::string err;
        const Json root = Json::parse(text, err);
        QVERIFY2(err.empty(), err.c_str());
        Json out;
        TranslateSLCollection(root, "Show", out);
        const std::string dumped = out.dump();
        // The member is looked for in the dumped text because int_value would clamp 3000000000 to
        // 2147483647 and could not confirm the number.
        const std::string member = "\"sync\": " + written.toStdString();
        const size_t at = dumped.find(member);
        QVERIFY2(at != std::string::npos, dumped.c_str());
        // The number must end here. Without this check an expected "0" or "3000000000" would also
        // match the start of a longer number. The cast keeps isdigit within the range of values it
        // accepts.
        QVERIFY(!isdigit((unsigned char)dumped[at + member.size()]));
    }

    void writerShortensLongFileNamesAndKeepsTheName_data()
    {
        QTest::addColumn<QString>("name");
        // With ".json" this is exactly 255 bytes and still fits. The number for the second write
        // does not, so that is where this row needs shortening.
        QTest::newRow("250 bytes") << QString(250, QChar('a'));
        // 83 characters of three bytes and one "a" make 250 bytes as well, but only 84 characters.
        // A limit counted in characters would let longer names through.
        QTest::newRow("250 bytes of three-byte characters") << QString(83, QChar(0x4E2D)) + "a";
        QTest::newRow("300 bytes") << QString(300, QChar('b'));
        QTest::newRow("long words with blanks") << QString("Show ").repeated(60);
    }

    void writerShortensLongFileNamesAndKeepsTheName()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const std::string folder = dir.filePath("scenes/").toStdString();
        ImportedCollectionWriter writer(folder);
        const std::string display = name.toStdString();
        QVERIFY(writer.Write(Json::object{{"name", display}}, display));
        const QString first = QString::fromStdString(writer.WrittenPath());
        QCOMPARE(writer.WrittenName(), display);
        // Linux file systems commonly limit a name to 255 bytes, not characters, hence the
        // conversion to UTF-8 before counting.
        QVERIFY(QFileInfo(first).fileName().toUtf8().size() <= 255);
        // Cut between characters, never inside one.
        QVERIFY(!QFileInfo(first).fileName().contains(QChar::ReplacementCharacter));
        std::string err;
        // Only the file name is shortened; the name inside the document stays complete.
        QCOMPARE(Json::parse(ReadBytes(first).toStdString(), err)["name"].string_value(), display);

        // The same long name again: a file of its own, numbered, nothing overwritten.
        QVERIFY(writer.Write(Json::object{{"name", display}}, display));
        QCOMPARE(writer.WrittenName(), display + " (1)");
        QVERIFY(QString::fromStdString(writer.WrittenPath()) != first);
        // Exactly two files also means that writing leaves no temporary file behind.
        QCOMPARE(QDir(QString::fromStdString(folder)).entryList(QDir::Files).size(), 2);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The include after it brings in
// the moc output, which a Q_OBJECT class defined in a .cpp file needs.
QTEST_GUILESS_MAIN(TestImporterFormats)
#include "test_importer_formats.moc"
