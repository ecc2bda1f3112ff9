// The generic properties view over engine property lists: every kind of
// control stores its edits in the settings object and applies them to the
// edited object, lists that change with a value rebuild the form, and the
// frame-rate row offers and stores rates.
#include <QSignalSpy>
#include <QTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>

#include "ComboBoxIgnoreScroll.h"
#include "DoubleSlider.h"
#include "KIVFrameRatePropertyWidget.h"
#include "KIVPropertiesView.h"
#include "SpinBoxIgnoreScroll.h"
#include "kiv-test-support.h"
#include "KIVApp.h"
#include "modal-driver.h"

#include <functional>
#include <memory>

namespace {

// The edited object of the tests: counts the updates it receives.
struct Target {
    // Raised by the update callback of ViewOf. Tests compare it with its value after building,
    // because building a list control may already store an entry.
    int updates = 0;
    // Called by the view for its property list, at the first build and again at a rebuild, so it
    // makes a new list on each call.
    std::function<kiv_properties_t *()> build;
};

// Passes the target as the view's untyped object, and both callbacks cast it back. The view keeps
// that pointer, so the target must outlive it; the tests declare target and settings before the
// view for this reason. A minSize above 0 sets the least label width.
std::unique_ptr<KIVPropertiesView> ViewOf(kiv_data_t *settings, Target &target, int minSize = 0)
{
    return std::make_unique<KIVPropertiesView>(
        settings, &target,
        [](void *obj) { return static_cast<Target *>(obj)->build(); },
        [](void *obj, kiv_data_t *) { static_cast<Target *>(obj)->updates++; }, minSize);
}

// Searches nested widgets too and returns the first of type T whose tooltip is exactly tip, or
// null. The type matters where several widgets could share a tooltip.
template<typename T> T *ByToolTip(QWidget *view, const QString &tip)
{
    for (T *widget : view->findChildren<T *>())
        if (widget->toolTip() == tip)
            return widget;
    return nullptr;
}

// Returns null when no label has exactly this text. Tests also use that result to show that a row
// has left the form.
QLabel *LabelByText(QWidget *view, const QString &text)
{
    for (QLabel *label : view->findChildren<QLabel *>())
        if (label->text() == text)
            return label;
    return nullptr;
}

// Long descriptions name the controls for the tests.
kiv_property_t *Tip(kiv_property_t *p, const char *tip)
{
    // Returning the property lets Tip wrap an add call directly. The view shows the long
    // description as the control's tooltip, where ByToolTip finds it.
    kiv_property_set_long_description(p, tip);
    return p;
}

// Clicks counted and answer given by ButtonClicked. Both are globals shared by the tests, so a
// test sets them before it clicks.
int g_buttonClicks = 0;
bool g_buttonAnswer = false;
// The returned value tells the view whether to rebuild the form; the test chooses it through
// g_buttonAnswer.
bool ButtonClicked(kiv_properties_t *, kiv_property_t *, void *)
{
    g_buttonClicks++;
    return g_buttonAnswer;
}

// Builds one form with many kinds of control. The order matters: some tests take the first check
// box, slider or group they find, so a new property placed in front can change which control they
// get.
kiv_properties_t *EveryKind()
{
    kiv_properties_t *props = kiv_properties_create();
    Tip(kiv_properties_add_bool(props, "flag", "Flag"), "flag");
    Tip(kiv_properties_add_int_slider(props, "count", "Count", 0, 100, 5), "count");
    // With a step of 0.25 the slider has positions 0 to 4, so 0.5 sits at position 2.
    Tip(kiv_properties_add_float_slider(props, "ratio", "Ratio", 0.0, 1.0, 0.25), "ratio");
    Tip(kiv_properties_add_text(props, "title", "Title", KIV_TEXT_DEFAULT), "title");
    Tip(kiv_properties_add_text(props, "notes", "Notes", KIV_TEXT_MULTILINE), "notes");
    Tip(kiv_properties_add_text(props, "secret", "Secret", KIV_TEXT_PASSWORD), "secret");
    kiv_property_t *list = Tip(kiv_properties_add_list(props, "mode", "Mode", KIV_COMBO_TYPE_LIST,
                                                       KIV_COMBO_FORMAT_STRING),
                               "mode");
    // The first entry is what the view falls back to when the settings name no entry on offer:
    // "fast" here, and 48000 in the rate list below.
    kiv_property_list_add_string(list, "Fast", "fast");
    kiv_property_list_add_string(list, "Slow", "slow");
    kiv_property_t *numbers = Tip(
        kiv_properties_add_list(props, "rate", "Rate", KIV_COMBO_TYPE_LIST, KIV_COMBO_FORMAT_INT),
        "rate");
    kiv_property_list_add_int(numbers, "48 kHz", 48000);
    kiv_property_list_add_int(numbers, "44.1 kHz", 44100);
    Tip(kiv_properties_add_color(props, "color", "Color"), "color");
    Tip(kiv_properties_add_font(props, "font", "Font"), "font");
    Tip(kiv_properties_add_path(props, "file", "File", KIV_PATH_FILE, "*.png", nullptr), "file");
    Tip(kiv_properties_add_button(props, "go", "Go", ButtonClicked), "go");
    Tip(kiv_properties_add_editable_list(props, "files", "Files",
                                         KIV_EDITABLE_LIST_TYPE_STRINGS, nullptr, nullptr),
        "files");
    // The inner list becomes the content of a checkable group. Its values are stored beside the
    // others in the settings, not below the group's name.
    kiv_properties_t *inner = kiv_properties_create();
    Tip(kiv_properties_add_int(inner, "depth", "Depth", 0, 10, 1), "depth");
    Tip(kiv_properties_add_group(props, "extra", "Extra", KIV_GROUP_CHECKABLE, inner), "extra");
    return props;
}

// Makes a stored list in the form the editable list reads: one object per entry, with its text
// under "value". Each item's own reference is released after the push, and the caller owns the
// array returned.
kiv_data_array_t *Entries(std::initializer_list<const char *> values)
{
    kiv_data_array_t *array = kiv_data_array_create();
    for (const char *value : values) {
        kiv_data_t *item = kiv_data_create();
        kiv_data_set_string(item, "value", value);
        kiv_data_array_push_back(array, item);
        kiv_data_release(item);
    }
    return array;
}

// Reads back a stored list in order. If selected is given, one flag per entry is appended to it;
// it is not cleared first, so pass an empty list.
QStringList EntryTexts(kiv_data_t *settings, const char *name, QList<bool> *selected = nullptr)
{
    QStringList texts;
    kiv_data_array_t *array = kiv_data_get_array(settings, name);
    // The array is tested in the loop condition, so a name with no stored list gives an empty
    // result.
    for (size_t i = 0; array && i < kiv_data_array_count(array); ++i) {
        kiv_data_t *item = kiv_data_array_item(array, i);
        texts << QString::fromUtf8(kiv_data_get_string(item, "value"));
        if (selected)
            *selected << kiv_data_get_bool(item, "selected");
        kiv_data_release(item);
    }
    kiv_data_array_release(array);
    return texts;
}

// "visible" hides "detail" when ticked; the list reports a changed form.
bool ToggleDetail(kiv_properties_t *props, kiv_property_t *, kiv_data_t *settings)
{
    // Works on the property list handed in, not on a remembered property, because each rebuild
    // makes a new list. Ticked hides the text row, unticked shows it.
    kiv_property_set_visible(kiv_properties_get(props, "detail"),
                             !kiv_data_get_bool(settings, "visible"));
    // True asks the view to rebuild the form, which is how the changed visibility reaches the
    // screen.
    return true;
}

} // namespace

// Each test builds its own target, settings and view, and the button globals are the only state
// shared in this class. Most tests need no running engine; the one that edits a real source starts
// and stops it by itself.
class TestPropertiesView : public QObject {
    Q_OBJECT

private slots:
    void everyKindStoresItsEdits();
    void editableListMovesKeepTheSelection();
    void fileListAddsPickedPaths();
    void passwordShowsOnlyWhileAsked();
    void colourAndFontAreShownFromSettings();
    void buttonRebuildsOnlyWhenAsked();
    void listValueNotOfferedIsReplaced();
    void emptyListWithAModifiedCallbackStoresNothing();
    void disabledAndAutoselectedEntries();
    void emptyAndInvisibleLists();
    void minimumLabelWidthReachesNestedGroups();
    void deferredUpdatesWaitForTheUser();
    void modifiedListRebuildsAndRefocuses();
    void sourceEditsReachTheSource();
    void doubleSliderSteps();
    void frameRateCandidates_data();
    void frameRateCandidates();
    void frameRateRowFromSettings_data();
    void frameRateRowFromSettings();
    void frameRateChoicesAreStored();
};

// Drives one control after another and reads the settings after each edit. The final counts cover
// the whole sequence, so an added edit changes the expected number.
void TestPropertiesView::everyKindStoresItsEdits()
{
    Target target;
    target.build = EveryKind;
    KIVData settings = kiv_data_create();
    // Both lists get a value they offer. Otherwise they would store their first entries during
    // building and the count of 0 below would not hold.
    kiv_data_set_string(settings, "mode", "slow");
    kiv_data_set_int(settings, "rate", 44100);
    auto view = ViewOf(settings, target);
    QCOMPARE(target.updates, 0); // building stores nothing
    QSignalSpy changed(view.get(), &KIVPropertiesView::Changed);

    auto *flag = view->findChild<QCheckBox *>();
    flag->click();
    QCOMPARE(kiv_data_get_bool(settings, "flag"), true);

    auto *count = ByToolTip<QSpinBox>(view.get(), "count");
    // The search for SliderIgnoreScroll can also return the floating-point slider, so the test
    // makes sure the first hit is the integer one. value(0) gives null instead of failing on an
    // empty list.
    auto *countSlider = view->findChildren<SliderIgnoreScroll *>().value(0);
    QVERIFY(countSlider && !qobject_cast<DoubleSlider *>(countSlider));
    // Moving the slider must move the spin box and store the value once, although two linked
    // controls change.
    countSlider->setValue(35);
    QCOMPARE(count->value(), 35);
    QCOMPARE(kiv_data_get_int(settings, "count"), 35LL);

    auto *ratio = ByToolTip<QDoubleSpinBox>(view.get(), "ratio");
    auto *ratioSlider = view->findChild<DoubleSlider *>();
    ratio->setValue(0.5);
    // 0.5 divided by the step 0.25 gives slider position 2.
    QCOMPARE(ratioSlider->value(), 2);
    QCOMPARE(kiv_data_get_double(settings, "ratio"), 0.5);

    // A line edit stores what the user types, not what the program sets.
    auto *title = ByToolTip<QLineEdit>(view.get(), "title");
    // QLineEdit reports setText and typed text through different signals, so this leaves the
    // stored title empty. The typed keys then go behind the text and store it whole.
    title->setText("set by code");
    QCOMPARE(QString(kiv_data_get_string(settings, "title")), QString());
    QTest::keyClicks(title, "ab");
    QCOMPARE(QString::fromUtf8(kiv_data_get_string(settings, "title")), QString("set by codeab"));

    auto *notes = view->findChild<QPlainTextEdit *>();
    // Unlike the line edit, the multi-line field also stores text set by the program.
    notes->setPlainText("one\ntwo");
    QCOMPARE(QString(kiv_data_get_string(settings, "notes")), QString("one\ntwo"));

    auto *mode = ByToolTip<QComboBox>(view.get(), "mode");
    QCOMPARE(mode->currentText(), QString("Slow"));
    mode->setCurrentIndex(0);
    QCOMPARE(QString(kiv_data_get_string(settings, "mode")), QString("fast"));

    auto *rate = ByToolTip<QComboBox>(view.get(), "rate");
    QCOMPARE(rate->currentText(), QString("44.1 kHz"));
    rate->setCurrentIndex(0);
    QCOMPARE(kiv_data_get_int(settings, "rate"), 48000LL);

    auto *group = view->findChild<QGroupBox *>();
    QCOMPARE(group->accessibleName(), QString("group"));
    // The group starts unticked because the settings hold no value for "extra".
    QVERIFY(group->isCheckable() && !group->isChecked());
    group->setChecked(true);
    QCOMPARE(kiv_data_get_bool(settings, "extra"), true);
    auto *depth = ByToolTip<QSpinBox>(group, "depth");
    QVERIFY(depth);
    depth->setValue(4);
    // The value is read from the top level of the settings, although the control sits inside the
    // group.
    QCOMPARE(kiv_data_get_int(settings, "depth"), 4LL);

    // One update and one notice per stored edit.
    QCOMPARE(changed.count(), 10);
    QCOMPARE(target.updates, 10);
}

void TestPropertiesView::editableListMovesKeepTheSelection()
{
    Target target;
    target.build = EveryKind;
    KIVData settings = kiv_data_create();
    KIVDataArray entries = Entries({"a", "b", "c", "d", "e"});
    kiv_data_set_array(settings, "files", entries);
    auto view = ViewOf(settings, target);
    // The value is 2 here, since neither mode nor rate is set. Later counts are taken relative to
    // it.
    const int built = target.updates; // the two lists store their first entries
    auto *list = view->findChild<QListWidget *>();
    QCOMPARE(list->count(), 5);
    // Finds a list button by the theme name it carries. The cast gives both return statements the
    // same type, which the lambda needs to deduce its result.
    auto button = [&](const char *theme) {
        for (QPushButton *b : view->findChildren<QPushButton *>())
            if (b->property("themeID").toString() == theme)
                return b;
        return static_cast<QPushButton *>(nullptr);
    };

    // Selects a, b and d, a block at the top edge plus a single row with a gap above it.
    for (int row : {0, 1, 3})
        list->item(row)->setSelected(true);
    button("upArrowIconSmall")->click();
    QList<bool> selected;
    // a and b are at the top already and stay; d changes places with c. The selection follows the
    // entries, so rows 0 to 2 are now selected and are stored as such.
    QCOMPARE(EntryTexts(settings, "files", &selected), (QStringList{"a", "b", "d", "c", "e"}));
    QCOMPARE(selected, (QList<bool>{true, true, true, false, false}));

    button("downArrowIconSmall")->click();
    // The selected a, b and d each move down one row, and c, which was below them, ends up on top.
    QCOMPARE(EntryTexts(settings, "files"), (QStringList{"c", "a", "b", "d", "e"}));

    list->clearSelection();
    button("removeIconSmall")->click(); // nothing selected: rewritten all the same
    QCOMPARE(EntryTexts(settings, "files").size(), 5);
    // Moving up, moving down and the removal without a selection each count as one update.
    QCOMPARE(target.updates, built + 3);
    list->item(0)->setSelected(true);
    list->item(4)->setSelected(true);
    button("removeIconSmall")->click();
    // The list was c, a, b, d, e, so removing rows 0 and 4 takes out c and e. Both go in one click
    // although the row numbers shift after the first removal.
    QCOMPARE(EntryTexts(settings, "files"), (QStringList{"a", "b", "d"}));
}

// A file list's add menu: the folder or files picked are appended and stored,
// under the dialog title of their kind; a cancelled dialog adds nothing.
void TestPropertiesView::fileListAddsPickedPaths()
{
    QTemporaryDir folder;
    const QString file = folder.filePath("clip.mp4");
    QFile clip(file);
    // The file must exist on disk so that the dialog can pick it; the check also confirms that its
    // one byte was written.
    QVERIFY(clip.open(QIODevice::WriteOnly) && clip.write("x") == 1);
    clip.close();
    Target target;
    target.build = [] {
        kiv_properties_t *props = kiv_properties_create();
        kiv_properties_add_editable_list(props, "files", "Files", KIV_EDITABLE_LIST_TYPE_FILES,
                                         "*.mp4", nullptr);
        return props;
    };
    KIVData settings = kiv_data_create();
    auto view = ViewOf(settings, target);
    QPushButton *add = nullptr;
    for (QPushButton *b : view->findChildren<QPushButton *>())
        if (b->property("themeID").toString() == "addIconSmall")
            add = b;
    QVERIFY(add);

    // The cases run on the same view, so the stored list grows from one to the next: first the
    // folder, then the file behind it.
    const struct {
        const char *menuEntry;
        const char *title;
        QString path;
    } cases[] = {
        {"Basic.PropertiesWindow.AddDir", "Basic.PropertiesWindow.AddEditableListDir",
         folder.path()},
        {"Basic.PropertiesWindow.AddFiles", "Basic.PropertiesWindow.AddEditableListFiles", file},
    };
    QStringList expected;
    for (const auto &c : cases) {
        const int updates = target.updates;
        {
            // The driver has to be ready before the click, because menu and dialog run inside
            // click() and would otherwise wait for a user. The block ends its life before the
            // second driver is made.
            kivtest::ModalDriver cancelled;
            cancelled.Then<QFileDialog>([](QFileDialog *dialog) { dialog->reject(); });
            kivtest::ChooseFromPopup(LookupQText(c.menuEntry));
            add->click();
            QVERIFY(cancelled.Done());
            // After the cancelled dialog the stored list still equals what the earlier cases
            // added, and no update was sent.
            QCOMPARE(EntryTexts(settings, "files"), expected);
            QCOMPARE(target.updates, updates);
        }

        kivtest::ModalDriver picked;
        picked.ChooseFile(c.path);
        kivtest::ChooseFromPopup(LookupQText(c.menuEntry));
        add->click();
        QVERIFY(picked.Done());
        // The title text has a place for the property's description, which is "Files" here.
        QCOMPARE(picked.titles, QStringList{LookupQText(c.title).arg("Files")});
        expected << c.path;
        QCOMPARE(EntryTexts(settings, "files"), expected);
        // Picking a path stores the list once, so the target receives exactly one update for it.
        QCOMPARE(target.updates, updates + 1);
    }
}

void TestPropertiesView::passwordShowsOnlyWhileAsked()
{
    Target target;
    target.build = EveryKind;
    KIVData settings = kiv_data_create();
    kiv_data_set_string(settings, "secret", "hunter2");
    auto view = ViewOf(settings, target);
    const int built = target.updates;
    auto *secret = ByToolTip<QLineEdit>(view.get(), "secret");
    QCOMPARE(secret->echoMode(), QLineEdit::Password);
    QPushButton *show = nullptr;
    // The form has many push buttons; the one beside the password field is recognised by being
    // checkable.
    for (QPushButton *b : view->findChildren<QPushButton *>())
        if (b->isCheckable())
            show = b;
    QCOMPARE(show->text(), QString("Show"));
    show->click();
    QCOMPARE(secret->echoMode(), QLineEdit::Normal);
    QCOMPARE(show->text(), QString("Hide"));
    show->click();
    QCOMPARE(secret->echoMode(), QLineEdit::Password);
    QCOMPARE(show->text(), QString("Show"));
    // Showing and hiding changes just the echo mode, so the target receives no update for it.
    QCOMPARE(target.updates, built);
}

void TestPropertiesView::colourAndFontAreShownFromSettings()
{
    Target target;
    target.build = EveryKind;
    KIVData settings = kiv_data_create();
    // The red part is the lowest byte, followed by green, blue and alpha. The LL suffix is needed
    // because 128 shifted by 24 no longer fits a signed 32-bit integer.
    kiv_data_set_int(settings, "color", (128LL << 24) | (255LL << 16)); // alpha 128, blue
    KIVData font = kiv_data_create();
    kiv_data_set_string(font, "face", "DejaVu Sans");
    kiv_data_set_string(font, "style", "Bold");
    kiv_data_set_int(font, "size", 72);
    // The bits 1 and 4 are the ones the view shows as bold and underlined, as checked below;
    // italic must stay off.
    kiv_data_set_int(font, "flags", 1 | 4);
    kiv_data_set_obj(settings, "font", font);
    auto view = ViewOf(settings, target);

    // The label gives the colour as alpha, red, green, blue. Alpha reads ff although 128 is
    // stored, so this kind of colour row shows the colour as opaque.
    QLabel *color = LabelByText(view.get(), "#ff0000ff");
    QVERIFY(color);
    QVERIFY(color->styleSheet().startsWith("background-color :#ff0000ff;"));

    QLabel *face = LabelByText(view.get(), "DejaVu Sans Bold");
    QVERIFY(face);
    // The sample text does not take the stored size of 72. It is shown at 28 points, or at the
    // default label size if that is larger.
    const int expected = std::max(QLabel().font().pointSize(), 28);
    QCOMPARE(face->font().pointSize(), expected);
    QVERIFY(face->font().bold() && face->font().underline() && !face->font().italic());
    KIVData stored = kiv_data_get_obj(settings, "font");
    // The smaller display size must not find its way back into the settings.
    QCOMPARE(kiv_data_get_int(stored, "size"), 72LL);

    // Cancelled pickers store nothing: the path field is read-only and only
    // its dialog changes it.
    QVERIFY(ByToolTip<QLineEdit>(view.get(), "file")->isReadOnly());
}

void TestPropertiesView::buttonRebuildsOnlyWhenAsked()
{
    Target target;
    target.build = EveryKind;
    KIVData settings = kiv_data_create();
    auto view = ViewOf(settings, target);
    const int built = target.updates;
    QSignalSpy refreshed(view.get(), &KIVPropertiesView::PropertiesRefreshed);
    QSignalSpy changed(view.get(), &KIVPropertiesView::Changed);
    g_buttonClicks = 0;

    g_buttonAnswer = false;
    ByToolTip<QPushButton>(view.get(), "go")->click();
    QCOMPARE(g_buttonClicks, 1);
    // A rebuild runs from the event loop, so pending events are handled before its absence is
    // checked.
    QCoreApplication::processEvents();
    QCOMPARE(refreshed.count(), 0);

    g_buttonAnswer = true;
    ByToolTip<QPushButton>(view.get(), "go")->click();
    QCOMPARE(g_buttonClicks, 2);
    // Waits because the rebuild follows after the click has returned. It emits neither Changed nor
    // an update, since no value was edited.
    QTRY_COMPARE(refreshed.count(), 1);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(target.updates, built);
}

void TestPropertiesView::listValueNotOfferedIsReplaced()
{
    Target target;
    target.build = EveryKind;
    KIVData settings = kiv_data_create();
    // "gone" is not among the entries, so the view has no row to show for it and takes the first
    // one.
    kiv_data_set_string(settings, "mode", "gone");
    auto view = ViewOf(settings, target);
    // Both lists showed their first entry and stored it while being built.
    QCOMPARE(QString(kiv_data_get_string(settings, "mode")), QString("fast"));
    QCOMPARE(kiv_data_get_int(settings, "rate"), 48000LL);
    // One update comes from each list: mode, whose value was replaced, and rate, which had none.
    QCOMPARE(target.updates, 2);
}

namespace {

// Requests a rebuild on every call, so any store made while building would lead to the next build.
bool AlwaysRebuild(kiv_properties_t *, kiv_property_t *, kiv_data_t *)
{
    return true;
}

} // namespace

// A list without entries has nothing to store while being built; storing
// anyway would rebuild the form again and again.
void TestPropertiesView::emptyListWithAModifiedCallbackStoresNothing()
{
    Target target;
    target.build = [] {
        kiv_properties_t *props = kiv_properties_create();
        kiv_property_t *list = kiv_properties_add_list(props, "server", "Server",
                                                       KIV_COMBO_TYPE_LIST,
                                                       KIV_COMBO_FORMAT_STRING);
        kiv_property_set_modified_callback(list, AlwaysRebuild);
        return props;
    };
    KIVData settings = kiv_data_create();
    auto view = ViewOf(settings, target);
    QSignalSpy refreshed(view.get(), &KIVPropertiesView::PropertiesRefreshed);
    // Gives a queued rebuild the chance to run. The spy can be attached after construction because
    // such a rebuild would only start from the event loop.
    QCoreApplication::processEvents();
    QCOMPARE(refreshed.count(), 0);
    QCOMPARE(target.updates, 0);
    // The setting must stay unset; an empty string stored for it would count as a user value.
    QVERIFY(!kiv_data_has_user_value(settings, "server"));
}

void TestPropertiesView::disabledAndAutoselectedEntries()
{
    Target target;
    target.build = [] {
        kiv_properties_t *props = kiv_properties_create();
        kiv_property_t *device = kiv_properties_add_list(props, "device", "Device",
                                                         KIV_COMBO_TYPE_LIST,
                                                         KIV_COMBO_FORMAT_STRING);
        kiv_property_list_add_string(device, "Camera", "cam");
        // Adding an entry returns its index, which is passed straight on to disable that entry.
        kiv_property_list_item_disable(device, kiv_property_list_add_string(device, "Old", "old"),
                                       true);
        kiv_property_t *size = kiv_properties_add_list(props, "size", "Size", KIV_COMBO_TYPE_LIST,
                                                       KIV_COMBO_FORMAT_STRING);
        kiv_property_list_add_string(size, "Small", "s");
        kiv_property_list_add_string(size, "Large", "l");
        return props;
    };
    KIVData settings = kiv_data_create();
    // The stored device is the disabled entry. It stays selected and stored, and the red label
    // marks it, whereas a value not on offer would be replaced.
    kiv_data_set_string(settings, "device", "old");
    kiv_data_set_string(settings, "size", "s");
    // The stored value is "s" but the automatic choice is "l". The list marks this difference with
    // a text built from the auto-select format.
    kiv_data_set_autoselect_string(settings, "size", "l");
    auto view = ViewOf(settings, target);

    QLabel *device = LabelByText(view.get(), "Device");
    QCOMPARE(device->styleSheet(), QString("QLabel { color: red; }"));
    QVERIFY(LabelByText(view.get(), "Size")->styleSheet().isEmpty());
    // This form sets no tooltips, so the second combo box is taken by position; it follows the
    // order of the list.
    QComboBox *size = view->findChildren<QComboBox *>().value(1);
    QCOMPARE(size->currentText(), QString("Basic.PropertiesWindow.AutoSelectFormat"));
    // Neither the disabled nor the automatically chosen entry may cause a store while building.
    QCOMPARE(target.updates, 0);
}

void TestPropertiesView::emptyAndInvisibleLists()
{
    Target target;
    // A list with no properties at all gives a form with a notice in it.
    target.build = [] { return kiv_properties_create(); };
    KIVData settings = kiv_data_create();
    auto empty = ViewOf(settings, target);
    QVERIFY(LabelByText(empty.get(), "Basic.PropertiesWindow.NoProperties"));

    target.build = [] {
        kiv_properties_t *props = kiv_properties_create();
        // Properties that exist but are hidden are a different case: the form holds no widgets,
        // not even the notice.
        kiv_property_set_visible(kiv_properties_add_bool(props, "a", "A"), false);
        kiv_property_set_visible(kiv_properties_add_text(props, "b", "B", KIV_TEXT_DEFAULT),
                                 false);
        return props;
    };
    auto hidden = ViewOf(settings, target);
    // Goes through the QScrollArea base to reach the form widget inside and counts its children at
    // any depth.
    QCOMPARE(static_cast<QScrollArea *>(hidden.get())->widget()->findChildren<QWidget *>().size(), 0);
}

void TestPropertiesView::minimumLabelWidthReachesNestedGroups()
{
    Target target;
    target.build = EveryKind;
    KIVData settings = kiv_data_create();
    auto view = ViewOf(settings, target, 170);
    // "Depth" lies inside the group, so it shows that the width is passed on to nested forms.
    for (const char *text : {"Count", "Title", "Mode", "Depth"}) {
        QLabel *label = LabelByText(view.get(), text);
        QVERIFY2(label, text);
        QCOMPARE(label->minimumWidth(), 170);
        QCOMPARE(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    }
}

void TestPropertiesView::deferredUpdatesWaitForTheUser()
{
    Target target;
    target.build = [] {
        kiv_properties_t *props = EveryKind();
        // The flag belongs to the property list, so it is set on the list that build returns and
        // the view reads it from there.
        kiv_properties_set_flags(props, KIV_PROPERTIES_DEFER_UPDATE);
        return props;
    };
    KIVData settings = kiv_data_create();
    // Both lists get offered values, so building has nothing to store and the counts below come
    // from the click alone.
    kiv_data_set_string(settings, "mode", "fast");
    kiv_data_set_int(settings, "rate", 48000);
    auto view = ViewOf(settings, target);
    QVERIFY(view->IsUpdateDeferred());
    QSignalSpy changed(view.get(), &KIVPropertiesView::Changed);
    view->findChild<QCheckBox *>()->click();
    QCOMPARE(kiv_data_get_bool(settings, "flag"), true);
    QCOMPARE(changed.count(), 1);
    // The edit is stored and announced at once; only the update of the target waits for
    // ApplySettingsNow.
    QCOMPARE(target.updates, 0);
    view->ApplySettingsNow();
    QCOMPARE(target.updates, 1);
}

void TestPropertiesView::modifiedListRebuildsAndRefocuses()
{
    Target target;
    target.build = [] {
        kiv_properties_t *props = kiv_properties_create();
        kiv_property_t *visible = kiv_properties_add_bool(props, "visible", "Visible");
        kiv_property_set_modified_callback(visible, ToggleDetail);
        kiv_properties_add_text(props, "detail", "Detail", KIV_TEXT_DEFAULT);
        // Thirty extra rows make the form taller than the 200 pixel view, so that there is room to
        // scroll to 40.
        for (int i = 0; i < 30; ++i) {
            const QByteArray name = "n" + QByteArray::number(i);
            kiv_properties_add_int(props, name.constData(), name.constData(), 0, 9, 1);
        }
        return props;
    };
    KIVData settings = kiv_data_create();
    auto view = ViewOf(settings, target);
    view->resize(300, 200);
    view->show();
    // The window must really be shown before the test goes on, since scroll range and focus depend
    // on a finished layout.
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QVERIFY(LabelByText(view.get(), "Detail"));
    view->verticalScrollBar()->setValue(40);
    QSignalSpy refreshed(view.get(), &KIVPropertiesView::PropertiesRefreshed);

    // The list is rebuilt from the same list after the handler has returned.
    QCheckBox *visible = view->findChild<QCheckBox *>();
    visible->click();
    // Still 0 right after the click: a rebuild replaces the check box whose signal is being
    // handled, so it may only run once that handler has returned.
    QCOMPARE(refreshed.count(), 0);
    QTRY_COMPARE(refreshed.count(), 1);
    QCoreApplication::processEvents();
    QVERIFY(!LabelByText(view.get(), "Detail"));
    // The rebuild puts the scroll bar back where it was, so the user does not lose the place in a
    // long form.
    QCOMPARE(view->verticalScrollBar()->value(), 40);
    QCheckBox *rebuilt = view->findChild<QCheckBox *>();
    // Only the addresses are compared. The old check box may be deleted by now, so visible must
    // not be used for anything else.
    QVERIFY(rebuilt && rebuilt != visible);
    // Real keyboard focus needs an active window, which some platforms do not give a test. The
    // view's own focus widget is accepted too, as it is kept without activation.
    QVERIFY(rebuilt->hasFocus() || QApplication::focusWidget() == rebuilt ||
            view->focusWidget() == rebuilt);
    // The click counts as one update, and the rebuild after it adds none.
    QCOMPARE(target.updates, 1);

    rebuilt->click();
    QTRY_COMPARE(refreshed.count(), 2);
    QTRY_VERIFY(LabelByText(view.get(), "Detail"));
}

// Uses a real source in place of the Target, so the engine has to be started here and shut down
// after the source is released.
void TestPropertiesView::sourceEditsReachTheSource()
{
    kivtest::TempHome home;
    QVERIFY(kiv_startup("en-US", nullptr, nullptr));
    kiv_source_t *source = kiv_source_create("color_source", "颜色", nullptr, nullptr);
    QVERIFY(source);
    {
        // The inner block ends before the source is released, so the view and the settings
        // references are gone by then.
        KIVData settings = kiv_source_get_settings(source);
        KIVPropertiesView view(
            settings, source,
            [](void *obj) { return kiv_source_properties(static_cast<kiv_source_t *>(obj)); },
            [](void *obj, kiv_data_t *data) {
                kiv_source_update(static_cast<kiv_source_t *>(obj), data);
            });
        QSpinBox *width = nullptr;
        // Source controls carry no test tooltips, so the width box is recognised by its maximum of
        // 16384; the second condition keeps the first match.
        for (QSpinBox *box : view.findChildren<QSpinBox *>())
            if (box->maximum() == 16384 && !width)
                width = box;
        QVERIFY(width);
        width->setValue(321);
        // Read directly after the edit, without running the event loop: the view updates the
        // source inside setValue.
        QCOMPARE(kiv_source_get_width(source), 321u);
        KIVData applied = kiv_source_get_settings(source);
        QCOMPARE(kiv_data_get_int(applied, "width"), 321LL);
    }
    kiv_source_release(source);
    kiv_shutdown();
}

void TestPropertiesView::doubleSliderSteps()
{
    DoubleSlider slider;
    QSignalSpy values(&slider, &DoubleSlider::doubleValChanged);
    // With a step of 0.3, the range 0 to 1 holds three whole steps, so the maximum is 3. The value
    // 0.5 is 1.67 steps and is rounded to position 2.
    slider.setDoubleConstraints(0.0, 1.0, 0.3, 0.5);
    QCOMPARE(slider.maximum(), 3);
    QCOMPARE(slider.value(), 2);
    slider.setValue(3);
    // Position 3 stands for 3 times 0.3, so the top of this slider is 0.9 and not 1.0. The
    // tolerance allows for binary rounding.
    QVERIFY(qAbs(values.last().at(0).toDouble() - 0.9) < 1e-9);

    // Positions count from the minimum: 0 means -10, and 40 steps of 0.5 above it reach 10.
    slider.setDoubleConstraints(-10.0, 10.0, 0.5, 0.0);
    slider.setValue(0);
    QCOMPARE(values.last().at(0).toDouble(), -10.0);
    slider.setValue(40);
    QCOMPARE(values.last().at(0).toDouble(), 10.0);
}

void TestPropertiesView::frameRateCandidates_data()
{
    QTest::addColumn<QList<uint>>("range"); // min num, min den, max num, max den
    QTest::addColumn<QStringList>("offered");
    // Both ends of the range belong to it, so 30 and 5 are offered. The rates run from high to
    // low, and faster ones are left out.
    QTest::newRow("5 to 30") << QList<uint>{5, 1, 30, 1}
                             << QStringList{"30", "29.97", "25", "24", "23.976", "5"};
    // A range whose ends are equal offers exactly that one rate.
    QTest::newRow("only 59.94") << QList<uint>{60000, 1001, 60000, 1001} << QStringList{"59.94"};
    QTest::newRow("none") << QList<uint>{} << QStringList{};
}

void TestPropertiesView::frameRateCandidates()
{
    QFETCH(QList<uint>, range);
    QFETCH(QStringList, offered);
    frame_rate_ranges_t ranges;
    if (!range.isEmpty())
        ranges.push_back({{range[0], range[1]}, {range[2], range[3]}});
    QStringList texts;
    // A candidate is a pair of text and rate. When the text is empty, the rate itself is turned
    // into text, as it would be shown to the user.
    for (const auto &candidate : KIVFrameRatePropertyWidget::simpleCandidates(ranges))
        texts << (candidate.first.isEmpty()
                      ? KIVFrameRatePropertyWidget::rateText(
                            KIVFrameRatePropertyWidget::fps(candidate.second))
                      : candidate.first);
    QCOMPARE(texts, offered);
}

namespace {

// The form has one row, with a single range from 5 to 30 frames per second and one named option
// besides the rates.
kiv_properties_t *FrameRateList()
{
    kiv_properties_t *props = kiv_properties_create();
    kiv_property_t *fps = kiv_properties_add_frame_rate(props, "fps", "FPS");
    kiv_property_frame_rate_fps_range_add(fps, {5, 1}, {30, 1});
    kiv_property_frame_rate_option_add(fps, "match", "Match Output FPS");
    return props;
}

} // namespace

void TestPropertiesView::frameRateRowFromSettings_data()
{
    QTest::addColumn<uint>("num"); // 0: nothing stored
    QTest::addColumn<uint>("den");
    QTest::addColumn<QString>("option");
    // Page 0 holds the simple list of rates, page 1 the numerator and denominator boxes, and page
    // 2 is used for a named option.
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("current"); // simple entry or rate label
    QTest::addColumn<bool>("red");
    QTest::newRow("25 in range") << 25u << 1u << QString() << 0 << "FPS: 25" << false;
    // 100 is no entry of the simple list, so the row opens on the rational page, keeps the value
    // and marks it red.
    QTest::newRow("100 outside") << 100u << 1u << QString() << 1 << "FPS: 100" << true;
    // With nothing stored the row opens on the simple page without a rate label, and it is marked
    // red because no valid rate is chosen.
    QTest::newRow("nothing stored") << 0u << 0u << QString() << 0 << "" << true;
    QTest::newRow("an option") << 0u << 0u << "match" << 2 << "" << false;
}

void TestPropertiesView::frameRateRowFromSettings()
{
    QFETCH(uint, num);
    QFETCH(uint, den);
    QFETCH(QString, option);
    QFETCH(int, page);
    QFETCH(QString, current);
    QFETCH(bool, red);
    Target target;
    target.build = FrameRateList;
    KIVData settings = kiv_data_create();
    // A numerator of 0 stores no rate. In the row where the option is empty as well, the settings
    // stay untouched.
    if (num)
        kiv_data_set_frames_per_second(settings, "fps", {num, den}, nullptr);
    if (!option.isEmpty())
        kiv_data_set_frames_per_second(settings, "fps", {0, 0}, option.toUtf8().constData());
    auto view = ViewOf(settings, target);
    auto *row = view->findChild<KIVFrameRatePropertyWidget *>();
    QVERIFY(row);
    // The page is checked apart from the mode box: for the first two modes both have the same
    // index, while an option is identified by its text.
    QCOMPARE(row->modeDisplay->currentIndex(), page);
    if (page == 2)
        QCOMPARE(row->modeSelect->currentText(), QString("Match Output FPS"));
    else
        QCOMPARE(row->modeSelect->currentIndex(), page);
    QCOMPARE(row->warningLabel->styleSheet() == "QLabel { color: red; }", red);
    QCOMPARE(row->currentFPS->isHidden(), current.isEmpty());
    if (!current.isEmpty())
        QCOMPARE(row->currentFPS->text(), current);
    // At 25 frames per second one frame lasts 1000 / 25 = 40 ms. A no-break space stands between
    // number and unit.
    if (num == 25)
        QCOMPARE(row->timePerFrame->text(), QString("Frame Interval: 40") + QChar(0x00a0) + "ms");
    // The boxes show the stored rate as it is, not limited to the range.
    if (num == 100) {
        QCOMPARE(row->numEdit->value(), 100);
        QCOMPARE(row->denEdit->value(), 1);
    }
    QCOMPARE(target.updates, 0); // building stores nothing
}

// Runs on one view from the simple list to the rational page to an option, and each step starts
// from what the previous one stored.
void TestPropertiesView::frameRateChoicesAreStored()
{
    Target target;
    target.build = FrameRateList;
    KIVData settings = kiv_data_create();
    auto view = ViewOf(settings, target);
    auto *row = view->findChild<KIVFrameRatePropertyWidget *>();
    media_frames_per_second rate{};
    const char *option = nullptr;

    // The entry reads 29.97, but the exact fraction 30000/1001 is stored and not the rounded
    // number.
    row->simpleFPS->setCurrentIndex(row->simpleFPS->findText("29.97"));
    QVERIFY(kiv_data_get_frames_per_second(settings, "fps", &rate, &option));
    QCOMPARE(rate.numerator, 30000u);
    QCOMPARE(rate.denominator, 1001u);
    QCOMPARE(row->numEdit->value(), 30000);
    QCOMPARE(row->denEdit->value(), 1001);
    // The rate lies within the first range, so that range is selected.
    QCOMPARE(row->fpsRange->currentIndex(), 0);
    QCOMPARE(target.updates, 1); // mirrored into the boxes without storing again

    row->modeSelect->setCurrentIndex(1); // rational: the same rate is stored already
    QCOMPARE(target.updates, 1);
    QVERIFY(!row->minLabel->isHidden());
    QCOMPARE(row->maxLabel->text(), QString("Max FPS: 30/1"));
    // Between these two lines the boxes read 25/1001, far below the range. The test looks at the
    // result only when both are set.
    row->numEdit->setValue(25);
    row->denEdit->setValue(1);
    QVERIFY(kiv_data_get_frames_per_second(settings, "fps", &rate, nullptr));
    QCOMPARE(rate.numerator, 25u);
    // The simple list follows the rational boxes when the rate is one of its entries.
    QCOMPARE(row->simpleFPS->currentText(), QString("25"));

    row->modeSelect->setCurrentIndex(row->modeSelect->findText("Match Output FPS"));
    // With an option stored there is no rate to read, so the call returns false and fills in the
    // option name instead.
    QVERIFY(!kiv_data_get_frames_per_second(settings, "fps", nullptr, &option));
    QCOMPARE(QString(option), QString("match"));
    QCOMPARE(row->modeDisplay->currentIndex(), 2);
    // An option needs no check against the ranges, so the warning colour is gone.
    QVERIFY(row->warningLabel->styleSheet().isEmpty());
}

QTEST_MAIN(TestPropertiesView)
#include "test_properties_view.moc"
