// Every locale key the application's sources look up has an English text;
// the keys that messages choose at run time have Chinese ones too.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "ConfigFile.h"
#include "KIVBasic.h"
#include "kiv-build-paths.h"

namespace {

// Literal keys handed to the lookup helpers, dotted keys given to tr() or
// written into forms, and the message box button table.
const char *const keyPatterns[] = {
    R"re(\b(?:LookupText|LookupQText|Str|QTStr)\(\s*"([^"\\]+)"\s*\))re",
    R"re(\btr\(\s*"([A-Za-z][A-Za-z0-9]*(?:\.[A-Za-z0-9]+)+)"\s*\))re",
    R"re(\{\s*QMessageBox::\w+\s*,\s*"([^"\\]+)"\s*\})re",
    R"re(<string>([A-Za-z][A-Za-z0-9]*(?:\.[A-Za-z][A-Za-z0-9]*)+)</string>)re",
};

QMap<QString, QString> LookedUpKeys()
{
    QMap<QString, QString> keys; // key -> first file using it
    QString root = kivSourceDir() + "/UI";
    QDirIterator it(root, {"*.cpp", "*.h", "*.hpp", "*.ui"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QString text = QString::fromUtf8(file.readAll());
        for (const char *pattern : keyPatterns) {
            QRegularExpressionMatchIterator matches = QRegularExpression(pattern).globalMatch(text);
            while (matches.hasNext()) {
                QString key = matches.next().captured(1);
                if (!keys.contains(key))
                    keys.insert(key, path.mid(root.size() + 1));
            }
        }
    }
    return keys;
}

// Key -> text as written (quotes included).
QMap<QString, QString> LocaleTexts(const char *language)
{
    QMap<QString, QString> texts;
    QFile file(kivSourceDir() + "/data/kiv-studio/locale/" + language + ".ini");
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    for (const QByteArray &line : file.readAll().split('\n')) {
        int eq = line.indexOf('=');
        if (eq > 0 && !line.startsWith(';') && !line.startsWith('#'))
            texts.insert(QString::fromUtf8(line.left(eq).trimmed()),
                         QString::fromUtf8(line.mid(eq + 1).trimmed()));
    }
    return texts;
}

QSet<QString> LocaleKeys(const char *language)
{
    const QList<QString> keys = LocaleTexts(language).keys();
    return QSet<QString>(keys.begin(), keys.end());
}

// The numbered arguments a text expects ("%1", "%2"), sorted.
QStringList Placeholders(const QString &text)
{
    QStringList found;
    QRegularExpressionMatchIterator it = QRegularExpression(R"(%\d)").globalMatch(text);
    while (it.hasNext())
        found << it.next().captured(0);
    found.sort();
    return found;
}

} // namespace

class TestLocaleKeys : public QObject {
    Q_OBJECT

private slots:
    void everyKeyHasEnglishText();
    void streamStopKeysHaveTexts_data();
    void streamStopKeysHaveTexts();
    void everyLanguageFileIsListed();
    void chineseCoversEveryEnglishText();
};

void TestLocaleKeys::everyKeyHasEnglishText()
{
    QMap<QString, QString> used = LookedUpKeys();
    QVERIFY2(used.contains("Untitled"), "the scan finds the lookups");
    QSet<QString> english = LocaleKeys("en-US");

    QStringList missing;
    for (auto it = used.cbegin(); it != used.cend(); ++it) {
        if (!english.contains(it.key()))
            missing << it.key() + " (" + it.value() + ")";
    }
    QVERIFY2(missing.isEmpty(), qPrintable("missing in en-US.ini: " + missing.join(", ")));
}

// The stream-stop message picks its key by the engine's stop code, out of
// reach of the scan above.
void TestLocaleKeys::streamStopKeysHaveTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en-US") << "en-US";
    QTest::newRow("zh-CN") << "zh-CN";
}

void TestLocaleKeys::streamStopKeysHaveTexts()
{
    QFETCH(QString, language);
    const QSet<QString> texts = LocaleKeys(language.toUtf8().constData());
    QSet<QString> keys;
    for (int code = -10; code <= 0; ++code) {
        bool appendError = false;
        keys.insert(KIVBasic::StreamStopMessageKey(code, &appendError));
    }
    QVERIFY(keys.contains("Output.ConnectFail.ConnectFailed"));
    QStringList missing;
    for (const QString &key : keys)
        if (!texts.contains(key))
            missing << key;
    missing.sort();
    QVERIFY2(missing.isEmpty(), qPrintable("missing: " + missing.join(", ")));
}

// locale.ini lists each shipped language, and each listed one has its file.
void TestLocaleKeys::everyLanguageFileIsListed()
{
    QString data = kivSourceDir() + "/data/kiv-studio/";
    ConfigFile list;
    QCOMPARE(list.Open((data + "locale.ini").toUtf8().constData(), CONFIG_OPEN_EXISTING),
             CONFIG_SUCCESS);
    QStringList listed;
    for (size_t i = 0; i < config_num_sections(list); i++) {
        QString code = config_get_section(list, i);
        listed << code;
        QVERIFY2(config_get_string(list, code.toUtf8().constData(), "Name"), qPrintable(code));
    }
    QStringList files = QDir(data + "locale").entryList({"*.ini"}, QDir::Files, QDir::Name);
    for (QString &file : files)
        file.chop(4);
    listed.sort();
    QCOMPARE(listed, files);
    QVERIFY(listed.contains("en-US"));
}

// A key without a Chinese text shows English in the Chinese interface; a
// text that drops or adds an argument shows a raw "%1" or loses a value.
void TestLocaleKeys::chineseCoversEveryEnglishText()
{
    const QMap<QString, QString> english = LocaleTexts("en-US");
    const QMap<QString, QString> chinese = LocaleTexts("zh-CN");
    QVERIFY(english.contains("Basic.Main.DefaultSceneName.Text"));

    QStringList missing, arguments;
    for (auto it = english.cbegin(); it != english.cend(); ++it) {
        if (!chinese.contains(it.key()))
            missing << it.key();
        else if (Placeholders(chinese[it.key()]) != Placeholders(it.value()))
            arguments << it.key();
    }
    QVERIFY2(missing.isEmpty(), qPrintable("missing in zh-CN.ini: " + missing.join(", ")));
    QVERIFY2(arguments.isEmpty(), qPrintable("other arguments in zh-CN.ini: " + arguments.join(", ")));
}

QTEST_GUILESS_MAIN(TestLocaleKeys)
#include "test_locale_keys.moc"
