/*
 * Exercises key and value text files loaded through text_lookup_create and text_lookup_add: how
 * single lines are parsed, how a second file is layered over the first, how bad paths and null
 * arguments are refused, and how lookups behave while a file is being added. Input files go into
 * one temporary directory that lives as long as the test object. A lookup is created from a path,
 * optionally extended, queried mainly through get(), and destroyed by the test that created it.
 */
#include <QTest>
#include <kiv.h>

#include <atomic>
#include <thread>
#include <vector>

class TestTextLookup : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QByteArray write(const char *name, const QByteArray &data)
    {
        QString path = dir.filePath(name);
        QFile file(path);
        // Truncate matters because values.ini is rewritten for each data row: without it, the tail
        // of a longer earlier line could survive behind a shorter one.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        file.write(data);
        // The QFile destructor closes and flushes the file on return, so the caller can load the
        // path at once.
        return path.toUtf8();
    }

    static QByteArray get(lookup_t *lookup, const char *key)
    {
        // The preset text shows up in a failed comparison if the call reports success without
        // setting the pointer. The "<missing>" result keeps an absent key apart from a key whose
        // value is empty.
        const char *out = "unchanged";
        return text_lookup_getstr(lookup, key, &out) ? QByteArray(out) : QByteArray("<missing>");
    }

private slots:
    void valuesAndEscapes_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("quoted") << QByteArray("K=\"Start Streaming\"") << QByteArray("Start Streaming");
        QTest::newRow("unquoted") << QByteArray("K=Start") << QByteArray("Start");
        // Blanks outside the quotes go, blanks inside stay: two before the word and one after it.
        QTest::newRow("blanks around") << QByteArray("  K  =  \"  padded \"  ") << QByteArray("  padded ");
        // The file holds a backslash followed by the letter n; the expected value holds one real
        // line break.
        QTest::newRow("line break escape") << QByteArray("K=\"One\\nTwo\"") << QByteArray("One\nTwo");
        QTest::newRow("quote escape") << QByteArray("K=\"Say \\\"hi\\\"\"") << QByteArray("Say \"hi\"");
        QTest::newRow("equals inside") << QByteArray("K=\"a=b\"") << QByteArray("a=b");
        // A backslash before a letter that forms no escape, here d, stays in the value.
        QTest::newRow("backslash kept") << QByteArray("K=\"C:\\dir\"") << QByteArray("C:\\dir");
        QTest::newRow("crlf") << QByteArray("K=\"x\"\r") << QByteArray("x");
        QTest::newRow("chinese") << QByteArray("K=\"停止直播\"") << QByteArray("停止直播");
        QTest::newRow("empty") << QByteArray("K=\"\"") << QByteArray("");
    }
    void valuesAndEscapes()
    {
        QFETCH(QByteArray, line);
        // The byte order mark, the comment and the section header must all be skipped, and the
        // section name must not become part of the key.
        QByteArray path = write("values.ini", "\xEF\xBB\xBF; comment\n[Section]\n" + line + "\n");
        lookup_t *lookup = text_lookup_create(path.constData());
        QVERIFY(lookup);
        QTEST(get(lookup, "K"), "expected");
        text_lookup_destroy(lookup);
    }

    void addedFileWinsAndEnglishFillsGaps()
    {
        QByteArray english = write("en-US.ini", "Basic.Main.StartStreaming=\"Start Streaming\"\n"
                                                 "Basic.Main.StopStreaming=\"Stop Streaming\"\n");
        QByteArray chinese = write("zh-CN.ini", "Basic.Main.StartStreaming=\"开始直播\"\n");
        lookup_t *lookup = text_lookup_create(english.constData());
        QVERIFY(lookup);
        const char *before = nullptr;
        QVERIFY(text_lookup_getstr(lookup, "Basic.Main.StartStreaming", &before));

        // This file was never written, so the add fails, and the lookup must stay usable for the
        // successful add that follows.
        QVERIFY(!text_lookup_add(lookup, dir.filePath("de-DE.ini").toUtf8().constData()));
        QVERIFY(text_lookup_add(lookup, chinese.constData()));
        QCOMPARE(get(lookup, "Basic.Main.StartStreaming"), QByteArray("开始直播"));
        QCOMPARE(get(lookup, "Basic.Main.StopStreaming"), QByteArray("Stop Streaming"));
        QCOMPARE(get(lookup, "Basic.Main.Missing"), QByteArray("<missing>"));
        QCOMPARE(get(lookup, "停止直播"), QByteArray("<missing>"));
        // Texts handed out earlier stay valid after a file is added.
        QCOMPARE(QByteArray(before), QByteArray("Start Streaming"));
        text_lookup_destroy(lookup);
    }

    void unreadableFiles()
    {
        QVERIFY(text_lookup_create(dir.filePath("nothing.ini").toUtf8().constData()) == nullptr);
        // A directory exists as a path but has no text to read, so it is refused like an absent
        // file.
        QVERIFY(text_lookup_create(dir.path().toUtf8().constData()) == nullptr);
        QVERIFY(text_lookup_create(nullptr) == nullptr);
        QVERIFY(!text_lookup_add(nullptr, "x"));
        text_lookup_destroy(nullptr);
        const char *out = nullptr;
        QVERIFY(!text_lookup_getstr(nullptr, "k", &out));
    }

    void readsFromManyThreads()
    {
        QByteArray english = write("threads.ini", "A=\"a\"\nB=\"b\"\n");
        QByteArray overlay = write("overlay.ini", "A=\"A2\"\n");
        lookup_t *lookup = text_lookup_create(english.constData());
        std::atomic<int> bad{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t)
            readers.emplace_back([&] {
                for (int i = 0; i < 20000; ++i) {
                    const char *out = nullptr;
                    // B is defined only in the first file, so its value must be "b" before, during
                    // and after the add.
                    if (!text_lookup_getstr(lookup, "B", &out) || strcmp(out, "b") != 0)
                        ++bad;
                }
            });
        // The add may overlap the 80000 lookups of the four readers, which is the case under test.
        QVERIFY(text_lookup_add(lookup, overlay.constData()));
        for (auto &reader : readers)
            reader.join();
        QCOMPARE(bad.load(), 0);
        QCOMPARE(get(lookup, "A"), QByteArray("A2"));
        text_lookup_destroy(lookup);
    }
};

QTEST_GUILESS_MAIN(TestTextLookup)
#include "test_text_lookup.moc"
