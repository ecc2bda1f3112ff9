/*
 * Drives the comment window's title bar through its child widgets, found by object name, and
 * checks its height, its signals and the values it keeps in the "DanMu" config group. Config
 * values that a test prepares are set before the bar is built or its panel is opened again, as the
 * tests expect them to be read at those moments. Closing the panel or hiding the bar is expected
 * to write them back. Two tests connect the bar to a real SDanMuUI and follow a drag or a slider
 * change through to the overlay.
 */
#include <QSignalSpy>
#include <QTest>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "SDanMuTitle.h"
#include "SDanMuUI.h"
#include "ZQConfig.h"
#include "kiv-test-support.h"

namespace {

template <typename T> T *child(QWidget *window, const char *name)
{
    // Null if no descendant has both this name and type T. Callers use the result unchecked, so
    // the names must stay in step with the bar's widgets.
    return window->findChild<T *>(name);
}

QString danMu(const char *key)
{
    return gConfig.getConfigStr("DanMu", key);
}

void sendMouse(QWidget *target, QEvent::Type type, QPoint global, Qt::MouseButton button,
    Qt::MouseButtons buttons)
{
    // The local position is worked out when the event is sent, so it is right even after an
    // earlier event has moved the bar.
    QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), button,
        buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

class TestDanMuTitle : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs init() before and cleanup() after each test function, and for each row of a
    // _data slot.
    void init();
    void cleanup();

    void loadsTheStoredOpacity_data();
    void loadsTheStoredOpacity();
    void panelButtonOpensAndClosesAndStores();
    void backButtonAsksForTheMainWindowFirst();
    void closeButtonHidesTwiceAndStoresOnce();
    void dragMovesTheBarAndTheOverlay();
    void sliderDrivesTheOverlayAndIsSavedOnHide();
    void buttonPicturesAreBuiltIn();

private:
    std::unique_ptr<kivtest::TempHome> m_home;
};

void TestDanMuTitle::init()
{
    m_home = std::make_unique<kivtest::TempHome>();
}

void TestDanMuTitle::cleanup()
{
    m_home.reset();
}

void TestDanMuTitle::loadsTheStoredOpacity_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("slider");
    QTest::newRow("nothing stored") << QString() << 80;
    QTest::newRow("a number") << QString("35") << 35;
    // Text that is no number is expected to give 0, not the 80 used when nothing is stored.
    QTest::newRow("no number") << QString("abc") << 0;
}

void TestDanMuTitle::loadsTheStoredOpacity()
{
    QFETCH(QString, stored);
    QFETCH(int, slider);
    if (!stored.isEmpty())
        gConfig.setConfigStr("DanMu", "TranslateValue", stored);
    SDanMuTitle bar;
    QCOMPARE(child<QSlider>(&bar, "horizontalSlider")->value(), slider);
    QCOMPARE(child<QLabel>(&bar, "label_sliderValue")->text(),
        slider == 0 ? QString("0%") : QString("%1%").arg(slider));
    // Created with the panel open; the click-through row stays hidden.
    QCOMPARE(bar.height(), 141);
    QVERIFY(child<QCheckBox>(&bar, "checkBox")->isHidden());
    QVERIFY(child<QLabel>(&bar, "label")->isHidden());
}

void TestDanMuTitle::panelButtonOpensAndClosesAndStores()
{
    gConfig.setConfigStr("DanMu", "isPenetrate", "true");
    SDanMuTitle bar;
    auto *panelButton = child<QPushButton>(&bar, "pushButton_min");
    QVERIFY(child<QCheckBox>(&bar, "checkBox")->isChecked());
    child<QSlider>(&bar, "horizontalSlider")->setValue(42);

    panelButton->click();
    QCOMPARE(bar.height(), 41);
    QCOMPARE(danMu("TranslateValue"), QString("42"));
    QCOMPARE(danMu("isPenetrate"), QString("true"));

    // Changed while the panel is closed: 17 can only come from reading the config again, as the
    // slider still held 42.
    gConfig.setConfigStr("DanMu", "TranslateValue", "17");
    gConfig.setConfigStr("DanMu", "isPenetrate", "false");
    panelButton->click();
    QCOMPARE(bar.height(), 141);
    QCOMPARE(child<QSlider>(&bar, "horizontalSlider")->value(), 17);
    QVERIFY(!child<QCheckBox>(&bar, "checkBox")->isChecked());
}

void TestDanMuTitle::backButtonAsksForTheMainWindowFirst()
{
    SDanMuTitle bar;
    bar.show();
    QStringList order;
    connect(&bar, &SDanMuTitle::showMaxSignals, [&] { order << "showMax"; });
    connect(&bar, &SDanMuTitle::hideSignals, [&] { order << "hide"; });
    child<QPushButton>(&bar, "pushButton_max")->click();
    // Both signals go into one list because two separate spies could not show their order. Later
    // entries are ignored; the close button, for one, emits hideSignals twice.
    QCOMPARE(order.mid(0, 2), (QStringList { "showMax", "hide" }));
    QVERIFY(bar.isHidden());
    QCOMPARE(bar.height(), 41);
}

void TestDanMuTitle::closeButtonHidesTwiceAndStoresOnce()
{
    SDanMuTitle bar;
    bar.show();
    QCOMPARE(bar.pos().y(), 0);
    QSignalSpy hides(&bar, &SDanMuTitle::hideSignals);
    child<QSlider>(&bar, "horizontalSlider")->setValue(66);
    child<QPushButton>(&bar, "pushButton_close")->click();
    QCOMPARE(hides.count(), 2);
    QVERIFY(bar.isHidden());
    QCOMPARE(danMu("TranslateValue"), QString("66"));
    QCOMPARE(danMu("isPenetrate"), QString("false"));
}

void TestDanMuTitle::dragMovesTheBarAndTheOverlay()
{
    SDanMuTitle bar;
    SDanMuUI overlay;
    connect(&bar, &SDanMuTitle::moveSignals, &overlay, &SDanMuUI::moveSlots);
    bar.show();
    bar.move(100, 50);
    QSignalSpy moves(&bar, &SDanMuTitle::moveSignals);

    // Left and right together start no drag.
    sendMouse(&bar, QEvent::MouseButtonPress, QPoint(110, 60), Qt::RightButton,
        Qt::LeftButton | Qt::RightButton);
    // Names the left button alone, so the count stays 0 only because the press with both buttons
    // was refused.
    sendMouse(&bar, QEvent::MouseMove, QPoint(150, 90), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(moves.count(), 0);
    sendMouse(&bar, QEvent::MouseButtonRelease, QPoint(150, 90), Qt::RightButton, Qt::NoButton);

    sendMouse(&bar, QEvent::MouseButtonPress, QPoint(110, 60), Qt::LeftButton, Qt::LeftButton);
    sendMouse(&bar, QEvent::MouseMove, QPoint(150, 90), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(moves.count(), 1);
    // The press was 10 right of and 10 below the bar's corner at (100, 50). Keeping that offset at
    // (150, 90) puts the corner at (140, 80), and the overlay 41 lower, the height of the closed
    // bar.
    QCOMPARE(moves.first().first().toPoint(), QPoint(140, 80));
    QCOMPARE(bar.pos(), QPoint(140, 80));
    QCOMPARE(overlay.pos(), QPoint(140, 121));

    sendMouse(&bar, QEvent::MouseButtonRelease, QPoint(150, 90), Qt::LeftButton, Qt::NoButton);
    // Still reports the left button as held, so the drag has to end with the release event, not
    // with the button state of a move.
    sendMouse(&bar, QEvent::MouseMove, QPoint(170, 99), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(moves.count(), 1);
}

void TestDanMuTitle::sliderDrivesTheOverlayAndIsSavedOnHide()
{
    SDanMuTitle bar;
    SDanMuUI overlay;
    connect(&bar, &SDanMuTitle::setTranslateSignals, &overlay, &SDanMuUI::setTranslateSlots);
    bar.show();
    child<QSlider>(&bar, "horizontalSlider")->setValue(25);
    QCOMPARE(child<QGroupBox>(&overlay, "groupBox_bg")->styleSheet(),
        QString("QGroupBox{background-color: rgba(0, 0, 0, 25%);border:0px;}"));
    QCOMPARE(child<QLabel>(&bar, "label_sliderValue")->text(), QString("25%"));
    bar.hide();
    QCOMPARE(danMu("TranslateValue"), QString("25"));

    // The next bar starts from what was stored.
    SDanMuTitle next;
    QCOMPARE(child<QSlider>(&next, "horizontalSlider")->value(), 25);
}

void TestDanMuTitle::buttonPicturesAreBuiltIn()
{
    SDanMuTitle bar;
    for (const char *name : { "X-normal", "X-hover", "H-normal", "H-hover", "C-normal", "C-hover" })
        QVERIFY2(!QImage(QString(":/res/lmrImages/mini/%1.png").arg(name)).isNull(), name);
}

// The class with Q_OBJECT stands in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestDanMuTitle)
#include "test_danmu_title.moc"
