// Mixer: the main window keeps one strip per active audio source (also when
// both activation signals report it), the mixer dialog lays them out with the
// system sound on top, and volume and mute go both ways through the dialog.
#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

#include "ZQMacSetting.h"
#include "ZQVolumeControl.h"
#include "kivbasic-fixture.h"

using kivbasictest::Fixture;

namespace {

// The source belongs to no scene, so it stays inactive until a test activates it.
KIVSource MakeAudioSource(const char *id, const char *name)
{
    return KIVSource(kiv_source_create(id, name, nullptr, nullptr));
}

// Calls the window's slot directly, by name, without going through the engine's signals. The strip
// exists when this returns, so tests can check it without running the event loop.
void Activate(KIVBasic &w, kiv_source_t *source)
{
    QMetaObject::invokeMethod(&w, "ActivateAudioSource", Qt::DirectConnection,
                              Q_ARG(KIVSource, KIVSource::FromBorrowed(source)));
}

// The dialog exists from the start, hidden, so this finds it before the first press of the button
// as well.
ZQMacSetting *Mixer(KIVBasic &w)
{
    return w.findChild<ZQMacSetting *>("ZQMacSetting");
}

// The button is a toggle: pressing it while the dialog is visible hides the dialog.
void PressAudioButton(KIVBasic &w)
{
    w.findChild<QPushButton *>("pushButton_audioInputSet")->click();
}

// Source names of the strips in the dialog's layout, top to bottom.
QStringList LaidOutNames(ZQMacSetting *mixer)
{
    QStringList names;
    QWidget *contents = mixer->findChild<QWidget *>("scrollAreaWidgetContents");
    // The layout is walked because the order of child widgets need not match what is shown. Items
    // that are not strips, such as spacers, fail the cast and are skipped.
    auto *rows = contents->findChild<QVBoxLayout *>("verticalLayout_2");
    for (int i = 0; i < rows->count(); ++i)
        if (auto *strip = qobject_cast<ZQVolumeControl *>(rows->itemAt(i)->widget()))
            names << QString::fromUtf8(kiv_source_get_name(strip->GetSource()));
    return names;
}

// The first run gives the window a desktop-audio and a microphone source;
// these tests start from a mixer without them.
void DropDeviceAudio(KIVBasic &w)
{
    // Channel 0 is left alone. The strips disappear through the event loop, hence the retrying
    // check after the loop. If that check fails it leaves only this helper, and the calling test
    // goes on.
    for (uint32_t channel = 1; channel <= 6; ++channel)
        kiv_set_output_source(channel, nullptr);
    QTRY_VERIFY(w.GetVolumeControls().isEmpty());
}

} // namespace

// Each test starts its own fixture and window, so none depends on what another left behind.
// Sources are activated either through the engine, which tests the signals, or through Activate(),
// which gives the window's reaction at once. The window keeps the strips, and the dialog takes
// them into its layout when it is shown.
class TestMixer : public QObject {
    Q_OBJECT

private slots:
    void stripsFollowEngineActivation();
    void repeatedActivationKeepsOneStrip();
    void systemSoundFirstAndContentsHeight_data();
    void systemSoundFirstAndContentsHeight();
    void microphoneGetsOneNoiseSuppression();
    void volumeAndMuteThroughTheDialog();
    void closeHidesAndButtonShowsAgain();
    void clearingSceneDataDeletesStrips();
};

void TestMixer::stripsFollowEngineActivation()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    DropDeviceAudio(w);
    KIVSource mic = MakeAudioSource("coreaudio_input_capture", "Mic");

    // "source_activate" and "source_audio_activate" may both report it.
    kiv_source_inc_active(mic);
    QTRY_COMPARE(w.GetVolumeControls().size(), 1);
    // The second signal may arrive after the first strip has appeared, so the count is taken again
    // after a pause.
    QTest::qWait(50);
    QCOMPARE(w.GetVolumeControls().size(), 1);
    QCOMPARE(w.GetVolumeControls().first()->GetSource(), mic.Get());

    PressAudioButton(w);
    QVERIFY(Mixer(w)->isVisible());
    QCOMPARE(LaidOutNames(Mixer(w)), QStringList{"Mic"});

    kiv_source_dec_active(mic);
    QTRY_VERIFY(w.GetVolumeControls().isEmpty());
    // Unlike a new strip, which waits for the next show, a removed one leaves the open dialog at
    // once.
    QCOMPARE(LaidOutNames(Mixer(w)), QStringList());
}

// Three activations of two sources must give two strips. The calls are direct, so the second one
// for "Mic" is certain to find the strip already there.
void TestMixer::repeatedActivationKeepsOneStrip()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    DropDeviceAudio(w);
    KIVSource mic = MakeAudioSource("coreaudio_input_capture", "Mic");
    KIVSource other = MakeAudioSource("coreaudio_input_capture", "Other");

    Activate(w, mic);
    Activate(w, mic);
    Activate(w, other);
    QCOMPARE(w.GetVolumeControls().size(), 2);

    QMetaObject::invokeMethod(&w, "DeactivateAudioSource", Qt::DirectConnection,
                              Q_ARG(KIVSource, mic));
    QCOMPARE(w.GetVolumeControls().size(), 1);
    QCOMPARE(w.GetVolumeControls().first()->GetSource(), other.Get());
    // A second deactivation finds nothing.
    QMetaObject::invokeMethod(&w, "DeactivateAudioSource", Qt::DirectConnection,
                              Q_ARG(KIVSource, mic));
    QCOMPARE(w.GetVolumeControls().size(), 1);
}

void TestMixer::systemSoundFirstAndContentsHeight_data()
{
    QTest::addColumn<QStringList>("activated");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("height");
    // The height is 78 for each strip plus 6: no strips give 6, three give 234 + 6 = 240, and five
    // give 390 + 6 = 396.
    QTest::newRow("none") << QStringList() << QStringList() << 6;
    // The system sound is activated last and must still come first, while the microphones keep
    // their order of activation.
    QTest::newRow("system sound after two mics")
        << QStringList{"Mic 1", "Mic 2", "系统声音"} << QStringList{"系统声音", "Mic 1", "Mic 2"}
        << 240;
    QTest::newRow("five scroll") << QStringList{"A", "B", "C", "D", "E"}
                                 << QStringList{"A", "B", "C", "D", "E"} << 396;
}

void TestMixer::systemSoundFirstAndContentsHeight()
{
    QFETCH(QStringList, activated);
    QFETCH(QStringList, shown);
    QFETCH(int, height);
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    DropDeviceAudio(w);
    // Holds the sources for the whole test, so no strip loses its source before the checks.
    std::vector<KIVSource> sources;
    for (const QString &name : activated) {
        const char *id = name == "系统声音" ? "coreaudio_output_capture"
                                            : "coreaudio_input_capture";
        sources.push_back(MakeAudioSource(id, name.toUtf8().constData()));
        Activate(w, sources.back());
    }

    PressAudioButton(w);
    ZQMacSetting *mixer = Mixer(w);
    // Sizes are settled only once the window is really on screen, so the heights are read after
    // this.
    QVERIFY(QTest::qWaitForWindowExposed(mixer));
    QCOMPARE(LaidOutNames(mixer), shown);
    QWidget *contents = mixer->findChild<QWidget *>("scrollAreaWidgetContents");
    QCOMPARE(contents->height(), height);
    for (ZQVolumeControl *strip : w.GetVolumeControls())
        QCOMPARE(strip->height(), 78);
    auto *area = mixer->findChild<QScrollArea *>("scrollArea");
    // Among the rows, only five strips need the scroll bar; none and three do not.
    QTRY_COMPARE(area->verticalScrollBar()->isVisible(), activated.size() > 4);
}

void TestMixer::microphoneGetsOneNoiseSuppression()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    DropDeviceAudio(w);
    KIVSource mic = MakeAudioSource("coreaudio_input_capture", "Mic");
    KIVSource desktop = MakeAudioSource("coreaudio_output_capture", "Desktop");

    // The callback captures nothing, so it can be passed as a plain function pointer, and the
    // counter travels through the void pointer.
    auto filterCount = [](kiv_source_t *source) {
        int count = 0;
        kiv_source_enum_filters(
            source, [](kiv_source_t *, kiv_source_t *, void *n) { ++*static_cast<int *>(n); },
            &count);
        return count;
    };
    // Gives 0 when the filter or its settings are missing, which can never pass for the expected
    // -30.
    auto level = [&] {
        KIVSource filter = kiv_source_get_filter_by_name(mic, "NoiseSuppress");
        KIVData settings = filter ? kiv_source_get_settings(filter) : nullptr;
        return settings ? int(kiv_data_get_int(settings, "suppress_level")) : 0;
    };

    Activate(w, mic);
    Activate(w, desktop);
    QCOMPARE(filterCount(mic), 1);
    QCOMPARE(level(), -30);
    // The output source gets no filter; only the microphone does.
    QCOMPARE(filterCount(desktop), 0);

    // A changed level is reset on the next activation; the filter stays one.
    {
        KIVSource filter = kiv_source_get_filter_by_name(mic, "NoiseSuppress");
        KIVData settings = kiv_data_create();
        // Any level other than -30 would do: it shows that the next activation writes the value
        // again and does not only add a missing filter.
        kiv_data_set_int(settings, "suppress_level", -10);
        kiv_source_update(filter, settings);
    }
    // The strip has to go first, because activating a source that already has one would count as a
    // repeat.
    QMetaObject::invokeMethod(&w, "DeactivateAudioSource", Qt::DirectConnection,
                              Q_ARG(KIVSource, mic));
    Activate(w, mic);
    // The existing filter must be reused, since a second one would make the count 2.
    QCOMPARE(filterCount(mic), 1);
    QCOMPARE(level(), -30);
}

void TestMixer::volumeAndMuteThroughTheDialog()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    DropDeviceAudio(w);
    KIVSource mic = MakeAudioSource("coreaudio_input_capture", "Mic");
    kiv_source_set_volume(mic, 1.0f);
    Activate(w, mic);
    PressAudioButton(w);

    QWidget *contents = Mixer(w)->findChild<QWidget *>("scrollAreaWidgetContents");
    // Looked up inside the dialog's contents, so this also proves that the strip was laid out
    // there.
    auto *strip = contents->findChild<ZQVolumeControl *>();
    QVERIFY(strip);
    auto *slider = strip->findChild<QSlider *>();
    auto *mute = strip->findChild<QCheckBox *>();
    QVERIFY(slider && mute);

    // Dialog to engine.
    slider->setValue(slider->minimum());
    // The bottom of the slider is full silence, exactly 0.
    QCOMPARE(kiv_source_get_volume(mic), 0.0f);
    mute->click();
    QVERIFY(kiv_source_muted(mic));

    // Engine to dialog.
    kiv_source_set_volume(mic, 1.0f);
    // A volume of 1.0 is the top of the slider. The engine's change arrives through the event
    // loop, so this retries, while the checks in the other direction need no wait.
    QTRY_COMPARE(slider->value(), slider->maximum());
    kiv_source_set_muted(mic, false);
    QTRY_VERIFY(!mute->isChecked());
}

void TestMixer::closeHidesAndButtonShowsAgain()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    DropDeviceAudio(w);
    ZQMacSetting *mixer = Mixer(w);
    QVERIFY(mixer && !mixer->isVisible());
    // The dialog is modal, yet the later presses still work because click() acts on the button
    // directly and not through mouse input.
    QVERIFY(mixer->isModal());
    QVERIFY(mixer->windowFlags() & Qt::FramelessWindowHint);

    // It opens over the middle of the main window, not at the screen's corner.
    w.setGeometry(300, 200, 1000, 700);
    PressAudioButton(w);
    QVERIFY(mixer->isVisible());
    // Two pixels of slack, horizontal and vertical together, allow for rounding when a size is
    // odd.
    QVERIFY((mixer->frameGeometry().center() - w.frameGeometry().center()).manhattanLength() <= 2);
    PressAudioButton(w);
    QVERIFY(!mixer->isVisible());

    PressAudioButton(w);
    KIVSource mic = MakeAudioSource("coreaudio_input_capture", "Late");
    Activate(w, mic);
    QCOMPARE(LaidOutNames(mixer), QStringList()); // shown at the next show
    mixer->findChild<QPushButton *>("pushButton_close")->click();
    QVERIFY(!mixer->isVisible());
    // The same pointer must come back, because the dialog is reused on the next press.
    QCOMPARE(Mixer(w), mixer); // hidden, not destroyed
    PressAudioButton(w);
    QVERIFY(mixer->isVisible());
    QCOMPARE(LaidOutNames(mixer), QStringList{"Late"});
}

void TestMixer::clearingSceneDataDeletesStrips()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    DropDeviceAudio(w);
    KIVSource mic = MakeAudioSource("coreaudio_input_capture", "Mic");
    Activate(w, mic);
    PressAudioButton(w);
    // A QPointer, so that the check at the end can tell a deleted strip from one merely dropped
    // from the list.
    QPointer<ZQVolumeControl> strip = w.GetVolumeControls().first();

    w.ClearSceneData();
    QVERIFY(w.GetVolumeControls().isEmpty());
    // No event loop runs in between, so the strip must be deleted within the call. The test still
    // holds the source, so the strip does not go because its source went.
    QVERIFY(!strip);
}

int main(int argc, char *argv[])
{
    // Set up before the application so that settings are read and written in the temporary home,
    // and removed last.
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestMixer test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_mixer.moc"
