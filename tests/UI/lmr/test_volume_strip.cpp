// Volume strips (the maker's and the base one): slider and fader, mute box
// and source mute follow each other both ways (changes made on other threads
// included), the level text, the accessible names from the locale, the wheel
// only with the focus, and a click on the groove setting the volume there.
#include <QSignalSpy>
#include <QTest>
#include <kiv.h>

#include "KIVApp.h"
#include "MuteCheckBox.h"
#include "VolControl.h"
#include "VolumeMeter.h"
#include "ZQVolumeControl.h"

#include <QLabel>
#include <QPushButton>
#include <QLayout>
#include <QScrollArea>
#include <QSlider>
#include <QWheelEvent>

#include <cmath>
#include <thread>

#include "kiv-test-support.h"

// Qt Test calls init() and cleanup() around every test function and every data row, so each starts
// with a new engine and a new source. The strips are gone before cleanup() releases that source.
class TestVolumeStrip : public QObject {
    Q_OBJECT

    kiv_source_t *mic = nullptr;

private slots:
    void init()
    {
        QVERIFY(kiv_startup("en-US", nullptr, nullptr));
        // Audio is set up before the source is created, at 48 kHz stereo.
        kiv_audio_info oai{48000, SPEAKERS_STEREO};
        QVERIFY(kiv_reset_audio(&oai));
        mic = kiv_source_create("coreaudio_input_capture", "Mic 1", nullptr, nullptr);
        QVERIFY(mic);
    }
    void cleanup()
    {
        // The test's reference goes first, while the engine that owns the source is still up.
        kiv_source_release(mic);
        kiv_shutdown();
    }

    void startsFromTheEngine()
    {
        // Both values are set before the strip exists, so what the checks see was read from the
        // source by the constructor and did not come through a change callback.
        kiv_source_set_volume(mic, 1.0f);
        kiv_source_set_muted(mic, true);
        ZQVolumeControl strip(mic, true, false);
        QCOMPARE(strip.objectName(), QString("Mic 1"));
        QCOMPARE(strip.GetName(), QString("Mic 1"));
        // Volume 1.0 is 0 dB: the slider's top position, 4096, and the level text 100.
        QCOMPARE(strip.slider->value(), 4096);
        QCOMPARE(strip.volLabel->text(), QString("100"));
        QVERIFY(strip.mute->isChecked());
        // The second constructor argument decides whether there is a config button; with false the
        // pointer stays null, as the next test checks.
        QVERIFY(strip.config);

        QSignalSpy clicked(&strip, &ZQVolumeControl::ConfigClicked);
        strip.config->click();
        QCOMPARE(clicked.count(), 1);
    }

    void sliderSetsTheFader()
    {
        ZQVolumeControl strip(mic, false, false);
        QVERIFY(!strip.config);
        // 2048 of 4096 steps is a deflection of 0.5.
        strip.slider->setValue(2048);
        QVERIFY(std::fabs(kiv_fader_get_deflection(strip.fader) - 0.5f) < 0.001f);
        const float db = kiv_fader_get_db(strip.fader);
        // The expected text comes from the fader's own dB value, so the test does not depend on
        // the curve between deflection and dB. The cast drops the fraction.
        QCOMPARE(strip.volLabel->text(), QString::number(int(100.0f + db)));
        QVERIFY(std::fabs(kiv_source_get_volume(mic) - kiv_db_to_mul(db)) < 0.001f);
    }

    void engineVolumeMovesTheSlider()
    {
        ZQVolumeControl strip(mic, false, false);
        QSignalSpy sliderMoves(strip.slider, &QSlider::valueChanged);
        // After join() the volume is surely set, but the strip hears of it through the event loop
        // of this thread. That is why the next check retries instead of comparing once.
        std::thread other([this] { kiv_source_set_volume(mic, 0.0f); });
        other.join();
        QTRY_COMPARE(strip.slider->value(), 0);
        QCOMPARE(strip.volLabel->text(), QString("0"));
        // Moved with its signals blocked: nothing is fed back into the fader.
        QCOMPARE(sliderMoves.count(), 0);

        kiv_source_set_volume(mic, 1.0f); // on this thread: applied at once
        QCOMPARE(strip.slider->value(), 4096);
        QCOMPARE(kiv_source_get_volume(mic), 1.0f);
    }

    void levelNumber_data()
    {
        // The text is 100 plus the dB value, cut to a whole number and never below 0: -10.5 gives
        // 89.5 and shows 89, -96 shows 4, and -200 would be -100 but shows 0. Minus infinity needs
        // its own row because it has no integer value.
        QTest::addColumn<float>("db");
        QTest::addColumn<QString>("text");
        QTest::newRow("0 dB") << 0.0f << "100";
        QTest::newRow("-10.5 dB") << -10.5f << "89";
        QTest::newRow("-96 dB") << -96.0f << "4";
        QTest::newRow("silent") << -200.0f << "0";
        QTest::newRow("-inf") << -std::numeric_limits<float>::infinity() << "0";
    }
    void levelNumber()
    {
        QFETCH(float, db);
        QFETCH(QString, text);
        ZQVolumeControl strip(mic, false, false);
        // Sets the fader directly, past the slider. The change is made on this thread, so the
        // label can be compared without waiting.
        kiv_fader_set_db(strip.fader, db);
        QCOMPARE(strip.volLabel->text(), text);
    }

    void muteBothWays()
    {
        kiv_source_set_muted(mic, false);
        ZQVolumeControl strip(mic, false, false);
        QVERIFY(!strip.mute->isChecked());

        // First direction: a click on the box must reach the source.
        strip.mute->click();
        QVERIFY(kiv_source_muted(mic));
        QVERIFY(strip.mute->isChecked());

        // Second direction, from another thread: the box follows once the event loop runs, and the
        // source must still be unmuted afterwards, so the box has not written an old state back.
        std::thread other([this] { kiv_source_set_muted(mic, false); });
        other.join();
        QTRY_VERIFY(!strip.mute->isChecked());
        QVERIFY(!kiv_source_muted(mic));
    }

    void baseStripLevelText_data()
    {
        // Unlike the other strip, the base one shows the dB value itself with one decimal and the
        // unit, and minus infinity as "-inf dB".
        QTest::addColumn<float>("db");
        QTest::addColumn<QString>("text");
        QTest::newRow("0 dB") << 0.0f << "0.0 dB";
        QTest::newRow("-12.5 dB") << -12.5f << "-12.5 dB";
        QTest::newRow("-96 dB") << -96.0f << "-96.0 dB";
        QTest::newRow("-inf") << -std::numeric_limits<float>::infinity() << "-inf dB";
    }
    void baseStripLevelText()
    {
        QFETCH(float, db);
        QFETCH(QString, text);
        VolControl strip(mic, false, false);
        kiv_fader_set_db(strip.fader, db);
        QCOMPARE(strip.volLabel->text(), text);
        // The base strip lays its meter out between its rows.
        QVERIFY(strip.layout()->indexOf(strip.volMeter) >= 0);
    }

    void accessibleNamesFromTheLocale()
    {
        kiv_source_set_muted(mic, false);
        ZQVolumeControl strip(mic, true, false);
        QCOMPARE(strip.mute->accessibleName(), QString("Mute 'Mic 1'"));
        QCOMPARE(strip.config->accessibleName(), QString("Properties for 'Mic 1'"));
        QCOMPARE(strip.slider->accessibleName(), QString("Volume slider for 'Mic 1'"));
        strip.mute->click();
        // The name is read after a mute and a slider move, so the muted suffix has to be there
        // after the level changes too.
        strip.slider->setValue(100);
        QCOMPARE(strip.slider->accessibleName(),
                 QString("Volume slider for 'Mic 1' (currently muted)"));
    }

    void wheelMovesTheSliderOnlyWithFocus()
    {
        QScrollArea area;
        // The scroll area takes ownership of the strip, so the test does not delete it.
        auto *strip = new VolControl(mic, false, true);
        area.setWidget(strip);
        area.resize(120, 100); // too small: the area can scroll
        area.show();
        // A widget has the focus only in the active window, so the hasFocus() check below depends
        // on this wait.
        QVERIFY(QTest::qWaitForWindowActive(&area));
        strip->slider->setValue(2048);

        auto wheel = [&] {
            const QPoint at = strip->slider->rect().center();
            // An angle delta of 120 is one notch of an ordinary wheel, turned upwards.
            QWheelEvent event(at, strip->slider->mapToGlobal(at), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(strip->slider, &event);
        };
        // Moves the focus off the slider; the same wheel event must then leave 2048 alone.
        area.setFocus();
        wheel();
        QCOMPARE(strip->slider->value(), 2048);

        strip->slider->setFocus();
        QVERIFY(strip->slider->hasFocus());
        wheel();
        QVERIFY(strip->slider->value() > 2048);
    }

    void clickOnTheGrooveSetsTheVolumeThere()
    {
        for (bool maker : {false, true}) {
            std::unique_ptr<VolControl> strip(maker ? new ZQVolumeControl(mic, false, false)
                                                    : new VolControl(mic, false, false));
            strip->resize(400, 80);
            strip->show();
            QVERIFY(QTest::qWaitForWindowExposed(strip.get()));
            strip->slider->setValue(0);
            const QRect groove = strip->slider->rect();
            // Three quarters along the groove should give about 3072 of 4096. The tolerance of 400
            // allows for the handle's width and the style's margins.
            QTest::mouseClick(strip->slider, Qt::LeftButton, Qt::NoModifier,
                              QPoint(groove.width() * 3 / 4, groove.height() / 2));
            // Not a page step towards the click: the handle lands under it.
            QVERIFY2(std::abs(strip->slider->value() - 3072) < 400,
                     qPrintable(QString::number(strip->slider->value())));
            // The click must reach the fader as well as the handle.
            QVERIFY(std::fabs(kiv_fader_get_deflection(strip->fader) -
                              strip->slider->value() / 4096.0f) < 0.001f);
        }
    }

    void verticalStripAndNoCallbackAfterDestruction()
    {
        // Created on the heap so that it can be deleted while the source lives on.
        auto *strip = new ZQVolumeControl(mic, true, true);
        strip->show();
        QCOMPARE(strip->maximumWidth(), 110);
        QTest::qWait(100); // levels arrive on the audio thread meanwhile
        delete strip;
        // Both changes would call into the strip if it were still connected to the source or its
        // fader.
        kiv_source_set_volume(mic, 0.5f);
        kiv_source_set_muted(mic, true);
        QTest::qWait(50); // no queued call may reach the deleted strip
    }
};

int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    // Must come before the tests, because the accessible names are compared with the English
    // locale texts.
    app.AppInit(); // the locale's texts
    TestVolumeStrip test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_volume_strip.moc"
