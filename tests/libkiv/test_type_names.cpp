// Names of the engine's built-in types: they follow the locale the engine is
// started with, and every type has a Chinese name.
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <kiv.h>

#include "kiv-build-paths.h"

namespace {

// Needs a started engine: each enumeration is asked for index 0, 1, 2 and so on until it returns
// false. "scene" and "group" are put in by hand ahead of the enumerated ids. Every id is copied
// into the list before the next call overwrites the pointer.
QStringList AllTypeIds()
{
    QStringList ids{"scene", "group"};
    const char *id = nullptr;
    for (size_t i = 0; kiv_enum_input_types(i, &id); i++)
        ids << id;
    for (size_t i = 0; kiv_enum_filter_types(i, &id); i++)
        ids << id;
    for (size_t i = 0; kiv_enum_transition_types(i, &id); i++)
        ids << id;
    return ids;
}

// Runs a whole engine session of its own, so no other may be open when it is called. A failed
// startup gives an empty map, which callers must tell apart from a real result. The names become
// QStrings before the shutdown, so the map does not depend on the engine's memory.
QMap<QString, QString> NamesUnder(const char *locale)
{
    QMap<QString, QString> names;
    if (!kiv_startup(locale, nullptr, nullptr))
        return names;
    for (const QString &id : AllTypeIds())
        names[id] = QString::fromUtf8(kiv_source_get_display_name(id.toUtf8().constData()));
    kiv_shutdown();
    return names;
}

// A file that cannot be opened gives an empty set, just like a file without keys, so a caller
// comparing two files has to check that one of them is not empty.
QSet<QString> LocaleKeys(const QString &code)
{
    QFile file(kivSourceDir() + "/libkiv/locale/" + code + ".ini");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> keys;
    // The first character of a key may not be ";", "#" or "[", which skips comments and section
    // headers. The lazy match leaves the blanks before "=" out of the key, and it stops at the
    // first "=": a line such as Key = "a=b" yields Key.
    const QRegularExpression line(R"(^\s*([^;#\[=\s][^=]*?)\s*=)",
                                  QRegularExpression::MultilineOption);
    auto matches = line.globalMatch(QString::fromUtf8(file.readAll()));
    while (matches.hasNext())
        keys << matches.next().captured(1);
    return keys;
}

} // namespace

class TestTypeNames : public QObject {
    Q_OBJECT

private slots:
    void namesFollowTheStartedLocale_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en cut") << QByteArray("en-US") << QByteArray("cut_transition") << "Cut";
        QTest::newRow("en fade") << QByteArray("en-US") << QByteArray("fade_transition") << "Fade";
        QTest::newRow("en screen") << QByteArray("en-US") << QByteArray("display_capture")
                                   << "Display Capture";
        QTest::newRow("zh cut") << QByteArray("zh-CN") << QByteArray("cut_transition")
                                << "直接切换";
        QTest::newRow("zh fade") << QByteArray("zh-CN") << QByteArray("fade_transition")
                                 << "淡入淡出";
        QTest::newRow("zh screen") << QByteArray("zh-CN") << QByteArray("display_capture")
                                   << "显示器采集";
        QTest::newRow("zh old camera type") << QByteArray("zh-CN") << QByteArray("dshow_input")
                                            << "视频采集设备";
        QTest::newRow("untranslated locale") << QByteArray("fr-FR")
                                             << QByteArray("fade_transition") << "Fade";
        // A null byte array, unlike an empty one, makes the test pass nullptr as the locale.
        QTest::newRow("no locale") << QByteArray() << QByteArray("cut_transition") << "Cut";
    }
    void namesFollowTheStartedLocale()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QByteArray, id);
        // constData() of a null QByteArray points to an empty string, not to null, hence the
        // explicit nullptr.
        QVERIFY(kiv_startup(locale.isNull() ? nullptr : locale.constData(), nullptr, nullptr));
        const QString name = QString::fromUtf8(kiv_source_get_display_name(id.constData()));
        // Shut down before the comparison: QTEST returns from the function on a mismatch, which
        // would leave the engine running for the next row.
        kiv_shutdown();
        QTEST(name, "expected");
    }

    // Names saved under one language are recognised under another.
    void namesUnderAnyLocale_data()
    {
        QTest::addColumn<QByteArray>("started");
        QTest::addColumn<QByteArray>("asked");
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zh asks en") << QByteArray("zh-CN") << QByteArray("en-US")
                                    << QByteArray("cut_transition") << "Cut";
        QTest::newRow("en asks zh") << QByteArray("en-US") << QByteArray("zh-CN")
                                    << QByteArray("fade_transition") << "淡入淡出";
        QTest::newRow("own locale") << QByteArray("zh-CN") << QByteArray("zh-CN")
                                    << QByteArray("cut_transition") << "直接切换";
        QTest::newRow("untranslated") << QByteArray("zh-CN") << QByteArray("fr-FR")
                                      << QByteArray("fade_transition") << "Fade";
        // A null QString compares equal to an empty one, so the row accepts either form of "no
        // name".
        QTest::newRow("unknown type") << QByteArray("en-US") << QByteArray("zh-CN")
                                      << QByteArray("no_such_type") << QString();
    }
    void namesUnderAnyLocale()
    {
        QFETCH(QByteArray, started);
        QFETCH(QByteArray, asked);
        QFETCH(QByteArray, id);
        QVERIFY(kiv_startup(started.constData(), nullptr, nullptr));
        const QString name =
            QString::fromUtf8(kiv_source_get_display_name_in(id.constData(), asked.constData()));
        // Asked after the lookup in the other language, to show that the lookup leaves the started
        // locale in force.
        const QString startedName = QString::fromUtf8(kiv_source_get_display_name("fade_transition"));
        kiv_shutdown();
        QTEST(name, "expected");
        QCOMPARE(startedName, QString(started == "zh-CN" ? "淡入淡出" : "Fade"));
    }

    void everyTypeHasAChineseName()
    {
        const QMap<QString, QString> english = NamesUnder("en-US");
        const QMap<QString, QString> chinese = NamesUnder("zh-CN");
        // Two failed startups would give two empty maps that compare equal, so the size is checked
        // first.
        QVERIFY(english.size() > 10);
        QCOMPARE(chinese.keys(), english.keys());
        for (const QString &id : english.keys()) {
            QVERIFY2(!english[id].isEmpty() && chinese[id] != english[id], qPrintable(id));
            // ASCII text has as many UTF-8 bytes as UTF-16 units, so a larger byte count proves a
            // character beyond ASCII: "Fade" gives 4 and 4, "淡入淡出" gives 12 and 4.
            QVERIFY2(chinese[id].toUtf8().size() > chinese[id].size(), qPrintable(id));
        }
    }

    void localeFilesHaveTheSameKeys()
    {
        const QSet<QString> english = LocaleKeys("en-US");
        QVERIFY(!english.isEmpty());
        QCOMPARE(LocaleKeys("zh-CN"), english);
    }
};

QTEST_GUILESS_MAIN(TestTypeNames)
#include "test_type_names.moc"
