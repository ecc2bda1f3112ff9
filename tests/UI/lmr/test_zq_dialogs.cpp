/*
 * Drives the frameless message box, the basic dialog and the main window through synthetic mouse
 * and key events and checks results, texts, dragging and edge resizing. A modal box blocks its
 * caller, so each test arms an answer first and then calls the exec method; the answer runs inside
 * that call and records what it saw for checks made afterwards. Drag tests send press, move and
 * release straight to a widget with global positions. The resize test also moves the real cursor,
 * and is skipped where the platform does not allow that.
 */
#include <QTest>

#include <QLabel>
#include <QPushButton>

#include "modal-driver.h"
#include "KIVMainWindow.h"
#include "ZQBasicDialog.h"
#include "ZQMsgBox.h"

namespace {

QStringList gDebugLines;
// Set when collectDebug is installed; it receives all messages that are not debug ones and is put
// back at the end of that test.
QtMessageHandler gPreviousHandler = nullptr;

void collectDebug(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Debug lines are kept and not printed. Warnings and worse go on to the earlier handler, so
    // they still show in the test's output.
    if (type == QtDebugMsg)
        gDebugLines << message;
    else
        gPreviousHandler(type, context, message);
}

// Answers the next modal box with the given action once it shows.
void answerBox(std::function<void(ZQMsgBox *)> action)
{
    // Has to be called before the exec method, which does not return until the box is closed.
    kivtest::AnswerNext<ZQMsgBox>(std::move(action));
}

// Callers give only the global position; the local one is worked out from where the target is now,
// so the two agree even after a drag has moved the window. For a move the button is NoButton, and
// the buttons argument tells which are held. sendEvent() delivers at once, so results can be
// checked on return.
void sendMouse(QWidget *target, QEvent::Type type, QPoint global, Qt::MouseButton button,
    Qt::MouseButtons buttons)
{
    QMouseEvent event(type, target->mapFromGlobal(global), target->mapFromGlobal(global), global,
        button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Overrides with empty bodies, so that the window's dragging can be tested without a configuration
// or a started engine.
class TestMainWindow : public KIVMainWindow {
public:
    config_t *Config() const override { return nullptr; }
    void KIVInit() override { }
    int GetProfilePath(char *, size_t, const char *) const override { return 0; }
    void setLoginUserToken(QString) override { }
};

} // namespace

class TestZQDialogs : public QObject {
    Q_OBJECT

private slots:
    void msgBoxResults_data();
    void msgBoxResults();
    void msgBoxWritesOneDebugLineWithText();
    void singleLineShortensOnlyThePart();
    void plainDragFollowsLeftButtonOnly_data();
    void plainDragFollowsLeftButtonOnly();
    void pressOnButtonDoesNotDrag();
    void mainWindowDragTakesFocus();
    void autoSizeHoverFindsDirection_data();
    void autoSizeHoverFindsDirection();
    void autoSizeRightEdgeFollowsWithinBounds();
};

void TestZQDialogs::msgBoxResults_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("cancelShown");

    // Gives 11 rows: three for info, which has no cancel button, and four each for question and
    // single. Only ok yields 1; closing, escape and cancel all yield 0.
    for (const QString mode : { "info", "question", "single" }) {
        const bool cancel = mode != "info";
        QTest::newRow(qPrintable(mode + ", ok")) << mode << "ok" << 1 << cancel;
        QTest::newRow(qPrintable(mode + ", close")) << mode << "close" << 0 << cancel;
        QTest::newRow(qPrintable(mode + ", escape")) << mode << "escape" << 0 << cancel;
        if (cancel)
            QTest::newRow(qPrintable(mode + ", cancel")) << mode << "cancel" << 0 << cancel;
    }
}

void TestZQDialogs::msgBoxResults()
{
    QFETCH(QString, mode);
    QFETCH(QString, answer);
    QFETCH(int, result);
    QFETCH(bool, cancelShown);

    ZQMsgBox box;
    QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(box.windowFlags() & Qt::WindowStaysOnTopHint);
    bool sawCancel = false;
    bool cancelLeftOfOk = false;
    QString title;
    // Capturing by reference works because the lambda runs inside the exec call below, while these
    // locals are alive. It only records: a failed QVERIFY here would leave the lambda, not the
    // test, and the box would stay open. The values must also be read before the click, since
    // afterwards the buttons are no longer visible.
    answerBox([&](ZQMsgBox *shown) {
        auto *cancel = shown->findChild<QPushButton *>("pushButton_cancel");
        auto *ok = shown->findChild<QPushButton *>("pushButton_ok");
        sawCancel = cancel->isVisible();
        cancelLeftOfOk = cancel->x() < ok->x();
        title = shown->findChild<QLabel *>("label_title")->text();
        // Escape goes to the box itself. Other answers name their button, so "close" clicks
        // pushButton_close.
        if (answer == "escape")
            QTest::keyClick(shown, Qt::Key_Escape);
        else
            QTest::mouseClick(
                shown->findChild<QPushButton *>("pushButton_" + answer), Qt::LeftButton);
    });
    // Neither possible result is -1, so a value left unset cannot pass.
    int got = -1;
    if (mode == "info")
        got = box.execMsgInfo("正文", "标题");
    else if (mode == "question")
        got = box.execMsgQuestion("正文", "标题");
    else
        got = box.execMsgSingLineInfo("正文", "", "", "标题");
    QCOMPARE(got, result);
    QCOMPARE(sawCancel, cancelShown);
    if (cancelShown)
        QVERIFY(cancelLeftOfOk);
    QCOMPARE(title, QString("标题"));
    // The size is the same in all three modes.
    QCOMPARE(box.size(), QSize(460, 184));
}

void TestZQDialogs::msgBoxWritesOneDebugLineWithText()
{
    gDebugLines.clear();
    // Installed only around the two boxes, so the lines collected are theirs.
    gPreviousHandler = qInstallMessageHandler(collectDebug);
    {
        ZQMsgBox box;
        answerBox([](ZQMsgBox *shown) { shown->reject(); });
        box.execMsgInfo("unique-message-text", "t");
    }
    {
        ZQMsgBox box;
        answerBox([](ZQMsgBox *shown) { shown->reject(); });
        box.execMsgSingLineInfo("single-line-text", "", "", "t");
    }
    // Restored before the comparisons, so that a failing one cannot leave the collector installed
    // for later tests.
    qInstallMessageHandler(gPreviousHandler);

    // The exact count catches both a missing line and one written twice on the way through nested
    // calls.
    QCOMPARE(gDebugLines.filter("unique-message-text").size(), 1);
    QVERIFY(gDebugLines.filter("unique-message-text")[0].contains("execMsgInfo"));
    // The single-line variant must not write its text to the debug output.
    QCOMPARE(gDebugLines.filter("single-line-text").size(), 0);
}

void TestZQDialogs::singleLineShortensOnlyThePart()
{
    // Five characters repeated 40 times make 200, too long for one line of the box.
    const QString longPart = QString("很长的名字").repeated(40);
    QString shown;
    ZQMsgBox box;
    answerBox([&](ZQMsgBox *open) {
        shown = open->findChild<QLabel *>("label_info")->text();
        open->reject();
    });
    // The long part takes the place of $1. The words around it must stay whole, with the ellipsis
    // (U+2026) falling inside the part.
    box.execMsgSingLineInfo("删除 $1 吗?", longPart, "$1", "提示");
    QVERIFY(shown.startsWith("删除 "));
    QVERIFY(shown.endsWith(" 吗?"));
    QVERIFY(shown.contains(QChar(0x2026)));
    QVERIFY(shown.size() < longPart.size());

    ZQMsgBox plain;
    answerBox([&](ZQMsgBox *open) {
        shown = open->findChild<QLabel *>("label_info")->text();
        open->reject();
    });
    // With no part given, the whole text is shortened, so the ellipsis comes last.
    plain.execMsgSingLineInfo(longPart, "", "", "提示");
    QVERIFY(shown.endsWith(QChar(0x2026)));
}

void TestZQDialogs::plainDragFollowsLeftButtonOnly_data()
{
    // Stored as int, which Qt Test can hold in a column as it is, and cast back to the flags where
    // it is used.
    QTest::addColumn<int>("pressButtons");
    QTest::addColumn<bool>("moves");

    QTest::newRow("left only") << int(Qt::LeftButton) << true;
    QTest::newRow("left and right") << int(Qt::LeftButton | Qt::RightButton) << false;
    QTest::newRow("right only") << int(Qt::RightButton) << false;
}

void TestZQDialogs::plainDragFollowsLeftButtonOnly()
{
    QFETCH(int, pressButtons);
    QFETCH(bool, moves);

    ZQBasicDialog dialog;
    dialog.resize(200, 100);
    dialog.move(100, 100);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Read back instead of assuming (100, 100), because a window manager may place the dialog
    // elsewhere.
    const QPoint start = dialog.pos();
    const QPoint press = start + QPoint(20, 20);
    // The pressed button is the left one in every row; only the set of held buttons differs. The
    // drag must therefore depend on the whole set and start only when it is exactly the left
    // button.
    sendMouse(
        &dialog, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::MouseButtons(pressButtons));
    sendMouse(&dialog, QEvent::MouseMove, press + QPoint(30, 40), Qt::NoButton,
        Qt::MouseButtons(pressButtons));
    // The dialog moves by the same offset as the pointer: from (100, 100) it would go to (130,
    // 140).
    QCOMPARE(dialog.pos(), moves ? start + QPoint(30, 40) : start);

    // Any release ends the drag, even with the left button still held.
    sendMouse(&dialog, QEvent::MouseButtonRelease, press, Qt::RightButton, Qt::LeftButton);
    QVERIFY(!dialog.isDragging());
    const QPoint afterRelease = dialog.pos();
    // The left button still counts as held here, so only the ended drag keeps the dialog in place.
    sendMouse(&dialog, QEvent::MouseMove, press + QPoint(90, 90), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(dialog.pos(), afterRelease);
}

void TestZQDialogs::pressOnButtonDoesNotDrag()
{
    ZQMsgBox box;
    box.move(50, 50);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QPoint start = box.pos();
    auto *ok = box.findChild<QPushButton *>("pushButton_ok");
    const QPoint press = ok->mapToGlobal(QPoint(5, 5));
    // A button accepts the press, so the event does not travel up to the box and no drag begins.
    sendMouse(ok, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    sendMouse(ok, QEvent::MouseMove, press + QPoint(40, 40), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(box.pos(), start);
    QVERIFY(!box.isDragging());

    auto *label = box.findChild<QLabel *>("label_info");
    const QPoint onLabel = label->mapToGlobal(QPoint(2, 2));
    QMouseEvent pressEvent(QEvent::MouseButtonPress, label->mapFromGlobal(onLabel),
        label->mapFromGlobal(onLabel), onLabel, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // A plain label ignores the press, and Qt passes it on to the parent. This is how the box can
    // be dragged by its text.
    QApplication::sendEvent(label, &pressEvent);
    QVERIFY(box.isDragging());
}

void TestZQDialogs::mainWindowDragTakesFocus()
{
    TestMainWindow window;
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    window.resize(300, 200);
    window.move(10, 10);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.testAttribute(Qt::WA_Mapped));
    const QPoint start = window.pos();
    const QPoint press = start + QPoint(50, 50);
    sendMouse(&window, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    // focusWidget() tells which widget in this window was last given the focus and, unlike
    // hasFocus(), does not need the window to be active.
    QCOMPARE(window.focusWidget(), static_cast<QWidget *>(&window));
    sendMouse(&window, QEvent::MouseMove, press + QPoint(-5, 7), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(window.pos(), start + QPoint(-5, 7));
}

void TestZQDialogs::autoSizeHoverFindsDirection_data()
{
    // The number is the code direction() returns: 1 to 4 for the edges, 5 to 8 for the corners and
    // 0 for no resizing.
    QTest::addColumn<QPoint>("local");
    QTest::addColumn<int>("direction");

    // A 200 x 100 dialog with the 5-pixel border.
    QTest::newRow("right") << QPoint(198, 50) << 1;
    QTest::newRow("left") << QPoint(2, 50) << 2;
    QTest::newRow("bottom") << QPoint(100, 98) << 3;
    QTest::newRow("top") << QPoint(100, 2) << 4;
    QTest::newRow("top-right") << QPoint(198, 2) << 5;
    QTest::newRow("top-left") << QPoint(2, 2) << 6;
    QTest::newRow("bottom-right") << QPoint(198, 98) << 7;
    QTest::newRow("bottom-left") << QPoint(2, 98) << 8;
    QTest::newRow("inside") << QPoint(100, 50) << 0;
    // The edges are strict: with a border of 5, x = 4 is still on the left edge and x = 5 is
    // inside. On the far side x must be above 195 for the right edge.
    QTest::newRow("exactly B from left") << QPoint(5, 50) << 0;
    QTest::newRow("exactly W-B from left") << QPoint(195, 50) << 0;
    QTest::newRow("exactly B from top") << QPoint(100, 5) << 0;
    QTest::newRow("exactly H-B from top") << QPoint(100, 95) << 0;
    // The corner's test includes x = 195, which the right edge alone leaves out.
    QTest::newRow("px = W-B, caught by the bottom-right row") << QPoint(195, 98) << 7;
    // On the other side x = 5 belongs neither to the bottom-left corner nor to the bottom edge, so
    // it gives no direction.
    QTest::newRow("px = B on the bottom row") << QPoint(5, 98) << 0;
}

void TestZQDialogs::autoSizeHoverFindsDirection()
{
    QFETCH(QPoint, local);
    QFETCH(int, direction);

    ZQBasicDialog dialog;
    dialog.setAutoSize(true);
    dialog.resize(200, 100);
    // Without mouse tracking Qt sends moves only while a button is held, and hovering could not
    // find an edge.
    QVERIFY(dialog.hasMouseTracking());
    // Called directly with a local point, so the dialog need not be shown and the cursor is not
    // involved.
    dialog.mouseMoveRect(local);
    QCOMPARE(dialog.direction(), direction);
}

void TestZQDialogs::autoSizeRightEdgeFollowsWithinBounds()
{
    ZQBasicDialog dialog;
    dialog.setAutoSize(true);
    dialog.setMinimumSize(150, 80);
    dialog.setMaximumSize(300, 200);
    dialog.setGeometry(100, 100, 200, 100);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint origin = dialog.pos();

    const QPoint edge = origin + QPoint(198, 50);
    // The hover comes before the press, as with a real mouse: it sets the direction that the
    // following drag uses to resize instead of moving the dialog.
    dialog.mouseMoveRect(dialog.mapFromGlobal(edge));
    QCOMPARE(dialog.direction(), 1);
    sendMouse(&dialog, QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);

    // The real cursor is placed where the event says it is, so the result is the same whichever
    // position the dialog reads. Reading it back finds platforms that ignore setPos().
    QCursor::setPos(origin + QPoint(250, 50));
    if (QCursor::pos() != origin + QPoint(250, 50))
        QSKIP("the platform cannot place the cursor");
    sendMouse(&dialog, QEvent::MouseMove, QCursor::pos(), Qt::NoButton, Qt::LeftButton);
    // The right edge follows the cursor: 250 pixels from the dialog's left side gives a width of
    // 250.
    QCOMPARE(dialog.width(), 250);

    // Beyond the maximum the edge stops following, and follows again in range.
    QCursor::setPos(origin + QPoint(400, 50));
    sendMouse(&dialog, QEvent::MouseMove, QCursor::pos(), Qt::NoButton, Qt::LeftButton);
    // 400 is over the maximum of 300. The width keeps its last valid value and is not clamped to
    // 300.
    QCOMPARE(dialog.width(), 250);
    QCursor::setPos(origin + QPoint(180, 50));
    sendMouse(&dialog, QEvent::MouseMove, QCursor::pos(), Qt::NoButton, Qt::LeftButton);
    // 180 lies between 150 and 300, so the same drag takes effect again without a new press.
    QCOMPARE(dialog.width(), 180);
    // Resizing by the right edge must leave the top left corner where it was.
    QCOMPARE(dialog.pos(), origin);
}

QTEST_MAIN(TestZQDialogs)
#include "test_zq_dialogs.moc"
