// The main window's hotkeys: registered in order with their bindings from the
// profile, fired through the engine's key injection and routed to the main
// thread, where they start and stop recording; clearing the dialog's pairs
// touches only the ids the window registered.
#include <QMessageBox>
#include <QTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <thread>

#include "ZQBasicSettings.h"
#include "kivbasic-fixture.h"

using kivbasictest::Fixture;

namespace {

constexpr int kOutputWaitMs = 30000;

const char *const kAltF12 = R"({"bindings":[{"alt":true,"key":"KIV_KEY_F12"}]})";

struct HotkeyInfo {
    QString name;
    kiv_hotkey_id id;
    int bindings;
};

QList<HotkeyInfo> Hotkeys()
{
    QList<HotkeyInfo> list;
    kiv_enum_hotkeys(
        [](void *data, kiv_hotkey_id id, kiv_hotkey_t *key) {
            static_cast<QList<HotkeyInfo> *>(data)->append(
                {QString::fromUtf8(kiv_hotkey_get_name(key)), id, 0});
            return true;
        },
        &list);
    kiv_enum_hotkey_bindings(
        [](void *data, size_t, kiv_hotkey_binding_t *binding) {
            auto *found = static_cast<QList<HotkeyInfo> *>(data);
            for (HotkeyInfo &info : *found)
                if (info.id == kiv_hotkey_binding_get_hotkey_id(binding))
                    info.bindings++;
            return true;
        },
        &list);
    return list;
}

int BindingsOf(const QString &name)
{
    for (const HotkeyInfo &info : Hotkeys())
        if (info.name == name)
            return info.bindings;
    return -1;
}

// Closes the modal windows that the outputs open while a test waits, keeping
// a message box's text or another dialog's class name.
class BoxCloser : public QObject {
public:
    BoxCloser()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                texts << box->text();
                box->done(0);
            } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
                texts << QString(dialog->metaObject()->className());
                dialog->done(0);
            }
        });
        timer.start(20);
    }
    QStringList texts;

private:
    QTimer timer;
};

void Tap(uint32_t modifiers, kiv_key key)
{
    kiv_hotkey_inject_event({modifiers, key}, true);
    kiv_hotkey_inject_event({modifiers, key}, false);
}

const QStringList kWindowHotkeys = {
    "KIVBasic.StartStreaming",    "KIVBasic.StopStreaming",    "KIVBasic.ForceStopStreaming",
    "KIVBasic.StartRecording",    "KIVBasic.StopRecording",    "KIVBasic.PauseRecording",
    "KIVBasic.UnpauseRecording",  "KIVBasic.StartReplayBuffer", "KIVBasic.StopReplayBuffer",
    "KIVBasic.EnablePreview",     "KIVBasic.DisablePreview",   "KIVBasic.TogglePreviewProgram",
    "KIVBasic.Transition",        "KIVBasic.ResetStats"};

QStringList WindowHotkeyNames()
{
    QStringList names;
    for (const HotkeyInfo &info : Hotkeys())
        if (info.name.startsWith("KIVBasic.") && info.name != "KIVBasic.SelectScene")
            names << info.name;
    return names;
}

} // namespace

class TestMainHotkeys : public QObject {
    Q_OBJECT

private slots:
    void registeredInOrderWithoutBindings();
    void bindingsComeFromProfile();
    void recordingStartsAndStopsByHotkey();
    void disabledStreamButtonAndReleaseDoNothing();
    void clearTouchesOnlyTheWindowsPairs();
    void chatBoxLeavesAltKeysToHotkeys();
};

void TestMainHotkeys::registeredInOrderWithoutBindings()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    QCOMPARE(WindowHotkeyNames(), kWindowHotkeys);
    for (const QString &name : kWindowHotkeys)
        QCOMPARE(BindingsOf(name), 0);
}

void TestMainHotkeys::bindingsComeFromProfile()
{
    Fixture f;
    f.Write(f.ProfileFile("basic.ini"),
            QByteArray("[Hotkeys]\nKIVBasic.StartRecording=not json\nKIVBasic.StopRecording=") +
                kAltF12 + "\nKIVBasic.Transition=" + kAltF12 + "\n");
    QCOMPARE(f.Start(), QString());
    QCOMPARE(BindingsOf("KIVBasic.StartRecording"), 0);
    QCOMPARE(BindingsOf("KIVBasic.StopRecording"), 1);
    QCOMPARE(BindingsOf("KIVBasic.Transition"), 1);
    QCOMPARE(BindingsOf("KIVBasic.StartStreaming"), 0);
}

void TestMainHotkeys::recordingStartsAndStopsByHotkey()
{
    Fixture f;
    QTemporaryDir recordings;
    f.Write(f.ProfileFile("basic.ini"),
            QByteArray("[SimpleOutput]\nFilePath=") + recordings.path().toUtf8() +
                "\n[Hotkeys]\nKIVBasic.StartRecording=" + kAltF12 +
                "\nKIVBasic.StopRecording=" + kAltF12 + "\n");
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    // The window's own activity dialog opens shortly after start-up; while
    // recording it would only say that the source can't change now.
    QTRY_COMPARE(f.activityDialogsClosed, 1);
    BoxCloser boxes;

    // Pressed on another thread, as the engine's key monitoring does: the
    // hotkey reaches the window through the queued routing.
    std::thread([] { Tap(INTERACT_ALT_KEY, KIV_KEY_F12); }).join();
    QTRY_VERIFY_WITH_TIMEOUT(w.RecordingActive(), kOutputWaitMs);
    QVERIFY(f.log.Contains("Starting recording due to hotkey"));
    QVERIFY(!f.log.Contains("Stopping recording due to hotkey"));

    // Another modifier set fires nothing.
    Tap(INTERACT_SHIFT_KEY, KIV_KEY_F12);
    QTest::qWait(100);
    QVERIFY(w.RecordingActive());

    // The same key again: the start half does not act, the stop half does.
    Tap(INTERACT_ALT_KEY, KIV_KEY_F12);
    QTRY_VERIFY_WITH_TIMEOUT(!w.RecordingActive(), kOutputWaitMs);
    QVERIFY(f.log.Contains("Stopping recording due to hotkey"));
    // The finished recording was announced, nothing else was shown.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts, QStringList{"ZQRecordSuccess"}, kOutputWaitMs);
}

void TestMainHotkeys::disabledStreamButtonAndReleaseDoNothing()
{
    Fixture f;
    f.Write(f.ProfileFile("basic.ini"),
            QByteArray("[Hotkeys]\nKIVBasic.StartStreaming=") + kAltF12 + "\n");
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();

    w.findChild<QPushButton *>("streamButton")->setEnabled(false);
    Tap(INTERACT_ALT_KEY, KIV_KEY_F12);
    QTest::qWait(100);
    QVERIFY(!f.log.Contains("Starting stream due to hotkey"));
    QVERIFY(!w.StreamingActive());

    // A release alone (no press before it) does nothing either.
    w.findChild<QPushButton *>("streamButton")->setEnabled(true);
    kiv_hotkey_inject_event({INTERACT_ALT_KEY, KIV_KEY_F12}, false);
    QTest::qWait(100);
    QVERIFY(!f.log.Contains("Starting stream due to hotkey"));
}

void TestMainHotkeys::clearTouchesOnlyTheWindowsPairs()
{
    Fixture f;
    // Other hotkeys registered first take the low ids.
    kiv_key_combination ctrlA{INTERACT_CONTROL_KEY, KIV_KEY_A};
    std::vector<kiv_hotkey_id> others;
    for (int i = 0; i < 24; ++i) {
        const QByteArray name = "Test.Other" + QByteArray::number(i);
        others.push_back(kiv_hotkey_register_frontend(name.constData(), "other", nullptr, nullptr));
        kiv_hotkey_load_bindings(others.back(), &ctrlA, 1);
    }
    QByteArray profile("[Hotkeys]\n");
    for (const QString &name : kWindowHotkeys)
        profile += name.toUtf8() + "=" + kAltF12 + "\n";
    f.Write(f.ProfileFile("basic.ini"), profile);
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();

    ZQBasicSettings dialog(&w);
    dialog.KIVHotKeyClear();
    for (const QString &name : kWindowHotkeys) {
        const bool cleared = name.contains("Streaming") && name != "KIVBasic.ForceStopStreaming";
        const bool recording = name == "KIVBasic.StartRecording" || name == "KIVBasic.StopRecording";
        QCOMPARE(BindingsOf(name), (cleared || recording) ? 0 : 1);
    }
    for (int i = 0; i < 24; ++i)
        QCOMPARE(BindingsOf("Test.Other" + QString::number(i)), 1);

    // Re-creating the window's hotkeys replaces its ids and leaves the others.
    const kiv_hotkey_pair_id before = w.StreamingHotkeyPair();
    dialog.hotkeySettingsChange();
    QVERIFY(w.StreamingHotkeyPair() != before);
    QCOMPARE(WindowHotkeyNames(), kWindowHotkeys);
    for (int i = 0; i < 24; ++i)
        QCOMPARE(BindingsOf("Test.Other" + QString::number(i)), 1);

    for (kiv_hotkey_id id : others)
        kiv_hotkey_unregister(id);
}

void TestMainHotkeys::chatBoxLeavesAltKeysToHotkeys()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    auto *chat = w.findChild<QTextEdit *>("textEdit");
    QTRY_COMPARE(f.activityDialogsClosed, 1);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(QApplication::focusWidget() != chat);

    chat->setFocus();
    QTest::keyClick(chat, Qt::Key_R, Qt::AltModifier);
    QTest::keyClick(chat, Qt::Key_L, Qt::AltModifier);
    QTest::keyClicks(chat, "hi");
    QCOMPARE(chat->toPlainText(), QString("hi"));

    // With hotkeys off while the window has the focus, the chat box takes every key.
    config_set_string(App()->GlobalConfig(), "General", "HotkeyFocusType",
                      "DisableHotkeysInFocus");
    App()->UpdateHotkeyFocusSetting(false);
    QTest::keyClick(chat, Qt::Key_R, Qt::AltModifier);
    QCOMPARE(chat->toPlainText(), QString("hir"));
    config_remove_value(App()->GlobalConfig(), "General", "HotkeyFocusType");
    App()->UpdateHotkeyFocusSetting(false);
}

int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestMainHotkeys test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_hotkeys.moc"
