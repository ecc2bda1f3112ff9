// Message boxes with translated buttons, blocking execution on a worker and
// the small toolkit conversions.
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QTest>
#include <QThread>

#include "KIVApp.h"
#include "KIVMessageBox.h"
#include "kiv-test-support.h"
#include "modal-driver.h"
#include "platform.h"
#include "qt-wrappers.h"

#include <atomic>
#include <functional>
#include <stdexcept>

namespace {

// Runs `handle` on the next message box that appears.
void OnNextModal(std::function<void(QMessageBox *)> handle)
{
    kivtest::AnswerNext<QMessageBox>(std::move(handle));
}

// Holds a worker until the main thread has done what the test waits for, so
// that a slow main thread cannot miss it; bounded so that a fault fails.
void HoldUntil(const std::atomic<bool> &done)
{
    QDeadlineTimer deadline(30000);
    while (!done && !deadline.hasExpired())
        QThread::msleep(5);
}

// Kept at file scope because the log handler is a plain function and is given no parameter here.
// It is cleared before each row, as it would otherwise carry over the messages of the row before.
QStringList loggedErrors;
// Formats as the engine's handler would, cutting at the buffer's size, and keeps errors only, so
// that ordinary log lines do not upset the exact comparison.
void CaptureLog(int level, const char *format, va_list args, void *)
{
    char text[4096];
    vsnprintf(text, sizeof(text), format, args);
    if (level == LOG_ERROR)
        loggedErrors << QString::fromUtf8(text);
}

} // namespace

// The tests share one application, the texts loaded in initTestCase and one temporary home, so a
// test that changes global state puts it back. Calls that open a box or wait for a worker block
// the test, which is why handlers and timers are set up before them.
class TestQtWrappers : public QObject {
    Q_OBJECT

    kivtest::TempHome home;

private slots:
    void initTestCase();
    void questionShowsTranslatedButtons();
    void informationHasTranslatedOk();
    void errorBoxCutsLongMessages();
    void unattendedProgramsShowNoBox();
    void blockingRunKeepsEventLoop();
    void throwingWorkerIsReported_data();
    void throwingWorkerIsReported();
    void nestedBlockingRunsCount();
    void blockingRunWithBox();
    void keyboardModifiers_data();
    void keyboardModifiers();
    void lineEditEvents();
    void themeId();
    void deleteLayout();
    void platformGlue();
};

void TestQtWrappers::initTestCase()
{
    // Chinese texts, so that a translated button differs from its key.
    QDir().mkpath(home.path() + "/.config/riravarar");
    QFile ini(home.path() + "/.config/riravarar/global.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nLanguage=zh-CN\n");
    ini.close();
    // The order matters: the language is read from the global.ini written above, so the
    // configuration must be loaded before the texts.
    QVERIFY(App()->InitGlobalConfig());
    QVERIFY(App()->InitLocale());
    // Stops the run early if the Chinese texts were not loaded; the button checks would otherwise
    // fail for a reason hard to see.
    QCOMPARE(QString(LookupText("Yes")), QString("是"));
}

void TestQtWrappers::questionShowsTranslatedButtons()
{
    QStringList texts;
    // Must be set before question(), which returns only after the box is closed. The handler runs
    // inside the box's own event loop.
    OnNextModal([&texts](QMessageBox *box) {
        texts << box->button(QMessageBox::Yes)->text() << box->button(QMessageBox::No)->text()
              << box->windowTitle() << box->text();
        box->button(QMessageBox::No)->click();
    });
    QMessageBox::StandardButton pressed = KIVMessageBox::question(
        nullptr, "Title", "Really?", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    // Yes is the default and No is clicked, so the result must come from the click.
    QCOMPARE(pressed, QMessageBox::No);
    // Only the buttons are translated; title and text arrive as they were passed in.
    QCOMPARE(texts, (QStringList{"是", "否", "Title", "Really?"}));
}

void TestQtWrappers::informationHasTranslatedOk()
{
    QString ok;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    OnNextModal([&](QMessageBox *box) {
        ok = box->button(QMessageBox::Ok)->text();
        icon = box->icon();
        QCOMPARE(box->buttons().size(), 1);
        box->button(QMessageBox::Ok)->click();
    });
    KIVMessageBox::information(nullptr, "T", "text");
    QCOMPARE(ok, QString("确定"));
    QCOMPARE(icon, QMessageBox::Information);
}

// Of 5000 characters 4094 are shown: a long message is cut, not refused. The letter takes one byte
// in UTF-8, so bytes and characters count the same.
void TestQtWrappers::errorBoxCutsLongMessages()
{
    QString shown, title;
    OnNextModal([&](QMessageBox *box) {
        shown = box->text();
        title = box->windowTitle();
        // Closes the box without looking for a particular button.
        box->accept();
    });
    std::string longText(5000, 'e');
    KIVErrorBox(nullptr, "%s", longText.c_str());
    QCOMPARE(title, QString("Error"));
    QCOMPARE(shown.size(), 4094);
}

// Benches and tools have nobody to answer: each box is logged and takes its
// default answer without showing.
void TestQtWrappers::unattendedProgramsShowNoBox()
{
    kivtest::ModalCloser<QMessageBox> boxes;
    KIVMessageBox::SetUnattended(true);
    KIVErrorBox(nullptr, "no %s", "data folder");
    KIVMessageBox::warning(nullptr, "W", "warned");
    // The default is No, so the answer can be told from a plain Yes.
    const auto answer = KIVMessageBox::question(nullptr, "Q", "asked",
                                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // The switch holds for the whole program and must be off again before the checks, since a
    // failed check leaves the function and the later tests need real boxes.
    KIVMessageBox::SetUnattended(false);
    QCOMPARE(answer, QMessageBox::No);
    // Gives a box that was queued rather than opened at once the chance to appear and be counted.
    QCoreApplication::processEvents();
    QCOMPARE(boxes.closed, 0);
}

// The worker waits for a timer that can fire only if the calling thread still handles events. If
// the call blocked without an event loop, the wait would run out and timerFired would still be
// false.
void TestQtWrappers::blockingRunKeepsEventLoop()
{
    std::atomic<bool> timerFired{false};
    QTimer::singleShot(0, [&timerFired]() { timerFired = true; });
    std::atomic<bool> ran{false};
    ExecuteFuncSafeBlock([&]() {
        HoldUntil(timerFired);
        ran = true;
    });
    QVERIFY(ran);
    QVERIFY(timerFired);
    // The counter must fall back to zero, or later code would believe that a blocking run is still
    // going on.
    QCOMPARE(insideEventLoop.load(), 0L);
}

void TestQtWrappers::throwingWorkerIsReported_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");

    QTest::newRow("std::exception") << 0 << "A blocking worker function failed: broken";
    QTest::newRow("text") << 1 << "A blocking worker function failed: thrown text";
    QTest::newRow("anything else") << 2 << "A blocking worker function failed: unknown exception";
}

// A throw on the worker must not end the process; it is logged on the caller's thread.
void TestQtWrappers::throwingWorkerIsReported()
{
    QFETCH(int, kind);
    QFETCH(QString, message);

    log_handler_t oldHandler;
    void *oldParam;
    // The handler is global, so the old one is saved here and put back before the checks, which
    // may leave the function early.
    base_get_log_handler(&oldHandler, &oldParam);
    base_set_log_handler(CaptureLog, nullptr);
    loggedErrors.clear();

    ExecuteFuncSafeBlock([kind]() {
        if (kind == 0)
            throw std::runtime_error("broken");
        // A const char pointer, so it is not caught as a std::exception; the int below is neither
        // and gets the general message.
        if (kind == 1)
            throw "thrown text";
        throw 42;
    });

    base_set_log_handler(oldHandler, oldParam);
    // Comparing whole lists also proves that the error was logged just once.
    QCOMPARE(loggedErrors, QStringList{message});
    QCOMPARE(insideEventLoop.load(), 0L);
}

// The timer fires inside the event loop of the outer run, where the counter is 1. The run started
// from there raises it to 2, and after both it is 0 again.
void TestQtWrappers::nestedBlockingRunsCount()
{
    long inner = -1, outer = -1;
    std::atomic<bool> innerDone{false};
    QTimer::singleShot(0, [&]() {
        outer = insideEventLoop.load();
        ExecuteFuncSafeBlock([&]() { inner = insideEventLoop.load(); });
        // Set only after the inner run has returned. It lets the outer worker finish, so the outer
        // run cannot end before the nested one.
        innerDone = true;
    });
    ExecuteFuncSafeBlock([&]() { HoldUntil(innerDone); });
    QCOMPARE(outer, 1L);
    QCOMPARE(inner, 2L);
    QCOMPARE(insideEventLoop.load(), 0L);
}

void TestQtWrappers::blockingRunWithBox()
{
    QString title;
    int buttons = -1;
    std::atomic<bool> seen{false};
    OnNextModal([&](QMessageBox *box) {
        title = box->windowTitle();
        buttons = box->buttons().size();
        seen = true;
    });
    std::atomic<bool> ran{false};
    ExecuteFuncSafeBlockMsgBox(
        [&]() {
            // A worker that finished at once could end the run before the box was ever shown.
            HoldUntil(seen);
            ran = true;
        },
        "Working", "Please wait");
    QVERIFY(ran);
    QCOMPARE(title, QString("Working"));
    // Without buttons the user has nothing to press; the box goes away when the work is done, as
    // the check for an active modal widget confirms.
    QCOMPARE(buttons, 0);
    QVERIFY(!QApplication::activeModalWidget());
}

// Flags are bits that add up, and the last row joins them: 0x02 + 0x04 + 0x08 + 0x80 = 0x8e.
// Keypad has no bit of its own, so with Shift it still gives 0x02.
void TestQtWrappers::keyboardModifiers_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<uint>("flags");

    QTest::newRow("none") << int(Qt::NoModifier) << 0u;
    QTest::newRow("shift") << int(Qt::ShiftModifier) << 0x02u;
    QTest::newRow("alt") << int(Qt::AltModifier) << 0x08u;
    QTest::newRow("meta is control") << int(Qt::MetaModifier) << 0x04u;
    QTest::newRow("control is command") << int(Qt::ControlModifier) << 0x80u;
    QTest::newRow("keypad ignored") << int(Qt::KeypadModifier | Qt::ShiftModifier) << 0x02u;
    QTest::newRow("all") << int(Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier |
                                Qt::ControlModifier)
                         << 0x8eu;
}

void TestQtWrappers::keyboardModifiers()
{
    QFETCH(int, modifiers);
    QFETCH(uint, flags);
    QCOMPARE(TranslateQtKeyboardEventModifiers(Qt::KeyboardModifiers(modifiers)), flags);
}

void TestQtWrappers::lineEditEvents()
{
    auto key = [](int k) { return QKeyEvent(QEvent::KeyPress, k, Qt::NoModifier); };
    QKeyEvent escape = key(Qt::Key_Escape), tab = key(Qt::Key_Tab), back = key(Qt::Key_Backspace),
              ret = key(Qt::Key_Return), enter = key(Qt::Key_Enter), backtab = key(Qt::Key_Backtab);
    // Cancelling reacts to the press alone, so letting go of Escape does not count as a second
    // cancel.
    QKeyEvent escapeRelease(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QFocusEvent focusOut(QEvent::FocusOut);

    QVERIFY(LineEditCanceled(&escape));
    QVERIFY(!LineEditCanceled(&escapeRelease));
    QVERIFY(!LineEditCanceled(&tab));

    // Tab, Backtab, Return, Enter and loss of focus all finish an edit. Backspace is still part of
    // editing, and Escape must not count, since it cancels.
    QVERIFY(LineEditChanged(&tab));
    QVERIFY(LineEditChanged(&backtab));
    QVERIFY(LineEditChanged(&ret));
    QVERIFY(LineEditChanged(&enter));
    QVERIFY(LineEditChanged(&focusOut));
    QVERIFY(!LineEditChanged(&back));
    QVERIFY(!LineEditChanged(&escape));
}

void TestQtWrappers::themeId()
{
    QLabel label;
    label.setStyleSheet("color: red;");
    setThemeID(&label, "error");
    QCOMPARE(label.property("themeID").toString(), QString("error"));
    // The widget's own style sheet must survive the change of ID, and also the second call below,
    // where the ID is already set.
    QCOMPARE(label.styleSheet(), QString("color: red;"));

    setThemeID(&label, "error");
    QCOMPARE(label.styleSheet(), QString("color: red;"));
}

void TestQtWrappers::deleteLayout()
{
    // A QPointer turns null when its object is destroyed, which makes the deletions visible after
    // the call.
    QPointer<QLabel> a = new QLabel("a");
    QPointer<QCheckBox> b = new QCheckBox("b");
    auto *outer = new QVBoxLayout;
    auto *inner = new QVBoxLayout;
    QPointer<QVBoxLayout> innerGuard = inner;
    outer->addWidget(a);
    outer->addLayout(inner);
    inner->addWidget(b);
    // A stretch is a layout item with neither a widget nor a layout in it, so the clean-up must
    // cope with such an item.
    outer->addStretch();

    DeleteLayout(outer);
    QVERIFY(a.isNull());
    QVERIFY(b.isNull());
    QVERIFY(innerGuard.isNull());
    // Null is accepted and does nothing.
    DeleteLayout(nullptr);
}

void TestQtWrappers::platformGlue()
{
    QWidget window;
    window.show();
    QVERIFY(!IsAlwaysOnTop(&window));
    SetAlwaysOnTop(&window, true);
    QVERIFY(IsAlwaysOnTop(&window));
    // Qt hides a window when setWindowFlags changes its flags, so visibility is checked after each
    // switch.
    QVERIFY(window.isVisible());
    SetAlwaysOnTop(&window, false);
    QVERIFY(!IsAlwaysOnTop(&window));
    QVERIFY(window.isVisible());

    // Outside a bundle the data folder lies next to the working folder, else
    // next to the program's folder (a program started from elsewhere).
    std::string path;
    QVERIFY(GetDataFilePath("locale/en-US.ini", path));
    QCOMPARE(QString::fromStdString(path), QString("../data/kiv-studio/locale/en-US.ini"));
    // Even when the file is not found, the path is filled in, here with the place beside the
    // working folder, so a caller can name it in a message.
    QVERIFY(!GetDataFilePath("locale/xx-XX.ini", path));
    QCOMPARE(QString::fromStdString(path), QString("../data/kiv-studio/locale/xx-XX.ini"));
    const QString workingFolder = QDir::currentPath();
    QTemporaryDir elsewhere;
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    // The result is kept and the working folder put back before any check, because a failing
    // QVERIFY returns at once and would leave the later code in the temporary folder.
    const bool foundElsewhere = GetDataFilePath("locale/en-US.ini", path);
    QDir::setCurrent(workingFolder);
    QVERIFY(foundElsewhere);
    QCOMPARE(QString::fromStdString(path),
             QCoreApplication::applicationDirPath() + "/../data/kiv-studio/locale/en-US.ini");

    // The videos folder of the freedesktop layout, created on a fresh account;
    // when it cannot be made, recordings go to HOME.
    const QString videos = home.path() + "/Videos";
    // The folder must not exist yet, or the next lines would not show that the call itself creates
    // it.
    QVERIFY(!QFileInfo::exists(videos));
    QCOMPARE(QString::fromStdString(GetDefaultVideoSavePath()), videos);
    QVERIFY(QFileInfo(videos).isDir());
    QVERIFY(QDir(videos).removeRecursively());
    // A plain file of the same name keeps the folder from being created, which forces the fallback
    // to the home folder. It is removed again at the end, as the home is shared by all tests here.
    QFile blocker(videos);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QCOMPARE(QString::fromStdString(GetDefaultVideoSavePath()), home.path());
    QVERIFY(blocker.remove());
}

// Written by hand because the tests need a KIVApp instead of the standard application. The test
// object brings the temporary home with it and exists before initTestCase loads the configuration.
int main(int argc, char *argv[])
{
    KIVApp app(argc, argv, nullptr);
    TestQtWrappers test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_qt_wrappers.moc"
