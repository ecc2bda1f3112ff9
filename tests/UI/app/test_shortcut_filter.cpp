// The shortcut filter turns key and mouse-button events into engine hotkey
// events, and the hotkey focus flags decide whether they count.
#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "KIVApp.h"
#include "KIVEventFilter.h"
#include "hotkey-seam.h"
#include "kiv-test-support.h"

namespace {

struct Injection {
    uint32_t modifiers;
    int key;
    bool pressed;
    bool operator==(const Injection &o) const
    {
        return modifiers == o.modifiers && key == o.key && pressed == o.pressed;
    }
};

QList<Injection> injected;
QList<bool> backgroundPress;

char *toString(const Injection &i)
{
    return QTest::toString(QString("(%1,%2,%3)").arg(i.modifiers).arg(i.key).arg(i.pressed));
}

} // namespace

class TestShortcutFilter : public QObject {
    Q_OBJECT

    kivtest::TempHome home;
    QScopedPointer<KIVEventFilter> filter;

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
    void textFieldGivesAltKeysToHotkeys_data();
    void textFieldGivesAltKeysToHotkeys();
};

void TestShortcutFilter::initTestCase()
{
    hotkeyseam::SetObserver({[](uint32_t m, int k, bool p) { injected << Injection{m, k, p}; },
                             [](bool enable) { backgroundPress << enable; }});
    App()->AppInit();
    filter.reset(App()->CreateShortcutFilter());
}

void TestShortcutFilter::init()
{
    App()->UpdateHotkeyFocusSetting(false);
    injected.clear();
    backgroundPress.clear();
}

void TestShortcutFilter::keys()
{
    QWidget widget;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier, 38, 0x61,
                    0);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0);
    QVERIFY(Send(&widget, press));
    QVERIFY(Send(&widget, release));
    int key = hotkeyseam::KeyFromVirtualKey(0x61);
    QCOMPARE(injected, (QList<Injection>{{0x82, key, true}, {0, key, false}}));
}

void TestShortcutFilter::modifierKeysSendOnlyModifiers()
{
    QWidget widget;
    // Control pressed while Shift is held (the toolkit leaves the key's own
    // modifier out of the event).
    QKeyEvent control(QEvent::KeyPress, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier,
                      37, 0xffe3, 0);
    QVERIFY(Send(&widget, control));
    QCOMPARE(injected, (QList<Injection>{{0x02, hotkeyseam::KeyNone, true}}));
}

void TestShortcutFilter::capsLockAlwaysPresses()
{
    QWidget widget;
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_CapsLock, Qt::NoModifier, 66, 0xffe5, 0);
    QVERIFY(Send(&widget, release));
    QCOMPARE(injected.size(), 1);
    QCOMPARE(injected[0].pressed, true);
    QCOMPARE(injected[0].key, hotkeyseam::KeyFromVirtualKey(0xffe5));
}

// Return in a dialog still reaches the default button; its release is a hotkey release.
void TestShortcutFilter::dialogKeepsReturnPress()
{
    QDialog dialog;
    auto *button = new QPushButton("OK", &dialog);
    button->setDefault(true);
    QSignalSpy clicked(button, &QPushButton::clicked);
    dialog.installEventFilter(filter.data());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QTest::keyPress(&dialog, Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
    QVERIFY(injected.isEmpty());

    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, 36, 0xff0d, 0);
    QVERIFY(Send(&dialog, release));
    QCOMPARE(injected.size(), 1);
    QCOMPARE(injected[0].pressed, false);

    // Outside a dialog the press is a hotkey like any other key.
    injected.clear();
    QWidget widget;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 9, 0xff1b, 0);
    QVERIFY(Send(&widget, press));
    QCOMPARE(injected.size(), 1);
    dialog.removeEventFilter(filter.data());
}

void TestShortcutFilter::mouseButtons_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<int>("key");

    QTest::newRow("left") << int(Qt::LeftButton) << false << -1;
    QTest::newRow("right") << int(Qt::RightButton) << false << -1;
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

    QWidget widget;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::MouseButton(button),
                      Qt::MouseButtons(button), Qt::AltModifier);
    QCOMPARE(Send(&widget, press), consumed);
    if (key < 0)
        QVERIFY(injected.isEmpty());
    else
        QCOMPARE(injected, (QList<Injection>{{0x08, key, true}}));
}

void TestShortcutFilter::disabledHotkeys()
{
    App()->DisableHotkeys();
    QCOMPARE(backgroundPress, QList<bool>{false});

    QWidget widget;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0);
    QMouseEvent left(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QMouseEvent right(QEvent::MouseButtonRelease, QPointF(1, 1), Qt::RightButton, Qt::NoButton,
                      Qt::NoModifier);
    QVERIFY(Send(&widget, press));
    QVERIFY(!Send(&widget, left));
    QVERIFY(Send(&widget, right));
    QVERIFY(injected.isEmpty());
}

void TestShortcutFilter::focusFlagsReachEngine()
{
    App()->ApplyHotkeyFocusState(true);
    App()->ApplyHotkeyFocusState(false);
    config_set_string(App()->GlobalConfig(), "General", "HotkeyFocusType",
                      "DisableHotkeysOutOfFocus");
    App()->UpdateHotkeyFocusSetting(false);
    App()->ApplyHotkeyFocusState(true);
    App()->ApplyHotkeyFocusState(false);
    QCOMPARE(backgroundPress, (QList<bool>{true, true, true, false}));
    config_remove_value(App()->GlobalConfig(), "General", "HotkeyFocusType");
}

void TestShortcutFilter::textFieldGivesAltKeysToHotkeys_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focusType");
    QTest::addColumn<bool>("hotkey");

    QTest::newRow("alt") << int(Qt::AltModifier) << "NeverDisableHotkeys" << true;
    QTest::newRow("alt+shift") << int(Qt::AltModifier | Qt::ShiftModifier) << "" << true;
    QTest::newRow("plain") << int(Qt::NoModifier) << "NeverDisableHotkeys" << false;
    QTest::newRow("ctrl editing key") << int(Qt::ControlModifier) << "" << false;
    QTest::newRow("alt, off in focus") << int(Qt::AltModifier) << "DisableHotkeysInFocus" << false;
}

void TestShortcutFilter::textFieldGivesAltKeysToHotkeys()
{
    QFETCH(int, modifiers);
    QFETCH(QString, focusType);
    QFETCH(bool, hotkey);

    config_set_string(App()->GlobalConfig(), "General", "HotkeyFocusType", qPrintable(focusType));
    App()->UpdateHotkeyFocusSetting(false);
    QScopedPointer<KIVEventFilter> textFilter(App()->CreateTextFieldHotkeyFilter());
    QWidget field;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_R, Qt::KeyboardModifiers(modifiers), 27, 0x72, 0,
                    "r");
    QKeyEvent altAlone(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, 64, 0xffe9, 0);
    QCOMPARE(textFilter->eventFilter(&field, &press), hotkey);
    QVERIFY(!textFilter->eventFilter(&field, &altAlone));
    QCOMPARE(injected.size(), hotkey ? 1 : 0);
    config_remove_value(App()->GlobalConfig(), "General", "HotkeyFocusType");
}

int main(int argc, char *argv[])
{
    KIVApp app(argc, argv, nullptr);
    TestShortcutFilter test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_shortcut_filter.moc"
