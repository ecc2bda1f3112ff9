// Basic settings dialog: the recording folder (shown by output mode, chosen
// with the picker, kept or dropped when the dialog closes), the live and
// recording hotkeys stored in the profile in the engine's binding form and
// read back, OK making the main window's hotkeys act at once, and a dialog
// that cannot be built.
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QSignalSpy>

#include <memory>

#include "HotkeyItemWid.h"
#include "KIVPropertiesView.h"
#include "ZQBasicSettings.h"
#include "kivbasic-fixture.h"
#include "zq-msgbox-answer.h"

using kivbasictest::Fixture;
using kivbasictest::MsgBoxAnswer;

namespace {

// The dialog with a scripted folder picker.
class ScriptedSettings : public ZQBasicSettings {
public:
    using ZQBasicSettings::ZQBasicSettings;
    // A null string stands for a cancelled picker.
    QString pickerAnswer;

protected:
    // Returns at once in place of a modal picker, which would hold up the test. The start folder
    // passed in is ignored.
    QString PickFolder(const QString &) override { return pickerAnswer; }
};

// Despite its name, this one field shows the folder of whichever output mode is active.
QLineEdit *FolderEdit(ZQBasicSettings &dialog)
{
    return dialog.findChild<QLineEdit *>("lineEdit_SimpleOutPath");
}

HotkeyItemWid *Row(ZQBasicSettings &dialog, const char *name)
{
    return dialog.findChild<HotkeyItemWid *>(name);
}

// click() runs the connected slots before it returns, so results can be checked on the next line.
// A disabled button would do nothing.
void Click(ZQBasicSettings &dialog, const char *button)
{
    dialog.findChild<QPushButton *>(button)->click();
}

// An absent entry reads as an empty string, since fromUtf8 turns a null pointer into a null
// QString.
QString ProfileText(KIVBasic &w, const char *section, const char *key)
{
    return QString::fromUtf8(config_get_string(w.Config(), section, key));
}

// A binding without a "key" member gives an empty string, which the tests of empty hotkeys rely
// on. The text is copied into the QString before the local binding goes out of scope.
QString BindingKey(kiv_data_array_t *bindings, size_t index = 0)
{
    KIVData binding = kiv_data_array_item(bindings, index);
    return QString::fromUtf8(kiv_data_get_string(binding, "key"));
}

} // namespace

// A slot ending in _data fills the table for the test of the same name, which then runs once per
// row. Each run builds its own Fixture and started window.
class TestBasicSettings : public QObject {
    Q_OBJECT

private slots:
    void formAndRows();
    void folderFollowsOutputMode_data();
    void folderFollowsOutputMode();
    void browse_data();
    void browse();
    void closeAsksAboutChangedFolder_data();
    void closeAsksAboutChangedFolder();
    void bindingsRoundTrip_data();
    void bindingsRoundTrip();
    void storedBindingsRead_data();
    void storedBindingsRead();
    void okMakesNewHotkeysActAtOnce();
    void buildFailureIsReported();
    void encoderViewReadsTheProfileFileOverDefaults_data();
    void encoderViewReadsTheProfileFileOverDefaults();
};

void TestBasicSettings::formAndRows()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    ZQBasicSettings dialog(&f.Window());
    QCOMPARE(dialog.objectName(), QString("ZQBasicSettings"));
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(FolderEdit(dialog)->isReadOnly());
    QCOMPARE(Row(dialog, "widget_stream")->findChild<QLabel *>("hotkeyName")->text(),
             QString("开始/停止直播"));
    // The row named widget_PVE is the recording hotkey, as its label shows; the tests below use it
    // in that sense.
    QCOMPARE(Row(dialog, "widget_PVE")->findChild<QLabel *>("hotkeyName")->text(),
             QString("开始/停止录制"));
    for (const char *hidden : {"widget_sysAudio", "widget_mac", "widget_audio", "widget_label"})
        QVERIFY2(dialog.findChild<QWidget *>(hidden)->isHidden(), hidden);
    QVERIFY(dialog.SceneCollectionPath().endsWith("riravarar/basic/scenes/Untitled.json"));
}

void TestBasicSettings::folderFollowsOutputMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("shown");
    QTest::newRow("simple") << "Simple" << QString::fromUtf8("/录像/简单");
    QTest::newRow("advanced") << "Advanced" << QString::fromUtf8("/录像/高级");
    QTest::newRow("unknown mode reads simple") << "Other" << QString::fromUtf8("/录像/简单");
}

void TestBasicSettings::folderFollowsOutputMode()
{
    QFETCH(QString, mode);
    QFETCH(QString, shown);
    Fixture f;
    QCOMPARE(f.Start(), QString());
    config_t *profile = f.Window().Config();
    // The profile is filled before the dialog is built, because the dialog reads it on
    // construction. The two folders differ, so the text shown tells which key was read.
    config_set_string(profile, "Output", "Mode", mode.toUtf8().constData());
    config_set_string(profile, "SimpleOutput", "FilePath", "/录像/简单");
    config_set_string(profile, "AdvOut", "RecFilePath", "/录像/高级");

    ZQBasicSettings dialog(&f.Window());
    QCOMPARE(FolderEdit(dialog)->text(), shown);
    // Filling the field from the profile must not count as a change by the user.
    QVERIFY(!dialog.SettingsChanged());
}

void TestBasicSettings::browse_data()
{
    // "taken" says whether the answer should replace the folder shown. Only an existing folder
    // other than the current one qualifies.
    QTest::addColumn<QString>("answer"); // "NEW": a fresh folder; "SAME": the shown one
    QTest::addColumn<bool>("taken");
    QTest::newRow("cancelled") << QString() << false;
    QTest::newRow("same folder") << "SAME" << false;
    QTest::newRow("no such folder") << "/no/such/folder/at/all" << false;
    QTest::newRow("new folder") << "NEW" << true;
}

void TestBasicSettings::browse()
{
    QFETCH(QString, answer);
    QFETCH(bool, taken);
    Fixture f;
    QCOMPARE(f.Start(), QString());
    QTemporaryDir folders;
    const QString stored = folders.path() + QString::fromUtf8("/旧目录");
    const QString fresh = folders.path() + QString::fromUtf8("/新 目录");
    // Both folders must really exist, as a path that does not is turned down. Their names hold
    // non-ASCII characters and a blank to exercise the text conversions.
    QVERIFY(QDir().mkpath(stored) && QDir().mkpath(fresh));
    KIVBasic &w = f.Window();
    config_set_string(w.Config(), "SimpleOutput", "FilePath", stored.toUtf8().constData());
    // A value different from the simple one shows whether OK touches the key of the other mode.
    config_set_string(w.Config(), "AdvOut", "RecFilePath", "/adv/before");

    ScriptedSettings dialog(&w);
    dialog.pickerAnswer = answer == "NEW" ? fresh : answer == "SAME" ? stored : answer;
    Click(dialog, "pushButton_path");
    QCOMPARE(FolderEdit(dialog)->text(), taken ? fresh : stored);
    QCOMPARE(dialog.SettingsChanged(), taken);

    Click(dialog, "pushButton_ok");
    QVERIFY(!dialog.SettingsChanged());
    // A new folder goes to the keys of both modes, whichever is active. Without a change neither
    // key is written: the advanced one keeps "/adv/before".
    QCOMPARE(ProfileText(w, "SimpleOutput", "FilePath"), taken ? fresh : stored);
    QCOMPARE(ProfileText(w, "AdvOut", "RecFilePath"), taken ? fresh : QString("/adv/before"));
    QCOMPARE(f.log.Contains("Settings changed ()"), taken);
    // Saved to the profile file as well.
    QCOMPARE(QString::fromUtf8(f.Read(f.ProfileFile("basic.ini"))).contains(fresh), taken);
}

void TestBasicSettings::closeAsksAboutChangedFolder_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("ok stores") << true;
    QTest::newRow("cancel drops") << false;
}

void TestBasicSettings::closeAsksAboutChangedFolder()
{
    QFETCH(bool, ok);
    Fixture f;
    QCOMPARE(f.Start(), QString());
    QTemporaryDir fresh;
    KIVBasic &w = f.Window();
    config_set_string(w.Config(), "SimpleOutput", "FilePath", "/stored");

    ScriptedSettings dialog(&w);
    dialog.show();
    dialog.pickerAnswer = fresh.path();
    Click(dialog, "pushButton_path");
    QVERIFY(dialog.SettingsChanged());

    // Must exist before the click, because the question is asked and answered inside it.
    MsgBoxAnswer answer(ok);
    QSignalSpy finished(&dialog, &QDialog::finished);
    Click(dialog, "pushButton_close");
    QVERIFY(answer.answered);
    QCOMPARE(answer.text, LookupQText("Basic.Settings.Confirm"));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(finished.count(), 1);
    // The close button ends the dialog with result 0 even when the answer is to store; only the OK
    // button gives 1.
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QVERIFY(!dialog.SettingsChanged());
    QCOMPARE(ProfileText(w, "SimpleOutput", "FilePath"), ok ? fresh.path() : QString("/stored"));
    QCOMPARE(ProfileText(w, "AdvOut", "RecFilePath") == fresh.path(), ok);
    // Dropping the change also puts the old folder back into the field, so a dialog shown again
    // would not display the rejected one.
    QCOMPARE(FolderEdit(dialog)->text(), ok ? fresh.path() : QString("/stored"));
}

void TestBasicSettings::bindingsRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("modifiers");
    QTest::addColumn<QString>("readBack");

    const QStringList none;
    QTest::newRow("alt A") << QString::fromUtf8("⌥A") << "KIV_KEY_A" << QStringList{"alt"}
                           << QString::fromUtf8("⌥A");
    // The text read back is built from the stored key and not from what was typed: "⌘b" is stored
    // as KIV_KEY_B and returns as "⌘B".
    QTest::newRow("lower-case key") << QString::fromUtf8("⌘b") << "KIV_KEY_B"
                                    << QStringList{"command"} << QString::fromUtf8("⌘B");
    QTest::newRow("F12") << QString::fromUtf8("⌥F12") << "KIV_KEY_F12" << QStringList{"alt"}
                         << QString::fromUtf8("⌥F12");
    QTest::newRow("arrow") << QString::fromUtf8("⌃Left") << "KIV_KEY_LEFT"
                           << QStringList{"control"} << QString::fromUtf8("⌃Left");
    QTest::newRow("space") << QString::fromUtf8("⇧Space") << "KIV_KEY_SPACE"
                           << QStringList{"shift"} << QString::fromUtf8("⇧Space");
    QTest::newRow("all modifiers, blank in name")
        << QString::fromUtf8("⌃⌥⇧⌘Page Down") << "KIV_KEY_PAGEDOWN"
        << QStringList{"control", "alt", "shift", "command"}
        << QString::fromUtf8("⌃⌥⇧⌘Page Down");
    // The plus is the key itself here and must not be taken for a separator between modifier and
    // key.
    QTest::newRow("plus key") << QString::fromUtf8("⌥+") << "KIV_KEY_PLUS" << QStringList{"alt"}
                              << QString::fromUtf8("⌥+");
    QTest::newRow("keypad key") << QString::fromUtf8("⌥Numpad 5") << "KIV_KEY_NUM5"
                                << QStringList{"alt"} << QString::fromUtf8("⌥Numpad 5");
    QTest::newRow("no modifier") << QString("F1") << "KIV_KEY_F1" << none << QString("F1");
    QTest::newRow("empty") << QString() << QString() << none << QString();
}

void TestBasicSettings::bindingsRoundTrip()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QStringList, modifiers);
    QFETCH(QString, readBack);
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();

    {
        ZQBasicSettings dialog(&w);
        Row(dialog, "widget_stream")->SetHotkey(text);
        Row(dialog, "widget_PVE")->SetHotkey(QString("F2"));
        // Writes the hotkeys of both rows to the profile. The dialog is then destroyed, so what
        // follows can come only from the profile.
        dialog.setStreamAndPVEHotKey();
    }

    const QString start = ProfileText(w, "Hotkeys", "KIVBasic.StartStreaming");
    // Start and stop share one binding, as a single hotkey switches between them.
    QCOMPARE(ProfileText(w, "Hotkeys", "KIVBasic.StopStreaming"), start);
    KIVData stored = kiv_data_create_from_json(start.toUtf8().constData());
    QVERIFY(stored);
    KIVDataArray bindings = kiv_data_get_array(stored, "bindings");
    // An empty hotkey also leaves one binding, an object without members, rather than an empty
    // list.
    QCOMPARE(kiv_data_array_count(bindings), size_t(1));
    QCOMPARE(BindingKey(bindings), key);
    KIVData binding = kiv_data_array_item(bindings, 0);
    // All four modifiers are checked, so one that is set without being asked for fails too.
    for (const char *member : {"control", "alt", "shift", "command"})
        QCOMPARE(kiv_data_get_bool(binding, member), modifiers.contains(member));
    // Blanks are stripped so that the layout of the JSON text does not matter.
    if (text.isEmpty()) // an empty object
        QCOMPARE(QString::fromUtf8(kiv_data_get_json(binding)).remove(QRegularExpression("\\s")),
                 QString("{}"));

    QCOMPARE(BindingKey(KIVDataArray(kiv_data_get_array(
                 KIVData(kiv_data_create_from_json(
                     config_get_string(w.Config(), "Hotkeys", "KIVBasic.StopRecording"))),
                 "bindings"))),
             QString("KIV_KEY_F2"));

    ZQBasicSettings reopened(&w);
    QCOMPARE(Row(reopened, "widget_stream")->getEideStr(), readBack);
    QCOMPARE(Row(reopened, "widget_PVE")->getEideStr(), QString("F2"));
}

void TestBasicSettings::storedBindingsRead_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("shown");
    // The members are stored as shift, command, alt, control, yet the text shows them as ⌃⌥⇧⌘: the
    // order comes from the reader, not from the file.
    QTest::newRow("modifier order fixed")
        << QByteArray(R"({"bindings":[{"shift":true,"key":"KIV_KEY_A","command":true,)"
                      R"("alt":true,"control":true}]})")
        << QString::fromUtf8("⌃⌥⇧⌘A");
    QTest::newRow("first of several")
        << QByteArray(R"({"bindings":[{"alt":true,"key":"KIV_KEY_F5"},{"key":"KIV_KEY_B"}]})")
        << QString::fromUtf8("⌥F5");
    // An empty value means that the test writes no entry at all. This row and the ones after it
    // expect an empty hotkey, not a failure.
    QTest::newRow("missing entry") << QByteArray() << QString();
    QTest::newRow("not json") << QByteArray("{{ nope") << QString();
    QTest::newRow("no bindings") << QByteArray(R"({"other":1})") << QString();
    QTest::newRow("empty list") << QByteArray(R"({"bindings":[]})") << QString();
}

void TestBasicSettings::storedBindingsRead()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, shown);
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    if (!stored.isEmpty())
        config_set_string(w.Config(), "Hotkeys", "KIVBasic.StartRecording", stored.constData());

    ZQBasicSettings dialog(&w);
    QCOMPARE(dialog.loadStreamAndPVEHotKeyINI("KIVBasic.StartRecording"), shown);
    QCOMPARE(Row(dialog, "widget_PVE")->getEideStr(), shown);
}

void TestBasicSettings::okMakesNewHotkeysActAtOnce()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    // The identifier is kept to prove that OK registers a new pair instead of leaving the old one
    // in use.
    const kiv_hotkey_pair_id before = w.RecordingHotkeyPair();

    ZQBasicSettings dialog(&w);
    dialog.show();
    Row(dialog, "widget_PVE")->SetHotkey(QString::fromUtf8("⌥F12"));
    QSignalSpy finished(&dialog, &QDialog::finished);
    Click(dialog, "pushButton_ok");
    QVERIFY(!dialog.isVisible());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), 1);

    // Registered anew with the binding from the profile.
    QVERIFY(w.RecordingHotkeyPair() != before);
    kiv_data_array_t *start = nullptr;
    kiv_data_array_t *stop = nullptr;
    kiv_hotkey_pair_save(w.RecordingHotkeyPair(), &start, &stop);
    // The KIVDataArray objects hold the arrays while the raw pointers are used below.
    KIVDataArray startHeld = start, stopHeld = stop;
    // Both halves of the pair carry the same key, matching the shared binding in the profile.
    QCOMPARE(BindingKey(start), QString("KIV_KEY_F12"));
    QCOMPARE(BindingKey(stop), QString("KIV_KEY_F12"));
    QVERIFY(kiv_data_get_bool(KIVData(kiv_data_array_item(start, 0)), "alt"));
    // The live row was empty: its pair has no key.
    kiv_data_array_t *live = nullptr;
    kiv_data_array_t *liveStop = nullptr;
    kiv_hotkey_pair_save(w.StreamingHotkeyPair(), &live, &liveStop);
    KIVDataArray liveHeld = live, liveStopHeld = liveStop;
    QCOMPARE(BindingKey(live), QString());
    // Written to the profile file.
    QVERIFY(f.Read(f.ProfileFile("basic.ini")).contains("KIV_KEY_F12"));
}

void TestBasicSettings::buildFailureIsReported()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    // A collection name too long for the path buffer.
    const QByteArray longName(600, 'x');
    config_t *global = App()->GlobalConfig();
    // Copied into a std::string, since the pointer refers to a value that the next line replaces.
    const std::string previous = config_get_string(global, "Basic", "SceneCollectionFile");
    config_set_string(global, "Basic", "SceneCollectionFile", longName.constData());

    // Set up first, because the message appears while OpenBasicSettings is still running.
    MsgBoxAnswer answer(true);
    w.OpenBasicSettings();
    QVERIFY(answer.answered);
    QCOMPARE(answer.text, QString("Failed to get scene collection json file path"));
    QVERIFY(f.log.Contains("Failed to get scene collection json file path"));
    // The half-built dialog must not stay behind as a child of the main window.
    QVERIFY(!w.findChild<ZQBasicSettings *>());
    // The global configuration belongs to the application and outlives this test, so the old name
    // is put back for the next one.
    config_set_string(global, "Basic", "SceneCollectionFile", previous.c_str());
}

void TestBasicSettings::encoderViewReadsTheProfileFileOverDefaults_data()
{
    QTest::addColumn<QByteArray>("file");   // empty: no file written
    QTest::addColumn<QByteArray>("backup"); // the ".bak" beside it
    QTest::addColumn<int>("bitrate");
    QTest::addColumn<QString>("rateControl");
    QTest::newRow("no file: defaults") << QByteArray() << QByteArray() << 2500 << "CBR";
    QTest::newRow("file over defaults")
        << QByteArray(R"({"bitrate": 4000, "rate_control": "VBR"})") << QByteArray() << 4000
        << "VBR";
    // The unreadable file is passed over for its backup. That sets only the bitrate, 3000, so the
    // rate control stays at the default "CBR".
    QTest::newRow("broken file: its backup")
        << QByteArray("{not json") << QByteArray(R"({"bitrate": 3000})") << 3000 << "CBR";
}

void TestBasicSettings::encoderViewReadsTheProfileFileOverDefaults()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, backup);
    QFETCH(int, bitrate);
    QFETCH(QString, rateControl);
    Fixture f;
    QCOMPARE(f.Start(), QString());
    // The files have to be in place before the view is created, as its settings are read then.
    if (!file.isEmpty())
        f.Write(f.ProfileFile("streamEncoder.json"), file);
    if (!backup.isEmpty())
        f.Write(f.ProfileFile("streamEncoder.json.bak"), backup);

    ZQBasicSettings dialog(&f.Window());
    // Owned by the test. Being declared after the dialog, the view is destroyed first, so the
    // dialog cannot delete it a second time.
    std::unique_ptr<KIVPropertiesView> view(
        dialog.CreateEncoderPropertyView("kiv_x264", "streamEncoder.json", true));
    QVERIFY(view);
    QCOMPARE(view->property("changed").toBool(), true);
    QCOMPARE(view->frameShape(), QFrame::StyledPanel);
    QCOMPARE(int(kiv_data_get_int(view->Settings(), "bitrate")), bitrate);
    // No row's file names a preset, so this value shows that defaults fill what the file leaves
    // out.
    QCOMPARE(QString(kiv_data_get_string(view->Settings(), "preset")), QString("veryfast"));

    // The form shows the values; an edit marks the dialog changed.
    QSpinBox *bitrateBox = nullptr;
    // The controls are generated from the encoder's properties, so the box is recognised by its
    // unit. Were there several, the last would be used.
    for (QSpinBox *box : view->findChildren<QSpinBox *>())
        if (box->suffix() == " Kbps")
            bitrateBox = box;
    QVERIFY(bitrateBox);
    QCOMPARE(bitrateBox->value(), bitrate);
    bool rateShown = false;
    // The combo box is likewise found by its content: one of them must currently show the expected
    // rate control.
    for (QComboBox *combo : view->findChildren<QComboBox *>())
        rateShown = rateShown || combo->currentText() == rateControl;
    QVERIFY(rateShown);
    // Creating the view leaves the dialog unchanged, although the view's own "changed" property is
    // already true.
    QVERIFY(!dialog.SettingsChanged());
    // The new value differs from the one shown, for example 2500 becomes 2550, so the box signals
    // a change. The settings and the dialog's flag follow before setValue returns.
    bitrateBox->setValue(bitrate + 50);
    QCOMPARE(int(kiv_data_get_int(view->Settings(), "bitrate")), bitrate + 50);
    QVERIFY(dialog.SettingsChanged());
}

int main(int argc, char *argv[])
{
    // The home must come before the application here too, which is why the test has its own main
    // instead of QTEST_MAIN: that macro would create a plain Qt application, not a KIVApp.
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestBasicSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_basic_settings.moc"
