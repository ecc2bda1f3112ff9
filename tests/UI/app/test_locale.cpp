// Choosing and loading the translated texts, the translator and its hooks.
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QTest>

#include "KIVApp.h"
#include "KIVTranslator.h"
#include "kiv-build-paths.h"
#include "kiv-test-support.h"
#include "locale-texts.h"
#include "modal-driver.h"
#include "platform.h"

namespace {

// Creates the parent folders first, because opening a QFile for writing does not create them.
// Earlier content is replaced, and the QFile destructor closes the file, so the text is on disk on
// return.
void WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

// Filled by CaptureLog and emptied by the LocaleFixture constructor, so a test sees only the
// messages since its fixture was built.
QStringList logged;
void CaptureLog(int, const char *format, va_list args, void *)
{
    // vsnprintf cuts a message after 4095 bytes and still ends it with a null.
    char text[4096];
    vsnprintf(text, sizeof(text), format, args);
    logged << QString::fromUtf8(text);
}

// Returning false leaves *out untouched and hands the key back to the caller, which then uses the
// locale text. The answer is a string literal, so the pointer stays valid after the return.
bool HookAnswers(const char *key, const char **out)
{
    if (strcmp(key, "Yes") != 0)
        return false;
    *out = "Hooked yes";
    return true;
}

// A data folder of our own, a fresh HOME and a global.ini with the given lines.
struct LocaleFixture {
    // Both folders are set up before the constructor body writes into them, and are destroyed only
    // after the destructor body has put the log handler back.
    kivtest::TempHome home;
    kivtest::PrivateDataFolder work;
    log_handler_t oldHandler = nullptr;
    void *oldParam = nullptr;

    // An empty "general" writes no global.ini, which stands for a user who has chosen no language.
    // The two flags leave out locale.ini or the English texts to provoke the failure paths.
    LocaleFixture(const QByteArray &general, bool withLocaleIni = true, bool withEnglish = true)
    {
        const QString data = work.path();
        if (withEnglish)
            WriteFile(data + "locale/en-US.ini",
                      "Yes=\"Yes\"\nNo=\"No\"\nBasic.Main.StartStreaming=\"Start Streaming\"\n");
        // The Chinese files translate only "Yes", so looking up "No" shows whether the English
        // text remains underneath.
        WriteFile(data + "locale/zh-CN.ini", "Yes=\"是\"\n");
        WriteFile(data + "locale/zh-TW.ini", "Yes=\"是的\"\n");
        if (withLocaleIni)
            WriteFile(data + "locale.ini", "[en-US]\nName=English\n\n[zh-CN]\nName=中文\n\n"
                                           "[zh-TW]\nName=中文(台灣)\n");
        // AppInit creates the folder before it opens global.ini.
        QDir().mkpath(home.path() + "/.config/riravarar");
        if (!general.isEmpty())
            WriteFile(home.path() + "/.config/riravarar/global.ini", "[General]\n" + general);

        // The old handler has to be read before it is replaced, or the destructor would have
        // nothing to restore.
        base_get_log_handler(&oldHandler, &oldParam);
        base_set_log_handler(CaptureLog, nullptr);
        logged.clear();
    }
    ~LocaleFixture()
    {
        base_set_log_handler(oldHandler, oldParam);
    }

    // InitLocale needs the configuration that InitGlobalConfig loads, and the && skips it when
    // loading fails. Besides returning false, this can throw a C string when locale.ini is needed
    // but absent.
    bool Init() { return App()->InitGlobalConfig() && App()->InitLocale(); }
};

} // namespace

class TestLocale : public QObject {
    Q_OBJECT

private slots:
    void matchesPreferredLanguages_data();
    void matchesPreferredLanguages();
    void localeNames();
    void userLanguage_data();
    void userLanguage();
    void preferredLocaleWithoutUserLanguage();
    void missingLocaleIniFailsOnlyWhenConsulted();
    void missingEnglishFails();
    void translatorAndHooks();
    void qtOwnTextsFollowTheLanguage_data();
    void qtOwnTextsFollowTheLanguage();
};

void TestLocale::matchesPreferredLanguages_data()
{
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<QStringList>("expected");

    // No locale is called "zh-Hans-CN", so its first two letters decide and pick "zh-CN", the
    // first "zh" entry in the list.
    QTest::newRow("worked example") << QStringList{"zh-Hans-CN", "en-US"}
                                    << QStringList{"zh-CN", "en-US"};
    // By its first two letters alone this tag would give "zh-CN", which is listed earlier. The
    // longer match has to win.
    QTest::newRow("prefix wins over first two") << QStringList{"zh-TW"} << QStringList{"zh-TW"};
    // The three tags all lead to "en-US", which may appear only once in the result.
    QTest::newRow("no duplicates") << QStringList{"en-GB", "en-US", "en"}
                                   << QStringList{"en-US"};
    QTest::newRow("unknown skipped") << QStringList{"de-DE", "zh-CN"} << QStringList{"zh-CN"};
    QTest::newRow("nothing") << QStringList() << QStringList();
}

void TestLocale::matchesPreferredLanguages()
{
    QFETCH(QStringList, languages);
    QFETCH(QStringList, expected);

    std::vector<std::string> tags;
    for (const QString &tag : languages)
        tags.push_back(tag.toStdString());
    // The order matters: "zh-CN" stands before "zh-TW", and the first two rows depend on that.
    std::vector<std::pair<std::string, std::string>> locales = {
        {"en-US", "English"}, {"zh-CN", "中文"}, {"zh-TW", "中文(台灣)"}};

    QStringList result;
    for (const std::string &code : MatchPreferredLocales(tags, locales))
        result << QString::fromStdString(code);
    QCOMPARE(result, expected);
}

void TestLocale::localeNames()
{
    LocaleFixture fixture("");
    auto names = GetLocaleNames();
    QCOMPARE(int(names.size()), 3);
    // Index 1 is the second section of the fixture's locale.ini, so the names keep the order of
    // the file.
    QCOMPARE(QString::fromStdString(names[1].first), QString("zh-CN"));
    QCOMPARE(QString::fromStdString(names[1].second), QString("中文"));

    // The shipped list names every shipped language, English first.
    QDir::setCurrent(kivBinaryDir() + "/bin");
    // The same call now reads the built program's locale.ini, because the current folder has moved
    // away from the fixture's data.
    names = GetLocaleNames();
    QVERIFY(names.size() >= 2);
    QCOMPARE(QString::fromStdString(names[0].first), QString("en-US"));
    for (const auto &entry : names) {
        std::string path;
        QVERIFY(GetDataFilePath(("locale/" + entry.first + ".ini").c_str(), path));
    }
}

void TestLocale::userLanguage_data()
{
    QTest::addColumn<QByteArray>("general");
    QTest::addColumn<QString>("yes");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("log");

    QTest::newRow("user English") << QByteArray("Language=en-US\n") << "Yes" << "en-US" << "";
    // English is recognised whatever the case, so no missing file is logged, yet GetLocale returns
    // the user's own spelling.
    QTest::newRow("user English, other case") << QByteArray("Language=EN-us\n") << "Yes"
                                              << "EN-us" << "";
    QTest::newRow("user Chinese") << QByteArray("Language=zh-CN\n") << "是" << "zh-CN" << "";
    // A missing language file is not fatal: start-up goes on with the English texts, GetLocale
    // keeps "de-DE" and the log names the file.
    QTest::newRow("missing German")
        << QByteArray("Language=de-DE\n") << "Yes" << "de-DE"
        << "Could not find locale file 'locale/de-DE.ini'";
}

// A language the user chose never consults "locale.ini" (there is none here).
void TestLocale::userLanguage()
{
    QFETCH(QByteArray, general);
    QFETCH(QString, yes);
    QFETCH(QString, locale);
    QFETCH(QString, log);

    LocaleFixture fixture(general, false);
    QVERIFY(fixture.Init());
    QCOMPARE(QString(LookupText("Yes")), yes);
    QCOMPARE(QString(LookupText("No")), QString("No")); // English under every language
    QCOMPARE(QString(LookupText("No.Such.Key")), QString("No.Such.Key"));
    QCOMPARE(QString(App()->GetLocale()), locale);
    // filter looks for "locale" anywhere in a message, while contains below needs the whole
    // message to be equal.
    if (log.isEmpty())
        QVERIFY(logged.filter("locale").isEmpty());
    else
        QVERIFY2(logged.contains(log), qPrintable(logged.join("|")));
}

// The system prefers Chinese (set before the application started).
void TestLocale::preferredLocaleWithoutUserLanguage()
{
    // With no language in the configuration, the choice comes from LANGUAGE, which main sets to
    // Chinese first and English second.
    LocaleFixture fixture("");
    QVERIFY(fixture.Init());
    QCOMPARE(QString(App()->GetLocale()), QString("zh-CN"));
    QCOMPARE(QString(LookupText("Yes")), QString("是"));
    QVERIFY(logged.contains("Using preferred locale 'zh-CN'"));
}

void TestLocale::missingLocaleIniFailsOnlyWhenConsulted()
{
    LocaleFixture fixture("", false);
    QString error;
    try {
        // The failure arrives as a thrown C string, not as a false result. Without a throw, error
        // stays empty and the comparison below fails.
        fixture.Init();
    } catch (const char *text) {
        error = text;
    }
    QCOMPARE(error, QString("Could not find locale.ini path"));
}

void TestLocale::missingEnglishFails()
{
    LocaleFixture fixture("Language=en-US\n", true, false);
    QString shown;
    // The closer must exist before InitLocale runs, because the message box blocks there until
    // something accepts it.
    kivtest::ModalCloser<QMessageBox> closer([&shown](QMessageBox *box) {
        shown = box->text();
        box->accept();
    });
    // The two steps are called separately instead of through Init, so that the failure is pinned
    // on InitLocale.
    QVERIFY(App()->InitGlobalConfig());
    QVERIFY(!App()->InitLocale());
    QCOMPARE(shown, QString("Failed to find locale/en-US.ini"));
}

void TestLocale::translatorAndHooks()
{
    LocaleFixture fixture("Language=en-US\n");
    QVERIFY(fixture.Init());

    KIVTranslator translator;
    // Qt sends no language change event when an empty translator is installed, so this one has to
    // report that it has content.
    QVERIFY(!translator.isEmpty());
    QCOMPARE(translator.translate("Ctx", "停止直播"), QString("停止直播"));
    QCOMPARE(translator.translate("Ctx", "Basic.Main.StartStreaming"), QString("Start Streaming"));
    QCOMPARE(translator.translate("Ctx", "Basic.Unknown"), QString("Basic.Unknown"));

    // Hooks are asked before the locale texts, but only on the translator's path. LookupText below
    // still gives the plain text.
    App()->PushUITranslation(HookAnswers);
    QCOMPARE(translator.translate("Other", "Yes"), QString("Hooked yes"));
    QCOMPARE(translator.translate("Other", "No"), QString("No"));
    // Code outside forms uses the locale texts directly.
    QCOMPARE(QString(LookupText("Yes")), QString("Yes"));
    // The application object is shared by the tests in this program, so a hook left in place would
    // answer "Yes" in later ones too.
    App()->PopUITranslation();
    QCOMPARE(translator.translate("Other", "Yes"), QString("Yes"));
}

void TestLocale::qtOwnTextsFollowTheLanguage_data()
{
    QTest::addColumn<QByteArray>("general");
    QTest::addColumn<QString>("lookIn");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QString>("yes");

    QTest::newRow("Chinese") << QByteArray("Language=zh-CN\n") << "查找范围：" << "取消" << "是";
    QTest::newRow("English") << QByteArray("Language=en-US\n") << "Look in:" << "Cancel"
                             << "Yes";
    // This language has neither a locale file in the fixture nor a Qt catalogue, so
    // LoadQtTranslation returns null and the English source texts remain.
    QTest::newRow("no Qt catalogue") << QByteArray("Language=is-IS\n") << "Look in:"
                                     << "Cancel" << "Yes";
}

// The file dialog and the standard buttons are Qt's own texts; the
// application's keys still reach the application's translator.
void TestLocale::qtOwnTextsFollowTheLanguage()
{
    QFETCH(QByteArray, general);
    QFETCH(QString, lookIn);
    QFETCH(QString, cancel);
    QFETCH(QString, yes);

    LocaleFixture fixture(general, false);
    QVERIFY(fixture.Init());
    KIVTranslator translator;
    App()->installTranslator(&translator);
    // Qt asks the translator installed last first, so the catalogue answers for Qt's texts and
    // what it lacks falls through to KIVTranslator. Installing does not transfer ownership, so
    // both objects must live until the comparisons are done.
    std::unique_ptr<QTranslator> qtTexts = LoadQtTranslation(App()->GetLocale());
    if (qtTexts)
        App()->installTranslator(qtTexts.get());

    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), lookIn);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
    QCOMPARE(QCoreApplication::translate("KIVBasic", "Yes"), yes);
    QCOMPARE(QCoreApplication::translate("KIVBasic", "停止直播"), QString("停止直播"));
    // Only the Chinese row expects a translated "Look in:", so a catalogue must be loaded there
    // and in neither of the other rows.
    QCOMPARE(bool(qtTexts), lookIn != "Look in:");
}

int main(int argc, char *argv[])
{
    // The system's preferred languages, as the toolkit reads them.
    qputenv("LANGUAGE", "zh_CN:en_US");
    // One application object serves the whole run and must exist before the tests, which reach it
    // through App().
    KIVApp app(argc, argv, nullptr);
    TestLocale test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_locale.moc"
