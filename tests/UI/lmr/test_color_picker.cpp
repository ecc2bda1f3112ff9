/*
 * Checks a colour picker made of preset radio buttons and one custom button that opens a colour
 * dialog. The tests either click a button or set a colour from code, then compare the checked
 * button, the remembered colour and the number of chooseColor signals. Clicks on presets and
 * accepted custom colours emit, while colours set from code stay silent. The conversion to and
 * from the engine's packed colour number is checked too, since a stored preset has to find its
 * button again.
 */
#include <QSignalSpy>
#include <QTest>

#include <QColorDialog>
#include <QRadioButton>

#include "modal-driver.h"
#include "ZQColorWidget.h"

Q_DECLARE_METATYPE(QColor)

namespace {

// Callers use the result without a check, so the name must belong to an existing button.
QRadioButton *button(ZQColorWidget &widget, const char *name)
{
    return widget.findChild<QRadioButton *>(name);
}

// Gives an empty string when nothing is checked, which then fails the comparison with a button
// name.
QString checkedButton(ZQColorWidget &widget)
{
    for (QRadioButton *b : widget.findChildren<QRadioButton *>())
        if (b->isChecked())
            return b->objectName();
    return QString();
}

// Answers the colour dialog that the custom button opens.
void answerColourDialog(std::function<void(QColorDialog *)> action)
{
    kivtest::AnswerNext<QColorDialog>(std::move(action));
}

} // namespace

class TestColorPicker : public QObject {
    Q_OBJECT

private slots:
    void startsWithWhite();
    void setCurrentColorChecksPreset_data();
    void setCurrentColorChecksPreset();
    void presetClickEmitsEveryTime();
    void engineColourRoundTrip();
    void customChoiceEmits();
    void customCancelEmitsNothing();
    void twoPickersAreIndependent();
};

void TestColorPicker::startsWithWhite()
{
    ZQColorWidget widget;
    QCOMPARE(checkedButton(widget), QString("radioButton_1"));
    QCOMPARE(widget.getCurrentColor(), QColor(255, 255, 255));
}

// A preset matches only when all channels agree, alpha included. The red preset is 254, so 255
// falls through to the custom button, as does white with alpha 128.
void TestColorPicker::setCurrentColorChecksPreset_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("checked");
    QTest::newRow("red preset") << QColor(254, 0, 0) << "radioButton_3";
    QTest::newRow("pure red is custom") << QColor(255, 0, 0) << "radioButton_my";
    QTest::newRow("half-transparent white is custom") << QColor(255, 255, 255, 128) << "radioButton_my";
    QTest::newRow("blue preset") << QColor(1, 104, 183) << "radioButton_10";
    QTest::newRow("black preset") << QColor(0, 0, 0) << "radioButton_2";
}

void TestColorPicker::setCurrentColorChecksPreset()
{
    QFETCH(QColor, colour);
    QFETCH(QString, checked);
    ZQColorWidget widget;
    QSignalSpy spy(&widget, &ZQColorWidget::chooseColor);
    widget.setCurrentColor(colour);
    QCOMPARE(checkedButton(widget), checked);
    // A colour set from code is remembered even when it matches no preset.
    QCOMPARE(widget.getCurrentColor(), colour);
    QCOMPARE(spy.count(), 0);
}

void TestColorPicker::presetClickEmitsEveryTime()
{
    ZQColorWidget widget;
    QSignalSpy spy(&widget, &ZQColorWidget::chooseColor);
    button(widget, "radioButton_3")->click();
    // A checked radio button does not toggle when clicked again, so two signals show that the
    // emission follows the click and not the change of state.
    button(widget, "radioButton_3")->click();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).value<QColor>(), QColor(254, 0, 0));
    QCOMPARE(widget.getCurrentColor(), QColor(254, 0, 0));
    QCOMPARE(checkedButton(widget), QString("radioButton_3"));
}

// The packed number holds alpha in the top byte, then blue, green and red. QColor(1, 2, 3, 128)
// thus becomes 0x80030201. Opaque colours do not fit a signed 32-bit int, so the literals are long
// long and stay positive.
void TestColorPicker::engineColourRoundTrip()
{
    QCOMPARE(ZQColorWidget::toEngineColor(QColor(254, 0, 0)), 0xff0000feLL);
    QCOMPARE(ZQColorWidget::toEngineColor(QColor(255, 255, 255)), 0xffffffffLL);
    QCOMPARE(ZQColorWidget::toEngineColor(QColor(1, 2, 3, 128)), 0x80030201LL);
    const QColor halfRed = ZQColorWidget::fromEngineColor(0x800000ffLL);
    QCOMPARE(halfRed.red(), 255);
    QCOMPARE(halfRed.alpha(), 128);
    QCOMPARE(ZQColorWidget::toEngineColor(halfRed), 0x800000ffLL);
    // An opaque preset read back from the engine still matches its button.
    ZQColorWidget widget;
    widget.setCurrentColor(ZQColorWidget::fromEngineColor(0xff0000feLL));
    QCOMPARE(checkedButton(widget), QString("radioButton_3"));
}

void TestColorPicker::customChoiceEmits()
{
    ZQColorWidget widget;
    QSignalSpy spy(&widget, &ZQColorWidget::chooseColor);
    // The answer has to be arranged before the click, because the click returns only after the
    // dialog has closed; the signal count is read right after it.
    answerColourDialog([](QColorDialog *dialog) {
        dialog->setCurrentColor(QColor(10, 20, 30, 40));
        dialog->accept();
    });
    button(widget, "radioButton_my")->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<QColor>(), QColor(10, 20, 30, 40));
    QCOMPARE(checkedButton(widget), QString("radioButton_my"));
    // A custom choice leaves the remembered preset colour as it was.
    QCOMPARE(widget.getCurrentColor(), QColor(255, 255, 255));
}

void TestColorPicker::customCancelEmitsNothing()
{
    ZQColorWidget widget;
    QSignalSpy spy(&widget, &ZQColorWidget::chooseColor);
    answerColourDialog([](QColorDialog *dialog) { dialog->reject(); });
    button(widget, "radioButton_my")->click();
    QCOMPARE(spy.count(), 0);
    // The custom button stays checked after a cancel, although no colour was chosen.
    QCOMPARE(checkedButton(widget), QString("radioButton_my"));
}

void TestColorPicker::twoPickersAreIndependent()
{
    QWidget parent;
    // Both pickers belong to the parent on the stack and are deleted with it. Sharing that parent
    // must not make their radio buttons exclude each other.
    auto *first = new ZQColorWidget(&parent);
    auto *second = new ZQColorWidget(&parent);
    button(*first, "radioButton_5")->click();
    second->setCurrentColor(QColor(0, 153, 67));
    QCOMPARE(checkedButton(*first), QString("radioButton_5"));
    QCOMPARE(checkedButton(*second), QString("radioButton_8"));
}

QTEST_MAIN(TestColorPicker)
#include "test_color_picker.moc"
