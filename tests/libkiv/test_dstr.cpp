/*
 * Runs the library's growable string, its text compares, its lexer and its string references
 * through small cases with known results. The first test carries one string through a chain of
 * edits, so each check relies on the text left by the step before it. The lexer test is table
 * driven: every row's input goes through tokens(), which flattens the tokens into short strings
 * that can be compared as a list.
 */
#include <QTest>
#include <kiv.h>

namespace {

QByteArray text(const dstr &str)
{
    return QByteArray(dstr_str(&str));
}

// Tokens of a text as "type:text" items.
QStringList tokens(const char *input, ignore_whitespace iws)
{
    QStringList out;
    lexer lex;
    lexer_init(&lex);
    lexer_start(&lex, input);
    base_token token;
    while (lexer_getbasetoken(&lex, &token, iws)) {
        // Whatever is not a digit, letter or whitespace token ends up as "o". The plus marks a
        // token with skipped blanks before it, so "  1280" read with blanks ignored gives
        // "d+:1280".
        const char *kind = token.type == BASETOKEN_DIGIT   ? "d"
                           : token.type == BASETOKEN_ALPHA ? "a"
                           : token.type == BASETOKEN_WHITESPACE ? "w"
                                                                : "o";
        // The length bounds the copy; without it fromUtf8 would read on to a terminating zero
        // instead of stopping at the token's end.
        out << QString("%1%2:%3").arg(kind, token.passed_whitespace ? "+" : "",
                                      QString::fromUtf8(token.text.array, int(token.text.len)));
    }
    lexer_free(&lex);
    return out;
}

} // namespace

class TestDstr : public QObject {
    Q_OBJECT

private slots:
    void buildingTexts()
    {
        // Taken before dstr_init and compared again after dstr_free, so a buffer still held at the
        // end shows up as a difference.
        long allocs = bnum_allocs();
        dstr str;
        dstr_init(&str);
        QVERIFY(dstr_is_empty(&str));
        QCOMPARE(text(str), QByteArray(""));

        dstr_copy(&str, "Ctrl");
        dstr_cat(&str, " + ");
        dstr_cat_ch(&str, 'F');
        dstr_catf(&str, "%d", 12);
        QCOMPARE(text(str), QByteArray("Ctrl + F12"));
        QCOMPARE(str.len, size_t(10));
        // Strictly greater, as the terminating zero needs a byte beyond the 10 counted in len.
        QVERIFY(str.capacity > str.len);

        // A text may be built from a part of itself.
        dstr_cat(&str, str.array);
        QCOMPARE(text(str), QByteArray("Ctrl + F12Ctrl + F12"));
        // Source and destination overlap: offset 7 skips "Ctrl + ", and the remaining 13
        // characters must survive the move to the front.
        dstr_copy(&str, str.array + 7);
        QCOMPARE(text(str), QByteArray("F12Ctrl + F12"));
        dstr_printf(&str, "%s-%s", str.array, "x");
        QCOMPARE(text(str), QByteArray("F12Ctrl + F12-x"));

        dstr_resize(&str, 3);
        QCOMPARE(text(str), QByteArray("F12"));
        dstr_insert(&str, 0, "Shift+");
        // Position 100 lies past the end of the 9 characters, and the text is then appended.
        dstr_insert(&str, 100, "!");
        QCOMPARE(text(str), QByteArray("Shift+F12!"));
        dstr_remove(&str, 5, 1);
        QCOMPARE(text(str), QByteArray("ShiftF12!"));
        dstr_replace(&str, "F12", "Space");
        QCOMPARE(text(str), QByteArray("ShiftSpace!"));
        QCOMPARE(dstr_find(&str, "Space") - str.array, 5);
        QCOMPARE(dstr_cmp(&str, "ShiftSpace!"), 0);

        dstr_copy(&str, " \t padded \r\n");
        dstr_depad(&str);
        QCOMPARE(text(str), QByteArray("padded"));
        dstr_copy(&str, "   ");
        dstr_depad(&str);
        QVERIFY(dstr_is_empty(&str));

        // A null source counts as an empty text here.
        dstr_copy(&str, nullptr);
        QVERIFY(dstr_is_empty(&str));
        dstr_cat(&str, nullptr);
        dstr_free(&str);
        QVERIFY(str.array == nullptr);
        QCOMPARE(bnum_allocs(), allocs);
    }

    void stringCompares()
    {
        QCOMPARE(astrcmpi("en-US", "EN-us"), 0);
        QVERIFY(astrcmpi("a", "B") < 0);
        QVERIFY(astrcmpi("b", "A") > 0);
        QCOMPARE(astrcmpi(nullptr, nullptr), 0);
        QVERIFY(astrcmpi(nullptr, "a") < 0);
        // Only the first two characters count, "zh" in both. With five, "zh-CN" meets "zh-Ha" and
        // they differ at the fourth.
        QCOMPARE(astrcmp_n("zh-CN", "zh-Hans-CN", 2), 0);
        QVERIFY(astrcmp_n("zh-CN", "zh-Hans-CN", 5) != 0);
        QVERIFY(astrcmp_n("zh", "ZH", 2) != 0);
        QCOMPARE(astrcmp_n("en-US", "en-US-x", 5), 0);
        QCOMPARE(astrcmpi_n("HORIZONTALtop", "horizontal", 10), 0);
    }

    void lexerTokens_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("ignoreWhitespace");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("resolution") << QByteArray("1920x1080") << false << QStringList{"d:1920", "a:x", "d:1080"};
        QTest::newRow("log name") << QByteArray("2026-12-13 19-00-05.txt") << false
                                  << QStringList{"d:2026", "o:-", "d:12", "o:-", "d:13", "w: ", "d:19", "o:-",
                                                 "d:00", "o:-", "d:05", "o:.", "a:txt"};
        QTest::newRow("skipped blanks") << QByteArray("  1280 \t x 720 ") << true
                                        << QStringList{"d+:1280", "a+:x", "d+:720"};
        QTest::newRow("utf-8 is one token") << QByteArray("a场b") << false << QStringList{"a:a", "o:场", "a:b"};
        QTest::newRow("empty") << QByteArray("") << false << QStringList{};
    }
    void lexerTokens()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, ignoreWhitespace);
        QTEST(tokens(input.constData(), ignoreWhitespace ? IGNORE_WHITESPACE : PARSE_WHITESPACE), "expected");
    }

    void strrefCompare()
    {
        // The length of 4 leaves the "p" out, so the reference equals "1080" although its array
        // runs on.
        strref ref{"1080p", 4};
        QCOMPARE(strref_cmp(&ref, "1080"), 0);
        QVERIFY(strref_cmp(&ref, "108") > 0);
        QVERIFY(strref_cmp(&ref, "10800") < 0);
        strref word{"Xyz", 3};
        QCOMPARE(strref_cmpi(&word, "xYZ"), 0);
    }
};

QTEST_GUILESS_MAIN(TestDstr)
#include "test_dstr.moc"
