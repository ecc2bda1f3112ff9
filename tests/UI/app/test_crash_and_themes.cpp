// The crash log written by a dying process and offered at the next start, the
// crash window, and theme palettes (a broken theme keeps the default look).
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <cstring>

#include "KIVApp.h"
#include "KIVCrashReport.h"
#include "crash-handler.h"
#include "log-file.h"

namespace {

// Runs this test program a second time as a child that crashes, then reads the log it left behind
// and checks that the crash window offers it just once. The argument defined here tells main to
// act as that child instead of running the tests. The theme tests write small theme files, apply
// them through App()->SetTheme and compare colours of the application-wide palette before and
// after. Palette, clipboard and log handler are shared by the whole process, so init and the tests
// themselves put them into a known state first.
const char *const crashChildArg = "--crash-child";

QStringList capturedLog;

// Has the shape the engine's log handler needs and ignores level and parameter. Messages longer
// than 1023 bytes are cut off.
void CaptureLog(int, const char *format, va_list args, void *)
{
    char text[1024];
    vsnprintf(text, sizeof(text), format, args);
    capturedLog << QString::fromUtf8(text);
}

QColor PaletteColor(QPalette::ColorGroup group, QPalette::ColorRole role)
{
    return QApplication::palette().color(group, role);
}

// Searches nested children too and returns null when no button has exactly this text; the tests
// also use that null to show that a button is absent.
QPushButton *ButtonWithText(QWidget *window, const QString &text)
{
    for (QPushButton *button : window->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

class TestCrashAndThemes : public QObject {
    Q_OBJECT

private slots:
    void init();
    void crashLogIsOfferedOnceAtTheNextStart();
    void crashWindowShowsPlainTextAndCopiesIt();
    void themeEntriesSetPaletteRoles_data();
    void themeEntriesSetPaletteRoles();
    void brokenOrMissingThemeKeepsDefaultLook();

private:
    // Shared by all tests and rows of the run, so each test uses its own file names in it.
    QTemporaryDir dir;
};

void TestCrashAndThemes::init()
{
    // The theme outlives a test, so each test and row starts again from the default look.
    App()->SetTheme("System");
    capturedLog.clear();
}

void TestCrashAndThemes::crashLogIsOfferedOnceAtTheNextStart()
{
    QString folder = dir.filePath("crashes");
    QProcess child;
    // Two arguments plus the program name make argc 3, which is what main checks for before it
    // acts as the child.
    child.start(QCoreApplication::applicationFilePath(), {crashChildArg, folder});
    QVERIFY(child.waitForFinished(30000));
    // The handler writes its log but must still let the process die from the signal; a handler
    // that exited normally would fail here.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    config_t *config = config_create(dir.filePath("global.ini").toUtf8().constData());
    // Looking for the log does not use it up: the report created next still finds it.
    std::string pending = FindPendingCrashLog(config, folder.toStdString());
    QVERIFY(!pending.empty());

    KIVCrashReport *report = CreatePendingCrashReport(nullptr, config, folder.toStdString());
    QVERIFY(report);
    QVERIFY(report->Text().contains("Unhandled signal: SIGABRT"));
    QVERIFY(report->Text().contains("Stack:"));
    QCOMPARE(report->windowTitle(), QString("Oops, KIV has crashed!"));
    QVERIFY(!QString(App()->GetLastCrashLog()).isEmpty());
    // Its second button lets the start go on instead of ending the process.
    QVERIFY(!ButtonWithText(report, "Exit"));
    // exec() blocks in its own event loop, so the click is queued beforehand and runs once that
    // loop has started.
    QTimer::singleShot(0, report, [report] { ButtonWithText(report, "Continue")->click(); });
    QCOMPARE(report->exec(), int(QDialog::Accepted));
    // The report has no parent that would delete it.
    delete report;

    // Offered once: the next start finds nothing new.
    QVERIFY(FindPendingCrashLog(config, folder.toStdString()).empty());
    // Same config and same folder as before, so only the record of the log already offered can
    // make the difference.
    QVERIFY(!CreatePendingCrashReport(nullptr, config, folder.toStdString()));
    config_close(config);
}

void TestCrashAndThemes::crashWindowShowsPlainTextAndCopiesIt()
{
    // At 3000 characters the line is far wider than the 800-pixel window, and the markup before it
    // has to show up as typed rather than as a link.
    QString longLine = QString(3000, 'x');
    QString text = "<a href=\"file:///etc/passwd\">open</a>\n" + longLine;
    KIVCrashReport report(nullptr, text.toUtf8().constData());
    QPlainTextEdit *box = report.findChild<QPlainTextEdit *>();
    QVERIFY(box);
    QCOMPARE(box->toPlainText(), text);
    QCOMPARE(box->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(report.size(), QSize(800, 600));

    // A known old text makes sure that the comparison below sees a real copy.
    QApplication::clipboard()->setText("old");
    ButtonWithText(&report, "Copy crash log")->click();
    QCOMPARE(QApplication::clipboard()->text(), text);

    KIVCrashReport empty(nullptr, "");
    // Copying an empty report still replaces the clipboard, which at this point holds the text of
    // the first report.
    ButtonWithText(&empty, "Copy crash log")->click();
    QCOMPARE(QApplication::clipboard()->text(), QString());
    // A window built directly offers "Exit", while the one for a pending log has "Continue" in its
    // place.
    QVERIFY(ButtonWithText(&empty, "Exit"));
}

void TestCrashAndThemes::themeEntriesSetPaletteRoles_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<int>("group"); // -1: every group must have it
    QTest::addColumn<int>("role");
    QTest::addColumn<QColor>("color");

    // Group 2 is QPalette::Inactive; Active is 0 and Disabled is 1.
    QTest::newRow("inactive only") << "KIVTheme::inactive { highlight: #ff0000; }" << 2
                                   << int(QPalette::Highlight) << QColor(255, 0, 0);
    QTest::newRow("all groups") << "KIVTheme { highlight: #ff0000; }" << -1
                                << int(QPalette::Highlight) << QColor(255, 0, 0);
    QTest::newRow("name case and rgb") << "KIVTheme { WINDOWTEXT: rgb(0, 128, 255); }" << -1
                                       << int(QPalette::WindowText) << QColor(0, 128, 255);
    // Even a usual colour name such as navy counts as unknown and gives black instead of an error.
    QTest::newRow("unknown word is black") << "KIVTheme { text: navy; }" << -1
                                           << int(QPalette::Text) << QColor(0, 0, 0);
    QTest::newRow("white and alias") << "KIVTheme { background: white; }" << -1
                                     << int(QPalette::Window) << QColor(255, 255, 255);
    // The block to pass over contains another one, so skipping has to count braces; stopping at
    // the first closing brace would end in the middle of QWidget.
    QTest::newRow("style blocks passed over")
        << "QWidget { color: red; QLabel { x: y; } }\nKIVTheme { link: #00ff00; }" << -1
        << int(QPalette::Link) << QColor(0, 255, 0);
    // The first entry lacks its colon and the second a comma inside rgb(). Both are passed over,
    // and the valid entry after the comment still applies.
    QTest::newRow("malformed entry skipped")
        << "KIVTheme { base rgb; mid: rgb(1 2, 3); /* note */ shadow: #0000ff; }" << -1
        << int(QPalette::Shadow) << QColor(0, 0, 255);
}

void TestCrashAndThemes::themeEntriesSetPaletteRoles()
{
    QFETCH(QString, theme);
    QFETCH(int, group);
    QFETCH(int, role);
    QFETCH(QColor, color);

    QFile file(dir.filePath("theme.qss"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(theme.toUtf8());
    file.close();

    // Kept so that groups the theme does not mention can be shown to be unchanged.
    QColor before[3];
    for (int g = 0; g <= 2; g++)
        before[g] = PaletteColor(QPalette::ColorGroup(g), QPalette::ColorRole(role));
    QVERIFY(App()->SetTheme("Test", file.fileName().toStdString()));
    QCOMPARE(QString(App()->CurrentTheme()), QString("Test"));

    for (int g = 0; g <= 2; g++) {
        // For the "inactive only" row, groups 0 and 1 must keep their earlier colour and only
        // group 2 turns red.
        QColor expected = (group == -1 || group == g) ? color : before[g];
        QCOMPARE(PaletteColor(QPalette::ColorGroup(g), QPalette::ColorRole(role)), expected);
    }
}

void TestCrashAndThemes::brokenOrMissingThemeKeepsDefaultLook()
{
    QPalette defaults = QApplication::palette();
    QFile file(dir.filePath("broken.qss"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The closing brace is missing. Both entries are complete, yet neither may be applied: a theme
    // counts as a whole or not at all.
    file.write("KIVTheme { highlight: #ff0000; window: #00ff00;");
    file.close();

    base_set_log_handler(CaptureLog, nullptr);
    bool brokenApplied = App()->SetTheme("Broken", file.fileName().toStdString());
    bool missingApplied = App()->SetTheme("Nowhere");
    // Put back before the checks, because a failing check returns at once and would leave the
    // capturing handler in place.
    base_set_log_handler(def_log_handler, nullptr);

    QVERIFY(!brokenApplied);
    QVERIFY(!missingApplied);
    QCOMPARE(QString(App()->CurrentTheme()), QString("System"));
    QCOMPARE(PaletteColor(QPalette::Active, QPalette::Highlight),
             defaults.color(QPalette::Active, QPalette::Highlight));
    QCOMPARE(PaletteColor(QPalette::Active, QPalette::Window),
             defaults.color(QPalette::Active, QPalette::Window));
    QVERIFY(capturedLog.join("\n").contains("Theme 'Broken' is broken; using the default theme"));
    QVERIFY(capturedLog.join("\n").contains("Theme 'Nowhere' not found; using the default theme"));
}

int main(int argc, char *argv[])
{
    // The child of the crash test: arms the handler and dies.
    if (argc == 3 && strcmp(argv[1], crashChildArg) == 0) {
        // Done before any application object exists. The handler gets the folder that the parent
        // searches afterwards.
        InstallCrashHandler(argv[2]);
        abort();
    }

    // Remembers the handler in use before the application is created, for the theme test to
    // restore.
    base_get_log_handler(&def_log_handler, nullptr);
    KIVApp app(argc, argv, nullptr);
    TestCrashAndThemes test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_crash_and_themes.moc"
