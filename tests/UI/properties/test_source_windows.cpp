// The windows the main window opens for one source, against the real engine:
// the filters dialog edits the chain (the program picture follows), the
// properties window edits and puts back exactly the opening settings, the
// interaction window hands input to the source, and the add-source dialog
// creates and re-uses sources.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "KIVBasicFilters.h"
#include "KIVBasicInteraction.h"
#include "KIVBasicPreview.h"
#include "KIVBasicProperties.h"
#include "KIVBasicSourceSelect.h"
#include "KIVPropertiesView.h"
#include "KIVProjector.h"
#include "KIVQTDisplay.h"
#include "VisibilityItemWidget.h"
#include "kivbasic-fixture.h"
#include "modal-driver.h"

#include <string>
#include <vector>

using kivbasictest::Fixture;
using kivtest::ChooseFromPopup;
using kivtest::OnNextPopup;

namespace {

// A page or picture shows up within a frame or two; the ceiling is for sanitizer
// builds sharing two cores with other work.
constexpr int kDrawnWithinMs = 30000;

// The enumeration takes a plain function pointer, so the lambda captures nothing and the vector
// travels through the void pointer. The names come back in chain order, with the filter applied
// first at index 0; the reordering checks rely on that.
std::vector<std::string> FilterNames(kiv_source_t *source)
{
    std::vector<std::string> names;
    kiv_source_enum_filters(
        source,
        [](kiv_source_t *, kiv_source_t *filter, void *param) {
            static_cast<std::vector<std::string> *>(param)->push_back(kiv_source_get_name(filter));
        },
        &names);
    return names;
}

// A row is drawn by a widget laid over the list item, so the name is read from that widget's label
// and not from the item. While a row has no such widget the result is an empty string, which lets
// callers poll with QTRY_COMPARE.
QString RowName(QListWidget *list, int row)
{
    auto *widget = qobject_cast<VisibilityItemWidget *>(list->itemWidget(list->item(row)));
    QLabel *label = widget ? widget->findChild<QLabel *>() : nullptr;
    return label ? label->text() : QString();
}

// Changes a filter behind the dialog's back. A non-null text stores a string and ignores the
// number; a null text stores the number.
void SetFilterValue(kiv_source_t *source, const char *filterName, const char *key,
                    const char *text, long long number)
{
    KIVSource filter(kiv_source_get_filter_by_name(source, filterName));
    KIVData settings(kiv_source_get_settings(filter));
    if (text)
        kiv_data_set_string(settings, key, text);
    else
        kiv_data_set_int(settings, key, number);
    // No new settings are passed here: the edit was written into the object that
    // kiv_source_get_settings returned, and the update only tells the filter to read it again.
    kiv_source_update(filter, nullptr);
}

// Comparing whole JSON texts catches keys that were added or dropped, not just values that differ.
// The returned string is a copy, made before the local settings holder goes away.
std::string SettingsJson(kiv_source_t *source)
{
    KIVData settings(kiv_source_get_settings(source));
    return kiv_data_get_json(settings);
}

// The colour a display shows at a fraction of its picture, once it shows one.
QColor ShownAt(KIVQTDisplay *display, double fx, double fy)
{
    // Before the first frame the result is an invalid colour, which Near rejects, so a polling
    // check just goes on waiting.
    const QImage frame = display->LastFrame();
    if (frame.isNull())
        return QColor();
    // Both fractions must stay below 1, since 1.0 would index one past the last pixel. In a frame
    // 800 wide, 0.75 reads column 600.
    return frame.pixelColor(int(frame.width() * fx), int(frame.height() * fy));
}

bool Near(const QColor &a, const QColor &b)
{
    // An invalid QColor reports 0 for red, green and blue, so without the isValid test a missing
    // frame would pass as black. The tolerance leaves room for scaling and colour conversion, yet
    // pure red and pure blue, 255 apart in two channels, can't be confused.
    return a.isValid() && qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 &&
           qAbs(a.blue() - b.blue()) < 40;
}

// The file is flushed and closed when the local QFile is destroyed, so the page is complete on
// disk once this returns. The pages link to each other by bare file name and therefore have to
// share one directory.
void WritePage(const QTemporaryDir &dir, const char *name, const QString &body)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(("<html><body>" + body + "</body></html>").toUtf8());
}

// Three lines of 100px text make a block about twice as tall as the 150px page the interaction
// test uses. One block fills the view, and two of them need scrolling.
QString ColouredBlock(const char *colour)
{
    return QString("<p style=\"background-color:%1;font-size:100px;margin:0\">A<br>A<br>A</p>")
        .arg(colour);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. Each one starts its own
// Fixture, so no window or source is handed from one test to the next.
class TestSourceWindows : public QObject {
    Q_OBJECT

private slots:
    void filtersDialogEditsTheChain();
    void audioSourceShowsItsAudioFilters();
    void propertiesWindowKeepsOrPutsBackTheSettings();
    void interactionWindowForwardsInput();
    void addSourceDialogCreatesAndReuses();
};

// Follows one pixel at three quarters of the program's width, in the half that the crop removes.
// Red there means the picture reaches that far, black means it was cut, and so each change to the
// chain can be told from the picture alone.
void TestSourceWindows::filtersDialogEditsTheChain()
{
    Fixture f;
    // Start reports through its string, and an empty one means success. QCOMPARE prints the text
    // when it isn't empty, which QVERIFY would not.
    QCOMPARE(f.Start(), QString());
    kiv_video_info ovi;
    QVERIFY(kiv_get_video_info(&ovi));
    const int W = int(ovi.base_width), H = int(ovi.base_height);
    KIVScene scene = f.Window().GetCurrentScene();
    // The colour is packed with red in the lowest byte and alpha in the highest, so 0xff0000ff is
    // opaque red, not blue.
    kiv_sceneitem_t *item = kivbasictest::AddColourItem(scene, "Red", W, H, 0, 0, 0xff0000ff);
    kiv_source_t *source = kiv_sceneitem_get_source(item);
    kivbasictest::SelectOnly(scene, {item});

    f.Window().OpenFilters();
    auto *dialog = f.Window().findChild<KIVBasicFilters *>();
    QVERIFY(dialog);
    auto *effects = dialog->findChild<QListWidget *>("effectFilters");
    // isVisibleTo asks whether the widget would show if the dialog did, so the answer doesn't
    // depend on the dialog being on screen yet.
    QVERIFY(!dialog->findChild<QWidget *>("asyncWidget")->isVisibleTo(dialog));
    QVERIFY(dialog->findChild<QWidget *>("effectWidget")->isVisibleTo(dialog));
    QCOMPARE(dialog->windowTitle(), LookupQText("Basic.Filters.Title").arg("Red"));

    auto *program = f.Window().findChild<KIVBasicPreview *>("preview");
    const QColor red(255, 0, 0);
    // The unfiltered picture has to be seen first; without this baseline a later black pixel could
    // simply mean that nothing had been drawn.
    QTRY_VERIFY_WITH_TIMEOUT(Near(ShownAt(program, 0.75, 0.5), red), kDrawnWithinMs);

    kivtest::ModalDriver driver;
    // The answers are queued before the click because the menu and the name prompt run inside it,
    // and click() returns only after they have closed.
    driver.TypeName("Crop");
    ChooseFromPopup("Crop/Pad");
    dialog->findChild<QPushButton *>("addEffectFilter")->click();
    QTRY_COMPARE(effects->count(), 1);
    QCOMPARE(RowName(effects, 0), QString("Crop"));
    QVERIFY(dialog->findChild<KIVPropertiesView *>());

    // Cuts away the right half: on a canvas 1280 wide, 640 columns go, and the probe at column 960
    // falls outside what is left.
    SetFilterValue(source, "Crop", "right", nullptr, W / 2);
    QTRY_VERIFY_WITH_TIMEOUT(Near(ShownAt(program, 0.75, 0.5), Qt::black), kDrawnWithinMs);

    driver.TypeName("Scale");
    ChooseFromPopup("Scaling/Aspect Ratio");
    dialog->findChild<QPushButton *>("addEffectFilter")->click();
    QTRY_COMPARE(effects->count(), 2);
    QCOMPARE(effects->currentRow(), 1);
    // Placed after the crop, the scale filter stretches the remaining left half back to the full
    // canvas, so the probe sees red again. The temporary byte array lives until the call has
    // returned.
    SetFilterValue(source, "Scale", "resolution", QString("%1x%2").arg(W).arg(H).toUtf8(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(Near(ShownAt(program, 0.75, 0.5), red), kDrawnWithinMs);

    // Scaling first, then cropping: the right half is cut again.
    dialog->findChild<QPushButton *>("moveEffectFilterUp")->click();
    // The engine's order is checked at once, while the row labels are polled because the list
    // catches up from the event loop. The selection must travel with the moved filter, from row 1
    // to row 0.
    QCOMPARE(FilterNames(source), (std::vector<std::string>{"Scale", "Crop"}));
    QTRY_COMPARE(RowName(effects, 0), QString("Scale"));
    QCOMPARE(effects->currentRow(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(Near(ShownAt(program, 0.75, 0.5), Qt::black), kDrawnWithinMs);

    // Renaming in the list renames the filter; a taken name is refused.
    struct Rename {
        const char *typed;
        bool refused;
        const char *expected;
    };
    // Both steps start from "Crop", because the refused one must leave the name alone. "Scale" is
    // taken by row 0, and "  Cut " has to lose its surrounding spaces.
    for (const Rename &step : {Rename{"Scale", true, "Crop"}, Rename{"  Cut ", false, "Cut"}}) {
        effects->setCurrentRow(1);
        if (step.refused)
            driver.Press(QMessageBox::Ok);
        // The slot is looked up by name at run time, so renaming it in the dialog still compiles
        // and fails only here, when no editor opens.
        QMetaObject::invokeMethod(dialog, "RenameEffectFilter");
        // The list may hold line edits that aren't in use, so the open editor is recognised by
        // being visible.
        QLineEdit *editor = nullptr;
        for (QLineEdit *open : effects->findChildren<QLineEdit *>())
            if (open->isVisible())
                editor = open;
        QVERIFY(editor);
        QCOMPARE(editor->text(), QString("Crop"));
        editor->setText(step.typed);
        QTest::keyClick(editor, Qt::Key_Return);
        // The editor hands its text over from the event loop.
        QTRY_VERIFY(driver.Done());
        QTRY_COMPARE(QString::fromStdString(FilterNames(source).at(1)), QString(step.expected));
        QTRY_COMPARE(RowName(effects, 1), QString(step.expected));
    }

    // Removing asks first; "No" keeps the filter.
    effects->setCurrentRow(0);
    // Row 0 is "Scale" at this point. The first click is answered with "No" and has to leave both
    // filters, the second with "Yes" and leaves just "Cut".
    driver.PressText(LookupQText("No"));
    dialog->findChild<QPushButton *>("removeEffectFilter")->click();
    QCOMPARE(FilterNames(source).size(), size_t(2));
    driver.PressText(LookupQText("Yes"));
    dialog->findChild<QPushButton *>("removeEffectFilter")->click();
    QCOMPARE(FilterNames(source), (std::vector<std::string>{"Cut"}));
    QTRY_COMPARE(effects->count(), 1);
    // Without the scale filter the crop still removes half the width, so the probe stays black; a
    // red pixel would mean that the wrong filter had gone.
    QTRY_VERIFY_WITH_TIMEOUT(Near(ShownAt(program, 0.75, 0.5), Qt::black), kDrawnWithinMs);

    // Defaults clear the shown filter's settings: nothing is cut any more.
    effects->setCurrentRow(0);
    dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Reset)->click();
    QTRY_VERIFY_WITH_TIMEOUT(Near(ShownAt(program, 0.75, 0.5), red), kDrawnWithinMs);

    // The filtered source shows in the dialog's own preview too.
    auto *preview = dialog->findChild<KIVQTDisplay *>("preview");
    QTRY_VERIFY_WITH_TIMEOUT(Near(ShownAt(preview, 0.5, 0.5), red), kDrawnWithinMs);
    QVERIFY(driver.Done());
    QVERIFY(!driver.unexpected);

    // The dialog follows the source: a new name retitles it, removal closes it.
    kiv_source_set_name(source, "Crimson");
    QTRY_COMPARE(dialog->windowTitle(), LookupQText("Basic.Filters.Title").arg("Crimson"));
    // The QPointer turns null when the dialog is destroyed, so the check demands deletion and not
    // mere hiding. The raw dialog pointer must not be used after the removal.
    QPointer<KIVBasicFilters> guard(dialog);
    kiv_source_remove(source);
    QTRY_VERIFY(!guard);
}

// The source is in no scene and can't be selected there, so the filters window is opened directly
// for it. Having no picture, it gets neither the effect list nor the preview, and the other list
// is relabelled for audio.
void TestSourceWindows::audioSourceShowsItsAudioFilters()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVSource mic(kiv_source_create("coreaudio_input_capture", "Mic", nullptr, nullptr));
    f.Window().CreateFiltersWindow(mic);
    auto *dialog = f.Window().findChild<KIVBasicFilters *>();
    QVERIFY(dialog);
    QVERIFY(!dialog->findChild<QWidget *>("effectWidget")->isVisibleTo(dialog));
    QVERIFY(!dialog->findChild<QWidget *>("preview")->isVisibleTo(dialog));
    QCOMPARE(dialog->findChild<QLabel *>("asyncLabel")->text(),
             LookupQText("Basic.Filters.AudioFilters"));

    // The add menu offers audio filters only; an empty name is asked again.
    QStringList offered;
    kivtest::ModalDriver driver;
    // The prompt is expected twice: the empty name brings up a message box, and only the second
    // prompt gets a usable name.
    driver.TypeName("").Press(QMessageBox::Ok).TypeName("Quiet");
    OnNextPopup([&offered](QMenu *menu) {
        // All entries are collected before one is chosen, since the Return key closes the menu.
        for (QAction *action : menu->actions())
            offered << action->text();
        for (QAction *action : menu->actions())
            if (action->text() == "Noise Suppression") {
                // Return triggers the highlighted entry, so the action has to be made active
                // first.
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
            }
    });
    dialog->findChild<QPushButton *>("addAsyncFilter")->click();
    QCOMPARE(offered, QStringList{"Noise Suppression"});
    auto *audio = dialog->findChild<QListWidget *>("asyncFilters");
    QTRY_COMPARE(audio->count(), 1);
    QCOMPARE(RowName(audio, 0), QString("Quiet"));
    QCOMPARE(FilterNames(mic), (std::vector<std::string>{"Quiet"}));
    QVERIFY(driver.Done());

    // The eye switches the filter off in the engine.
    auto *eye = audio->itemWidget(audio->item(0))->findChild<QCheckBox *>();
    QVERIFY(eye->isChecked());
    eye->click();
    KIVSource filter(kiv_source_get_filter_by_name(mic, "Quiet"));
    QVERIFY(!kiv_source_enabled(filter));

    // Windows still open go with the main window without calling into it.
    f.Window().CreateBasicPropertiesWindow(mic);
    QVERIFY(f.Window().findChild<KIVBasicProperties *>());
}

// Each case makes the same edit and then leaves the window in a different way. The edit reaches
// the source immediately, so leaving has to either keep it or undo it completely.
void TestSourceWindows::propertiesWindowKeepsOrPutsBackTheSettings()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVScene scene = f.Window().GetCurrentScene();

    struct Case {
        // Serves as the source's name, as the failure message and as the key that picks the button
        // below, so changing a text here can change the way the window is closed.
        const char *how;
        QMessageBox::StandardButton answer; // NoButton: no question expected
        // Whether the edit is still in the source right after the closing attempt. It is true for
        // the cancelled question as well, since the window stays open with the edit in place.
        bool kept;
        bool staysOpen;
    };
    const Case cases[] = {
        {"discard", QMessageBox::Discard, false, false},
        {"cancel button", QMessageBox::NoButton, false, false},
        {"ok button", QMessageBox::NoButton, true, false},
        {"save", QMessageBox::Save, true, false},
        {"cancel the question", QMessageBox::Cancel, true, true},
    };
    for (const Case &c : cases) {
        // Only the colour is set: an edit of the size adds keys that a
        // restore has to take away again.
        KIVData settings(kiv_data_create());
        kiv_data_set_int(settings, "color", 0xff00ff00);
        KIVSource source(kiv_source_create("color_source", c.how, settings, nullptr));
        kiv_sceneitem_t *item = kiv_scene_add(scene, source);
        kivbasictest::SelectOnly(scene, {item});
        // Taken before the window opens, so it also records which keys are absent at that moment.
        const std::string before = SettingsJson(source);
        const uint32_t widthBefore = kiv_source_get_width(source);

        QMetaObject::invokeMethod(&f.Window(), "on_actionSourceProperties_triggered");
        auto *window = f.Window().findChild<KIVBasicProperties *>();
        QVERIFY2(window, c.how);
        QPointer<KIVBasicProperties> guard(window);
        QCOMPARE(window->windowTitle(), LookupQText("Basic.PropertiesWindow").arg(c.how));

        auto spins = window->findChildren<QSpinBox *>();
        QVERIFY(spins.size() >= 2);
        // The spin boxes are found by position: the first is the width, as the check for 321 below
        // confirms. A new number property placed ahead of them would shift the indexes.
        spins[0]->setValue(321);
        spins[1]->setValue(123);
        const std::string edited = SettingsJson(source);
        QVERIFY(edited != before);
        QCOMPARE(kiv_source_get_width(source), 321u);

        kivtest::ModalDriver driver;
        // With NoButton nothing is queued, so a question that does appear is recorded as
        // unexpected and fails the case.
        if (c.answer != QMessageBox::NoButton)
            driver.Press(c.answer);
        auto *buttons = window->findChild<QDialogButtonBox *>("buttonBox");
        if (!strcmp(c.how, "cancel button"))
            buttons->button(QDialogButtonBox::Cancel)->click();
        else if (!strcmp(c.how, "ok button"))
            buttons->button(QDialogButtonBox::Ok)->click();
        else
            window->close();
        QTRY_VERIFY(driver.Done());
        QVERIFY2(!driver.unexpected, c.how);

        QCOMPARE(SettingsJson(source), c.kept ? edited : before);
        QCOMPARE(kiv_source_get_width(source), c.kept ? 321u : widthBefore);
        // Cancelling the question only stops the close, so the window needs a real Ok before the
        // next case can begin.
        if (c.staysOpen) {
            QVERIFY(guard && guard->isVisible());
            buttons->button(QDialogButtonBox::Ok)->click();
        }
        // Waiting for the deletion matters for the loop too: findChild in the next round could
        // otherwise return this old window.
        QTRY_VERIFY2(!guard, c.how);
    }
    QCOMPARE(config_get_int(GetGlobalConfig(), "PropertiesWindow", "cx") > 0, true);
}

// Uses pages of plain colour so that scrolling, focus and clicks can each be read from one pixel
// of the interaction view.
void TestSourceWindows::interactionWindowForwardsInput()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    QTemporaryDir dir;
    // Red lies above blue, so the colour in the middle of the view tells how far the page is
    // scrolled.
    WritePage(dir, "long.html", ColouredBlock("#ff0000") + ColouredBlock("#0000ff"));
    WritePage(dir, "green.html", ColouredBlock("#00ff00"));
    WritePage(dir, "links.html",
              "<p style=\"font-size:80px;margin:0\"><a href=\"green.html\">GOGOGO</a></p>"
              "<p style=\"font-size:80px;margin:0\"><a href=\"long.html\">BACKBACK</a></p>");

    KIVData settings(kiv_data_create());
    kiv_data_set_string(settings, "url",
                        QUrl::fromLocalFile(dir.filePath("long.html")).toString().toUtf8());
    // The page size is repeated as 200 and 150 in viewPoint below; the two places have to change
    // together.
    kiv_data_set_int(settings, "width", 200);
    kiv_data_set_int(settings, "height", 150);
    KIVSource page(kiv_source_create("browser_source", "Page", settings, nullptr));
    KIVScene scene = f.Window().GetCurrentScene();
    kiv_sceneitem_t *item = kiv_scene_add(scene, page);
    kivbasictest::SelectOnly(scene, {item});

    f.Window().on_actionInteract_triggered();
    auto *window = f.Window().findChild<KIVBasicInteraction *>();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), LookupQText("Basic.InteractionWindow").arg("Page"));
    auto *view = window->findChild<KIVQTDisplay *>("preview");
    QTRY_VERIFY(view->GetDisplay());
    QTRY_VERIFY_WITH_TIMEOUT(Near(ShownAt(view, 0.5, 0.5), Qt::red), kDrawnWithinMs);

    // A view point for a point of the page.
    auto viewPoint = [view](int x, int y) {
        const QSize size = view->GetPixelSize();
        // The page is drawn scaled and offset inside the view, so a page point becomes offset plus
        // coordinate times scale. The extra 1 steps inside the picture's edge. With offsets 0 and
        // 50 and scale 2, page point (100, 75) becomes (201, 201).
        const ProjectorFit fit =
            FitProjectorPicture(200, 150, uint32_t(size.width()), uint32_t(size.height()));
        return QPoint(int(fit.x + x * fit.scale + 1), int(fit.y + y * fit.scale + 1));
    };

    // A negative angle delta scrolls down. Qt counts in eighths of a degree, so -400 is 50
    // degrees, a little over three notches of a common wheel.
    QWheelEvent down(QPointF(viewPoint(100, 75)), view->mapToGlobal(viewPoint(100, 75)), QPoint(),
                     QPoint(0, -400), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &down);
    QTRY_VERIFY_WITH_TIMEOUT(Near(ShownAt(view, 0.5, 0.5), Qt::blue), kDrawnWithinMs);

    // Shift+space pages back up.
    QTest::keyClick(view, Qt::Key_Space, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Space, Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(Near(ShownAt(view, 0.5, 0.5), Qt::red), kDrawnWithinMs);

    // Focus reaches the source: it draws its frame.
    QFocusEvent focusIn(QEvent::FocusIn);
    QApplication::sendEvent(view, &focusIn);
    // The coloured block doesn't reach the left edge, so this point shows the white page until the
    // focus frame is drawn over it.
    const QPoint edge = viewPoint(0, 75);
    auto edgeColour = [view, edge]() { return view->LastFrame().pixelColor(edge); };
    QTRY_VERIFY_WITH_TIMEOUT(Near(edgeColour(), QColor(40, 120, 220)), kDrawnWithinMs);
    QFocusEvent focusOut(QEvent::FocusOut);
    QApplication::sendEvent(view, &focusOut);
    QTRY_VERIFY_WITH_TIMEOUT(Near(edgeColour(), Qt::white), kDrawnWithinMs);

    // A click on a link opens the linked page.
    KIVData links(kiv_data_create());
    kiv_data_set_string(links, "url", dir.filePath("links.html").toUtf8());
    kiv_source_update(page, links);
    // The point lies in the first line of text, the link to the green page. Hitting the second
    // link would open the long page, which starts red, so green proves that the position was
    // mapped correctly.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, viewPoint(30, 50));
    QTRY_VERIFY_WITH_TIMEOUT(Near(ShownAt(view, 0.5, 0.5), Qt::green), kDrawnWithinMs);

    QPointer<KIVBasicInteraction> guard(window);
    kiv_source_set_name(page, "Site");
    QTRY_COMPARE(window->windowTitle(), LookupQText("Basic.InteractionWindow").arg("Site"));
    kiv_source_remove(page);
    QTRY_VERIFY(!guard);
    QVERIFY(config_get_int(GetGlobalConfig(), "InteractionWindow", "cx") > 0);
}

// RunAddSourceDialog blocks until its dialog ends, so each round registers its answer first and
// checks what the answer recorded afterwards.
void TestSourceWindows::addSourceDialogCreatesAndReuses()
{
    Fixture f;
    QCOMPARE(f.Start(), QString());
    KIVScene scene = f.Window().GetCurrentScene();
    // Belongs to no scene but has to stay alive for the whole test: it keeps the name taken and
    // must show up in the list of existing sources.
    KIVSource taken(kiv_source_create("color_source", "Color Source", nullptr, nullptr));
    // Finds items by the name of their source, so two items sharing one source count as two. The
    // name and the result list go through one pair because the callback can't capture, and
    // returning true keeps the enumeration going.
    auto itemsOf = [&scene](const char *name) {
        QList<kiv_sceneitem_t *> found;
        std::pair<const char *, QList<kiv_sceneitem_t *> *> data{name, &found};
        kiv_scene_enum_items(
            scene,
            [](kiv_scene_t *, kiv_sceneitem_t *item, void *param) {
                auto *d = static_cast<std::pair<const char *, QList<kiv_sceneitem_t *> *> *>(param);
                if (!strcmp(kiv_source_get_name(kiv_sceneitem_get_source(item)), d->first))
                    d->second->append(item);
                return true;
            },
            &data);
        return found;
    };

    // New: the proposed name skips the taken one; a taken name is refused
    // first; the new item starts hidden as asked, and its settings open.
    QString proposed;
    kivtest::ModalDriver boxes;
    boxes.Press(QMessageBox::Ok);
    kivtest::AnswerNext<KIVBasicSourceSelect>([&proposed](KIVBasicSourceSelect *dialog) {
        auto *name = dialog->findChild<QLineEdit *>("sourceName");
        proposed = name->text();
        name->setText("Color Source");
        // Raises the button box's signal as a press of Ok would. The message box about the taken
        // name opens and closes inside this call, and the dialog is still there for the second
        // name.
        QMetaObject::invokeMethod(dialog->findChild<QDialogButtonBox *>("buttonBox"), "accepted");
        name->setText("Backdrop");
        dialog->findChild<QCheckBox *>("sourceVisible")->setChecked(false);
        QMetaObject::invokeMethod(dialog->findChild<QDialogButtonBox *>("buttonBox"), "accepted");
    });
    f.Window().RunAddSourceDialog("color_source");
    QCOMPARE(proposed, QString("Color Source 2"));
    QVERIFY(boxes.Done());
    QCOMPARE(itemsOf("Backdrop").size(), 1);
    QVERIFY(!kiv_sceneitem_visible(itemsOf("Backdrop")[0]));
    auto *settingsWindow = f.Window().findChild<KIVBasicProperties *>();
    QVERIFY(settingsWindow);
    // Nothing was edited, so closing asks no question.
    settingsWindow->close();

    // Existing: a second item of the same source; only that type is listed.
    QStringList listed;
    kivtest::AnswerNext<KIVBasicSourceSelect>([&listed](KIVBasicSourceSelect *dialog) {
        auto *list = dialog->findChild<QListWidget *>("sourceList");
        for (int i = 0; i < list->count(); ++i)
            listed << list->item(i)->text();
        dialog->findChild<QRadioButton *>("selectExisting")->setChecked(true);
        list->setCurrentRow(0);
        QMetaObject::invokeMethod(dialog->findChild<QDialogButtonBox *>("buttonBox"), "accepted");
    });
    f.Window().RunAddSourceDialog("color_source");
    // The order counts too: "Backdrop" comes first although it was created later.
    QCOMPARE(listed, (QStringList{"Backdrop", "Color Source"}));
    QCOMPARE(itemsOf("Backdrop").size(), 2);
    QVERIFY(kiv_sceneitem_visible(itemsOf("Backdrop").last())); // items come bottom first

    // Scenes: only existing ones other than the current scene are offered.
    QStringList scenes;
    kivtest::AnswerNext<KIVBasicSourceSelect>([&scenes](KIVBasicSourceSelect *dialog) {
        QVERIFY(dialog->findChild<QRadioButton *>("selectExisting")->isChecked());
        QVERIFY(!dialog->findChild<QLineEdit *>("sourceName")->isEnabled());
        auto *list = dialog->findChild<QListWidget *>("sourceList");
        for (int i = 0; i < list->count(); ++i)
            scenes << list->item(i)->text();
        // Rejecting leaves the scene as it is; this round only reads what is offered.
        dialog->reject();
    });
    f.Window().RunAddSourceDialog("scene");
    // The expected names come from the main window itself, so the check holds whatever scenes the
    // Fixture starts with. They are sorted because the dialog lists them that way.
    QStringList others = f.SceneNames();
    others.removeAll(f.Window().GetSceneList()->currentItem()->text());
    others.sort();
    QCOMPARE(scenes, others);
}

int main(int argc, char *argv[])
{
    // The temporary home has to exist before KIVApp is built and outlive it; as the first local it
    // is destroyed last. The application class is also why main is written out here instead of
    // using Qt's ready-made macro.
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestSourceWindows test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_source_windows.moc"
