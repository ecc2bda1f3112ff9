// Hotkey row: key presses are captured as an engine combination and shown as
// its text (named keys and modifiers included); typed characters never reach
// the edit; the remove button follows the text.
#include <QTest>
#include <kiv.h>

#include "HotkeyItemWid.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace {

// X11 key symbols, which the toolkit reports as the native virtual key.
enum : quint32 {
    XkF12 = 0xffc9,
    XkLeft = 0xff51,
    XkDown = 0xff54,
    XkSpace = 0x20,
    XkShiftL = 0xffe1,
    XkAltL = 0xffe9,
};

} // namespace

// Each test builds its own row, drives the edit or the button inside it, then reads the result
// back through the row's text and its combination. The two child widgets are looked up by object
// name, so renaming either in the form makes the lookup return null here.
class TestHotkeyRow : public QObject {
    Q_OBJECT

    QLineEdit *edit(HotkeyItemWid &row) { return row.findChild<QLineEdit *>("hotkeyEdit"); }
    QPushButton *remove(HotkeyItemWid &row)
    {
        return row.findChild<QPushButton *>("removeHotkeyButton");
    }
    // Sends one key press straight to the widget and tells whether it was accepted. The native key
    // goes into the virtual key argument, with scan code and native modifiers left at 0 and no
    // text. sendEvent delivers before it returns, so callers can check the row on the next line.
    static bool press(QWidget *target, int qtKey, quint32 nativeKey,
                      Qt::KeyboardModifiers modifiers, bool autoRepeat = false)
    {
        QKeyEvent event(QEvent::KeyPress, qtKey, modifiers, 0, nativeKey, 0, QString(),
                        autoRepeat);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }

private slots:
    // The engine has to be up before a row captures anything; when this check fails, Qt Test runs
    // none of the test functions.
    void initTestCase() { QVERIFY(kiv_startup("en-US", nullptr, nullptr)); }
    void cleanupTestCase() { kiv_shutdown(); }

    void capturesCombination_data()
    {
        // Two texts are expected per row: "text" is the engine's form with symbols, "shown" is
        // what the edit displays. The Qt modifiers travel as an int and are turned back into flags
        // at the call.
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<quint32>("nativeKey");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("engineModifiers");
        QTest::addColumn<QString>("shown");

        QTest::newRow("F12") << int(Qt::Key_F12) << quint32(XkF12) << int(Qt::NoModifier)
                             << "F12" << 0u << "F12";
        QTest::newRow("alt+left") << int(Qt::Key_Left) << quint32(XkLeft)
                                  << int(Qt::AltModifier) << QString::fromUtf8("⌥Left") << 8u
                                  << "Alt+Left";
        QTest::newRow("shift+down") << int(Qt::Key_Down) << quint32(XkDown)
                                    << int(Qt::ShiftModifier) << QString::fromUtf8("⇧Down")
                                    << 2u << "Shift+Down";
        QTest::newRow("control(command)+space")
            << int(Qt::Key_Space) << quint32(XkSpace) << int(Qt::ControlModifier)
            << QString::fromUtf8("⌘Space") << 128u << "Ctrl+Space";
        // The engine bits add up: shift 2, the toolkit's Meta 4, alt 8 and the toolkit's Control
        // 128 give 142. Control is thus the command key for the engine, while the edit shows it as
        // Ctrl.
        QTest::newRow("all modifiers+A")
            << int(Qt::Key_A) << quint32('a')
            << int(Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier |
                   Qt::ControlModifier)
            << QString::fromUtf8("⌃⌥⇧⌘A") << 142u << "Ctrl+Alt+Shift+Super+A";
        // The press of a modifier key carries the state before it; the toolkit
        // adds the key's own modifier.
        QTest::newRow("shift alone") << int(Qt::Key_Shift) << quint32(XkShiftL)
                                     << int(Qt::NoModifier) << QString() << 2u << "";
        QTest::newRow("alt alone") << int(Qt::Key_Alt) << quint32(XkAltL)
                                   << int(Qt::NoModifier) << QString() << 8u << "";
    }
    void capturesCombination()
    {
        QFETCH(int, qtKey);
        QFETCH(quint32, nativeKey);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(uint, engineModifiers);
        QFETCH(QString, shown);

        HotkeyItemWid row;
        // The old text must be replaced even by a press that yields none: the rows with a lone
        // modifier expect an empty edit afterwards.
        edit(row)->setText("old");
        QVERIFY(press(edit(row), qtKey, nativeKey, Qt::KeyboardModifiers(modifiers)));
        QCOMPARE(edit(row)->text(), shown);
        QCOMPARE(row.getEideStr(), text);
        QCOMPARE(row.GetHotkey().modifiers, engineModifiers);
        // A lone modifier keeps its bit (2 for shift) but has no key, so the key and not the
        // modifiers decides whether there is a text and an enabled remove button.
        QCOMPARE(row.GetHotkey().key == KIV_KEY_NONE, text.isEmpty());
        QCOMPARE(remove(row)->isEnabled(), !text.isEmpty());
    }

    void typedTextAndRepeatsAreSwallowed()
    {
        HotkeyItemWid row;
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        edit(row)->setFocus();
        QTest::keyClicks(edit(row), "xyz");
        // Only the run of letters is ruled out, since a letter press may itself be captured and
        // shown.
        QVERIFY(!edit(row)->text().contains("xyz"));

        QVERIFY(press(edit(row), Qt::Key_F12, XkF12, Qt::NoModifier));
        QCOMPARE(row.getEideStr(), QString("F12"));
        // Holding another key down: the repeats change nothing.
        press(edit(row), Qt::Key_Left, XkLeft, Qt::NoModifier, true);
        QCOMPARE(row.getEideStr(), QString("F12"));
        QCOMPARE(row.GetHotkey().key, KIV_KEY_F12);
    }

    void removeClearsRowAndCombination()
    {
        HotkeyItemWid row;
        // A full combination is captured first, so that both the text and the stored combination
        // have something to lose.
        press(edit(row), Qt::Key_F12, XkF12, Qt::AltModifier);
        QVERIFY(remove(row)->isEnabled());
        QTest::mouseClick(remove(row), Qt::LeftButton);
        QCOMPARE(row.getEideStr(), QString());
        QVERIFY(!remove(row)->isEnabled());
        // Text and combination are held apart, as the text setter shows, so clearing one does not
        // prove that the other is gone.
        QVERIFY(kiv_key_combination_is_empty(row.GetHotkey()));
    }

    void textSetterDrivesRemoveButton()
    {
        HotkeyItemWid row;
        row.SetHotkey(QString::fromUtf8("⌥A"));
        QVERIFY(remove(row)->isEnabled());
        QVERIFY(kiv_key_combination_is_empty(row.GetHotkey())); // text only
        row.SetHotkey(QString());
        QVERIFY(!remove(row)->isEnabled());

        // Given a combination instead of a string, the row derives the text itself: the alt bit
        // and the page-up key become "⌥Page Up".
        row.SetHotkey(kiv_key_combination{INTERACT_ALT_KEY, KIV_KEY_PAGEUP});
        QCOMPARE(row.getEideStr(), QString::fromUtf8("⌥Page Up"));
    }
};

QTEST_MAIN(TestHotkeyRow)
#include "test_hotkey_row.moc"
