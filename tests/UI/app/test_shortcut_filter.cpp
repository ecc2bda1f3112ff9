// The shortcut filter turns key and mouse-button events into engine hotkey
// events, and the hotkey focus flags decide whether they count.
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSignalSpy>
#include <QTest>

#include <vector>

#include "KIVApp.h"
#include "KIVEventFilter.h"
#include "ZQRecordSuccess.h"
#include "kiv-test-support.h"

namespace {

// A hotkey of the engine with the given bindings; records each time the
// engine fires it (true: pressed).
class BoundHotkey {
public:
    // The engine keeps the address of the list and writes to it on each event. The object must
    // therefore stay where it is, which is why copying is disabled, and it must unregister before
    // the list goes away.
    explicit BoundHotkey(std::vector<kiv_key_combination> bindings)
    {
        id = kiv_hotkey_register_frontend("Test.Bound", "Bound", Record, &fired);
        kiv_hotkey_load_bindings(id, bindings.data(), bindings.size());
    }
    ~BoundHotkey() { kiv_hotkey_unregister(id); }
    Q_DISABLE_COPY(BoundHotkey)

    QList<bool> fired;

private:
    // Static because the engine calls a plain function; the list arrives through the data pointer
    // given at registration.
    static void Record(void *data, kiv_hotkey_id, kiv_hotkey_t *, bool pressed)
    {
        *static_cast<QList<bool> *>(data) << pressed;
    }
    kiv_hotkey_id id;
};

// Whether the engine currently lets a key press fire a hotkey.
bool PressesCount()
{
    // Probes by doing: registers a hotkey of its own, injects a press and looks for it in the
    // list. F13 is used by no other hotkey in these tests, so a key held there cannot disturb the
    // probe.
    BoundHotkey probe({{INTERACT_NONE, KIV_KEY_F13}});
    kiv_hotkey_inject_event({INTERACT_NONE, KIV_KEY_F13}, true);
    // Without the release the key would count as held, and the next probe might see no new press.
    // Only a press is looked for, so a release that fires changes nothing.
    kiv_hotkey_inject_event({INTERACT_NONE, KIV_KEY_F13}, false);
    return probe.fired.contains(true);
}

} // namespace

class TestShortcutFilter : public QObject {
    Q_OBJECT

    kivtest::TempHome home;
    QScopedPointer<KIVEventFilter> filter;

    // Calls the filter directly, without Qt's delivery. True means that the event was consumed and
    // the widget would not get it.
    bool Send(QObject *target, QEvent &event) { return filter->eventFilter(target, &event); }

private slots:
    void initTestCase();
    void init();
    void keys();
    void modifierKeysSendOnlyModifiers();
    void capsLockAlwaysPresses();
    void dialogKeepsReturnPress();
    void mouseButtons_data();
    void mouseButtons();
    void disabledHotkeys();
    void focusFlagsReachEngine();
    void focusSettingDecidesWherePressesCount_data();
    void focusSettingDecidesWherePressesCount();
    void recordNoticeGivesKeysToHotkeys();
    void textFieldGivesAltKeysToHotkeys_data();
    void textFieldGivesAltKeysToHotkeys();
};

void TestShortcutFilter::initTestCase()
{
    // The configuration is set up before the filter is created. That one filter then serves all
    // tests that use Send().
    App()->AppInit();
    filter.reset(App()->CreateShortcutFilter());
}

// Runs before each test and each data row. Applying the setting again also undoes an earlier
// DisableHotkeys, so every row starts with the program in front.
void TestShortcutFilter::init()
{
    App()->UpdateHotkeyFocusSetting(false);
    App()->ApplyHotkeyFocusState(true);
}

void TestShortcutFilter::keys()
{
    // The toolkit's Control is the engine's command modifier.
    BoundHotkey shiftControlA({{INTERACT_SHIFT_KEY | INTERACT_COMMAND_KEY, KIV_KEY_A}});
    QWidget widget;
    // The numbers after the modifiers are the native scan code, virtual key and modifiers, which
    // Qt carries beside its own key code.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier, 38, 0x61,
                    0);
    // The modifiers are already up when A is released, and the hotkey must still get its release.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0);
    QVERIFY(Send(&widget, press));
    QVERIFY(Send(&widget, release));
    QCOMPARE(shiftControlA.fired, (QList<bool>{true, false}));
}

void TestShortcutFilter::modifierKeysSendOnlyModifiers()
{
    // A binding without a key fires on modifiers alone, so this press must reach the engine as
    // modifiers and not as a key.
    BoundHotkey shiftAlone({{INTERACT_SHIFT_KEY, KIV_KEY_NONE}});
    QWidget widget;
    // Control pressed while Shift is held (the toolkit leaves the key's own
    // modifier out of the event).
    QKeyEvent control(QEvent::KeyPress, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier,
                      37, 0xffe3, 0);
    QVERIFY(Send(&widget, control));
    QCOMPARE(shiftAlone.fired, QList<bool>{true});
}

void TestShortcutFilter::capsLockAlwaysPresses()
{
    BoundHotkey capsLock({{INTERACT_NONE, KIV_KEY_CAPSLOCK}});
    QWidget widget;
    // Only a release is sent, and the engine still has to see a press: each Caps Lock event counts
    // as pressed.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_CapsLock, Qt::NoModifier, 66, 0xffe5, 0);
    QVERIFY(Send(&widget, release));
    QCOMPARE(capsLock.fired, QList<bool>{true});
}

// Return in a dialog still reaches the default button; its release is a hotkey release.
void TestShortcutFilter::dialogKeepsReturnPress()
{
    BoundHotkey returnKey({{INTERACT_NONE, KIV_KEY_RETURN}});
    BoundHotkey escape({{INTERACT_NONE, KIV_KEY_ESCAPE}});
    QDialog dialog;
    auto *button = new QPushButton("OK", &dialog);
    button->setDefault(true);
    QSignalSpy clicked(button, &QPushButton::clicked);
    // Installed for real here, because the press must travel on through Qt to the dialog, which
    // clicks its default button. A direct call to the filter would not show that.
    dialog.installEventFilter(filter.data());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, 36, 0xff0d, 0);
    QApplication::sendEvent(&dialog, &press);
    QCOMPARE(clicked.count(), 1);
    // The dialog took the press, so the engine must not have fired for the same key.
    QVERIFY(returnKey.fired.isEmpty());

    // Held down elsewhere (say, before the dialog opened): the release ends it.
    kiv_hotkey_inject_event({INTERACT_NONE, KIV_KEY_RETURN}, true);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, 36, 0xff0d, 0);
    QVERIFY(Send(&dialog, release));
    // The true comes from the injected press and the false from the release sent through the
    // filter.
    QCOMPARE(returnKey.fired, (QList<bool>{true, false}));

    // Outside a dialog the press is a hotkey like any other key.
    QWidget widget;
    // Escape, which would close a dialog, is an ordinary hotkey on a plain widget.
    QKeyEvent escapePress(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 9, 0xff1b, 0);
    QVERIFY(Send(&widget, escapePress));
    QCOMPARE(escape.fired, QList<bool>{true});
    dialog.removeEventFilter(filter.data());
}

void TestShortcutFilter::mouseButtons_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<int>("key");

    // Left and right stay the window's own: not even Alt alone reaches the engine.
    QTest::newRow("left") << int(Qt::LeftButton) << false << int(KIV_KEY_NONE);
    QTest::newRow("right") << int(Qt::RightButton) << false << int(KIV_KEY_NONE);
    // Middle is 435 and extra button n follows at 435 + n, so extra 1 is 436 and extra 24 is 435 +
    // 24 = 459.
    QTest::newRow("middle") << int(Qt::MiddleButton) << true << 435;
    QTest::newRow("extra 1") << int(Qt::ExtraButton1) << true << 436;
    QTest::newRow("extra 2") << int(Qt::ExtraButton2) << true << 437;
    QTest::newRow("extra 24") << int(Qt::ExtraButton24) << true << 459;
}

void TestShortcutFilter::mouseButtons()
{
    QFETCH(int, button);
    QFETCH(bool, consumed);
    QFETCH(int, key);

    BoundHotkey altButton({{INTERACT_ALT_KEY, kiv_key_t(key)}});
    QWidget widget;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::MouseButton(button),
                      Qt::MouseButtons(button), Qt::AltModifier);
    // The filter's answer and the hotkey must agree: a consumed click has fired, and one left to
    // the window has not.
    QCOMPARE(Send(&widget, press), consumed);
    QCOMPARE(altButton.fired, consumed ? QList<bool>{true} : QList<bool>{});
}

void TestShortcutFilter::disabledHotkeys()
{
    BoundHotkey keyA({{INTERACT_NONE, KIV_KEY_A}});
    // A is held before hotkeys are switched off, so a release that slipped through would add a
    // false to the list.
    kiv_hotkey_inject_event({INTERACT_NONE, KIV_KEY_A}, true);
    App()->DisableHotkeys();
    QVERIFY(!PressesCount());

    // Swallowed without reaching the engine: the held A is not released.
    QWidget widget;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0);
    QMouseEvent left(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QMouseEvent right(QEvent::MouseButtonRelease, QPointF(1, 1), Qt::RightButton, Qt::NoButton,
                      Qt::NoModifier);
    // While hotkeys are off, the filter still consumes keys and the right button, and only the
    // left button passes to the window. With hotkeys on, a right press is left to the window, as
    // mouseButtons shows.
    QVERIFY(Send(&widget, press));
    QVERIFY(Send(&widget, release));
    QVERIFY(!Send(&widget, left));
    QVERIFY(Send(&widget, right));
    QCOMPARE(keyA.fired, QList<bool>{true});
}

// Collects four answers: in front and behind with no setting stored, then in front and behind with
// hotkeys off out of focus. Only the last one may be false.
void TestShortcutFilter::focusFlagsReachEngine()
{
    QList<bool> counted;
    for (bool active : {true, false}) {
        App()->ApplyHotkeyFocusState(active);
        counted << PressesCount();
    }
    config_set_string(App()->GlobalConfig(), "General", "HotkeyFocusType",
                      "DisableHotkeysOutOfFocus");
    // The stored text takes effect through this call, and the state applied afterwards combines
    // with it.
    App()->UpdateHotkeyFocusSetting(false);
    for (bool active : {true, false}) {
        App()->ApplyHotkeyFocusState(active);
        counted << PressesCount();
    }
    QCOMPARE(counted, (QList<bool>{true, true, true, false}));
    // init() does not touch the stored value, so it is removed here to keep it from the following
    // tests.
    config_remove_value(App()->GlobalConfig(), "General", "HotkeyFocusType");
}

void TestShortcutFilter::focusSettingDecidesWherePressesCount_data()
{
    QTest::addColumn<QString>("focusType");
    QTest::addColumn<bool>("disableHotkeys");
    QTest::addColumn<bool>("inFocus");
    QTest::addColumn<bool>("outOfFocus");

    QTest::newRow("never disable") << "NeverDisableHotkeys" << false << true << true;
    // An empty setting behaves like "never disable".
    QTest::newRow("no setting") << "" << false << true << true;
    QTest::newRow("off in focus") << "DisableHotkeysInFocus" << false << false << true;
    QTest::newRow("off out of focus") << "DisableHotkeysOutOfFocus" << false << true << false;
    // The setting is compared without regard to case.
    QTest::newRow("lower case") << "disablehotkeysoutoffocus" << false << true << false;
    // DisableHotkeys overrides a setting that would allow presses, in front as well as behind.
    QTest::newRow("disabled") << "NeverDisableHotkeys" << true << false << false;
}

// The program in front (active) or behind another program's window: the
// engine counts presses, from the shortcut filter and from its own key
// detection alike, as the flags say.
void TestShortcutFilter::focusSettingDecidesWherePressesCount()
{
    QFETCH(QString, focusType);
    QFETCH(bool, disableHotkeys);
    QFETCH(bool, inFocus);
    QFETCH(bool, outOfFocus);

    config_set_string(App()->GlobalConfig(), "General", "HotkeyFocusType", qPrintable(focusType));
    App()->UpdateHotkeyFocusSetting(false);
    // Must come after the setting is applied, because applying it switches hotkeys on again.
    if (disableHotkeys)
        App()->DisableHotkeys();
    QList<bool> counted;
    for (bool active : {true, false}) {
        App()->ApplyHotkeyFocusState(active);
        counted << PressesCount();
    }
    QCOMPARE(counted, (QList<bool>{inFocus, outOfFocus}));

    // Applying the setting again undoes DisableHotkeys.
    App()->UpdateHotkeyFocusSetting(false);
    App()->ApplyHotkeyFocusState(true);
    // With the program in front, presses count again, also in the "disabled" row; the one
    // exception is the setting that turns them off in focus.
    QCOMPARE(PressesCount(), focusType != "DisableHotkeysInFocus");
    config_remove_value(App()->GlobalConfig(), "General", "HotkeyFocusType");
}

// The modal recording-saved notice gets the keys while it is open; Alt+L
// pressed on its focused button still reaches the hotkeys.
void TestShortcutFilter::recordNoticeGivesKeysToHotkeys()
{
    BoundHotkey altL({{INTERACT_ALT_KEY, KIV_KEY_L}});
    // The notice is not shown, and the test installs no filter on it. The events are sent straight
    // to the button, so the hotkey can fire only if the program itself passes them on.
    ZQRecordSuccess notice;
    auto *button = notice.findChild<QPushButton *>("pushButton_ok");
    // Found by object name; a renamed button stops the test here instead of sending events to
    // null.
    QVERIFY(button);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_L, Qt::AltModifier, 46, 0x6c, 0, "l");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_L, Qt::AltModifier, 46, 0x6c, 0, "l");
    QApplication::sendEvent(button, &press);
    QApplication::sendEvent(button, &release);
    QCOMPARE(altL.fired, (QList<bool>{true, false}));
}

void TestShortcutFilter::textFieldGivesAltKeysToHotkeys_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focusType");
    QTest::addColumn<bool>("hotkey");

    QTest::newRow("alt") << int(Qt::AltModifier) << "NeverDisableHotkeys" << true;
    QTest::newRow("alt+shift") << int(Qt::AltModifier | Qt::ShiftModifier) << "" << true;
    // A plain letter is typing and belongs to the field. Control combinations stay with it too, as
    // they edit text.
    QTest::newRow("plain") << int(Qt::NoModifier) << "NeverDisableHotkeys" << false;
    QTest::newRow("ctrl editing key") << int(Qt::ControlModifier) << "" << false;
    // When presses do not count, the filter must not consume the key either, or it would be lost
    // to both the field and the hotkeys.
    QTest::newRow("alt, off in focus") << int(Qt::AltModifier) << "DisableHotkeysInFocus" << false;
}

void TestShortcutFilter::textFieldGivesAltKeysToHotkeys()
{
    QFETCH(int, modifiers);
    QFETCH(QString, focusType);
    QFETCH(bool, hotkey);

    config_set_string(App()->GlobalConfig(), "General", "HotkeyFocusType", qPrintable(focusType));
    App()->UpdateHotkeyFocusSetting(false);
    // Builds the binding from the row's own modifiers, with the toolkit's Control as the command
    // modifier. Alt with Shift gives the two flags together. Since a matching hotkey exists in
    // every row, an empty list means that the filter held the press back.
    uint32_t engineModifiers = INTERACT_NONE;
    if (modifiers & Qt::AltModifier)
        engineModifiers |= INTERACT_ALT_KEY;
    if (modifiers & Qt::ShiftModifier)
        engineModifiers |= INTERACT_SHIFT_KEY;
    if (modifiers & Qt::ControlModifier)
        engineModifiers |= INTERACT_COMMAND_KEY;
    BoundHotkey bound({{engineModifiers, KIV_KEY_R}});
    // A filter separate from the shared one, so the rules for text fields are tested on their own.
    QScopedPointer<KIVEventFilter> textFilter(App()->CreateTextFieldHotkeyFilter());
    QWidget field;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_R, Qt::KeyboardModifiers(modifiers), 27, 0x72, 0,
                    "r");
    QKeyEvent altAlone(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, 64, 0xffe9, 0);
    QCOMPARE(textFilter->eventFilter(&field, &press), hotkey);
    // Alt by itself is passed on in every row and fires nothing, so only Alt with another key is
    // taken from the field.
    QVERIFY(!textFilter->eventFilter(&field, &altAlone));
    QCOMPARE(bound.fired, hotkey ? QList<bool>{true} : QList<bool>{});
    config_remove_value(App()->GlobalConfig(), "General", "HotkeyFocusType");
}

// The application is created first and therefore destroyed last, so it is still there while the
// test object and its filter are torn down.
int main(int argc, char *argv[])
{
    KIVApp app(argc, argv, nullptr);
    TestShortcutFilter test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_shortcut_filter.moc"
