// The advanced audio dialog over a real main window: which sources get rows
// and in which order, every control writing to the engine live and following
// it back without echo, the volume display menu, the opener and the save on
// close; and the base mixer actions of the main window.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QSpinBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <cmath>
#include <memory>
#include <thread>

#include "BalanceSlider.h"
#include "KIVAdvAudioCtrl.h"
#include "KIVBasicAdvAudio.h"
#include "NameDialog.h"
#include "SourceTree.h"
#include "SourceTreeModel.h"
#include "StreamCredentials.h"
#include "VolControl.h"
#include "ZQCredentialStore.h"
#include "ZQVolumeControl.h"
#include "kivbasic-fixture.h"
#include "modal-driver.h"

using kivbasictest::Fixture;

// Every test shares the one main window that initTestCase starts. A test makes its sources with
// Mic(), opens the dialog with Open(), then drives either the dialog's row widgets or the engine
// and compares the other side. Qt Test runs the slots in declaration order and this class relies
// on it: the strip menu test needs a window where no filter has been copied yet, and the last test
// deletes the window. cleanup() removes dialogs and sources after each test, so names such as
// "Mic" can be used again.
class TestAdvAudio : public QObject {
    Q_OBJECT

    Fixture *fixture = nullptr;
    // Borrowed from the fixture. It is set once in initTestCase and is valid until
    // windowClosesWithTheDialogsOpen deletes the window.
    KIVBasic *w = nullptr;
    // Each entry stands for one reference that cleanup() releases, so a source found by name is
    // pushed here as well as a created one.
    std::vector<kiv_source_t *> owned;

    // The pointer handed back is borrowed: the reference belongs to owned, so a caller must not
    // release it. With inScene the source joins the current scene and so becomes active; without
    // it the source exists but stays inactive.
    kiv_source_t *Mic(const char *name, bool inScene)
    {
        kiv_source_t *mic = kiv_source_create("coreaudio_input_capture", name, nullptr, nullptr);
        owned.push_back(mic);
        if (inScene)
            kiv_scene_add(w->GetCurrentScene(), mic);
        return mic;
    }

    // The slot is invoked by name on the window's own thread, so it runs inside the call and the
    // dialog can be looked up at once. The QPointer turns null when the dialog is destroyed, which
    // is how tests wait for a close to finish.
    QPointer<KIVBasicAdvAudio> Open()
    {
        QMetaObject::invokeMethod(w, "on_actionAdvAudioProperties_triggered");
        auto *dialog = w->findChild<KIVBasicAdvAudio *>();
        return dialog;
    }

    // Keeps the order of the dialog's controls list, so comparing the result checks both which
    // sources have rows and how they are sorted.
    static QStringList RowNames(KIVBasicAdvAudio *dialog)
    {
        QStringList names;
        for (KIVAdvAudioCtrl *row : dialog->controls)
            names << row->objectName();
        return names;
    }

    // Gives nullptr when no row carries the name. The pointer is good only while that row stays in
    // the dialog, since deactivating a source drops its row.
    static KIVAdvAudioCtrl *Row(KIVBasicAdvAudio *dialog, const QString &name)
    {
        for (KIVAdvAudioCtrl *row : dialog->controls)
            if (row->objectName() == name)
                return row;
        return nullptr;
    }

    // An action of a strip's menu: carries the strip and reaches the slot.
    QAction *StripAction(VolControl *strip, void (KIVBasic::*slot)())
    {
        // The window owns the action, so it can outlive the strip whose bare pointer it carries.
        // Trigger it only while that strip exists.
        auto *action = new QAction(w);
        action->setProperty("volControl", QVariant::fromValue(strip));
        connect(action, &QAction::triggered, w, slot);
        return action;
    }

private slots:
    void initTestCase()
    {
        // The stores get their name before the fixture is built and the window starts.
        kivbasictest::NameCredentialStores("advaudio");
        fixture = new Fixture;
        // An empty string means the start succeeded; otherwise the text appears in the failure
        // message, w stays null and Qt Test skips the tests.
        QCOMPARE(fixture->Start(), QString());
        w = &fixture->Window();
    }

    // After a full run the window is already gone and fixture->window is null; when only some
    // tests are selected, the fixture may still hold it.
    void cleanupTestCase() { delete fixture; }

    void init() { owned.clear(); }

    // Qt Test calls this after a failed check too, so a dialog that a test left open is also
    // cleared away. Dialogs go before sources, so no row is left showing a source that is being
    // removed.
    void cleanup()
    {
        // topLevelWidgets() returns its own list, so deleting a widget does not disturb the loop.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<KIVBasicAdvAudio *>(widget))
                delete widget;
        for (kiv_source_t *source : owned) {
            // Removal takes the source out of use, and the release then gives up the test's own
            // reference. The entries left in owned are stale from here until init() clears them.
            kiv_source_remove(source);
            kiv_source_release(source);
        }
        // Runs the event loop so that updates queued by the removals are handled before the next
        // test starts.
        QTest::qWait(20);
    }

    void listsAudioSourcesByNameAndFollowsActivity()
    {
        // Created in the order b, A, a, so the expected order A, a, b cannot come from creation
        // order.
        Mic("b", true);
        Mic("A", true);
        kiv_source_t *inactive = Mic("a", false);
        // This source is active but has no audio, so it must stay out of the rows in both states
        // of the filter box.
        kivbasictest::AddColourItem(w->GetCurrentScene(), "video only", 10, 10, 0, 0);
        owned.push_back(kiv_get_source_by_name("video only"));

        QPointer<KIVBasicAdvAudio> dialog = Open();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(RowNames(dialog), QStringList({"A", "b"}));

        // A second open raises the same dialog.
        QMetaObject::invokeMethod(w, "on_actionAdvAudioProperties_triggered");
        // A second dialog would show up here as a size of 2.
        QCOMPARE(w->findChildren<KIVBasicAdvAudio *>().size(), 1);

        dialog->activeOnly->click(); // unchecked: every audio source
        QCOMPARE(RowNames(dialog), QStringList({"A", "a", "b"}));
        dialog->activeOnly->click();
        QCOMPARE(RowNames(dialog), QStringList({"A", "b"}));

        // Activation while open adds the row at its place; deactivation drops it.
        KIVSceneItem item = KIVSceneItem::FromBorrowed(kiv_scene_add(w->GetCurrentScene(), inactive));
        // The change reaches the dialog through the event loop, so the check retries instead of
        // comparing at once.
        QTRY_COMPARE(RowNames(dialog), QStringList({"A", "a", "b"}));
        kiv_sceneitem_remove(item);
        QTRY_COMPARE(RowNames(dialog), QStringList({"A", "b"}));

        // Closing destroys it, empties the opener's pointer and asks for a save.
        KIVBasicTestAccess::SetSaveSuspension(*w, 0);
        QTest::qWait(50);
        // With the file gone, its return proves that closing saved. The 50 ms before this let a
        // save that was already pending happen first, so it cannot be mistaken for the one under
        // test.
        QFile::remove(fixture->CollectionFile());
        dialog->close();
        // Deletion on close is deferred to the event loop, so the pointer is not yet null when
        // close() returns.
        QTRY_VERIFY(!dialog);
        QTRY_VERIFY(QFile::exists(fixture->CollectionFile()));
        QVERIFY(!w->findChild<KIVBasicAdvAudio *>());
    }

    void rowWritesEveryPropertyLive()
    {
        kiv_source_t *mic = Mic("Mic", true);
        kiv_source_set_volume(mic, 1.0f);
        // Bits 0 and 1 are set, so the track clicks below start from a known mask.
        kiv_source_set_audio_mixers(mic, 0x3);
        QPointer<KIVBasicAdvAudio> dialog = Open();
        KIVAdvAudioCtrl *row = Row(dialog, "Mic");
        QVERIFY(row);

        // The row shows the main window's icon for microphones.
        const QImage micIcon = w->GetAudioInputIcon().pixmap(16, 16).toImage();
        QVERIFY(!micIcon.isNull());
        QCOMPARE(row->iconLabel->pixmap(Qt::ReturnByValue).toImage(), micIcon);

        // Percent, and the engine's answer updates the decibel box without a second write.
        row->percent->setValue(150);
        QCOMPARE(kiv_source_get_volume(mic), 1.5f);
        // The expected value is rounded to one decimal as the box shows it: a multiplier of 1.5 is
        // about 3.52 dB, which becomes 3.5. The engine must still hold exactly 1.5, so the rounded
        // figure may not be written back.
        QCOMPARE(row->volume->value(), std::round(double(kiv_mul_to_db(1.5f)) * 10) / 10);
        QCOMPARE(row->percent->value(), 150);

        // Decibels; the bottom of the box is silence.
        row->volume->setValue(-6.0);
        // The tolerance absorbs float conversion; -6 dB is a multiplier of about 0.501.
        QVERIFY(std::fabs(kiv_source_get_volume(mic) - kiv_db_to_mul(-6.0f)) < 1e-4f);
        row->volume->setValue(-96.1);
        // Exactly zero is required. Converting -96.1 dB in the ordinary way would leave a
        // multiplier of about 0.000016.
        QCOMPARE(kiv_source_get_volume(mic), 0.0f);
        QCOMPARE(row->volume->text(), QString("-inf dB"));

        // Sync offset in milliseconds; mono downmix; tracks.
        row->syncOffset->setValue(-950);
        // The engine counts nanoseconds, so -950 ms becomes -950000000. The cast comes before the
        // multiplication because larger offsets overflow 32 bits.
        QCOMPARE(kiv_source_get_sync_offset(mic), int64_t(-950) * 1000000);
        row->forceMono->click();
        QVERIFY(kiv_source_get_flags(mic) & 0x2);
        row->mixers[2]->click();
        // Box n stands for bit n of the mask: index 2 is 0x4, so 0x3 becomes 0x7. The second click
        // clears only that bit and gives 0x3 again.
        QCOMPARE(kiv_source_get_audio_mixers(mic), 0x7u);
        row->mixers[2]->click();
        QCOMPARE(kiv_source_get_audio_mixers(mic), 0x3u);

        // Monitoring, logged in words.
        row->monitoringType->setCurrentIndex(2);
        // The list index is the same number as the engine's monitoring type.
        QCOMPARE(int(kiv_source_get_monitoring_type(mic)), 2);
        QVERIFY(fixture->log.Contains("User changed audio monitoring for source 'Mic' to: monitor and output"));

        // Balance snaps to the centre near it.
        if (kiv_source_get_speaker_layout(mic) == SPEAKERS_STEREO) {
            // 45 is close enough to snap, so the engine gets 0.5 and the slider itself moves to
            // 50. 40 is outside the snapping range and is written as 0.4. A source that is not
            // stereo skips these checks.
            row->balance->setValue(45);
            QCOMPARE(kiv_source_get_balance_value(mic), 0.5f);
            QCOMPARE(row->balance->value(), 50);
            row->balance->setValue(40);
            QCOMPARE(kiv_source_get_balance_value(mic), 0.4f);
            // Starts from 0.4, so the return to 0.5 can only come from the double click.
            emit row->balance->doubleClicked();
            QCOMPARE(kiv_source_get_balance_value(mic), 0.5f);
        }
    }

    void rowFollowsChangesMadeElsewhere()
    {
        kiv_source_t *mic = Mic("Mic", true);
        QPointer<KIVBasicAdvAudio> dialog = Open();
        KIVAdvAudioCtrl *row = Row(dialog, "Mic");
        // Attached after the dialog has opened, so filling in the first values is not counted.
        QSignalSpy percentWrites(row->percent.data(), QOverload<int>::of(&QSpinBox::valueChanged));

        // The changes come from a second thread, so the row has to bring them over to the
        // interface thread before touching its widgets. join() guarantees that all four were made
        // before the checks begin.
        std::thread other([mic] {
            kiv_source_set_volume(mic, 0.25f);
            // 0x21 is bits 0 and 5, so boxes 0 and 5 must end up checked and box 1 unchecked.
            kiv_source_set_audio_mixers(mic, 0x21);
            kiv_source_set_flags(mic, 0x2);
            kiv_source_set_sync_offset(mic, 1500000);
        });
        other.join();
        QTRY_COMPARE(row->percent->value(), 25);
        QCOMPARE(percentWrites.count(), 0); // shown with signals blocked
        QTRY_VERIFY(row->mixers[5]->isChecked());
        QVERIFY(row->mixers[0]->isChecked());
        QVERIFY(!row->mixers[1]->isChecked());
        QTRY_VERIFY(row->forceMono->isChecked());
        // 1500000 ns is 1.5 ms, and the box shows whole milliseconds with the fraction cut off,
        // not rounded up to 2.
        QTRY_COMPARE(row->syncOffset->value(), 1);
        // Showing 1 ms writes nothing back: the engine keeps its 1.5 ms.
        QCOMPARE(kiv_source_get_sync_offset(mic), int64_t(1500000));
    }

    // An offset beyond the box's range, found on opening or set elsewhere
    // while the dialog is open, is shown clamped and kept in the engine; only
    // the user's own change is written.
    void syncOffsetOutOfRangeIsShownClampedAndKept_data()
    {
        // 64 bits wide because the test multiplies by a million: 30000 ms is 30000000000 ns,
        // beyond a 32-bit integer.
        QTest::addColumn<qint64>("offsetMs");
        QTest::addColumn<bool>("setWhileOpen");
        QTest::addColumn<int>("shownMs");
        // The rows cover both ends of the box's range, -950 and 20000, each by both routes: read
        // on opening and received while open.
        QTest::newRow("30 s on opening") << qint64(30000) << false << 20000;
        QTest::newRow("-2 s on opening") << qint64(-2000) << false << -950;
        QTest::newRow("30 s set while open") << qint64(30000) << true << 20000;
        QTest::newRow("-2 s set while open") << qint64(-2000) << true << -950;
    }

    // The engine value is set before or after opening, the box must settle on the clamped number,
    // and the engine must keep the original. An edit at the end shows that writing still works.
    void syncOffsetOutOfRangeIsShownClampedAndKept()
    {
        QFETCH(qint64, offsetMs);
        QFETCH(bool, setWhileOpen);
        QFETCH(int, shownMs);
        const int64_t offset = offsetMs * 1000000;
        kiv_source_t *mic = Mic("Mic", true);
        if (!setWhileOpen)
            kiv_source_set_sync_offset(mic, offset);
        QPointer<KIVBasicAdvAudio> dialog = Open();
        KIVAdvAudioCtrl *row = Row(dialog, "Mic");
        if (setWhileOpen) {
            // Zero here proves that the clamped value seen later came from the change and not from
            // opening.
            QCOMPARE(row->syncOffset->value(), 0);
            std::thread other([mic, offset] { kiv_source_set_sync_offset(mic, offset); });
            other.join();
        }
        QTRY_COMPARE(row->syncOffset->value(), shownMs);
        // Leaves time for a clamped value to be written back, so that such an echo would be caught
        // by the next line.
        QTest::qWait(20);
        QCOMPARE(kiv_source_get_sync_offset(mic), offset);

        // 100 differs from both clamped values, so the box does report a change.
        row->syncOffset->setValue(100);
        QCOMPARE(kiv_source_get_sync_offset(mic), int64_t(100) * 1000000);
    }

    void volumeDisplayMenuSwitchesAndRemembers()
    {
        Mic("Mic", true);
        // 7 matches neither display mode, which tests the fallback on opening.
        config_set_int(GetGlobalConfig(), "BasicWindow", "AdvAudioVolumeType", 7);
        QPointer<KIVBasicAdvAudio> dialog = Open();
        KIVAdvAudioCtrl *row = Row(dialog, "Mic");
        QCOMPARE(row->stackedWidget->currentIndex(), 0); // unknown value: decibels

        dialog->ShowContextMenu(QPoint(5, 5));
        QMenu *menu = dialog->findChild<QMenu *>();
        QVERIFY(menu);
        QList<QAction *> actions = menu->actions();
        QCOMPARE(actions.size(), 2);
        // The fallback shows decibels but ticks neither entry, because the stored 7 belongs to
        // neither.
        QVERIFY(!actions[0]->isChecked() && !actions[1]->isChecked());
        actions[1]->trigger(); // "Percent"
        QCOMPARE(row->stackedWidget->currentIndex(), 1);
        // The choice is stored at once, before the dialog closes.
        QCOMPARE(config_get_int(GetGlobalConfig(), "BasicWindow", "AdvAudioVolumeType"), 1);
        menu->close();

        dialog->close();
        // The old dialog must be gone before Open() runs again, or the opener would raise it and
        // the new one would not be tested.
        QTRY_VERIFY(!dialog);
        dialog = Open();
        QCOMPARE(Row(dialog, "Mic")->stackedWidget->currentIndex(), 1);
        // The configuration is shared by the later tests, so the decibel setting is put back.
        config_set_int(GetGlobalConfig(), "BasicWindow", "AdvAudioVolumeType", 0);
    }

    // Runs before any filters are copied.
    void stripMenuLayoutToggleAndHideToggle()
    {
        // Added to the scene by hand because the scene item is needed below to find its row in the
        // source list.
        kiv_source_t *mic = Mic("Hideable", false);
        kiv_sceneitem_t *item = kiv_scene_add(w->GetCurrentScene(), mic);
        QTRY_VERIFY(!w->GetVolumeControls().isEmpty());
        // This strip is the test's own and is not among the ZQVolumeControl strips that
        // GetVolumeControls() returns.
        VolControl strip(mic, true);
        connect(&strip, &VolControl::ConfigClicked, w, &KIVBasic::VolControlContextMenu);

        // The strip's menu: ten entries in order; pasting waits for a copy.
        QStringList texts;
        // Starts as true so that a missing paste entry, or a menu that was never read, fails the
        // check below.
        bool pasteEnabled = true;
        // Read the menu once it shows, however long that takes on a loaded machine.
        QTimer poll;
        // The click below blocks while the menu is open, so the menu has to be read and closed
        // from a timer that fires inside its event loop.
        connect(&poll, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // Stopped before reading, so a later tick cannot append the entries twice.
            poll.stop();
            for (QAction *action : menu->actions())
                if (!action->isSeparator())
                    texts << action->text();
            for (QAction *action : menu->actions())
                if (action->text() == LookupQText("Paste.Filters"))
                    pasteEnabled = action->isEnabled();
            menu->close();
        });
        poll.start(20);
        // Returns once the timer has closed the menu, so texts and pasteEnabled are filled in by
        // the next line.
        strip.findChild<QPushButton *>()->click();
        QCOMPARE(texts.size(), 10);
        QCOMPARE(texts.first(), LookupQText("LockVolume"));
        QCOMPARE(texts.mid(7, 2), QStringList({LookupQText("Filters"), LookupQText("Properties")}));
        QCOMPARE(texts.last(), LookupQText("Basic.MainMenu.Edit.AdvAudio"));
        QVERIFY(!pasteEnabled);

        // The layout toggle flips the setting and rebuilds the maker's strips.
        const bool vertical = config_get_bool(GetGlobalConfig(), "BasicWindow", "VerticalVolControl");
        // Only the size of this list is used later: the rebuild replaces the strips, so its
        // pointers may be stale.
        QList<ZQVolumeControl *> before = w->GetVolumeControls();
        w->ToggleVolControlLayout();
        QCOMPARE(config_get_bool(GetGlobalConfig(), "BasicWindow", "VerticalVolControl"), !vertical);
        QCOMPARE(w->GetVolumeControls().size(), before.size());
        // The source added last must still have the last strip after the rebuild.
        QCOMPARE(w->GetVolumeControls().last()->GetSource(), mic);

        // Hiding from the source list's selection and showing again.
        QTest::qWait(20);
        auto *list = w->findChild<SourceTree *>("sources");
        // The row is found by its scene item because its position depends on what else the scene
        // holds. ClearAndSelect leaves it as the only selected row, which the hide toggle acts on.
        for (int row = 0; row < list->model()->rowCount(); row++)
            if (list->GetStm()->Get(row).Get() == item)
                list->selectionModel()->select(list->model()->index(row, 0),
                                               QItemSelectionModel::ClearAndSelect);
        QCOMPARE(w->GetCurrentSceneItem().Get(), item);
        const int strips = w->GetVolumeControls().size();
        w->ToggleHideMixer();
        QCOMPARE(w->GetVolumeControls().size(), strips - 1);
        w->ToggleHideMixer();
        QCOMPARE(w->GetVolumeControls().size(), strips);
    }

    void mixerActionsOnAStrip()
    {
        kiv_source_t *mic = Mic("Mic", true);
        kiv_source_t *other = Mic("Other", true);
        // At least two, because the window may also have strips for device audio from its first
        // start.
        QTRY_VERIFY(w->GetVolumeControls().size() >= 2);
        VolControl strip(mic);

        // Lock disables the slider and is kept with the source.
        auto *lock = new QAction(w);
        // Built without StripAction() because the lock slot listens to toggled and needs the
        // checked state, not to triggered.
        lock->setProperty("volControl", QVariant::fromValue(&strip));
        connect(lock, &QAction::toggled, w, &KIVBasic::LockVolumeControl);
        lock->setCheckable(true);
        lock->setChecked(true);
        QVERIFY(!strip.slider->isEnabled());
        // Read again below for "mixer_hidden", so this has to be the source's live data and not a
        // snapshot.
        KIVData privateSettings = kiv_source_get_private_settings(mic);
        QVERIFY(kiv_data_get_bool(privateSettings, "volume_locked"));

        // Hide removes the maker's strip; unhide-all brings back active sources only.
        auto stripsOf = [this](kiv_source_t *source) {
            // Counts instead of searching, so a duplicate strip would give 2 and fail.
            int n = 0;
            for (ZQVolumeControl *s : w->GetVolumeControls())
                n += s->GetSource() == source;
            return n;
        };
        StripAction(&strip, &KIVBasic::HideAudioControl)->trigger();
        QCOMPARE(stripsOf(mic), 0);
        QVERIFY(kiv_data_get_bool(privateSettings, "mixer_hidden"));
        StripAction(&strip, &KIVBasic::HideAudioControl)->trigger(); // already hidden
        QCOMPARE(stripsOf(mic), 0);
        w->UnhideAllAudioControls();
        QCOMPARE(stripsOf(mic), 1);
        QVERIFY(!kiv_data_get_bool(privateSettings, "mixer_hidden"));

        // Filters copied from one strip's source are pasted onto another's, not onto itself.
        KIVSource filter = kiv_source_create("noise_suppress_filter", "Extra", nullptr, nullptr);
        // The engine may lack this filter type. The whole block then does not run, including the
        // checks with the crop filter.
        if (filter) {
            kiv_source_filter_add(mic, filter);
            StripAction(&strip, &KIVBasic::AudioMixerCopyFilters)->trigger();
            VolControl otherStrip(other);
            StripAction(&otherStrip, &KIVBasic::AudioMixerPasteFilters)->trigger();
            KIVSource pasted = kiv_source_get_filter_by_name(other, "Extra");
            QVERIFY(pasted);

            // One copy serves every menu: the mixer's copy is pasted by the
            // scene list's menu, a source menu's copy by the mixer's.
            kiv_source_t *scene = kiv_scene_get_source(w->GetCurrentScene());
            std::unique_ptr<QMenu> sceneMenu(w->BuildSceneListMenu(true));
            QAction *scenePaste = nullptr;
            for (QAction *action : sceneMenu->actions())
                if (action->text() == LookupQText("Paste.Filters"))
                    scenePaste = action;
            QVERIFY(scenePaste && scenePaste->isEnabled());
            scenePaste->trigger();
            KIVSource onScene = kiv_source_get_filter_by_name(scene, "Extra");
            QVERIFY(onScene);
            // The scene outlives this test, so the pasted filter is taken off again.
            kiv_source_filter_remove(scene, onScene);

            kiv_sceneitem_t *tinted =
                kivbasictest::AddColourItem(w->GetCurrentScene(), "Tinted", 10, 10, 0, 0);
            owned.push_back(kiv_get_source_by_name("Tinted"));
            KIVSource crop = kiv_source_create("crop_filter", "Crop", nullptr, nullptr);
            kiv_source_filter_add(kiv_sceneitem_get_source(tinted), crop);
            kivbasictest::SelectOnly(w->GetCurrentScene(), {tinted});
            // The selection made in the scene reaches the source list later, and the copy slot
            // below works on the window's current item.
            QTRY_COMPARE(w->GetCurrentSceneItem().Get(), tinted);
            QMetaObject::invokeMethod(w, "on_actionCopyFilters_triggered");
            // This copy replaced the mixer's one, so the first strip receives "Crop" from another
            // source.
            StripAction(&strip, &KIVBasic::AudioMixerPasteFilters)->trigger();
            KIVSource cropOnMic = kiv_source_get_filter_by_name(mic, "Crop");
            QVERIFY(cropOnMic);
        }

        // Rename refuses an existing name (its own included), then takes a new one.
        int answers = 0;
        // Each call prepares one answer for the next name dialog. The counter is captured by
        // reference, which holds because the rename returns only after the last answer.
        auto answerName = [&answers](const char *text) {
            auto *answer = new kivtest::ModalAnswer<NameDialog>([&answers, text](NameDialog *d) {
                d->findChild<QLineEdit *>()->setText(text);
                d->accept();
                ++answers;
            });
            answer->goWhenAnswered = true;
        };
        auto dismissWarning = [] {
            auto *answer = new kivtest::ModalAnswer<QMessageBox>([](QMessageBox *box) { box->accept(); });
            answer->goWhenAnswered = true;
        };
        answerName("Mic");
        // The rename blocks in nested dialogs, so its answers are scheduled beforehand. "Mic" is
        // refused with a warning, the warning is dismissed about 150 ms later, and "Mic 2" is
        // entered about 150 ms after that.
        QTimer::singleShot(150, [&] {
            dismissWarning();
            QTimer::singleShot(150, [&] { answerName("Mic 2"); });
        });
        StripAction(&strip, &KIVBasic::MixerRenameSource)->trigger();
        // Two answers prove that the name was asked for again after the refusal.
        QCOMPARE(answers, 2);
        QCOMPARE(QString(kiv_source_get_name(mic)), QString("Mic 2"));
    }


    // Last: the window goes with its dialogs open.
    void windowClosesWithTheDialogsOpen()
    {
        Mic("Mic", true);
        QPointer<KIVBasicAdvAudio> dialog = Open();
        QVERIFY(dialog);
        delete fixture->window;
        // Cleared so that the fixture does not delete the window a second time.
        fixture->window = nullptr;
        // The dialog is a child of the window and is destroyed along with it, without a close of
        // its own.
        QVERIFY(!dialog);
    }
};

int main(int argc, char *argv[])
{
    // Created before the application so that its start already sees the temporary home, and
    // destroyed after it because locals go in reverse order.
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestAdvAudio test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_adv_audio.moc"
