/*
 * Drives the text source dialog through its own controls and reads back what arrives in the
 * source. Without a source the dialog creates one in the scene that the shared SceneHost supplies;
 * given a source, it edits that one in place. Changes are written as the controls move, so the
 * tests check the settings without confirming, and Cancel has to write the starting values back.
 * Text, font and colours are read with readText, while the scroll speeds sit on a filter of the
 * source and are read with filterNumber. The engine runs once for the whole class, but each test
 * gets a fresh scene.
 */
#include <QTest>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "SText.h"
#include "ZQColorWidget.h"
#include "source-dialog-fixture.h"
#include "kiv-test-support.h"

using namespace sdtest;

namespace {

// Holds copies, so it stays valid after the engine objects are released. The numbers are 64 bits
// wide because a colour such as 0xffffffff does not fit a signed 32-bit int.
struct TextSettings {
    QString text, face, style;
    long long size = 0, color1 = 0, color2 = 0;
};

TextSettings readText(kiv_source_t *source)
{
    TextSettings result;
    kiv_data_t *settings = kiv_source_get_settings(source);
    kiv_data_t *font = kiv_data_get_obj(settings, "font");
    // fromUtf8 makes a copy, which must happen before the releases below, since the returned
    // characters belong to the settings objects.
    result.text = QString::fromUtf8(kiv_data_get_string(settings, "text"));
    result.face = QString::fromUtf8(kiv_data_get_string(font, "face"));
    result.style = QString::fromUtf8(kiv_data_get_string(font, "style"));
    result.size = kiv_data_get_int(font, "size");
    result.color1 = kiv_data_get_int(settings, "color1");
    result.color2 = kiv_data_get_int(settings, "color2");
    kiv_data_release(font);
    kiv_data_release(settings);
    return result;
}

// The caller owns the returned source and must release it. Only the face is put into the font
// object; style and size are left unset.
kiv_source_t *makeText(const char *name, const char *text, const char *face, long long color1,
    long long color2)
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_t *font = kiv_data_create();
    kiv_data_set_string(font, "face", face);
    kiv_data_set_obj(settings, "font", font);
    kiv_data_set_string(settings, "text", text);
    kiv_data_set_int(settings, "color1", color1);
    kiv_data_set_int(settings, "color2", color2);
    kiv_source_t *source = kiv_source_create("text_ft2_source_v2", name, settings, nullptr);
    kiv_data_release(font);
    kiv_data_release(settings);
    return source;
}

} // namespace

class TestTextDialog : public QObject {
    Q_OBJECT

    kivtest::TempHome *home = nullptr;
    SceneHost host;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void newTextSourceDefaults();
    void presetColoursAreWritten_data();
    void presetColoursAreWritten();
    void fontChoiceAndMultiLineText();
    void existingSourceFillsControls();
    void cancelOnExistingWritesSameValuesBack();
    void unknownFaceIsReplacedAtNextUpdate();
    void speedSlidersShowTheirValue();
    void newTextScrollsThroughItsFilter();
    void storedSpeedIsCutToAWholeNumber();
    void textWithoutScrollFilterGetsNone();
};

void TestTextDialog::initTestCase()
{
    // The temporary home must exist before the engine starts and is deleted after its shutdown. It
    // is a pointer because it has to live across all the test functions.
    home = new kivtest::TempHome;
    QVERIFY(kiv_startup("zh-CN", nullptr, nullptr));
}

void TestTextDialog::cleanupTestCase()
{
    kiv_shutdown();
    delete home;
}

// Qt Test runs this before each test and cleanup() after it, even after a failure, so no test sees
// another one's scene.
void TestTextDialog::init()
{
    host.scene = kiv_scene_create("场景");
}

void TestTextDialog::cleanup()
{
    kiv_source_remove(kiv_scene_get_source(host.scene));
    kiv_scene_release(host.scene);
    host.scene = nullptr;
    removeAllSources();
}

void TestTextDialog::newTextSourceDefaults()
{
    SText dialog(nullptr, nullptr, &host);
    kiv_source_t *source = dialog.editedSource();
    QVERIFY(source);
    const TextSettings s = readText(source);
    QCOMPARE(s.text, QString("欢迎使用"));
    QCOMPARE(s.face, QString("Arial Unicode MS"));
    QCOMPARE(s.style, QString("Regular"));
    QCOMPARE(s.size, 256LL);
    // The LL suffix is needed because QCOMPARE wants the same type on both sides.
    QCOMPARE(s.color1, 0xffffffffLL);
    QCOMPARE(s.color2, 0xffffffffLL);
    // The source name is a fixed prefix followed by the text, and the scene item goes by the same
    // name.
    QCOMPARE(nameOf(source), QString("文字: 欢迎使用"));
    QCOMPARE(itemNames(host.scene), QStringList{"文字: 欢迎使用"});
}

void TestTextDialog::presetColoursAreWritten_data()
{
    QTest::addColumn<QString>("picker");
    QTest::addColumn<QString>("button");
    QTest::addColumn<long long>("color1");
    QTest::addColumn<long long>("color2");
    // Red is in the lowest byte and alpha in the highest: 0xff0000fe is opaque with red 0xfe, and
    // 0xffb76801 has blue 0xb7. Each row also checks that the other colour stays white.
    QTest::newRow("red text") << "colorWidget" << "radioButton_3" << 0xff0000feLL << 0xffffffffLL;
    QTest::newRow("blue outline") << "borderColorWidget" << "radioButton_10" << 0xffffffffLL
                                  << 0xffb76801LL;
    QTest::newRow("black text") << "colorWidget" << "radioButton_2" << 0xff000000LL << 0xffffffffLL;
}

void TestTextDialog::presetColoursAreWritten()
{
    QFETCH(QString, picker);
    QFETCH(QString, button);
    QFETCH(long long, color1);
    QFETCH(long long, color2);
    SText dialog(nullptr, nullptr, &host);
    // Both pickers contain buttons with the same names, such as radioButton_3, so the picker has
    // to be found first.
    auto *widget = dialog.findChild<ZQColorWidget *>(picker);
    widget->findChild<QRadioButton *>(button)->click();
    const TextSettings s = readText(dialog.editedSource());
    QCOMPARE(s.color1, color1);
    QCOMPARE(s.color2, color2);
}

void TestTextDialog::fontChoiceAndMultiLineText()
{
    SText dialog(nullptr, nullptr, &host);
    auto *combo = dialog.findChild<QComboBox *>("comboBox");
    QCOMPARE(combo->count(), 3);
    combo->setCurrentText("Songti TC");
    QCOMPARE(readText(dialog.editedSource()).face, QString("Songti TC"));
    dialog.findChild<QPlainTextEdit *>("plainTextEdit")->setPlainText("第一行\n第二行");
    QCOMPARE(readText(dialog.editedSource()).text, QString("第一行\n第二行"));
    // The name follows the text as a whole, line break included.
    QCOMPARE(nameOf(dialog.editedSource()), QString("文字: 第一行\n第二行"));
}

void TestTextDialog::existingSourceFillsControls()
{
    // 0x800000ff is a half-transparent red that matches no preset, so the text picker must select
    // radioButton_my. The outline has exactly the colour of radioButton_3.
    kiv_source_t *source = makeText("旧文字", "你好", "Heiti TC", 0x800000ffLL, 0xff0000feLL);
    kiv_scene_add(host.scene, source);
    SText dialog(nullptr, source, &host);
    QCOMPARE(dialog.findChild<QPlainTextEdit *>("plainTextEdit")->toPlainText(), QString("你好"));
    QCOMPARE(dialog.findChild<QComboBox *>("comboBox")->currentText(), QString("Heiti TC"));
    auto *text = dialog.findChild<ZQColorWidget *>("colorWidget");
    auto *outline = dialog.findChild<ZQColorWidget *>("borderColorWidget");
    QVERIFY(text->findChild<QRadioButton *>("radioButton_my")->isChecked());
    QVERIFY(outline->findChild<QRadioButton *>("radioButton_3")->isChecked());
    // Opening alone writes nothing.
    QCOMPARE(nameOf(source), QString("旧文字"));
    kiv_source_release(source);
}

void TestTextDialog::cancelOnExistingWritesSameValuesBack()
{
    kiv_source_t *source = makeText("旧文字", "你好", "Heiti TC", 0x800000ffLL, 0xff0000feLL);
    kiv_scene_add(host.scene, source);
    SText dialog(nullptr, source, &host);
    dialog.findChild<QPlainTextEdit *>("plainTextEdit")->setPlainText("改了");
    dialog.findChild<ZQColorWidget *>("colorWidget")->findChild<QRadioButton *>("radioButton_8")->click();
    dialog.findChild<QComboBox *>("comboBox")->setCurrentText("Songti TC");
    // Proves that the edit had already reached the source, so Cancel really has something to undo.
    QCOMPARE(readText(source).text, QString("改了"));

    dialog.findChild<QPushButton *>("pushButtonCancel")->click();
    const TextSettings s = readText(source);
    QCOMPARE(s.text, QString("你好"));
    QCOMPARE(s.face, QString("Heiti TC"));
    QCOMPARE(s.color1, 0x800000ffLL);
    QCOMPARE(s.color2, 0xff0000feLL);
    // Cancel restores the values but not the old name: writing them back names the source after
    // its text again. The item itself stays in the scene, unlike a source being given up.
    QCOMPARE(nameOf(source), QString("文字: 你好"));
    QCOMPARE(items(host.scene).size(), 1);
    kiv_source_release(source);
}

// The combo box cannot show a face it does not list and falls back to Arial Unicode MS. The source
// keeps its own face until the next change of any kind; here a text edit writes the shown face
// along with it.
void TestTextDialog::unknownFaceIsReplacedAtNextUpdate()
{
    kiv_source_t *source = makeText("旧文字", "你好", "Comic Sans", 0xffffffffLL, 0xffffffffLL);
    SText dialog(nullptr, source, &host);
    QCOMPARE(dialog.findChild<QComboBox *>("comboBox")->currentText(), QString("Arial Unicode MS"));
    QCOMPARE(readText(source).face, QString("Comic Sans"));
    dialog.findChild<QPlainTextEdit *>("plainTextEdit")->setPlainText("你好!");
    QCOMPARE(readText(source).face, QString("Arial Unicode MS"));
    kiv_source_release(source);
}

// QSlider cuts a value to its range, so these labels also show that the ranges reach -120 and 500.
void TestTextDialog::speedSlidersShowTheirValue()
{
    SText dialog(nullptr, nullptr, &host);
    dialog.findChild<QSlider *>("hSpeedSlider")->setValue(-120);
    dialog.findChild<QSlider *>("vSpeedSlider")->setValue(500);
    QCOMPARE(dialog.findChild<QLabel *>("hSpeedSliderNum")->text(), QString("-120"));
    QCOMPARE(dialog.findChild<QLabel *>("vSpeedSliderNum")->text(), QString("500"));
}

void TestTextDialog::newTextScrollsThroughItsFilter()
{
    SText dialog(nullptr, nullptr, &host);
    kiv_source_t *source = dialog.editedSource();
    // An optional of 0.0 means that the filter is there and stands still; without a filter the
    // result would be nullopt.
    QCOMPARE(filterNumber(source, "scroll_filter_name", "speed_x"), std::optional<double>(0.0));
    QCOMPARE(filterNumber(source, "scroll_filter_name", "speed_y"), std::optional<double>(0.0));
    dialog.findChild<QSlider *>("hSpeedSlider")->setValue(-120);
    dialog.findChild<QSlider *>("vSpeedSlider")->setValue(40);
    QCOMPARE(filterNumber(source, "scroll_filter_name", "speed_x"), std::optional<double>(-120.0));
    QCOMPARE(filterNumber(source, "scroll_filter_name", "speed_y"), std::optional<double>(40.0));
}

void TestTextDialog::storedSpeedIsCutToAWholeNumber()
{
    kiv_source_t *source = makeText("文字: 滚动", "滚动", "Heiti TC", 0, 0);
    kiv_scene_add(host.scene, source);
    addFilter(source, "scroll_filter", "scroll_filter_name", {{"speed_x", 12.5}, {"speed_y", -3.0}});
    {
        // The inner scope ends the dialog before the last read, so the restored speed is checked
        // once the dialog is gone.
        SText dialog(nullptr, source, &host);
        QCOMPARE(dialog.findChild<QSlider *>("hSpeedSlider")->value(), 12);
        QCOMPARE(dialog.findChild<QLabel *>("hSpeedSliderNum")->text(), QString("12"));
        // Sliders hold whole numbers, so 12.5 becomes 12, and the cut value is in the filter as
        // soon as the dialog opens.
        QCOMPARE(filterNumber(source, "scroll_filter_name", "speed_x"), std::optional<double>(12.0));
        dialog.findChild<QSlider *>("vSpeedSlider")->setValue(200);
        dialog.findChild<QPushButton *>("pushButtonCancel")->click();
    }
    // The slider had moved this speed to 200; Cancel puts back the -3 from before.
    QCOMPARE(filterNumber(source, "scroll_filter_name", "speed_y"), std::optional<double>(-3.0));
    kiv_source_release(source);
}

void TestTextDialog::textWithoutScrollFilterGetsNone()
{
    kiv_source_t *source = makeText("文字: 静止", "静止", "Heiti TC", 0, 0);
    kiv_scene_add(host.scene, source);
    SText dialog(nullptr, source, &host);
    QCOMPARE(dialog.findChild<QSlider *>("hSpeedSlider")->value(), 0);
    dialog.findChild<QSlider *>("hSpeedSlider")->setValue(50);
    QCOMPARE(dialog.findChild<QLabel *>("hSpeedSliderNum")->text(), QString("50"));
    // The label follows the slider, but a source without the filter must not gain one by being
    // edited.
    QCOMPARE(filterNumber(source, "scroll_filter_name", "speed_x"), std::nullopt);
    kiv_source_release(source);
}

QTEST_MAIN(TestTextDialog)
#include "test_text_dialog.moc"
