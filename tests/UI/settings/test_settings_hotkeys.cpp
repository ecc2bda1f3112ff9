// The hotkeys page and its edit widgets, the advanced page's file-name
// format and the general page's theme list, over real main windows: a key
// set on the page starts a recording when pressed in the window, bindings
// are saved on one line, descriptions are cut by characters, duplicates are
// marked, a chosen format names the next recording, a chosen theme applies.
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include "KIVBasicSettings.h"
#include "HotkeyItemWid.h"
#include "KIVHotkeyEdit.h"
#include "KIVHotkeyLabel.h"
#include "KIVHotkeyWidget.h"
#include "KIVMessageBox.h"
#include "KIVSourceLabel.h"
#include "kivbasic-fixture.h"
#include "qt-wrappers.h"
#include "window-recording.h"

using kivbasictest::Fixture;

namespace {

// Upper limit for a recording's file to appear on disk. The retrying checks end as soon as their
// condition holds, so a quick run never waits the full 30 seconds.
constexpr int kWaitMs = 30000;

// The user step a table row asks for. It travels through the test table as an int and is cast back
// in editCapturesKeys, so a new value needs a case in that switch.
enum class Step { Press, RepeatedPress, ModifierTwice, CapsRelease, MiddleClick, LeftClick, Clear };

// Takes modifiers as the engine's INTERACT_ flags, not as Qt's modifier values.
kiv_key_combination Combo(uint32_t modifiers, kiv_key_t key)
{
    kiv_key_combination combination;
    combination.modifiers = modifiers;
    combination.key = key;
    return combination;
}

// The engine key travels as the event's native virtual key, next to the Qt key. KIV_KEY_NONE
// becomes native 0, which leaves the Qt key as the only thing that identifies the event. Scan
// code, native modifiers and text stay empty.
QKeyEvent KeyEvent(QEvent::Type type, int qtKey, kiv_key_t key, Qt::KeyboardModifiers modifiers,
                   bool repeat = false)
{
    const int native = key == KIV_KEY_NONE ? 0 : kiv_key_to_virtual_key(key);
    return QKeyEvent(type, qtKey, modifiers, 0, quint32(native), 0, QString(), repeat);
}

// The key press a user makes, through the application's event delivery.
void PressKey(QWidget *target, int qtKey, kiv_key_t key, Qt::KeyboardModifiers modifiers)
{
    // sendEvent delivers synchronously, so the target has handled both events when this returns,
    // and the events can live on the stack. Work that the handlers queue still needs the event
    // loop to run.
    QKeyEvent press = KeyEvent(QEvent::KeyPress, qtKey, key, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release = KeyEvent(QEvent::KeyRelease, qtKey, key, modifiers);
    QApplication::sendEvent(target, &release);
}

// Finds a button by its themeID property, since the buttons of a line carry no object name here.
// The line number is the index in the widget's outer layout and must exist; an unknown themeId
// gives null.
QPushButton *LineButton(KIVHotkeyWidget *widget, int line, const char *themeId)
{
    QLayout *row = widget->layout()->itemAt(line)->layout();
    for (int i = 0; i < row->count(); i++) {
        auto *button = qobject_cast<QPushButton *>(row->itemAt(i)->widget());
        if (button && button->property("themeID").toString() == themeId)
            return button;
    }
    return nullptr;
}

// Gives null when the page is absent, holds no widget, or its layout is not a form layout.
QFormLayout *PageLayout(QWidget *dialog)
{
    auto *page = dialog->findChild<QScrollArea *>("hotkeyPage");
    return page && page->widget() ? qobject_cast<QFormLayout *>(page->widget()->layout())
                                  : nullptr;
}

// Searches the dialog afresh on each call, so a retrying check sees rows that come or go while the
// dialog is open. The name must match exactly; null means there is no such row.
KIVHotkeyWidget *RowOf(QWidget *dialog, const char *name)
{
    for (KIVHotkeyWidget *widget : dialog->findChildren<KIVHotkeyWidget *>())
        if (widget->hotkeyName == name)
            return widget;
    return nullptr;
}

// click() does nothing on a disabled button, so a dialog that noticed no change shows up in the
// checks that follow the press, not here.
void Press(QWidget *dialog, QDialogButtonBox::StandardButton which)
{
    dialog->findChild<QDialogButtonBox *>("buttonBox")->button(which)->click();
}

// The raw value of one key of an ini file, as it stands on its line.
QByteArray IniLine(const QString &path, const QByteArray &key)
{
    // Takes the first line that starts with the key and "=", whatever section it is in, and skips
    // key and sign: for "ReplayBuffer={...}" it returns "{...}". A value spread over several lines
    // comes back cut at the first, which then fails to parse as JSON. A missing key gives an empty
    // array.
    for (const QByteArray &line : Fixture::Read(path).split('\n'))
        if (line.startsWith(key + "="))
            return line.mid(key.size() + 1);
    return QByteArray();
}

} // namespace

// Qt Test runs initTestCase once before the tests, then the other slots in the order they are
// declared. A slot ending in _data is not a test itself but fills the table for the slot it is
// named after.
class TestSettingsHotkeys : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Makes the type known to Qt by name, which it needs to keep a value in a QVariant or a
        // queued call, as a signal spy does with signal arguments.
        qRegisterMetaType<kiv_key_combination>("kiv_key_combination");
        KIVMessageBox::SetUnattended(true);
    }

    void editCapturesKeys_data();
    void editCapturesKeys();
    void widgetLinesFollowSavesAndEngine();
    void keySetOnPageStartsRecording();
    void pageGroupsPairsFiltersAndMarksDuplicates();
    void fileNameFormatNamesNextRecording();
    void themeListAppliesAndSaves();
};

// Each row starts from a line holding A and takes one user step.
void TestSettingsHotkeys::editCapturesKeys_data()
{
    // The first four columns describe the step, the rest the expected state after it. Names and
    // types must match the QFETCH lines in editCapturesKeys; enums go in as int so that they need
    // no registration.
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<uint>("wantModifiers");
    QTest::addColumn<int>("wantKey");
    QTest::addColumn<int>("changeCount");
    QTest::addColumn<bool>("clearEnabled");
    QTest::addColumn<bool>("revertEnabled");

    // Expected modifiers go through the same translation as real events, so the table holds no
    // assumption about how Qt's modifiers map to the engine's.
    const uint ctrl = TranslateQtKeyboardEventModifiers(Qt::ControlModifier);
    const uint shift = TranslateQtKeyboardEventModifiers(Qt::ShiftModifier);
    const uint alt = TranslateQtKeyboardEventModifiers(Qt::AltModifier);
    QTest::newRow("key with modifiers")
        << int(Step::Press) << int(Qt::Key_F9) << int(KIV_KEY_F9)
        << int(Qt::ControlModifier | Qt::ShiftModifier) << (ctrl | shift) << int(KIV_KEY_F9)
        << 1 << true << true;
    // Pressing A over A counts as no change: no signal is expected, and with nothing to go back
    // to, revert stays disabled.
    QTest::newRow("same key as shown changes nothing")
        << int(Step::Press) << int(Qt::Key_A) << int(KIV_KEY_A) << 0 << 0u << int(KIV_KEY_A)
        << 0 << true << false;
    // Three presses are sent, the last two flagged as auto-repeat, and only one change may come
    // out.
    QTest::newRow("held key captured once")
        << int(Step::RepeatedPress) << int(Qt::Key_B) << int(KIV_KEY_B) << 0 << 0u
        << int(KIV_KEY_B) << 1 << true << true;
    // A modifier key's own press carries the state before it; the event
    // reports it with the modifier added.
    QTest::newRow("shift alone, twice")
        << int(Step::ModifierTwice) << int(Qt::Key_Shift) << int(KIV_KEY_NONE) << 0 << shift
        << int(KIV_KEY_NONE) << 1 << true << true;
    // The key column is not sent in this step: the event carries native key 0, so the result has
    // to come from the Qt key alone.
    QTest::newRow("caps lock on release")
        << int(Step::CapsRelease) << int(Qt::Key_CapsLock) << int(KIV_KEY_CAPSLOCK) << 0 << 0u
        << int(KIV_KEY_CAPSLOCK) << 1 << true << true;
    // Mouse steps use neither key column, hence the zeros; the button itself becomes the key,
    // joined by the held modifier.
    QTest::newRow("middle click with alt")
        << int(Step::MiddleClick) << 0 << 0 << int(Qt::AltModifier) << alt
        << int(KIV_KEY_MOUSE3) << 1 << true << true;
    // The left button has to stay free for clicking into the field, so the A from the start
    // remains and no change is reported.
    QTest::newRow("left click takes nothing")
        << int(Step::LeftClick) << 0 << 0 << 0 << 0u << int(KIV_KEY_A) << 0 << true << false;
    // Going from A to nothing is one change: there is nothing left to clear, but the A can still
    // be brought back.
    QTest::newRow("clear") << int(Step::Clear) << 0 << 0 << 0 << 0u << int(KIV_KEY_NONE) << 1
                           << false << true;
}

void TestSettingsHotkeys::editCapturesKeys()
{
    QFETCH(int, step);
    QFETCH(int, qtKey);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(uint, wantModifiers);
    QFETCH(int, wantKey);
    QFETCH(int, changeCount);
    QFETCH(bool, clearEnabled);
    QFETCH(bool, revertEnabled);

    // With the invalid id the widget belongs to no registered hotkey, and this test starts no main
    // window. The A given here is the stored state that Changed() and the revert button compare
    // against.
    KIVHotkeyWidget widget(KIV_INVALID_HOTKEY_ID, "Test.Key", {Combo(0, KIV_KEY_A)});
    widget.show();
    KIVHotkeyEdit *edit = widget.Edits().at(0);
    // Attached after the widget is built and before the step, so the count covers the step alone.
    QSignalSpy changes(edit, &KIVHotkeyEdit::KeyChanged);
    const auto mods = Qt::KeyboardModifiers(modifiers);
    switch (Step(step)) {
    case Step::Press: {
        QKeyEvent press = KeyEvent(QEvent::KeyPress, qtKey, kiv_key_t(key), mods);
        QApplication::sendEvent(edit, &press);
        break;
    }
    case Step::RepeatedPress:
        for (bool repeat : {false, true, true}) {
            QKeyEvent press = KeyEvent(QEvent::KeyPress, qtKey, kiv_key_t(key), mods, repeat);
            QApplication::sendEvent(edit, &press);
        }
        break;
    case Step::ModifierTwice:
        // Both presses carry no modifiers in the event, yet each must be read as Shift. The second
        // then equals what is shown, so the expected count is 1, not 2.
        for (int i = 0; i < 2; i++) {
            QKeyEvent press = KeyEvent(QEvent::KeyPress, qtKey, KIV_KEY_NONE, mods);
            QApplication::sendEvent(edit, &press);
        }
        break;
    case Step::CapsRelease: {
        QKeyEvent release = KeyEvent(QEvent::KeyRelease, qtKey, KIV_KEY_NONE, mods);
        QApplication::sendEvent(edit, &release);
        break;
    }
    case Step::MiddleClick:
        QTest::mouseClick(edit, Qt::MiddleButton, mods);
        break;
    case Step::LeftClick:
        QTest::mouseClick(edit, Qt::LeftButton, mods);
        break;
    case Step::Clear:
        LineButton(&widget, 0, "trashIcon")->click();
        break;
    }

    QCOMPARE(edit->currentCombination.modifiers, uint32_t(wantModifiers));
    QCOMPARE(int(edit->currentCombination.key), wantKey);
    QCOMPARE(changes.count(), changeCount);
    // Changed() must agree with the signal: a step that reported nothing leaves the widget
    // unchanged.
    QCOMPARE(widget.Changed(), changeCount > 0);
    QCOMPARE(LineButton(&widget, 0, "trashIcon")->isEnabled(), clearEnabled);
    QCOMPARE(LineButton(&widget, 0, "revertIcon")->isEnabled(), revertEnabled);
    // The field shows what it holds, never the typing, with this platform's modifier names.
    dstr text;
    // The string's buffer belongs to this function and is freed after the comparison. Its array
    // can be null when the combination has no text, as after a clear, hence the fallback to "".
    dstr_init(&text);
    kiv_key_combination_to_str(edit->currentCombination, &text);
    QCOMPARE(edit->text(), HotkeyItemWid::ShownText(QString::fromUtf8(text.array ? text.array : "")));
    dstr_free(&text);
    // These are the signs for Control, Option, Shift and Command used on macOS; none of them may
    // reach the field.
    for (QChar symbol : {QChar(0x2303), QChar(0x2325), QChar(0x21e7), QChar(0x2318)})
        QVERIFY2(!edit->text().contains(symbol), qPrintable(edit->text()));

    if (revertEnabled) {
        // Every row that made a change must lead back to the A it started from, after which there
        // is nothing more to revert.
        LineButton(&widget, 0, "revertIcon")->click();
        QCOMPARE(int(edit->currentCombination.key), int(KIV_KEY_A));
        QVERIFY(!LineButton(&widget, 0, "revertIcon")->isEnabled());
    }
}

// Lines added and removed, a save that reaches the engine without the
// widget rebuilding itself, and changes made elsewhere that it follows.
void TestSettingsHotkeys::widgetLinesFollowSavesAndEngine()
{
    // Declared before the widget, so it is destroyed after it, also when a failed check returns
    // early.
    Fixture f;
    QVERIFY(f.started);
    kiv_hotkey_id id = kiv_hotkey_register_frontend("Test.Lines", "Lines", nullptr, nullptr);
    kiv_hotkey_id other = kiv_hotkey_register_frontend("Test.Other", "Other", nullptr, nullptr);

    KIVHotkeyWidget widget(id, "Test.Lines", {});
    // An empty list of bindings still gives one empty line to type in, and that last line cannot
    // be removed.
    QCOMPARE(widget.Edits().size(), size_t(1));
    QVERIFY(!LineButton(&widget, 0, "removeIconSmall")->isEnabled());
    LineButton(&widget, 0, "addIconSmall")->click();
    QCOMPARE(widget.Edits().size(), size_t(2));
    QVERIFY(LineButton(&widget, 0, "removeIconSmall")->isEnabled());
    // An added line without a key is no change, because there is nothing in it to store.
    QVERIFY(!widget.Changed());
    // Removing a line that held nothing stored changes nothing.
    LineButton(&widget, 1, "removeIconSmall")->click();
    QCOMPARE(widget.Edits().size(), size_t(1));
    QVERIFY(!widget.Changed());
    QVERIFY(!LineButton(&widget, 0, "removeIconSmall")->isEnabled());

    widget.Edits().at(0)->HandleNewKey(Combo(INTERACT_SHIFT_KEY, KIV_KEY_F7));
    LineButton(&widget, 0, "addIconSmall")->click();
    widget.Edits().at(1)->HandleNewKey(Combo(0, KIV_KEY_F8));
    // After the save the two lines are the new stored state, so Changed() turns false while both
    // stay on show.
    widget.Save();
    QVERIFY(!widget.Changed());
    QCOMPARE(widget.Edits().size(), size_t(2));
    std::vector<kiv_key_combination> stored;
    // Walks the bindings of all hotkeys in the engine, not just this one's; the count of 2 below
    // holds because nothing else is bound here. The C callback cannot capture, so the vector
    // travels through the data pointer, and returning true asks for the next binding.
    kiv_enum_hotkey_bindings(
        [](void *data, size_t, kiv_hotkey_binding_t *binding) {
            static_cast<std::vector<kiv_key_combination> *>(data)->push_back(
                kiv_hotkey_binding_get_key_combination(binding));
            return true;
        },
        &stored);
    QCOMPARE(stored.size(), size_t(2));
    QCOMPARE(int(stored[0].key), int(KIV_KEY_F7));
    QCOMPARE(int(stored[1].key), int(KIV_KEY_F8));

    // Removing a stored line marks the widget changed.
    LineButton(&widget, 1, "removeIconSmall")->click();
    QVERIFY(widget.Changed());

    // Another hotkey's change leaves it alone; its own rebuilds it, also
    // when the engine reports from another thread.
    kiv_key_combination elsewhere = Combo(0, KIV_KEY_F10);
    kiv_hotkey_load_bindings(other, &elsewhere, 1);
    QCOMPARE(widget.Edits().size(), size_t(1));
    QVERIFY(widget.Changed());
    // The lambda is mutable because the call takes a non-const pointer to its copy. After join()
    // the engine has the new binding, but the widget may not have heard of it yet.
    std::thread([id, elsewhere]() mutable { kiv_hotkey_load_bindings(id, &elsewhere, 1); })
        .join();
    // Retries while running the event loop, as a report from another thread can reach the widget
    // only there.
    QTRY_COMPARE(int(widget.Edits().at(0)->currentCombination.key), int(KIV_KEY_F10));
    QCOMPARE(widget.Edits().size(), size_t(1));
    // The rebuild also drops the unsaved removal from above: the widget now shows what the engine
    // holds.
    QVERIFY(!widget.Changed());
    kiv_hotkey_unregister(id);
    kiv_hotkey_unregister(other);
}

// The road a user takes: the hotkeys page, a key for "start recording", OK,
// then the key pressed in the main window starts a recording.
void TestSettingsHotkeys::keySetOnPageStartsRecording()
{
    Fixture f;
    QTemporaryDir recordings;
    // With a replay buffer, whose hotkeys every save of the page writes.
    Fixture::Write(f.ProfileFile("basic.ini"), "[SimpleOutput]\nRecRB=true\n");
    // The profile has to be written before this call to be in place at startup. An empty string
    // means success; anything else is printed by the failed comparison.
    QCOMPARE(f.Start(), QString());
    windowrecording::UseFastEncoders(f, recordings.path());
    KIVBasic &w = f.Window();
    // Declared after the fixture and the folder, so it goes out of scope before them, even when a
    // check returns in the middle of a recording.
    windowrecording::StopOnExit stopRecording(w);
    const Qt::KeyboardModifiers mods = Qt::ControlModifier | Qt::AltModifier;

    {
        // The dialog has its own block because it must be gone before the same key is pressed in
        // the main window below.
        KIVBasicSettings dialog(&w);
        dialog.show();
        // Pages are chosen by their position in the list, so this number has to follow if a page
        // is added before the hotkeys page.
        dialog.findChild<QListWidget *>("listWidget")->setCurrentRow(5);
        // The studio-mode and transition hotkeys are edited here too.
        QVERIFY(RowOf(&dialog, "KIVBasic.TogglePreviewProgram"));
        KIVHotkeyWidget *transition = RowOf(&dialog, "KIVBasic.Transition");
        QVERIFY(transition);
        transition->Edits().at(0)->HandleNewKey(Combo(0, KIV_KEY_F11));
        KIVHotkeyWidget *start = RowOf(&dialog, "KIVBasic.StartRecording");
        QVERIFY(start);
        QVERIFY(start->isVisible());
        // The star is there before any key is set: it marks one half of a start/stop pair, not an
        // edited row.
        QCOMPARE(start->hotkeyLabel->text(),
                 LookupQText("Basic.Main.StartRecording") + " *");
        KIVHotkeyEdit *edit = start->Edits().at(0);
        // Clicks into the field first, as a user would; a left click by itself captures nothing.
        QTest::mouseClick(edit, Qt::LeftButton);
        PressKey(edit, Qt::Key_F9, KIV_KEY_F9, mods);
        QVERIFY(dialog.findChild<QDialogButtonBox *>("buttonBox")
                    ->button(QDialogButtonBox::Apply)
                    ->isEnabled());
        // While the dialog is open the key starts nothing.
        PressKey(&w, Qt::Key_F9, KIV_KEY_F9, mods);
        // Runs the event loop for a while, so that a start queued by the key press would have
        // happened before the check.
        QTest::qWait(200);
        QVERIFY(!w.RecordingActive());
        Press(&dialog, QDialogButtonBox::Ok);
        QVERIFY(f.log.Contains("Settings changed (hotkeys)"));
    }

    // Saved on one line as {"bindings": [...]}.
    const QByteArray line = IniLine(f.ProfileFile("basic.ini"), "KIVBasic.StartRecording");
    QJsonParseError error;
    // A value broken over several lines would reach this point cut short and fail to parse, so
    // this also proves the one-line form.
    const QJsonDocument saved = QJsonDocument::fromJson(line, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
    const QJsonArray bindings = saved.object().value("bindings").toArray();
    QCOMPARE(bindings.size(), 1);
    QCOMPARE(bindings[0].toObject().value("key").toString(), QString("KIV_KEY_F9"));
    QVERIFY(bindings[0].toObject().value("alt").toBool());
    QVERIFY(IniLine(f.ProfileFile("basic.ini"), "KIVBasic.Transition").contains("KIV_KEY_F11"));
    // Written because the profile turned the replay buffer on, although this test sets no key for
    // it.
    QVERIFY(QJsonDocument::fromJson(IniLine(f.ProfileFile("basic.ini"), "ReplayBuffer")).isObject());

    // The very press that did nothing while the dialog was open must now start the recording.
    PressKey(&w, Qt::Key_F9, KIV_KEY_F9, mods);
    QVERIFY(windowrecording::WaitForRecordingStart());
    QVERIFY(f.log.Contains("Starting recording due to hotkey"));
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(recordings.path()).entryList(QDir::Files).isEmpty(), kWaitMs);
    // Lets some frames be written, so that the size check below has something to find.
    QTest::qWait(800);
    w.StopRecording();
    QVERIFY(windowrecording::WaitForRecordingStop());
    // value(0) yields an empty QFileInfo of size 0 when there is no file, so the test fails on the
    // size rather than on an index out of range.
    const QFileInfo file(QDir(recordings.path()).entryInfoList(QDir::Files).value(0));
    QVERIFY(file.size() > 0);
}

// Groups with source headers, a description of 81 Chinese characters, pair
// marks, the filter, duplicate marks and a hotkey going away while open.
void TestSettingsHotkeys::pageGroupsPairsFiltersAndMarksDuplicates()
{
    Fixture f;
    QCOMPARE(f.StartPastActivityDialog(), QString());
    KIVBasic &w = f.Window();

    const QString longText = QString(81, QChar(0x5F55)); // "录" x 81: 243 bytes
    const QByteArray longUtf8 = longText.toUtf8();
    // The description is passed as a raw pointer into longUtf8, which is why the bytes are kept in
    // a named variable. The callbacks may be null here since no key is pressed in this test.
    kiv_hotkey_pair_id pair = kiv_hotkey_pair_register_frontend(
        "Test.On", longUtf8.constData(), "Test.Off", "关", nullptr, nullptr, nullptr, nullptr);
    kiv_hotkey_id loner = kiv_hotkey_register_frontend("Test.Loner", "Loner", nullptr, nullptr);
    KIVSource camera = kiv_source_create("color_source", "Camera", nullptr, nullptr);
    // Created after Camera but expected before it on the page, so the order checked below cannot
    // simply be the order of creation.
    KIVSource album = kiv_source_create("color_source", "Album", nullptr, nullptr);
    kiv_hotkey_id cameraKey =
        kiv_hotkey_register_source(camera, "Test.Cam", "Cam hotkey", nullptr, nullptr);
    kiv_hotkey_register_source(album, "Test.Album", "Album hotkey", nullptr, nullptr);

    KIVBasicSettings dialog(&w);
    dialog.show();
    dialog.findChild<QListWidget *>("listWidget")->setCurrentRow(5);
    KIVHotkeyWidget *on = RowOf(&dialog, "Test.On");
    KIVHotkeyWidget *off = RowOf(&dialog, "Test.Off");
    QVERIFY(on && off);
    // 81 characters are cut to 80 and "...'" is added. Counting bytes instead would break the
    // text: at 3 bytes each, 80 bytes hold 26 characters and two thirds of another.
    QCOMPARE(on->hotkeyLabel->text(), QString(80, QChar(0x5F55)) + "...' *");
    QCOMPARE(on->hotkeyLabel->property("fullName").toString(), longText);
    // Each half of a pair names its partner, and the tooltip does so uncut although the partner's
    // own label is shortened.
    QVERIFY(off->hotkeyLabel->toolTip().contains(longText));
    QCOMPARE(off->hotkeyLabel->text(), QString::fromUtf8("关 *"));
    QCOMPARE(off->Edits().at(0)->toolTip(), off->hotkeyLabel->toolTip());

    // Scenes first, then the other sources by name, under bold headers.
    QFormLayout *layout = PageLayout(&dialog);
    QStringList headers;
    for (int row = 0; row < layout->rowCount(); row++) {
        QLayoutItem *item = layout->itemAt(row, QFormLayout::SpanningRole);
        // Ordinary rows may have no spanning item, so a null item is skipped along with widgets
        // that are not source headers.
        if (auto *header = item ? qobject_cast<KIVSourceLabel *>(item->widget()) : nullptr) {
            QCOMPARE(header->styleSheet(), QString("font-weight: bold;"));
            headers << header->text();
        }
    }
    // At least one scene header must stand before the two sources made here.
    QVERIFY2(headers.size() >= 3, qPrintable(headers.join("|")));
    QCOMPARE(headers.mid(headers.size() - 2), QStringList({"Album", "Camera"}));
    QVERIFY(RowOf(&dialog, "KIVBasic.SelectScene"));
    // Camera sorts last, so its header is the last one found; the new name arrives while the event
    // loop runs.
    kiv_source_set_name(camera, "Camera 2");
    QTRY_VERIFY(dialog.findChildren<KIVSourceLabel *>().last()->text() == "Camera 2");

    // The filter, in any case, hides rows only; headers stay.
    auto *filter = dialog.findChild<QLineEdit *>("hotkeyFilter");
    // Matches across the space in "Cam hotkey" regardless of case, while "Album hotkey" does not
    // contain it.
    filter->setText("CAM HOT");
    QVERIFY(RowOf(&dialog, "Test.Cam")->isVisible());
    QVERIFY(!RowOf(&dialog, "Test.Album")->isVisible());
    QVERIFY(!on->isVisible());
    for (KIVSourceLabel *header : dialog.findChildren<KIVSourceLabel *>())
        QVERIFY(header->isVisible());
    filter->clear();
    QVERIFY(on->isVisible());

    // The same combination on two hotkeys is marked on both; start/stop
    // partners may share one.
    auto conflict = [](KIVHotkeyWidget *widget) {
        return widget->Edits().at(0)->property("hotkeyConflict").toBool();
    };
    KIVHotkeyWidget *lonerRow = RowOf(&dialog, "Test.Loner");
    // Both halves of the pair get Alt+K, which alone is no conflict.
    on->Edits().at(0)->HandleNewKey(Combo(INTERACT_ALT_KEY, KIV_KEY_K));
    off->Edits().at(0)->HandleNewKey(Combo(INTERACT_ALT_KEY, KIV_KEY_K));
    QVERIFY(!conflict(on) && !conflict(off));
    // A third hotkey outside the pair takes Alt+K, and now all three are marked, the partners
    // included. Clearing it must take the marks off again without touching the pair's own keys.
    lonerRow->Edits().at(0)->HandleNewKey(Combo(INTERACT_ALT_KEY, KIV_KEY_K));
    QVERIFY(conflict(on) && conflict(off) && conflict(lonerRow));
    lonerRow->Edits().at(0)->ClearKey();
    QVERIFY(!conflict(on) && !conflict(lonerRow));

    // Hotkeys coming and going while the dialog is open show on the page.
    kiv_hotkey_id late = kiv_hotkey_register_frontend("Test.Late", "Late", nullptr, nullptr);
    // The page catches up through the event loop, and RowOf looks again on each retry.
    QTRY_VERIFY(RowOf(&dialog, "Test.Late"));
    kiv_hotkey_unregister(late);
    kiv_hotkey_unregister(cameraKey);
    QTRY_VERIFY(!RowOf(&dialog, "Test.Cam"));
    QVERIFY(RowOf(&dialog, "Test.Album"));
    kiv_hotkey_pair_unregister(pair);
    kiv_hotkey_unregister(loner);
}

// The advanced page's file-name format names the next recording.
void TestSettingsHotkeys::fileNameFormatNamesNextRecording()
{
    Fixture f;
    QTemporaryDir recordings;
    QCOMPARE(f.Start(), QString());
    windowrecording::UseFastEncoders(f, recordings.path());
    KIVBasic &w = f.Window();
    windowrecording::StopOnExit stopRecording(w);
    {
        KIVBasicSettings dialog(&w);
        dialog.show();
        auto *format = dialog.findChild<QLineEdit *>("filenameFormatting");
        // Emptied first so the typed text is the whole format. keyClicks sends real key events, so
        // the dialog notices the edit as it would a user's.
        format->clear();
        QTest::keyClicks(format, "take_%CCYY");
        Press(&dialog, QDialogButtonBox::Ok);
    }
    w.StartRecording();
    QVERIFY(windowrecording::WaitForRecordingStart());
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(recordings.path()).entryList(QDir::Files).isEmpty(), kWaitMs);
    w.StopRecording();
    QVERIFY(windowrecording::WaitForRecordingStop());
    const QStringList files = QDir(recordings.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    const QString year = QString::number(QDate::currentDate().year());
    // %CCYY becomes the four-digit year, so in 2030 the name must begin with "take_2030.". The dot
    // proves that nothing follows the year, and the extension is left open.
    QVERIFY2(files[0].startsWith("take_" + year + "."), qPrintable(files[0]));
}

// The themes folder fills the list; a choice applies at once, OK stores it
// ("Dark" for the default entry) and Cancel takes a tried theme back.
void TestSettingsHotkeys::themeListAppliesAndSaves()
{
    Fixture f;
    QCOMPARE(f.StartPastActivityDialog(), QString());
    KIVBasic &w = f.Window();
    // Taken before any theme is chosen, to be compared with the palette after Cancel.
    const QColor systemWindow = QApplication::palette().color(QPalette::Window);
    auto choose = [](QComboBox *themes, const QString &name) {
        const int index = themes->findText(name);
        QVERIFY(index != -1);
        // Changing the index in code does not emit activated, which Qt reserves for a choice made
        // by the user, so the signal is sent by hand afterwards.
        themes->setCurrentIndex(index);
        emit themes->activated(index);
    };
    // The list shows the default entry with a translated word after it, while the settings store
    // plain "Dark".
    const QString defaultName = "Dark " + LookupQText("Default");
    {
        KIVBasicSettings dialog(&w);
        auto *themes = dialog.findChild<QComboBox *>("theme");
        QStringList names;
        for (int i = 0; i < themes->count(); i++)
            names << themes->itemText(i);
        QVERIFY2(names.contains(defaultName) && names.contains("Light"),
                 qPrintable(names.join("|")));
        choose(themes, "Light");
        // Checked before any button is pressed: the choice alone must already have changed the
        // application's palette.
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(240, 240, 242));
        Press(&dialog, QDialogButtonBox::Cancel);
        QCOMPARE(QApplication::palette().color(QPalette::Window), systemWindow);
    }
    {
        KIVBasicSettings dialog(&w);
        choose(dialog.findChild<QComboBox *>("theme"), defaultName);
        Press(&dialog, QDialogButtonBox::Ok);
    }
    // The stored name, the active theme and the palette are checked separately, as each could be
    // wrong while the others are right.
    QCOMPARE(QString(config_get_string(App()->GlobalConfig(), "General", "CurrentTheme2")),
             QString("Dark"));
    QCOMPARE(QString(App()->GetTheme()), QString("Dark"));
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(42, 44, 50));
    // The theme belongs to the application object, which outlives this test, so it is put back.
    App()->SetTheme("System");
}

int main(int argc, char *argv[])
{
    // Declared before the application, so the temporary home is there when the application starts
    // and goes only after it is destroyed. KIVApp is built here by hand because the code under
    // test reaches it through App(), which a plain QApplication would not serve.
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestSettingsHotkeys test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_settings_hotkeys.moc"
