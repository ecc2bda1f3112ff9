// The source pop-up menu of the source list and the preview, its row-colour
// and per-source sub-menus, copying and pasting sources and filters, and the
// add-source menu.
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QWidgetAction>

#include <functional>

#include "ColorSelect.h"
#include "SourceTree.h"
#include "SourceTreeModel.h"
#include "kivbasic-fixture.h"
#include "modal-driver.h"

namespace {

// Compared character by character, blanks included, and in this order. The cases also pick entries
// by these texts, so a changed label has to be changed here and there.
const QStringList kItemEntries = {"删除", "上移", "下移", "置顶", "置底", "顺时针旋转90度",
                                  "逆时针旋转 90 度", "旋转180度", "水平翻转", "垂直翻转",
                                  "比例适配屏幕", "拉升到全屏", "屏幕居中", "设置"};
// What is left while the preview is locked: delete, the four order entries and settings. The
// entries that rotate, flip, fit or centre the source are gone, which takes the list from 14 to 6.
const QStringList kLockedEntries = {"删除", "上移", "下移", "置顶", "置底", "设置"};

// Texts of a menu's entries, separators as "-".
QStringList Texts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Runs `open`, which shows a pop-up menu and waits in it; returns the
// menu's entries and closes it, or triggers the entry named `choose`.
QStringList CapturePopup(const std::function<void()> &open, const QString &choose = QString())
{
    QStringList texts;
    bool seen = false;
    QTimer poll;
    // A pop-up menu waits in an event loop of its own, so code after open() runs only when the
    // menu is closed. The timer fires inside that loop and can reach the menu from there.
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // The timer keeps firing until the function returns. The flag makes sure that only the
        // first menu is read and answered.
        if (!menu || seen)
            return;
        seen = true;
        texts = Texts(menu);
        for (QAction *action : menu->actions())
            if (!choose.isEmpty() && action->text() == choose) {
                // Selecting the entry and pressing Return takes the same way as a user's choice,
                // so the waiting code gets the chosen action back. The handler then returns at
                // once and does not touch the menu again.
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        // Also reached when no entry has the wanted text: the menu then closes with nothing
        // chosen.
        menu->close();
    });
    poll.start(10);
    // Blocks until the handler has closed the menu. If no menu is shown at all, the list stays
    // empty, which is the result expected for a click on the empty part of the list.
    open();
    return texts;
}

// Returns the stored custom colour and hands the preset number out through the pointer. The cases
// below show the numbers: 0 after "Clear", 1 for a custom colour, and 4 for the button preset3,
// that is, the button's number plus one.
QString StoredColour(kiv_sceneitem_t *item, long long *preset)
{
    KIVData settings = kiv_sceneitem_get_private_settings(item);
    *preset = kiv_data_get_int(settings, "color-preset");
    return QString::fromUtf8(kiv_data_get_string(settings, "color"));
}

int ItemCount(kiv_scene_t *scene)
{
    int count = 0;
    kiv_scene_enum_items(
        scene,
        [](kiv_scene_t *, kiv_sceneitem_t *, void *param) {
            // The lambda captures nothing, because it must convert to a plain C callback; the
            // counter travels through the void pointer. Returning true goes on to the next item.
            ++*static_cast<int *>(param);
            return true;
        },
        &count);
    return count;
}

// Each item overwrites the one before, so the last one enumerated remains. That is the topmost, as
// the engine goes from bottom to top. An empty scene gives null.
kiv_sceneitem_t *TopItem(kiv_scene_t *scene)
{
    kiv_sceneitem_t *top = nullptr;
    kiv_scene_enum_items(
        scene,
        [](kiv_scene_t *, kiv_sceneitem_t *item, void *param) {
            *static_cast<kiv_sceneitem_t **>(param) = item;
            return true;
        },
        &top);
    return top;
}

} // namespace

// ItemCanvas supplies the window, the preview, the current scene and the selection helper. The
// cases share that window, and init() brings the scenes and the lock back to a known state before
// each of them. Most cases act through slots and menus, then read the outcome from the engine's
// items and from the list.
class TestSourcePopup : public QObject, private kivbasictest::ItemCanvas {
    Q_OBJECT

    SourceTree *sources = nullptr;

    // Each source is 40 by 20 at the origin. The last case depends on that size.
    kiv_sceneitem_t *Add(const char *name) { return ItemCanvas::Add(name, 40, 20, 0, 0); }

    // Searches by pointer at the time of the call, as rows shift when items are added or
    // reordered. Gives -1 for an item that is not in the list.
    int RowOf(kiv_sceneitem_t *item)
    {
        for (int row = 0; row < sources->GetStm()->rowCount(); row++)
            if (sources->GetStm()->Get(row) == item)
                return row;
        return -1;
    }

    void SwitchToScene(int index)
    {
        // The row itself carries its scene in the user role, so no lookup by name is needed.
        KIVScene scene = w->GetSceneList()->item(index)->data(Qt::UserRole).value<KIVScene>();
        w->SetCurrentScene(kiv_scene_get_source(scene), true);
        QTest::qWait(20);
    }

private slots:
    void initTestCase()
    {
        StartItemCanvas("popup");
        // A failed check inside StartItemCanvas returns only from that function. Without this test
        // the code would go on with a window that may not be there.
        if (QTest::currentTestFailed())
            return;
        sources = w->findChild<SourceTree *>("sources");
        QVERIFY(sources);
        // The paste case needs a second scene to paste into.
        QVERIFY(w->GetSceneList()->count() >= 2);
    }

    void cleanupTestCase() { delete fixture; }

    // Runs before each case and each data row. It goes back to the first scene, because the paste
    // case leaves the second one current, and empties all scenes, not just that one.
    void init()
    {
        SwitchToScene(0);
        for (int i = 0; i < w->GetSceneList()->count(); i++) {
            KIVScene scene = w->GetSceneList()->item(i)->data(Qt::UserRole).value<KIVScene>();
            kivbasictest::RemoveAllItems(scene);
        }
        // The action is a toggle, so it may be triggered only when the preview is locked;
        // otherwise it would lock it.
        if (preview->editLocked)
            QMetaObject::invokeMethod(w, "on_actionLockPreview_triggered");
        QTest::qWait(20);
    }

    void entriesByPlaceKindAndLock_data()
    {
        QTest::addColumn<bool>("fromPreview");
        // For the preview this only says whether the item is selected; a list row plays no part
        // there.
        QTest::addColumn<bool>("onRow");
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QStringList>("entries");

        QTest::newRow("list, empty space") << false << false << false << false << QStringList();
        QTest::newRow("list, source row") << false << true << false << false << kItemEntries;
        QTest::newRow("list, group row") << false << true << true << false << kItemEntries;
        QTest::newRow("list, locked preview") << false << true << false << true << kLockedEntries;
        QTest::newRow("preview, nothing selected")
            << true << false << false << false << QStringList({"锁定", "-"});
        QTest::newRow("preview, selected source")
            << true << true << false << false << QStringList({"锁定", "-"}) + kItemEntries;
        // The lock entry stays in the menu of a locked preview, so it can be unlocked from the
        // same place.
        QTest::newRow("preview, locked") << true << true << true << true
                                         << QStringList({"锁定", "-"}) + kLockedEntries;
    }

    // Through the real right-click on the list and on the preview.
    void entriesByPlaceKindAndLock()
    {
        QFETCH(bool, fromPreview);
        QFETCH(bool, onRow);
        QFETCH(bool, group);
        QFETCH(bool, locked);
        QFETCH(QStringList, entries);

        kiv_sceneitem_t *item = Add("A");
        if (group) {
            kiv_sceneitem_t *members[] = {item};
            // From here on the item is the group and no longer its member, so the selection and
            // the row lookup below apply to the group.
            item = kiv_scene_insert_group(Scene(), "G", members, 1);
        }
        QTest::qWait(20);
        // Both sides name the type in full, because a bare braced list cannot be an operand of the
        // conditional operator.
        SelectOnly(onRow ? std::initializer_list<kiv_sceneitem_t *>{item}
                         : std::initializer_list<kiv_sceneitem_t *>{});
        if (locked)
            QMetaObject::invokeMethod(w, "on_actionLockPreview_triggered");

        QWidget *target = fromPreview ? static_cast<QWidget *>(preview) : sources->viewport();
        // This point serves for the preview, where the menu follows the selection. In the list the
        // point decides: the middle of the item's row, or a spot just above the lower edge, below
        // the few rows there are.
        QPoint at(2, 2);
        if (!fromPreview && onRow)
            at = sources->visualRect(sources->GetStm()->index(RowOf(item))).center();
        else if (!fromPreview)
            at = QPoint(2, sources->viewport()->height() - 2);

        const QStringList shown = CapturePopup([&]() {
            // The event carries the position in the widget and on the screen. sendEvent delivers
            // it directly, so the menu opens and waits inside this call, as CapturePopup requires.
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
            QApplication::sendEvent(target, &event);
        });
        QCOMPARE(shown, entries);
    }

    void entriesActOnTheSelection()
    {
        kiv_sceneitem_t *bottom = Add("Bottom");
        kiv_sceneitem_t *top = Add("Top");
        SelectOnly({bottom});

        CapturePopup([&]() { w->CreateSourcePopupMenu(RowOf(bottom), false); }, "置顶");
        QTest::qWait(20);
        // Checks both sides of the move: the item is last in the engine's enumeration and stands
        // in row 0 of the list.
        QCOMPARE(TopItem(Scene()), bottom);
        QCOMPARE(RowOf(bottom), 0);

        CapturePopup([&]() { w->CreateSourcePopupMenu(RowOf(bottom), true); }, "顺时针旋转90度");
        QCOMPARE(kiv_sceneitem_get_rot(bottom), 90.0f);
        // The other item was not selected and must keep its rotation.
        QCOMPARE(kiv_sceneitem_get_rot(top), 0.0f);

        // The lock entry belongs to the preview's part of the menu, hence true as the second
        // argument. init() removes the lock before the next case.
        CapturePopup([&]() { w->CreateSourcePopupMenu(RowOf(bottom), true); }, "锁定");
        QVERIFY(preview->editLocked);
    }

    void presetColourIsStoredForEverySelectedRow()
    {
        kiv_sceneitem_t *a = Add("A");
        kiv_sceneitem_t *b = Add("B");
        // Both rows are selected, but the menu below is built for the first item alone; the second
        // must get the colour through the selection.
        SelectOnly({a, b});

        QMenu menu;
        auto *action = new QWidgetAction(&menu);
        auto *select = new ColorSelect;
        w->AddBackgroundColorMenu(&menu, action, select, a);
        // Fixes the places that are used further down: "Clear" at 0 and the custom colour at 1.
        QCOMPARE(Texts(&menu).mid(0, 3),
                 QStringList({LookupQText("Clear"), LookupQText("CustomColor"), "-"}));

        auto *preset3 = select->findChild<QPushButton *>("preset3");
        preset3->click();

        for (kiv_sceneitem_t *item : {a, b}) {
            long long preset = -1;
            QCOMPARE(StoredColour(item, &preset), QString());
            // The stored number is one above the button's, since 1 stands for a custom colour:
            // preset3 is stored as 4, while the row's bgColor property keeps 3.
            QCOMPARE(preset, 4ll);
            QCOMPARE(w->GetItemWidgetFromSceneItem(item)->property("bgColor").toInt(), 3);
        }
        // The thicker border marks the chosen button, and the others keep the thin one.
        QCOMPARE(preset3->styleSheet(), QString("border: 2px solid black"));
        QCOMPARE(select->findChild<QPushButton *>("preset1")->styleSheet(),
                 QString("border: 1px solid black"));

        // "Clear" takes the colour away again.
        menu.actions().at(0)->trigger();
        long long preset = -1;
        StoredColour(a, &preset);
        QCOMPARE(preset, 0ll);
        QCOMPARE(w->GetItemWidgetFromSceneItem(a)->styleSheet(), QString("background: none"));
    }

    void customColourCancelRestoresAndAcceptStores()
    {
        kiv_sceneitem_t *item = Add("A");
        SelectOnly({item});
        {
            KIVData settings = kiv_sceneitem_get_private_settings(item);
            // Stored preset 3 belongs to button 2, so bgColor is set to 2 below to match. No style
            // sheet is set by hand, which is why an empty one is expected after the cancel.
            kiv_data_set_int(settings, "color-preset", 3);
        }
        QWidget *row = w->GetItemWidgetFromSceneItem(item);
        QVERIFY(row);
        row->setProperty("bgColor", 2);

        QMenu menu;
        auto *action = new QWidgetAction(&menu);
        w->AddBackgroundColorMenu(&menu, action, new ColorSelect, item);
        QAction *custom = menu.actions().at(1);

        QString previewed;
        // Has to be set up before the trigger, which blocks in the colour dialog. The handler runs
        // while the dialog is open and can therefore read the preview colour from the row before
        // it rejects.
        kivtest::AnswerNext<QColorDialog>([&](QColorDialog *dialog) {
            dialog->setCurrentColor(QColor(0, 0, 255, 128));
            previewed = row->styleSheet();
            dialog->reject();
        });
        custom->trigger();
        // The name has the alpha value first: 128 is 80 in hex, red and green are 00 and blue is
        // ff.
        QCOMPARE(previewed, QString("background: #800000ff"));
        QCOMPARE(row->styleSheet(), QString());
        QCOMPARE(row->property("bgColor").toInt(), 2);
        long long preset = -1;
        QCOMPARE(StoredColour(item, &preset), QString());
        QCOMPARE(preset, 3ll);

        kivtest::AnswerNext<QColorDialog>([](QColorDialog *dialog) {
            dialog->setCurrentColor(QColor(0, 255, 0, 255));
            dialog->accept();
        });
        custom->trigger();
        // The accepted colour is opaque green, so the alpha part is ff. The stored preset changes
        // from 3 to 1, the number for a custom colour.
        QCOMPARE(StoredColour(item, &preset), QString("#ff00ff00"));
        QCOMPARE(preset, 1ll);
        QCOMPARE(row->styleSheet(), QString("background: #ff00ff00"));
    }

    void subMenusCheckTheCurrentValueAndSetTheChosenOne()
    {
        kiv_sceneitem_t *item = Add("A");
        SelectOnly({item});
        kiv_source_t *source = kiv_sceneitem_get_source(item);
        // Set before the menu is built, because the check marks show the state at that time.
        kiv_source_set_deinterlace_mode(source, 7);

        QMenu deinterlace;
        w->AddDeinterlacingMenu(&deinterlace, source);
        // The entries at 3 and 7 stand for the modes of the same number, and those at 10 and 11
        // for field orders 0 and 1.
        QCOMPARE(deinterlace.actions().size(), 12);
        QVERIFY(deinterlace.actions().at(7)->isChecked());
        QVERIFY(deinterlace.actions().at(10)->isChecked()); // top field first
        deinterlace.actions().at(3)->trigger();
        deinterlace.actions().at(11)->trigger();
        QCOMPARE(kiv_source_get_deinterlace_mode(source), 3);
        QCOMPARE(kiv_source_get_deinterlace_field_order(source), 1);

        QMenu scaling;
        w->AddScaleFilteringMenu(&scaling, item);
        // Here place and value differ, as the entry at 2 carries mode 3. The slot takes the mode
        // from the action's property and not from its position.
        QCOMPARE(scaling.actions().at(2)->property("mode").toInt(), 3); // bilinear
        scaling.actions().at(2)->trigger();
        QCOMPARE(kiv_sceneitem_get_scale_filter(item), 3);

        // A stray caller or a bad value changes nothing.
        QMetaObject::invokeMethod(w, "SetScaleFilter");
        // The property is overwritten on the live action, so the real signal path delivers first a
        // number out of range and then a text that is no number.
        scaling.actions().at(4)->setProperty("mode", 99);
        scaling.actions().at(4)->trigger();
        scaling.actions().at(5)->setProperty("mode", "x");
        scaling.actions().at(5)->trigger();
        QCOMPARE(kiv_sceneitem_get_scale_filter(item), 3);
    }

    void pasteByReferenceAndAsDuplicateIntoAnotherScene()
    {
        kiv_sceneitem_t *first = Add("Logo");
        kiv_sceneitem_t *second = Add("Title");
        vec2 pos{12.0f, 34.0f};
        // Position and visibility are moved off their defaults, so the pasted items can show that
        // both were copied along.
        kiv_sceneitem_set_pos(second, &pos);
        kiv_sceneitem_set_visible(second, false);
        SelectOnly({first, second});
        QMetaObject::invokeMethod(w, "on_actionCopySource_triggered");
        QCOMPARE(w->SourceClipboard().size(), 2);

        SwitchToScene(1);
        // A group named like a copied source keeps that one out of a paste by reference.
        kiv_scene_add_group(Scene(), "Logo");
        QTest::qWait(20);
        QMetaObject::invokeMethod(w, "on_actionPasteRef_triggered");
        QTest::qWait(20);
        // The group and the reference to "Title" make two; "Logo" was left out because the group
        // has its name.
        QCOMPARE(ItemCount(Scene()), 2);
        kiv_sceneitem_t *reference = TopItem(Scene());
        // A paste by reference shares the source, so the pointers must be equal.
        QCOMPARE(kiv_sceneitem_get_source(reference), kiv_sceneitem_get_source(second));
        QVERIFY(!kiv_sceneitem_visible(reference));

        QMetaObject::invokeMethod(w, "on_actionPasteDup_triggered");
        // The second paste has to number on from the first, which took the names ending in 2.
        QMetaObject::invokeMethod(w, "on_actionPasteDup_triggered");
        QTest::qWait(20);
        // Two items were there, and each of the two pastes adds two more: 2 + 2 * 2 = 6.
        QCOMPARE(ItemCount(Scene()), 6);
        for (const char *name : {"Logo 2", "Title 2", "Logo 3", "Title 3"}) {
            KIVSource copy = kiv_get_source_by_name(name);
            QVERIFY2(copy, name);
            QVERIFY(kiv_scene_find_source(Scene(), name));
        }
        // The copied transform went with the paste.
        vec2 pasted;
        kiv_sceneitem_get_pos(kiv_scene_find_source(Scene(), "Title 3"), &pasted);
        QCOMPARE(pasted.x, 12.0f);
    }

    void copyAndPasteFilters()
    {
        kiv_sceneitem_t *from = Add("From");
        kiv_sceneitem_t *to = Add("To");
        KIVSource filter = kiv_source_create("crop_filter", "Crop", nullptr, nullptr);
        kiv_source_filter_add(kiv_sceneitem_get_source(from), filter);

        // Counts through a callback without captures, like ItemCount, but on the filters of the
        // item's source.
        auto filterCount = [](kiv_sceneitem_t *item) {
            int count = 0;
            kiv_source_enum_filters(
                kiv_sceneitem_get_source(item),
                [](kiv_source_t *, kiv_source_t *, void *param) { ++*static_cast<int *>(param); },
                &count);
            return count;
        };

        SelectOnly({from});
        QMetaObject::invokeMethod(w, "on_actionCopyFilters_triggered");
        QMetaObject::invokeMethod(w, "on_actionPasteFilters_triggered");
        // Pasting onto the source the filter was copied from must not add it a second time.
        QCOMPARE(filterCount(from), 1);

        SelectOnly({to});
        QMetaObject::invokeMethod(w, "on_actionPasteFilters_triggered");
        QCOMPARE(filterCount(to), 1);

        // Onto the scene itself, through the scene list's menu entries.
        QMetaObject::invokeMethod(w, "ScenePasteFilters");
        KIVSource sceneSource = KIVSource::FromBorrowed(kiv_scene_get_source(Scene()));
        KIVSource pasted = kiv_source_get_filter_by_name(sceneSource, "Crop");
        QVERIFY(pasted);
    }

    void addSourceMenuListsTheTypesSorted()
    {
        std::unique_ptr<QMenu> menu(w->CreateAddSourcePopupMenu());
        QVERIFY(menu);
        const QStringList texts = Texts(menu.get());
        // "Group" marks where the list of types ends, with a separator right before it. If it is
        // at 12, the separator is at 11 and the types are entries 0 to 10, which is what mid(0,
        // group - 1) cuts out.
        const int group = texts.indexOf(LookupQText("Group"));
        QVERIFY(group > 1);
        QCOMPARE(texts.at(group - 1), QString("-"));

        // Sorts a copy by plain QString comparison and compares it with the original, so the menu
        // must use that same order, upper case before lower case included.
        auto sortedByText = [](QStringList list) {
            QStringList sorted = list;
            std::sort(sorted.begin(), sorted.end(),
                      [](const QString &a, const QString &b) { return a.compare(b) < 0; });
            return sorted == list;
        };
        const QStringList types = texts.mid(0, group - 1);
        QVERIFY(sortedByText(types));
        QVERIFY(types.contains(LookupQText("Basic.Scene")));
        QVERIFY(types.contains(QString::fromUtf8(kiv_source_get_display_name("color_source"))));

        // Deprecated types only in their own sub-menu at the end.
        if (group + 1 < texts.size()) {
            QCOMPARE(texts.mid(group + 1), QStringList({"-", LookupQText("Deprecated")}));
            QMenu *deprecated = menu->actions().last()->menu();
            QVERIFY(deprecated && sortedByText(Texts(deprecated)));
            for (QAction *entry : deprecated->actions()) {
                // Each entry carries its type id as data, and the engine's flags for that id must
                // confirm that the type belongs here.
                const QByteArray id = entry->data().toString().toUtf8();
                QVERIFY(kiv_get_source_output_flags(id) & KIV_SOURCE_DEPRECATED);
            }
        }
    }

    // Last: it changes the canvas of the remaining cases.
    void outputSizeFollowsTheSourceOnYes()
    {
        kiv_sceneitem_t *item = Add("Wide");
        SelectOnly({item});
        kivtest::ModalDriver driver;
        driver.PressText(LookupQText("No"));
        QMetaObject::invokeMethod(w, "ResizeOutputSizeOfSource");
        // Refusing leaves the configured width at 320, so the change further down can come only
        // from the second answer.
        QCOMPARE(config_get_uint(w->Config(), "Video", "BaseCX"), 320ull);

        driver.PressText(LookupQText("Yes"));
        QMetaObject::invokeMethod(w, "ResizeOutputSizeOfSource");
        QVERIFY(driver.Done());
        // The source measures 40 by 20, and both the base and the output size must take that over.
        for (const char *key : {"BaseCX", "OutputCX"})
            QCOMPARE(config_get_uint(w->Config(), "Video", key), 40ull);
        for (const char *key : {"BaseCY", "OutputCY"})
            QCOMPARE(config_get_uint(w->Config(), "Video", key), 20ull);
        kiv_video_info video{};
        // The settings alone would not show that the engine was restarted with the new size, so
        // the running video is asked as well.
        QVERIFY(kiv_get_video_info(&video));
        QCOMPARE(video.base_width, 40u);
        QCOMPARE(kiv_sceneitem_get_bounds_type(item), KIV_BOUNDS_SCALE_INNER);
    }
};

// The temporary home comes first, so it is in place before the application starts and is destroyed
// after it.
int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestSourcePopup test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_source_popup.moc"
