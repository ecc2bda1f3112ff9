// Studio mode of the main window: entering and leaving it, the program view
// against the preview, the Transition button, quick-transition buttons and
// hotkeys, the T-bar read off the program picture, and editing the transition
// list with its collection round trip.
#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <memory>

#include <kiv-frontend-api.h>

#include "KIVBasicPreview.h"
#include "KIVQTDisplay.h"
#include "MenuButton.h"
#include "NameDialog.h"
#include "frontend-events.h"
#include "kivbasic-fixture.h"
#include "modal-driver.h"
#include "zq-msgbox-answer.h"

using kivbasictest::Fixture;

namespace {

const int kWaitMs = 20000;
const long long kRed = 0xff0000ff, kBlue = 0xffff0000, kGreen = 0xff00ff00;

kiv_hotkey_id HotkeyNamed(const char *name)
{
    struct Search {
        const char *name;
        kiv_hotkey_id id;
    } search{name, KIV_INVALID_HOTKEY_ID};
    kiv_enum_hotkeys(
        [](void *data, kiv_hotkey_id id, kiv_hotkey_t *key) {
            auto *s = static_cast<Search *>(data);
            if (strcmp(kiv_hotkey_get_name(key), s->name) == 0)
                s->id = id;
            return true;
        },
        &search);
    return search.id;
}

void Bind(kiv_hotkey_id id, kiv_key_t key)
{
    kiv_key_combination combo{0, key};
    kiv_hotkey_load_bindings(id, &combo, 1);
}

void Tap(kiv_key_t key)
{
    kiv_hotkey_inject_event({0, key}, true);
    kiv_hotkey_inject_event({0, key}, false);
}

KIVSource Scene(Fixture &f, int index)
{
    return KIVSource(kiv_get_source_by_name(qPrintable(f.SceneNames()[index])));
}

// Covers the whole canvas of the scene with one colour.
void Fill(kiv_source_t *scene, const char *name, long long rgba)
{
    kiv_video_info ovi;
    kiv_get_video_info(&ovi);
    kivbasictest::AddColourItem(kiv_scene_from_source(scene), name, int(ovi.base_width),
                                int(ovi.base_height), 0, 0, rgba);
}

QColor ProgramColour(KIVBasic &w)
{
    KIVQTDisplay *display = w.GetProgramDisplay();
    const QImage frame = display ? display->LastFrame() : QImage();
    if (frame.isNull())
        return QColor();
    return frame.pixelColor(frame.width() / 2, frame.height() / 2);
}

bool Near(const QColor &c, int r, int g, int b)
{
    const int tolerance = 24;
    return c.isValid() && qAbs(c.red() - r) <= tolerance && qAbs(c.green() - g) <= tolerance &&
           qAbs(c.blue() - b) <= tolerance;
}

KIVSource ProgramShown()
{
    KIVSource transition(kiv_get_output_source(0));
    return KIVSource(kiv_transition_get_active_source(transition));
}

bool TransitionIdle()
{
    KIVSource transition(kiv_get_output_source(0));
    return kiv_transition_get_time(transition) == 0.0f;
}

QPushButton *PanelButton(KIVBasic &w, const QString &text)
{
    QWidget *panel = w.GetProgramOptions();
    for (QPushButton *button : panel ? panel->findChildren<QPushButton *>() : QList<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

QStringList QuickButtonTexts(KIVBasic &w)
{
    QStringList texts;
    QLayout *layout = w.GetProgramOptions()->layout();
    for (int i = 0; i < layout->count(); i++)
        if (auto *button = qobject_cast<MenuButton *>(layout->itemAt(i)->widget()))
            texts << button->text();
    return texts;
}

QComboBox *TransitionList(KIVBasic &w)
{
    return w.findChildren<QComboBox *>(QString(), Qt::FindDirectChildrenOnly).value(0);
}

QStringList TransitionNames(KIVBasic &w)
{
    QStringList names;
    QComboBox *list = TransitionList(w);
    for (int i = 0; i < list->count(); i++)
        names << list->itemText(i);
    return names;
}

QAction *MenuEntry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Moves the T-bar as a drag does: pressed, moved to each value, let go.
void DragTBar(QSlider *bar, int value)
{
    bar->setSliderDown(true);
    if (bar->sliderPosition() == value)
        emit bar->sliderMoved(value);
    else
        bar->setSliderPosition(value);
}

void RestartWindow(Fixture &f)
{
    delete f.window;
    f.window = nullptr;
    QCOMPARE(f.Start(), QString());
}

} // namespace

class TestStudioMode : public QObject {
    Q_OBJECT

private slots:
    void enteredAndLeft_data();
    void enteredAndLeft();
    void previewEditsReachProgramOnlyByTransition();
    void quickTransitionButtonsMenusAndHotkeys();
    void menuButtonOpensItsMenuOnlyAtTheEdge();
    void tBarDrivesTheProgramPicture();
    void transitionsAddedRenamedRemovedSurviveRestart();
    void restartShowsTheSavedPreviewAndProgramScenes();
    void defaultQuickTransitionsSaveEmptyHotkeyLists();
    void defaultTransitionNamesFollowTheEngineLocale_data();
    void defaultTransitionNamesFollowTheEngineLocale();
};

void TestStudioMode::enteredAndLeft_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("hotkey") << "hotkey";
    QTest::newRow("front-end") << "frontend";
    QTest::newRow("saved setting") << "setting";
    QTest::newRow("command line") << "option";
}

void TestStudioMode::enteredAndLeft()
{
    QFETCH(QString, way);
    Fixture f;
    if (way == "setting")
        config_set_bool(App()->GlobalConfig(), "BasicWindow", "PreviewProgramMode", true);
    if (way == "option")
        opt_studio_mode = true;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    KIVSource scene1 = Scene(f, 0), scene2 = Scene(f, 1);
    Fill(scene1, "Red", kRed);
    Fill(scene2, "Blue", kBlue);
    FrontendEvents events;

    const kiv_hotkey_id toggle = HotkeyNamed("KIVBasic.TogglePreviewProgram");
    QVERIFY(toggle != KIV_INVALID_HOTKEY_ID);
    Bind(toggle, KIV_KEY_F8);

    if (way == "hotkey")
        Tap(KIV_KEY_F8);
    else if (way == "frontend")
        kiv_frontend_set_preview_program_mode(true);
    QTRY_VERIFY_WITH_TIMEOUT(w.IsPreviewProgramMode(), kWaitMs);
    QVERIFY(kiv_frontend_preview_program_mode_active());

    // Preview and program side by side, the program showing the program scene.
    auto *preview = w.findChild<KIVBasicPreview *>("preview");
    KIVQTDisplay *program = w.GetProgramDisplay();
    QVERIFY(program);
    QTRY_VERIFY(program->isVisible() && preview->isVisible());
    QTRY_VERIFY(program->mapTo(&w, QPoint(0, 0)).x() >=
                preview->mapTo(&w, QPoint(0, 0)).x() + preview->width());
    QVERIFY(w.findChild<QLabel *>("previewLabel")->isVisible());
    if (way == "setting" || way == "option") {
        // Entered before the scene was filled: the program holds the scene
        // as it was until a transition sends it again.
        QTRY_VERIFY_WITH_TIMEOUT(!ProgramColour(w).isValid() || ProgramColour(w).red() < 40,
                                 kWaitMs);
        w.TransitionClicked();
    }
    QTRY_VERIFY_WITH_TIMEOUT(Near(ProgramColour(w), 255, 0, 0), kWaitMs);

    // A new preview scene leaves the program as it is.
    w.SetCurrentScene(scene2.Get(), false);
    QCOMPARE(kiv_scene_get_source(w.GetCurrentScene()), scene2.Get());
    QTest::qWait(200);
    QVERIFY(Near(ProgramColour(w), 255, 0, 0));
    QCOMPARE(w.GetProgramScene().Get(), scene1.Get());

    if (way == "hotkey")
        Tap(KIV_KEY_F8);
    else
        kiv_frontend_set_preview_program_mode(false);
    QTRY_VERIFY_WITH_TIMEOUT(!w.IsPreviewProgramMode(), kWaitMs);

    // The program scene stays on the program and becomes the current scene.
    QCOMPARE(kiv_scene_get_source(w.GetCurrentScene()), scene1.Get());
    QCOMPARE(ProgramShown().Get(), scene1.Get());
    QVERIFY(!w.GetProgramDisplay());
    QVERIFY(!w.GetProgramOptions());
    QVERIFY(!w.GetTBar());
    QVERIFY(!w.findChild<QLabel *>("previewLabel")->isVisible());
    const QList<int> received = events.Received();
    if (way == "hotkey" || way == "frontend")
        QVERIFY(received.contains(22));
    QVERIFY(received.contains(23));
    QVERIFY(f.log.Contains("Switched to regular Preview mode"));
}

void TestStudioMode::previewEditsReachProgramOnlyByTransition()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    w.SetTransition(KIVSource::FromBorrowed(w.FindTransition("Cut")));
    KIVSource scene1 = Scene(f, 0);
    Fill(scene1, "Red", kRed);
    kiv_frontend_set_preview_program_mode(true);
    QTRY_VERIFY_WITH_TIMEOUT(Near(ProgramColour(w), 255, 0, 0), kWaitMs);

    // The program shows a copy of the scene: editing the preview scene does
    // not reach it.
    Fill(scene1, "Blue", kBlue);
    QTest::qWait(300);
    QVERIFY(Near(ProgramColour(w), 255, 0, 0));

    QPushButton *transition = PanelButton(w, LookupQText("Transition"));
    QVERIFY(transition);
    QTest::mouseClick(transition, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Near(ProgramColour(w), 0, 0, 255), kWaitMs);

    // The transition hotkey sends the next edit.
    Fill(scene1, "Green", kGreen);
    Bind(HotkeyNamed("KIVBasic.Transition"), KIV_KEY_F7);
    Tap(KIV_KEY_F7);
    QTRY_VERIFY_WITH_TIMEOUT(Near(ProgramColour(w), 0, 255, 0), kWaitMs);
    // The program holds a copy, the scene itself stays the program scene.
    QVERIFY(ProgramShown().Get() != scene1.Get());
    QCOMPARE(w.GetProgramScene().Get(), scene1.Get());
}

void TestStudioMode::quickTransitionButtonsMenusAndHotkeys()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    KIVSource scene1 = Scene(f, 0), scene2 = Scene(f, 1);
    Fill(scene1, "Red", kRed);
    Fill(scene2, "Blue", kBlue);
    kiv_frontend_set_preview_program_mode(true);

    // The three default presets, as buttons between the header and the T-bar.
    const QString fadeToBlack = LookupQText("FadeToBlack");
    QCOMPARE(QuickButtonTexts(w),
             (QStringList{"Cut", "Fade (300ms)", fadeToBlack + " (300ms)"}));
    QLayout *layout = w.GetProgramOptions()->layout();
    QCOMPARE(layout->indexOf(w.GetTBar()), 3 + 3);

    // Clicking the cut button moves the preview scene to the program; with
    // swapping on, the old program scene becomes the preview.
    w.SetCurrentScene(scene2.Get(), false);
    auto *cut = qobject_cast<MenuButton *>(layout->itemAt(3)->widget());
    QTest::mouseClick(cut, Qt::LeftButton, Qt::NoModifier, QPoint(5, cut->height() / 2));
    QTRY_VERIFY_WITH_TIMEOUT(Near(ProgramColour(w), 0, 0, 255), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(kiv_scene_get_source(w.GetCurrentScene()), scene1.Get(), kWaitMs);

    // The button's menu changes the duration at once and removes the preset.
    auto *fade = qobject_cast<MenuButton *>(layout->itemAt(4)->widget());
    QSpinBox *duration = fade->menu()->findChild<QSpinBox *>();
    duration->setValue(1000);
    QCOMPARE(fade->text(), QString("Fade (1000ms)"));
    QCOMPARE(w.QuickTransitions()[1]->duration, 1000);
    MenuEntry(cut->menu(), LookupQText("Remove"))->trigger();
    QCOMPARE(int(w.QuickTransitions().size()), 2);
    QTRY_COMPARE(QuickButtonTexts(w), (QStringList{"Fade (1000ms)", fadeToBlack + " (300ms)"}));

    // The add menu makes a preset with its own button and hotkey.
    QMenu *add = w.CreateTransitionMenu(&w, nullptr);
    add->findChild<QSpinBox *>()->setValue(500);
    MenuEntry(add, "Cut")->trigger();
    delete add;
    const auto &records = w.QuickTransitions();
    QCOMPARE(int(records.size()), 3);
    QCOMPARE(records[2]->id, 4);
    QVERIFY(records[2]->hotkey != KIV_INVALID_HOTKEY_ID);
    QCOMPARE(QuickButtonTexts(w).last(), QString("Cut"));

    // Its hotkey acts like its button.
    Bind(records[2]->hotkey, KIV_KEY_F9);
    Tap(KIV_KEY_F9);
    QTRY_VERIFY_WITH_TIMEOUT(Near(ProgramColour(w), 255, 0, 0), kWaitMs);

    // Outside studio mode neither the hotkey nor a trigger does anything.
    kiv_frontend_set_preview_program_mode(false);
    w.SetCurrentScene(scene2.Get(), true);
    Tap(KIV_KEY_F9);
    QTest::qWait(100);
    QVERIFY(TransitionIdle());
    QCOMPARE(ProgramShown().Get(), scene2.Get());
}

void TestStudioMode::menuButtonOpensItsMenuOnlyAtTheEdge()
{
    MenuButton button;
    button.resize(100, 24);
    QMenu menu;
    menu.addAction("entry");
    button.setMenu(&menu);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));

    int shown = 0, clicked = 0;
    connect(&menu, &QMenu::aboutToShow, &menu, [&]() {
        shown++;
        QTimer::singleShot(0, &menu, &QMenu::close);
    });
    connect(&button, &QPushButton::clicked, &button, [&]() { clicked++; });

    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(84, 12));
    QCOMPARE(shown, 0);
    QCOMPARE(clicked, 1);
    QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(85, 12));
    QCOMPARE(shown, 1);
    QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(85, 12));
    QCOMPARE(clicked, 1);
    QTest::keyClick(&button, Qt::Key_Return);
    QCOMPARE(clicked, 2);
    QTest::keyClick(&button, Qt::Key_Down);
    QCOMPARE(shown, 2);
}

void TestStudioMode::tBarDrivesTheProgramPicture()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    KIVSource scene1 = Scene(f, 0), scene2 = Scene(f, 1);
    Fill(scene1, "Red", kRed);
    Fill(scene2, "Blue", kBlue);
    kiv_frontend_set_preview_program_mode(true);
    w.SetCurrentScene(scene2.Get(), false);
    QSlider *bar = w.GetTBar();
    QVERIFY(bar->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(Near(ProgramColour(w), 255, 0, 0), kWaitMs);

    const struct {
        int value;
        int red, blue;
    } positions[] = {{0, 255, 0}, {512, 128, 128}, {1023, 0, 255}};
    for (const auto &at : positions) {
        DragTBar(bar, at.value);
        QTRY_VERIFY2_WITH_TIMEOUT(Near(ProgramColour(w), at.red, 0, at.blue),
                                  qPrintable(QString("T-bar at %1: %2")
                                                 .arg(at.value)
                                                 .arg(ProgramColour(w).name())),
                                  kWaitMs);
    }
    // Let go near the end: the transition finishes and the bar goes back.
    bar->setSliderDown(false);
    QCOMPARE(bar->value(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(TransitionIdle(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(Near(ProgramColour(w), 0, 0, 255), kWaitMs);
    QCOMPARE(w.GetProgramScene().Get(), scene2.Get());
    QTRY_COMPARE_WITH_TIMEOUT(kiv_scene_get_source(w.GetCurrentScene()), scene1.Get(), kWaitMs);

    // Let go half-way: the program rests half-faded; a drag back to the
    // start and a release there cancels.
    DragTBar(bar, 512);
    bar->setSliderDown(false);
    QCOMPARE(bar->value(), 512);
    QTRY_VERIFY_WITH_TIMEOUT(Near(ProgramColour(w), 128, 0, 128), kWaitMs);
    QVERIFY(!TransitionIdle());
    DragTBar(bar, 40);
    bar->setSliderDown(false);
    QCOMPARE(bar->value(), 0);
    QVERIFY(TransitionIdle());
    QTRY_VERIFY_WITH_TIMEOUT(Near(ProgramColour(w), 0, 0, 255), kWaitMs);
    // The cancelled drag leaves the program scene where it was, so leaving
    // studio mode keeps what the program shows.
    QCOMPARE(w.GetProgramScene().Get(), scene2.Get());

    // A cut cannot be driven by hand.
    QComboBox *list = TransitionList(w);
    list->setCurrentIndex(list->findText("Cut"));
    w.on_transitions_currentIndexChanged(list->currentIndex());
    QVERIFY(!bar->isEnabled());
    QCOMPARE(bar->value(), 0);
}

void TestStudioMode::transitionsAddedRenamedRemovedSurviveRestart()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    KIVBasicTestAccess::SetSaveSuspension(w, 0);
    FrontendEvents events;

    // The add menu offers the types with settings; choosing one asks for a
    // name, proposing the type's name, numbered once it is taken.
    QStringList offered;
    kivtest::OnNextPopup([&offered](QMenu *menu) {
        for (QAction *action : menu->actions())
            offered << action->text();
        menu->close();
    });
    w.on_transitionAdd_clicked();
    QCOMPARE(offered, QStringList{"Stinger"});
    auto add = [&w]() {
        kivtest::ChooseFromPopup("Stinger");
        w.on_transitionAdd_clicked();
    };
    QStringList proposals;
    auto typeKeeping = [&proposals](const QString &typed) {
        return [&proposals, typed](NameDialog *d) {
            auto *edit = d->findChild<QLineEdit *>("userText");
            proposals << edit->text();
            if (!typed.isNull())
                edit->setText(typed);
            d->accept();
        };
    };
    {
        kivtest::ModalDriver driver;
        driver.Then<NameDialog>(typeKeeping(QString()));
        driver.Then<NameDialog>(typeKeeping("Sting"));
        add();
        add();
        QVERIFY(driver.Done() && !driver.unexpected);
    }
    QCOMPARE(proposals, (QStringList{"Stinger", "Stinger (2)"}));
    QCOMPARE(TransitionNames(w), (QStringList{"Cut", "Fade", "Stinger", "Sting"}));
    QVERIFY(events.Received().contains(12));

    // Renaming the new current transition from its menu refuses a taken
    // name (its own too) and asks again.
    QCOMPARE(QString(kiv_source_get_name(w.GetCurrentTransition())), QString("Sting"));
    {
        kivtest::ModalDriver driver;
        driver.TypeName("Sting").Press(QMessageBox::Ok).TypeName("Fade").Press(QMessageBox::Ok);
        driver.TypeName("Sparkle");
        kivtest::ChooseFromPopup(LookupQText("Rename"));
        w.on_transitionProps_clicked();
        QVERIFY(driver.Done() && !driver.unexpected);
    }
    QCOMPARE(TransitionNames(w), (QStringList{"Cut", "Fade", "Stinger", "Sparkle"}));

    // The per-scene menu sets the current scene's own transition and duration.
    KIVData own = kiv_source_get_private_settings(kiv_scene_get_source(w.GetCurrentScene()));
    std::unique_ptr<QMenu> perScene(w.CreatePerSceneTransitionMenu());
    QVERIFY(MenuEntry(perScene.get(), LookupQText("None"))->isChecked());
    MenuEntry(perScene.get(), "Sparkle")->trigger();
    perScene->findChild<QSpinBox *>()->setValue(1000);
    QCOMPARE(QString(kiv_data_get_string(own, "transition")), QString("Sparkle"));
    QCOMPARE(kiv_data_get_int(own, "transition_duration"), 1000LL);
    perScene.reset(w.CreatePerSceneTransitionMenu());
    QVERIFY(MenuEntry(perScene.get(), "Sparkle")->isChecked());
    MenuEntry(perScene.get(), LookupQText("None"))->trigger();
    QCOMPARE(QString(kiv_data_get_string(own, "transition")), QString());

    // A quick transition of the one to be removed, and it on the program.
    kiv_source_t *stinger = w.FindTransition("Stinger");
    w.SetTransition(KIVSource::FromBorrowed(stinger));
    QMenu *menu = w.CreateTransitionMenu(&w, nullptr);
    MenuEntry(menu, "Stinger")->trigger();
    delete menu;
    QCOMPARE(int(w.QuickTransitions().size()), 4);

    // Removing the current one puts its neighbour on the program first.
    events.Clear();
    {
        kivbasictest::MsgBoxAnswer confirm(true);
        w.on_transitionRemove_clicked();
        QVERIFY(confirm.answered);
    }
    QCOMPARE(TransitionNames(w), (QStringList{"Cut", "Fade", "Sparkle"}));
    KIVSource onProgram(kiv_get_output_source(0));
    QCOMPARE(QString(kiv_source_get_name(onProgram)), QString("Sparkle"));
    QCOMPARE(w.GetCurrentTransition().Get(), onProgram.Get());
    QCOMPARE(ProgramShown().Get(), kiv_scene_get_source(w.GetCurrentScene()));
    QCOMPARE(int(w.QuickTransitions().size()), 3);
    QVERIFY(events.Received().contains(12));

    // The duration box tells plug-ins about a new duration.
    events.Clear();
    kiv_frontend_set_transition_duration(900);
    QTRY_VERIFY(events.Received().contains(29));

    w.SaveProjectNow();
    RestartWindow(f);
    KIVBasic &again = f.Window();
    QCOMPARE(TransitionNames(again), (QStringList{"Cut", "Fade", "Sparkle"}));
    QCOMPARE(QString(kiv_source_get_name(again.GetCurrentTransition())), QString("Sparkle"));
    QCOMPARE(again.GetTransitionDuration(), 900);
}

void TestStudioMode::restartShowsTheSavedPreviewAndProgramScenes()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    const QStringList names = f.SceneNames();
    Fill(Scene(f, 0), "Red", kRed);
    Fill(Scene(f, 1), "Blue", kBlue);
    kiv_frontend_set_preview_program_mode(true);
    f.Window().SetCurrentScene(Scene(f, 1).Get(), false);
    f.Window().SaveProjectNow();
    const QJsonObject saved = QJsonDocument::fromJson(Fixture::Read(f.CollectionFile())).object();
    QCOMPARE(saved["current_scene"].toString(), names[1]);
    QCOMPARE(saved["current_program_scene"].toString(), names[0]);

    // Studio mode comes back after the collection is loaded, and the program
    // gets the saved program scene, not the preview scene.
    RestartWindow(f);
    KIVBasic &w = f.Window();
    QVERIFY(w.IsPreviewProgramMode());
    QVERIFY(w.GetProgramDisplay());
    QCOMPARE(QString(kiv_source_get_name(kiv_scene_get_source(w.GetCurrentScene()))), names[1]);
    QCOMPARE(QString(kiv_source_get_name(w.GetProgramScene())), names[0]);
    QCOMPARE(QString(kiv_source_get_name(ProgramShown())), names[0]);
    QTRY_VERIFY_WITH_TIMEOUT(Near(ProgramColour(w), 255, 0, 0), kWaitMs);
    auto *preview = w.findChild<KIVBasicPreview *>("preview");
    auto previewColour = [preview]() {
        const QImage frame = preview->LastFrame();
        return frame.isNull() ? QColor() : frame.pixelColor(frame.width() / 2, frame.height() / 2);
    };
    QTRY_VERIFY_WITH_TIMEOUT(Near(previewColour(), 0, 0, 255), kWaitMs);

    // A transition then swaps them as usual.
    w.TransitionClicked();
    QTRY_VERIFY_WITH_TIMEOUT(Near(ProgramColour(w), 0, 0, 255), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(
        QString(kiv_source_get_name(kiv_scene_get_source(w.GetCurrentScene()))), names[0],
        kWaitMs);
}

void TestStudioMode::defaultQuickTransitionsSaveEmptyHotkeyLists()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    f.Window().SaveProjectNow();
    const QJsonArray quick =
        QJsonDocument::fromJson(Fixture::Read(f.CollectionFile()))["quick_transitions"].toArray();
    QCOMPARE(quick.size(), 3);
    for (const QJsonValue &entry : quick)
        QVERIFY2(entry["hotkeys"].isArray(), qPrintable(QJsonDocument(entry.toObject()).toJson()));
}

void TestStudioMode::defaultTransitionNamesFollowTheEngineLocale_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("cut");
    QTest::addColumn<QString>("fade");
    QTest::newRow("en-US") << QByteArray("en-US") << "Cut" << "Fade";
    QTest::newRow("zh-CN") << QByteArray("zh-CN") << "直接切换" << "淡入淡出";
}

// The default transitions take the engine's names of their types, so the
// list and the quick-transition buttons read in the interface language.
void TestStudioMode::defaultTransitionNamesFollowTheEngineLocale()
{
    QFETCH(QByteArray, locale);
    QFETCH(QString, cut);
    QFETCH(QString, fade);
    Fixture f(locale.constData());
    QCOMPARE(f.Start(), QString());
    KIVBasic &w = f.Window();
    kiv_frontend_set_preview_program_mode(true);

    QCOMPARE(TransitionNames(w), (QStringList{cut, fade}));
    QCOMPARE(TransitionList(w)->currentText(), fade);
    const QString fadeToBlack = LookupQText("FadeToBlack");
    QCOMPARE(QuickButtonTexts(w),
             (QStringList{cut, fade + " (300ms)", fadeToBlack + " (300ms)"}));
}

int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    app.setQuitOnLastWindowClosed(false);
    TestStudioMode test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_studio_mode.moc"
