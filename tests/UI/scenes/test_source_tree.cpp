// The source list against the real engine: rows follow the item signals (also
// raised on a worker thread), selection in step both ways, rename in place,
// drag reorder, removal with confirmation, and the scene menu.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFontInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "SourceTree.h"
#include "SourceTreeItem.h"
#include "SourceTreeModel.h"
#include "ZQMsgBox.h"
#include "kiv-build-paths.h"
#include "kivbasic-fixture.h"
#include "modal-driver.h"
#include "source-tree-groups.h"

using kivbasictest::Fixture;

namespace {

using kivtest::ModalAnswer;

// The font the stored row pictures were made with.
const char *const kRowLooksFont = "DejaVu Sans";

// A shown pop-up may sit a window frame's few pixels off where it was moved.
bool NearPoint(const QPoint &actual, const QPoint &expected)
{
    // The two offsets are added up: 2 across and 2 down pass with 4, while 3 across and 2 down
    // fail with 5.
    return (actual - expected).manhattanLength() <= 4;
}

// The name must be the object name of a push button inside the dialog, because the result of the
// search is used without a check.
void ClickChild(QWidget *dialog, const char *name)
{
    dialog->findChild<QPushButton *>(name)->click();
}

QString MessageText(ZQMsgBox *box)
{
    return box->findChild<QLabel *>("label_info")->text();
}

// A started main window with its source list and the current scene.
struct SourceList {
    // A constructor cannot end the test, so the outcome of the start is kept in ok and each test
    // verifies it before touching the window. An empty string from Start means success.
    SourceList()
    {
        ok = f.Start().isEmpty();
        tree = f.Window().findChild<SourceTree *>("sources");
    }

    KIVBasic &Window() { return f.Window(); }
    SourceTreeModel *Model() { return tree->GetStm(); }
    KIVScene Current() { return f.Window().GetCurrentScene(); }

    // Puts a new source into the given scene, or into the current one when none is given. The
    // returned item is a borrowed pointer; a test that asks about an item after its removal takes
    // a KIVSceneItem of its own first.
    kiv_sceneitem_t *Add(const char *name, kiv_scene_t *scene = nullptr,
                         const char *type = "color_source")
    {
        KIVSource source = kiv_source_create(type, name, nullptr, nullptr);
        return kiv_scene_add(scene ? scene : Current().Get(), source);
    }

    // Names from top to bottom as the model holds them now. Row 0 is the top of the scene, so the
    // item added last comes first.
    QStringList RowNames()
    {
        QStringList names;
        for (int row = 0; row < Model()->rowCount(); row++)
            names << Model()->data(Model()->index(row, 0), Qt::AccessibleTextRole).toString();
        return names;
    }

    // Builds the rows afresh from the scene instead of reading the model's. Equal results from
    // this and RowNames show that the model's step by step updates ended where a full rebuild
    // would.
    QStringList EngineNames()
    {
        QStringList names;
        for (const KIVSceneItem &item : SourceTreeModel::BuildRows(Current()))
            names << kiv_source_get_name(kiv_sceneitem_get_source(item));
        return names;
    }

    // Every row has a widget showing its own item.
    bool WidgetsFollowRows()
    {
        for (int row = 0; row < Model()->rowCount(); row++) {
            // Asking for a row's widget may build it, so a test that counts built widgets has to
            // do its counting before it calls this.
            SourceTreeItem *widget = tree->RowWidget(row);
            if (!widget || widget->Item() != Model()->Get(row).Get())
                return false;
        }
        return true;
    }

    QList<int> SelectedRows()
    {
        QList<int> rows;
        for (const QModelIndex &index : tree->selectionModel()->selectedIndexes())
            rows << index.row();
        // The selection model gives its indexes in no set order, so they are sorted to make the
        // comparison with a fixed list meaningful.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // Each row of the scene list carries its scene in the user role. The row must exist, since the
    // item is used unchecked.
    KIVScene SceneAt(int row)
    {
        return Window().GetSceneList()->item(row)->data(Qt::UserRole).value<KIVScene>();
    }

    // Holds the window that tree belongs to, so tree is valid for as long as this member lives.
    Fixture f;
    bool ok = false;
    SourceTree *tree = nullptr;
};

} // namespace

// Each test starts a window of its own through SourceList, so none depends on what another left
// behind. A plain comparison right after a call demands that the change is already there; the
// QTRY_ forms run the event loop and suit changes that arrive later, such as those raised on a
// worker thread.
class TestSourceTree : public QObject {
    Q_OBJECT

private slots:
    void rowsFollowItemSignals()
    {
        SourceList s;
        QVERIFY(s.ok);
        QCOMPARE(s.Model()->rowCount(), 0);

        kiv_sceneitem_t *a = s.Add("A");
        kiv_sceneitem_t *b = s.Add("B");
        kiv_sceneitem_t *c = s.Add("C");
        QCOMPARE(s.RowNames(), QStringList({"C", "B", "A"}));
        QVERIFY(s.WidgetsFollowRows());
        // The newest item is the scene's only selected item, in the list too.
        QVERIFY(kiv_sceneitem_selected(c) && !kiv_sceneitem_selected(a) &&
                !kiv_sceneitem_selected(b));
        // C was added last and so stands in row 0, above B and A.
        QCOMPARE(s.SelectedRows(), QList<int>({0}));

        // Restacking keeps every row's widget with its item.
        SourceTreeItem *bottomWidget = s.tree->RowWidget(2);
        // A goes from row 2 to row 0 and pushes C and B down by one. The widget pointer taken
        // before must turn up in row 0, which shows that the widget was moved and not built again.
        kiv_sceneitem_set_order(a, KIV_ORDER_MOVE_TOP);
        QCOMPARE(s.RowNames(), QStringList({"A", "C", "B"}));
        QCOMPARE(s.tree->RowWidget(0), bottomWidget);
        QVERIFY(s.WidgetsFollowRows());

        // B is in row 2 since the restacking.
        kiv_sceneitem_set_visible(b, false);
        QVERIFY(!s.tree->RowWidget(2)->VisibleChecked());
        kiv_sceneitem_set_visible(b, true);
        QVERIFY(s.tree->RowWidget(2)->VisibleChecked());

        // The name belongs to the source and not to the scene item, so this change reaches the row
        // by another way than visibility or order.
        kiv_source_set_name(kiv_sceneitem_get_source(c), "C renamed");
        QCOMPARE(s.tree->RowWidget(1)->Name(), QString("C renamed"));

        kiv_sceneitem_remove(c);
        QCOMPARE(s.RowNames(), QStringList({"A", "B"}));
        QVERIFY(s.WidgetsFollowRows());

        // Rows just outside the list, on either side, give an empty item.
        QVERIFY(!s.Model()->Get(-1));
        QVERIFY(!s.Model()->Get(s.Model()->rowCount()));
    }

    // A long list builds the widgets of the rows in sight; rows without
    // widgets still follow removals, and scrolling builds the rows it shows.
    void longListBuildsRowsInSight()
    {
        SourceList s;
        QVERIFY(s.ok);
        s.Window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.Window()));
        std::vector<kiv_sceneitem_t *> items;
        for (int i = 0; i < 60; i++)
            items.push_back(s.Add(qPrintable(QString("Row %1").arg(i))));
        // The counts below are for a list rebuilt as a whole, not for one that grew row by row.
        s.tree->RefreshItems();
        // Counts the row widgets that exist under the viewport, all of them or those with the
        // given name. It searches the children rather than calling RowWidget, which would build
        // the very widget whose absence is to be shown.
        auto built = [&s](const QString &name = QString()) {
            int count = 0;
            for (SourceTreeItem *row : s.tree->viewport()->findChildren<SourceTreeItem *>())
                count += name.isEmpty() || row->Name() == name;
            return count;
        };
        // Row 59 was added last and is at the top, in sight. Fewer than 30 widgets for 60 rows
        // shows that the rest were left unbuilt.
        QTRY_VERIFY(built("Row 59") == 1 && built() < 30);
        QCOMPARE(built("Row 1"), 0);

        // Items are stacked from the bottom up, so the first one added is in row 59. Its removal
        // must work although no widget stands for it.
        kiv_sceneitem_remove(items[0]); // the bottom row, not built
        QCOMPARE(s.Model()->rowCount(), 59);
        QVERIFY(!s.RowNames().contains("Row 0"));

        // A row asked for by its number while the list's layout is still to
        // come (a row was just added) is built at its place all the same.
        s.Add("Late");
        // 59 rows and the new one make 60, so the bottom row is 59 and holds Row 1. It is checked
        // to be unbuilt first, because the next call builds it.
        const int bottom = s.Model()->rowCount() - 1;
        QCOMPARE(built(s.RowNames().at(bottom)), 0);
        // The widget's position is read before the view is asked for the row's rectangle, so it
        // shows where the widget was put when it was built.
        const QPoint placed = s.tree->RowWidget(bottom)->geometry().topLeft();
        QCOMPARE(placed, s.tree->visualRect(s.Model()->index(bottom, 0)).topLeft());

        // Row 2 is just above the bottom row. The request by number built Row 1 alone, so this one
        // has to come from scrolling.
        QCOMPARE(built("Row 2"), 0);
        s.tree->scrollToBottom();
        QTRY_COMPARE(built("Row 2"), 1);
        QVERIFY(s.WidgetsFollowRows());
    }

    // Each state of a row, as the list shows it, matches its stored picture
    // pixel for pixel. With KIV_RECORD_ROW_LOOKS set the pictures are written
    // instead (after a deliberate change of the look).
    void rowLooks()
    {
        SourceList s;
        QVERIFY(s.ok);
        // The start-up opens the modal activity dialog a moment later, which
        // would take the hover from the row: let it come and go first.
        QTRY_COMPARE(s.f.activityDialogsClosed, 1);
        kiv_sceneitem_t *member = s.Add("Member");
        kiv_sceneitem_t *inside = s.Add("Inside");
        kiv_sceneitem_t *openMembers[] = {member};
        // The group takes over an item that is already in the scene, so Member leaves the top
        // level and becomes a row below its group.
        QVERIFY(kiv_scene_insert_group(s.Current(), "Open group", openMembers, 1));
        kiv_sceneitem_t *closedMembers[] = {inside};
        QVERIFY(kiv_scene_insert_group(s.Current(), "Closed group", closedMembers, 1));
        kiv_sceneitem_set_visible(s.Add("Hidden"), false);
        KIVData tint = kiv_sceneitem_get_private_settings(s.Add("Tinted"));
        // The preset goes straight into the item's private settings; the refresh further down
        // rebuilds the rows with it in place.
        kiv_data_set_int(tint, "color-preset", 4);
        kiv_sceneitem_t *selected = s.Add("Selected");
        s.Add("Hovered");
        kiv_sceneitem_t *top = s.Add("Top");
        // The item added last is selected by itself. It is deselected so that Top stands for a
        // plain row and Selected is the one row that shows the selection.
        kiv_sceneitem_select(top, false);
        kiv_sceneitem_select(selected, true);
        s.tree->RefreshItems();
        s.Window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.Window()));

        // Parks the pointer in the window's corner, so that no row shows a hover by accident.
        QTest::mouseMove(&s.Window(), QPoint(1, 1));
        const int closedGroup = s.RowNames().indexOf("Closed group");
        // Collapsing takes the Inside row out of the list and shifts the rows below it. Row
        // numbers are therefore looked up by name again for each picture.
        s.tree->RowWidget(closedGroup)->ExpandBox()->click();
        QVERIFY(!s.RowNames().contains("Inside"));

        const QString folder = kivSourceDir() + "/tests/UI/scenes/data/";
        const bool record = qEnvironmentVariableIsSet("KIV_RECORD_ROW_LOOKS");
        // The pictures hold the names in the font the rows' font falls back
        // to on the machines that made them; elsewhere the text would differ.
        const auto labels = s.tree->RowWidget(0)->findChildren<QLabel *>();
        // The row has labels without text too, such as its type icon, so the first label with text
        // is taken as the one that shows the name's font.
        const auto name = std::find_if(labels.begin(), labels.end(),
                                       [](QLabel *label) { return !label->text().isEmpty(); });
        QVERIFY(name != labels.end());
        const QString family = QFontInfo((*name)->font()).family();
        // The font matters for comparing alone: a recording run writes its pictures whichever font
        // is in use.
        if (!record && family != QLatin1String(kRowLooksFont))
            QSKIP(qPrintable("the row names fall back to " + family));
        const struct {
            const char *name;
            const char *picture;
        } looks[] = {{"Top", "row-top"},
                     {"Selected", "row-selected"},
                     {"Hidden", "row-hidden-eye"},
                     {"Tinted", "row-colour-preset"},
                     {"Hovered", "row-buttons-hovered"},
                     {"Open group", "row-group-expanded"},
                     {"Member", "row-group-member"},
                     {"Closed group", "row-group-collapsed"}};
        for (const auto &look : looks) {
            // The names here must match those given to the sources above, as a name that is not
            // found would give row -1.
            const int rowIndex = s.RowNames().indexOf(look.name);
            s.tree->scrollTo(s.Model()->index(rowIndex, 0), QAbstractItemView::PositionAtTop);
            SourceTreeItem *row = s.tree->RowWidget(rowIndex);
            // The picture is cut out of the viewport, so the whole row has to lie inside it; a row
            // that is partly scrolled out would give a cropped image.
            QTRY_VERIFY2(row->isVisible() &&
                             s.tree->viewport()->rect().contains(row->geometry()),
                         look.name);
            const bool hovered = look.name == QString("Hovered");
            if (hovered) {
                // The hover has to be in place before the picture is taken, and the button reports
                // it after the event loop has run, hence the wait.
                QTest::mouseMove(row->SettingButton());
                QTRY_VERIFY(row->SettingButton()->underMouse());
            }
            // Grabbing the viewport and not the row widget takes in what the list itself paints
            // behind the row. The fixed format is needed because images of different formats do
            // not compare as equal.
            const QImage shown = s.tree->viewport()
                                     ->grab(row->geometry())
                                     .toImage()
                                     .convertToFormat(QImage::Format_ARGB32);
            if (hovered) {
                // Moves the pointer away again and waits for the hover to end, so that it cannot
                // show in the pictures that follow.
                QTest::mouseMove(&s.Window(), QPoint(1, 1));
                QTRY_VERIFY(!row->SettingButton()->underMouse());
            }
            const QString path = folder + look.picture + ".png";
            if (record) {
                // The folder is created if it is missing; a picture that cannot be written fails
                // the test instead of passing unnoticed.
                QVERIFY2(QDir().mkpath(folder) && shown.save(path), look.picture);
                continue;
            }
            // A missing file loads as a null image, which differs from any picture shown, so the
            // row fails and its present look is written to the temporary folder for comparison by
            // eye.
            const QImage stored = QImage(path).convertToFormat(QImage::Format_ARGB32);
            if (shown != stored)
                shown.save(QDir::temp().filePath(QString(look.picture) + "-shown.png"));
            QVERIFY2(shown == stored, look.picture);
        }
    }

    void eyeClickHidesItem()
    {
        SourceList s;
        QVERIFY(s.ok);
        kiv_sceneitem_t *item = s.Add("A");
        SourceTreeItem *row = s.tree->RowWidget(0);
        // The click has to reach the engine and come back: the item's visibility and the row's own
        // box are both checked. The second click shows that the box works in the other direction
        // as well.
        row->VisibleBox()->click();
        QVERIFY(!kiv_sceneitem_visible(item));
        QVERIFY(!row->VisibleChecked());
        row->VisibleBox()->click();
        QVERIFY(kiv_sceneitem_visible(item));
    }

    // The eye's two states, the buttons and the selection are all visible in the row.
    void rowShowsStatesAndSelection()
    {
        SourceList s;
        QVERIFY(s.ok);
        // A resource that is not there gives a null pixmap without an error, and the row would
        // merely look empty, so the pictures are checked by themselves.
        for (const char *picture : {"show_opened", "show_closed", "source_setting", "source_del"})
            QVERIFY2(!QPixmap(QString(":/res/lmrImages/%1.png").arg(picture)).isNull(), picture);

        kiv_sceneitem_t *a = s.Add("A source with a name longer than ninety pixels");
        kiv_sceneitem_t *b = s.Add("B");
        s.Window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.Window()));
        // B was added last and is in row 0, so row 1 is the one with the long name.
        SourceTreeItem *row = s.tree->RowWidget(1);

        const QImage visible = row->VisibleBox()->grab().toImage();
        // The two pictures of the eye are compared with each other and not with a stored one: it
        // is enough that hidden and visible look different.
        kiv_sceneitem_set_visible(a, false);
        QCOMPARE(row->VisibleChecked(), false);
        QVERIFY(row->VisibleBox()->grab().toImage() != visible);

        QLabel *name = nullptr;
        // The label is found by its text, so this also demands that the name is stored in full and
        // not shortened in the label's text.
        for (QLabel *label : row->findChildren<QLabel *>())
            if (label->text() == row->Name())
                name = label;
        QVERIFY(name && name->width() > 90);
        QVERIFY(row->SettingButton()->isVisible() && row->DeleteButton()->isVisible());
        // A long name must not push the last button over the right edge of the row.
        QVERIFY(row->DeleteButton()->geometry().right() <= row->width());

        // B is selected as the newest item, so A can be pictured unselected first. Swapping the
        // selection then has to change both the mark and the pixels of A's row.
        QVERIFY(!row->MarkedSelected() && s.tree->RowWidget(0)->MarkedSelected());
        const QImage plain = row->grab().toImage();
        kiv_sceneitem_select(b, false);
        kiv_sceneitem_select(a, true);
        QVERIFY(row->MarkedSelected() && !s.tree->RowWidget(0)->MarkedSelected());
        QVERIFY(row->grab().toImage() != plain);
        s.tree->RefreshItems();
        // The widget is asked for again after the refresh, because a pointer from before the
        // rebuild may no longer stand for row 1.
        QVERIFY(s.tree->RowWidget(1)->MarkedSelected());
    }

    // The last column is the class name of the dialog expected; an empty one means that no dialog
    // may open.
    void rowOpensSetupDialog_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("text, double click") << "text_ft2_source_v2" << true << "SText";
        QTest::newRow("image, setting button") << "image_source" << false << "SImage";
        QTest::newRow("colour, setting button") << "color_source" << false << "";
    }

    void rowOpensSetupDialog()
    {
        QFETCH(QString, type);
        QFETCH(bool, doubleClick);
        QFETCH(QString, dialog);

        SourceList s;
        QVERIFY(s.ok);
        s.Add("Row source", nullptr, type.toUtf8());
        SourceTreeItem *row = s.tree->RowWidget(0);

        QString opened;
        // Armed before the click, since a modal dialog can hold up the click until it is closed.
        // The first function notes the dialog's class and dismisses it, the second picks which
        // dialogs are answered at all.
        ModalAnswer<QDialog> answer(
            [&opened](QDialog *modal) {
                opened = modal->metaObject()->className();
                modal->reject();
            },
            // The window's own activity dialog is the fixture's to close.
            [](QDialog *modal) { return !modal->inherits("ZQVideoSettings"); });
        if (doubleClick)
            QTest::mouseDClick(row, Qt::LeftButton);
        else
            row->SettingButton()->click();
        if (!dialog.isEmpty())
            QTRY_VERIFY(answer.shown);
        // For the colour source nothing was answered, so the text is still empty and equals the
        // empty class name.
        QCOMPARE(opened, dialog);
    }

    // Hiding by the eye and the OK of a source's dialog change the scene: each asks for a
    // save, so that a crash afterwards keeps them.
    void eyeAndDialogOkRequestSave()
    {
        SourceList s;
        QVERIFY(s.ok);
        // Named as the dialog names a clip without a file, so that OK renames nothing
        // (a rename is saved by itself).
        s.Add("视频: ", nullptr, "ffmpeg_source");
        SourceTreeItem *row = s.tree->RowWidget(0);
        KIVBasic &w = s.Window();
        // Starting up and adding the source may have asked for a save themselves. That one has to
        // be through first, or the flag would prove nothing about the click.
        QTRY_VERIFY(!KIVBasicTestAccess::ProjectChanged(w));

        // The flag is raised within the click and drops once the save has been made; waiting for
        // the drop gives the dialog below a clean start too.
        row->VisibleBox()->click();
        QVERIFY(KIVBasicTestAccess::ProjectChanged(w));
        QTRY_VERIFY(!KIVBasicTestAccess::ProjectChanged(w));

        // Just the video dialog is answered. The looping box is ticked before OK, so that there is
        // a changed setting to keep.
        ModalAnswer<QDialog> answer(
            [](QDialog *modal) {
                modal->findChild<QCheckBox *>("checkBox_looping")->setChecked(true);
                ClickChild(modal, "pushButtonOK");
            },
            [](QDialog *modal) { return modal->inherits("SVideo"); });
        row->SettingButton()->click();
        QTRY_VERIFY(answer.shown);
        QVERIFY(KIVBasicTestAccess::ProjectChanged(w));
    }

    // A frame being drawn may hold a removed item's source past the save the removal
    // asks for: the collection must not keep listing it once it goes.
    void removedSourceLeavesTheSavedCollection()
    {
        SourceList s;
        QVERIFY(s.ok);
        kiv_sceneitem_t *item = s.Add("Held picture");
        // This reference plays the part of the frame being drawn: it keeps the source alive after
        // its item has left the scene.
        KIVSource held = kiv_source_get_ref(kiv_sceneitem_get_source(item));
        KIVBasic &w = s.Window();
        const QString collection = s.f.CollectionFile();
        // Saving at once puts the source into the file, so that its later absence means something.
        w.SaveProjectNow();
        QVERIFY(Fixture::Read(collection).contains("Held picture"));

        kiv_sceneitem_remove(item);
        QTRY_VERIFY(!KIVBasicTestAccess::ProjectChanged(w));
        // The save asked for by the removal is done, yet the source still lives and so is still
        // listed.
        QVERIFY(Fixture::Read(collection).contains("Held picture"));
        // Letting go of the last reference has to lead to another write of the file, without any
        // further change to the scene.
        held = nullptr;
        QTRY_VERIFY(!Fixture::Read(collection).contains("Held picture"));
    }

    void groupRowsExpandAndCollapse()
    {
        SourceList s;
        QVERIFY(s.ok);
        kiv_sceneitem_t *a = s.Add("A");
        kiv_sceneitem_t *b = s.Add("B");
        s.Add("C");
        // The group's members are handed over with B first, and the rows below show B above A.
        kiv_sceneitem_t *members[] = {b, a};
        kiv_sceneitem_t *group = kiv_scene_insert_group(s.Current(), "G", members, 2);
        QVERIFY(group);
        QTRY_COMPARE(s.RowNames(), s.EngineNames());
        const int groupRow = s.RowNames().indexOf("G");
        QCOMPARE(s.RowNames().mid(groupRow, 3), QStringList({"G", "B", "A"}));
        QVERIFY(s.WidgetsFollowRows());

        SourceTreeItem *groupWidget = s.tree->RowWidget(groupRow);
        QCOMPARE(groupWidget->Kind(), SourceTreeItem::RowKind::GroupRow);
        // The box is checked when the group is collapsed, so an unchecked one goes with member
        // rows in sight.
        QVERIFY(groupWidget->ExpandBox() && !groupWidget->ExpandBox()->isChecked());
        QCOMPARE(s.tree->RowWidget(groupRow + 1)->Kind(), SourceTreeItem::RowKind::GroupMember);
        // Members are set in by 16 pixels against 3 for a row at the top level, which is what
        // tells them apart in the list.
        QCOMPARE(s.tree->RowWidget(groupRow + 1)->IndentWidth(), 16);
        const int topRow = s.RowNames().indexOf("C");
        QCOMPARE(s.tree->RowWidget(topRow)->Kind(), SourceTreeItem::RowKind::TopItem);
        QCOMPARE(s.tree->RowWidget(topRow)->IndentWidth(), 3);

        // Collapsing drops the member rows and remembers it on the group.
        groupWidget->ExpandBox()->click();
        QVERIFY(!s.RowNames().contains("A") && !s.RowNames().contains("B"));
        KIVData settings = kiv_sceneitem_get_private_settings(group);
        QVERIFY(kiv_data_get_bool(settings, "collapsed"));
        // The fresh build leaves the members out as well, so the collapsed state is honoured there
        // and not just in the model that saw the click.
        QCOMPARE(s.RowNames(), s.EngineNames());

        groupWidget->ExpandBox()->click();
        // Expanding brings the members back under the group in their former order.
        QCOMPARE(s.RowNames().mid(groupRow, 3), QStringList({"G", "B", "A"}));
        QVERIFY(s.WidgetsFollowRows());

        // Removing an expanded group takes its member rows along.
        kiv_sceneitem_remove(group);
        QTRY_COMPARE(s.RowNames(), QStringList({"C"}));
    }

    void groupMemberSignalsFromWorker()
    {
        SourceList s;
        QVERIFY(s.ok);
        kiv_sceneitem_t *a = s.Add("A");
        kiv_sceneitem_t *members[] = {a};
        // The member's changes below have to find their way to a row that is not at the top level
        // of the current scene.
        QVERIFY(kiv_scene_insert_group(s.Current(), "G", members, 1));
        QTRY_COMPARE(s.RowNames(), QStringList({"G", "A"}));

        std::thread worker([&]() {
            kiv_sceneitem_set_visible(a, false);
            kiv_source_set_name(kiv_sceneitem_get_source(a), "A renamed");
        });
        // The worker is finished before the rows are looked at, so what remains is for the event
        // loop of this thread to deliver, which the waiting checks run.
        worker.join();
        QTRY_VERIFY(!s.tree->RowWidget(1)->VisibleChecked());
        QTRY_COMPARE(s.tree->RowWidget(1)->Name(), QString("A renamed"));
    }

    void newGroupNameSkipsTakenNames()
    {
        SourceList s;
        QVERIFY(s.ok);
        // With no source of that name the bare word is used; a number is added when it is taken.
        QCOMPARE(s.Model()->GetNewGroupName(), QString("Group"));
        // The sources are in no scene, so the search covers names in the whole engine. Both are
        // held until the end of the test to keep their names taken; with Group and Group 2 gone,
        // the next free one is Group 3.
        KIVSource first = kiv_source_create("color_source", "Group", nullptr, nullptr);
        KIVSource second = kiv_source_create("color_source", "Group 2", nullptr, nullptr);
        QCOMPARE(s.Model()->GetNewGroupName(), QString("Group 3"));
    }

    void addGroupStartsRenaming()
    {
        SourceList s;
        QVERIFY(s.ok);
        s.Add("A");
        s.tree->AddGroup();
        // The new group lands on top of the list, so row 0 is the one put into renaming.
        QCOMPARE(s.RowNames().first(), QString("Group"));
        QVERIFY(sourcegroups::IsGroup(s.Model()->Get(0)));
        // The editor may open after AddGroup has returned, hence the wait.
        QTRY_VERIFY(s.tree->RowWidget(0)->IsEditing());
    }

    void dropMovesItemsIntoAndOutOfGroups()
    {
        SourceList s;
        QVERIFY(s.ok);
        kiv_sceneitem_t *a = s.Add("A");
        kiv_sceneitem_t *b = s.Add("B");
        s.Add("C");
        kiv_sceneitem_t *members[] = {a};
        kiv_sceneitem_t *group = kiv_scene_insert_group(s.Current(), "G", members, 1);
        QTRY_COMPARE(s.RowNames(), s.EngineNames());
        // Looks the row up by name at the time of the call, since each drop moves the rows. The
        // old selection is cleared, so that one row alone is dropped.
        auto select = [&s](const QString &name) {
            s.tree->selectionModel()->select(s.Model()->index(s.RowNames().indexOf(name), 0),
                                             QItemSelectionModel::ClearAndSelect);
        };
        // Drop indicator positions as the toolkit numbers them: 0 is on the row, 1 is above it.
        const int on = 0, above = 1;

        // A top-level row dropped onto the group row goes into the group.
        select("B");
        QVERIFY(s.tree->DropSelectedRows(s.RowNames().indexOf("G"), SourceTree::DropPosition(on)));
        // The engine is asked for the item's group, so the drop must have changed the scene itself
        // and not just the rows.
        QCOMPARE(kiv_sceneitem_get_group(s.Current(), b), group);
        QCOMPARE(s.RowNames(), s.EngineNames());

        // A member dropped above a top-level row leaves the group.
        select("A");
        QVERIFY(s.tree->DropSelectedRows(s.RowNames().indexOf("C"), SourceTree::DropPosition(above)));
        // An item at the top level has no group, and the call then gives null.
        QVERIFY(!kiv_sceneitem_get_group(s.Current(), a));
        QCOMPARE(s.RowNames(), s.EngineNames());

        // Rows dropped onto a collapsed group go in and lose their rows.
        s.tree->RowWidget(s.RowNames().indexOf("G"))->ExpandBox()->click();
        select("C");
        QVERIFY(s.tree->DropSelectedRows(s.RowNames().indexOf("G"), SourceTree::DropPosition(on)));
        QVERIFY(!s.RowNames().contains("C"));
        QCOMPARE(s.RowNames(), s.EngineNames());
    }

    void itemOfOtherSceneAddsNoRow()
    {
        SourceList s;
        QVERIFY(s.ok);
        // Scene row 1 is not the current scene, so the list has to tell whose signal it is.
        s.Add("Elsewhere", s.SceneAt(1));
        QCOMPARE(s.Model()->rowCount(), 0);
    }

    void workerThreadSignalsReachRows()
    {
        SourceList s;
        QVERIFY(s.ok);
        kiv_sceneitem_t *a = s.Add("A");
        kiv_sceneitem_t *b = s.Add("B");
        // The scene is fetched here and held for the worker, so the window is not called from the
        // other thread.
        KIVScene scene = s.Current();

        std::thread worker([&]() {
            kiv_sceneitem_set_visible(a, false);
            kiv_sceneitem_set_locked(a, true);
            kiv_source_set_name(kiv_sceneitem_get_source(b), "B renamed");
            // Starting from B, A, moving A to the top gives A, B; C is then added above both,
            // which makes C, A, B renamed.
            kiv_sceneitem_set_order(a, KIV_ORDER_MOVE_TOP);
            KIVSource c = kiv_source_create("color_source", "C", nullptr, nullptr);
            kiv_scene_add(scene, c);
        });
        worker.join();

        // C is added last, so once its row is there the earlier changes are expected to have
        // arrived too, and the checks that follow do not wait.
        QTRY_COMPARE(s.RowNames(), QStringList({"C", "A", "B renamed"}));
        QVERIFY(!s.tree->RowWidget(1)->VisibleChecked());
        QCOMPARE(s.tree->RowWidget(2)->Name(), QString("B renamed"));
        QVERIFY(s.WidgetsFollowRows());

        // Removal on another thread is the harder case: the row's item goes away while the list
        // still shows it.
        std::thread remover([&]() { kiv_sceneitem_remove(a); });
        remover.join();
        QTRY_COMPARE(s.RowNames(), QStringList({"C", "B renamed"}));
    }

    void selectionInStepBothWays()
    {
        SourceList s;
        QVERIFY(s.ok);
        kiv_sceneitem_t *a = s.Add("A");
        kiv_sceneitem_t *b = s.Add("B");

        // List to engine.
        s.tree->selectionModel()->select(s.Model()->index(1, 0),
                                         QItemSelectionModel::ClearAndSelect);
        QVERIFY(kiv_sceneitem_selected(a));
        QVERIFY(!kiv_sceneitem_selected(b));
        QCOMPARE(s.Window().GetTopSelectedSourceItem(), 1);

        // Engine to list.
        kiv_sceneitem_select(a, false);
        kiv_sceneitem_select(b, true);
        QCOMPARE(s.SelectedRows(), QList<int>({0}));

        // A rebuild shows the engine's selection.
        s.tree->RefreshItems();
        QCOMPARE(s.SelectedRows(), QList<int>({0}));

        kiv_sceneitem_select(b, false);
        // With no item selected the row is -1 and the current item is empty.
        QCOMPARE(s.Window().GetTopSelectedSourceItem(), -1);
        QVERIFY(!s.Window().GetCurrentSceneItem());
    }

    // An empty message means that no message box may appear. The expected name is the one both the
    // source and the row carry in the end, so a refused name leaves A.
    void renameInPlace_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("message");

        QTest::newRow("return applies") << "New name" << int(Qt::Key_Return) << "New name" << "";
        QTest::newRow("tab applies") << "Other" << int(Qt::Key_Tab) << "Other" << "";
        QTest::newRow("escape keeps") << "Dropped" << int(Qt::Key_Escape) << "A" << "";
        QTest::newRow("same name") << "A" << int(Qt::Key_Return) << "A" << "";
        QTest::newRow("empty refused")
            << "" << int(Qt::Key_Return) << "A" << "You cannot use empty names.";
        QTest::newRow("clash refused")
            << "B" << int(Qt::Key_Return) << "A" << "The name is already in use.";
    }

    void renameInPlace()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(QString, expected);
        QFETCH(QString, message);

        SourceList s;
        QVERIFY(s.ok);
        // B goes in first, so that A is in row 0 and the name B is taken for the clash.
        s.Add("B");
        kiv_sceneitem_t *a = s.Add("A");
        s.tree->show();

        QVERIFY(s.tree->Edit(0));
        // A second call while the editor is open is refused, and so is a row that does not exist.
        QVERIFY(!s.tree->Edit(0)); // already renaming
        QVERIFY(!s.tree->Edit(-1));
        SourceTreeItem *row = s.tree->RowWidget(0);
        QLineEdit *editor = row->NameEditor();
        QVERIFY(editor);
        QCOMPARE(editor->text(), QString("A"));
        editor->setText(typed);

        QString shown;
        // Armed before the key press, because the message box is modal and waits for its button.
        // Its text is read before the click closes it.
        ModalAnswer<QMessageBox> answer([&shown](QMessageBox *box) {
            shown = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        QTest::keyClick(editor, Qt::Key(key));
        QTRY_VERIFY(!row->IsEditing());
        if (!message.isEmpty())
            QTRY_VERIFY(answer.shown);
        // When no box was expected the text is still empty, so an unwanted message fails here.
        QCOMPARE(shown, message);

        QCOMPARE(QString(kiv_source_get_name(kiv_sceneitem_get_source(a))), expected);
        QCOMPARE(row->Name(), expected);
        // Exactly one source carries the name.
        KIVSource named = kiv_get_source_by_name(expected.toUtf8());
        // The name has to lead back to A's own source, which rules out that a clash left two
        // sources under one name.
        QCOMPARE(named.Get(), kiv_sceneitem_get_source(a));
    }

    // The drop row is counted before the move, and -1 is the empty space below the last row. For
    // example, C dropped below row 1 goes under B, which gives B, C, A.
    void dragReorder_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("dropRow");
        QTest::addColumn<int>("indicator");
        QTest::addColumn<QStringList>("expected");

        // Rows start as C, B, A (A at the bottom of the scene).
        // The toolkit's drop indicator positions.
        const int on = 0, above = 1, below = 2;
        QTest::newRow("top to empty space") << 0 << -1 << on << QStringList{"B", "A", "C"};
        QTest::newRow("top below middle") << 0 << 1 << below << QStringList{"B", "C", "A"};
        QTest::newRow("bottom above top") << 2 << 0 << above << QStringList{"A", "C", "B"};
        // Dropping onto a plain row counts as dropping below it: A from the bottom lands under C,
        // which gives C, A, B.
        QTest::newRow("bottom onto top") << 2 << 0 << on << QStringList{"C", "A", "B"};
        // The drop is accepted although it leaves the order as it was.
        QTest::newRow("onto itself") << 1 << 1 << above << QStringList{"C", "B", "A"};
    }

    void dragReorder()
    {
        QFETCH(int, selected);
        QFETCH(int, dropRow);
        QFETCH(int, indicator);
        QFETCH(QStringList, expected);

        SourceList s;
        QVERIFY(s.ok);
        s.Add("A");
        s.Add("B");
        s.Add("C");
        s.tree->selectionModel()->select(s.Model()->index(selected, 0),
                                         QItemSelectionModel::ClearAndSelect);
        // Kept to show that the drop takes the row's widget along instead of building a new one.
        SourceTreeItem *moved = s.tree->RowWidget(selected);

        QVERIFY(s.tree->DropSelectedRows(dropRow, SourceTree::DropPosition(indicator)));
        // The flag must be down again once the drop has returned, so that it covers the drop
        // alone.
        QVERIFY(!s.tree->reorderSuppressed);
        QCOMPARE(s.RowNames(), expected);
        // The rows and the scene have to agree: a list that moved its rows without restacking the
        // items would pass the line before and fail here.
        QCOMPARE(s.EngineNames(), expected);
        QVERIFY(s.WidgetsFollowRows());
        // The widget is looked for at the place where its name is expected. In the first case C
        // ends up in row 2, and the widget from row 0 must be there.
        QCOMPARE(s.tree->RowWidget(expected.indexOf(moved->Name())), moved);
        // The engine's own "reorder" of the drop leaves the rows alone.
        QCoreApplication::processEvents();
        QCOMPARE(s.RowNames(), expected);
    }

    void dropOnEmptyListDoesNothing()
    {
        SourceList s;
        QVERIFY(s.ok);
        // There is no row to select, so the drop is refused and says so by its result.
        QVERIFY(!s.tree->DropSelectedRows(-1, SourceTree::DropPosition(0)));
    }

    void deleteButtonAsks_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("removed");
        QTest::newRow("ok removes") << "pushButton_ok" << true;
        QTest::newRow("cancel keeps") << "pushButton_cancel" << false;
    }

    void deleteButtonAsks()
    {
        QFETCH(QString, button);
        QFETCH(bool, removed);

        SourceList s;
        QVERIFY(s.ok);
        kiv_sceneitem_t *item = s.Add("Doomed");
        // A reference of its own keeps the item usable after the removal, so that it can still be
        // asked whether it was removed.
        KIVSceneItem held = KIVSceneItem::FromBorrowed(item);

        QString shown;
        // The text is read before the button closes the box.
        ModalAnswer<ZQMsgBox> answer([&](ZQMsgBox *box) {
            shown = MessageText(box);
            ClickChild(box, button.toUtf8());
        });
        s.tree->RowWidget(0)->DeleteButton()->click();
        // No waiting here: the question has to be asked and answered within the click.
        QVERIFY(answer.shown);
        QCOMPARE(shown, QString("Are you sure you wish to remove 'Doomed'?"));
        QCOMPARE(kiv_sceneitem_removed(held), removed);
        QCOMPARE(s.Model()->rowCount(), removed ? 0 : 1);
    }

    void lastSceneIsNeverRemoved()
    {
        SourceList s;
        QVERIFY(s.ok);
        SceneTree *scenes = s.Window().GetSceneList();
        // Takes scenes from the end of the list. The loop relies on the list getting shorter
        // during the call, as the row to remove is worked out from the count each time.
        while (scenes->count() > 1)
            kiv_source_remove(kiv_scene_get_source(s.SceneAt(scenes->count() - 1)));
        QCOMPARE(scenes->count(), 1);

        QString shown;
        ModalAnswer<QMessageBox> answer([&shown](QMessageBox *box) {
            shown = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        // With one scene left the query answers no and gives the reason in a message, so the
        // caller does not go on to remove it.
        QVERIFY(!s.Window().QueryRemoveSource(kiv_scene_get_source(s.SceneAt(0))));
        QCOMPARE(shown, QString("There needs to be at least one scene."));
    }

    void removeSeveralAsksOnce_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes removes all") << true;
        QTest::newRow("no keeps all") << false;
    }

    void removeSeveralAsksOnce()
    {
        QFETCH(bool, yes);
        SourceList s;
        QVERIFY(s.ok);
        KIVSceneItem a = KIVSceneItem::FromBorrowed(s.Add("A"));
        KIVSceneItem b = KIVSceneItem::FromBorrowed(s.Add("B"));
        s.Add("Kept");
        // Kept was added last and is in row 0, selected. It is deselected so that the selection is
        // A and B alone.
        kiv_sceneitem_select(s.Model()->Get(0), false);
        kiv_sceneitem_select(a, true);
        kiv_sceneitem_select(b, true);

        int asked = 0;
        QString shown;
        ModalAnswer<QMessageBox> answer([&](QMessageBox *box) {
            asked++;
            shown = box->text();
            // The button is picked by its role, so the test does not depend on the text on it.
            for (QAbstractButton *button : box->buttons())
                if (box->buttonRole(button) == (yes ? QMessageBox::YesRole : QMessageBox::NoRole))
                    button->click();
        });
        // The slot is called by its name, and the result tells just that it was found and called.
        // What it did is checked below.
        QVERIFY(QMetaObject::invokeMethod(&s.Window(), "on_actionRemoveSource_triggered"));
        QCOMPARE(asked, 1);
        // The question has to name the number of items, which is 2 here.
        QVERIFY(shown.contains("2"));
        QCOMPARE(kiv_sceneitem_removed(a), yes);
        QCOMPARE(kiv_sceneitem_removed(b), yes);
        const QStringList left = yes ? QStringList({"Kept"}) : QStringList({"Kept", "B", "A"});
        QCOMPARE(s.RowNames(), left);
    }

    void deleteCurrentSceneItemTakesSelectedRow()
    {
        SourceList s;
        QVERIFY(s.ok);
        s.Add("A");
        s.Add("B");
        kiv_sceneitem_select(s.Model()->Get(0), false);
        // Nothing is answered in this test, so the function has to work without a question, both
        // with and without a selection.
        s.Window().deleteCurrentSceneItem(); // nothing selected
        QCOMPARE(s.RowNames(), QStringList({"B", "A"}));

        // Row 1 is A, so B must be the one left.
        kiv_sceneitem_select(s.Model()->Get(1), true);
        s.Window().deleteCurrentSceneItem();
        QCOMPARE(s.RowNames(), QStringList({"B"}));
    }

    void sceneItemOfListRow()
    {
        SourceList s;
        QVERIFY(s.ok);
        kiv_sceneitem_t *a = s.Add("A");
        QListWidgetItem row("A");
        // A list item that carries no scene item gives an empty result, and so does a null pointer
        // further down.
        QVERIFY(!s.Window().GetSceneItem(&row));
        row.setData(Qt::UserRole, QVariant::fromValue(KIVSceneItem::FromBorrowed(a)));
        QCOMPARE(s.Window().GetSceneItem(&row).Get(), a);
        QVERIFY(!s.Window().GetSceneItem(nullptr));
    }

    void stackingActionsMoveSelectedItem()
    {
        SourceList s;
        QVERIFY(s.ok);
        s.Add("A");
        s.Add("B");
        s.Add("C");
        kiv_sceneitem_select(s.Model()->Get(0), false);
        // No selection: nothing moves.
        QVERIFY(QMetaObject::invokeMethod(&s.Window(), "on_actionMoveToTop_triggered"));
        QCOMPARE(s.RowNames(), QStringList({"C", "B", "A"}));

        kiv_sceneitem_select(s.Model()->Get(2), true);
        // From C, B, A the bottom item goes to the top, which gives A, C, B; one step down then
        // makes C, A, B.
        QVERIFY(QMetaObject::invokeMethod(&s.Window(), "on_actionMoveToTop_triggered"));
        QCOMPARE(s.RowNames(), QStringList({"A", "C", "B"}));
        QVERIFY(QMetaObject::invokeMethod(&s.Window(), "on_actionMoveDown_triggered"));
        QCOMPARE(s.RowNames(), QStringList({"C", "A", "B"}));
    }

    void microphoneRowsAreHidden()
    {
        SourceList s;
        QVERIFY(s.ok);
        s.Add("Mic", nullptr, "coreaudio_input_capture");
        s.Add("Picture");
        // The microphone still has its row in the model, so row numbers keep in step with the
        // scene; it is the view that hides it.
        QCOMPARE(s.RowNames(), QStringList({"Picture", "Mic"}));
        QVERIFY(!s.tree->isRowHidden(0));
        QVERIFY(s.tree->isRowHidden(1));
    }

    void removingCurrentSceneEmptiesList()
    {
        SourceList s;
        QVERIFY(s.ok);
        s.Add("A");
        QCOMPARE(s.Model()->rowCount(), 1);
        // The list has to be empty as soon as the call returns, since its rows would otherwise
        // stand for items of a removed scene.
        kiv_source_remove(kiv_scene_get_source(s.Current()));
        QCOMPARE(s.Model()->rowCount(), 0);
    }

    void sceneMenuWithFourScenes()
    {
        SourceList s;
        QVERIFY(s.ok);
        KIVBasic &w = s.Window();
        QCOMPARE(w.GetSceneList()->count(), 4);
        // Put into the scene of row 0 so that switching there later is visible in the source list;
        // the scene in row 2 is left empty.
        s.Add("In scene 1", s.SceneAt(0));
        w.SetCurrentScene(kiv_scene_get_source(s.SceneAt(2)), false);
        QTRY_COMPARE(s.RowNames(), QStringList());

        w.on_pushButton_sceneMenu_clicked();
        QMenu *menu = KIVBasicTestAccess::SceneMenu(w);
        QList<QAction *> entries = menu->actions();
        // Four scene entries and a separator after them.
        QCOMPARE(entries.size(), 5);
        QVERIFY(entries[4]->isSeparator());
        // The texts are compared exactly, including the space at the end of all but the first.
        const QStringList texts = {"场景 1", "场景 2 ", "场景 3 ", "场景 4 "};
        for (int i = 0; i < 4; i++) {
            QCOMPARE(entries[i]->text(), texts[i]);
            // The index on the entry is the row in the scene list, which is what the switch goes
            // by.
            QCOMPARE(entries[i]->property("sceneIndex").toInt(), i);
            QCOMPARE(entries[i]->isChecked(), i == 2);
        }
        QCOMPARE(menu->size(), QSize(100, 136));
        // The menu is placed from the window's top right corner: 226 pixels to the left of the
        // right edge and 72 below the top.
        QVERIFY(NearPoint(menu->pos(), QPoint(w.x() + w.width() - 226, w.y() + 72)));

        // Choosing an entry switches scenes; the next showing checks it.
        entries[0]->trigger();
        QCOMPARE(w.GetSceneList()->currentRow(), 0);
        QCOMPARE(w.GetCurrentScene().Get(), s.SceneAt(0).Get());
        QTRY_COMPARE(s.RowNames(), QStringList({"In scene 1"}));
        w.on_pushButton_sceneMenu_clicked();
        // The entries are read from the menu again, because showing it may have replaced the ones
        // listed before.
        QVERIFY(menu->actions()[0]->isChecked());
        QVERIFY(!menu->actions()[2]->isChecked());
        menu->hide();
    }

    void sceneMenuEmptyUnlessFourScenes_data()
    {
        QTest::addColumn<int>("scenes");
        QTest::newRow("three") << 3;
        QTest::newRow("five") << 5;
    }

    void sceneMenuEmptyUnlessFourScenes()
    {
        QFETCH(int, scenes);
        SourceList s;
        QVERIFY(s.ok);
        KIVBasic &w = s.Window();
        if (scenes == 3) {
            // Takes the last of the four scenes away, which leaves three.
            kiv_source_remove(kiv_scene_get_source(s.SceneAt(3)));
        } else {
            // The local holder ends with this block, yet the scene stays in the list, as the count
            // of five below shows.
            KIVScene extra = kiv_scene_create("Scene5");
        }
        QCOMPARE(w.GetSceneList()->count(), scenes);

        w.on_pushButton_sceneMenu_clicked();
        QMenu *menu = KIVBasicTestAccess::SceneMenu(w);
        QVERIFY(menu->actions().isEmpty());
        menu->hide();
    }

    void sceneSwitchNeedsMenuEntry()
    {
        SourceList s;
        QVERIFY(s.ok);
        KIVBasic &w = s.Window();
        // Starting from row 1 makes a wrong switch visible, whether it goes to row 0 or to row 3.
        w.SetCurrentScene(kiv_scene_get_source(s.SceneAt(1)), false);

        // Called by name without a sender.
        QVERIFY(QMetaObject::invokeMethod(&w, "actionSceneChangeSlots"));
        QCOMPARE(w.GetSceneList()->currentRow(), 1);

        // An action that is not a scene menu entry.
        QAction foreign;
        // The index is a valid one on purpose: the action has to be turned down for not being in
        // the menu, not for its number.
        foreign.setProperty("sceneIndex", 3);
        QObject::connect(&foreign, &QAction::triggered, &w, &KIVBasic::actionSceneChangeSlots);
        foreign.trigger();
        QCOMPARE(w.GetSceneList()->currentRow(), 1);

        // Entries whose index is out of range or not a number.
        w.on_pushButton_sceneMenu_clicked();
        QMenu *menu = KIVBasicTestAccess::SceneMenu(w);
        // The rows run from 0 to 3, so 7 and -1 are outside. The text converts to 0, which is a
        // real row, so it has to be caught as a failed conversion or the list would jump to the
        // first scene.
        for (const QVariant &bad : {QVariant(7), QVariant(-1), QVariant("x")}) {
            menu->actions()[3]->setProperty("sceneIndex", bad);
            menu->actions()[3]->trigger();
            QCOMPARE(w.GetSceneList()->currentRow(), 1);
        }
        menu->hide();
    }

    void settingsDropDownPlacement()
    {
        SourceList s;
        QVERIFY(s.ok);
        KIVBasic &w = s.Window();
        QVERIFY(QMetaObject::invokeMethod(&w, "on_pushButton_setting_clicked"));
        QMenu *menu = KIVBasicTestAccess::SettingsMenu(w);
        QVERIFY(menu->isVisible());
        // Placed like the scene menu from the window's top right corner, here 260 pixels to the
        // left and 31 below the top.
        QVERIFY(NearPoint(menu->pos(), QPoint(w.x() + w.width() - 260, w.y() + 31)));
        menu->hide();
    }

    void rowsShowTheirSourceTypeIcon()
    {
        SourceList s;
        QVERIFY(s.ok);
        KIVBasic &w = s.Window();
        // Unknown types take the default picture; our drawings are loaded.
        QCOMPARE(w.GetSourceIcon("no_such_type").cacheKey(), w.GetDefaultIcon().cacheKey());
        QVERIFY(!w.GetDefaultIcon().pixmap(16, 16).isNull());
        QCOMPARE(w.GetSourceIcon("av_capture_input").cacheKey(), w.GetCameraIcon().cacheKey());

        s.Add("A");
        QLabel *icon = s.tree->RowWidget(0)->TypeIcon();
        QVERIFY(icon);
        QCOMPARE(icon->size(), QSize(16, 16));
        // The row's icon is compared by its pixels, at the 16 by 16 size at which it is shown.
        QCOMPARE(icon->pixmap()->toImage(), w.GetColorIcon().pixmap(16, 16).toImage());

        // A picture set by name reaches rows at the next refresh.
        QPixmap red(16, 16);
        red.fill(Qt::red);
        // Setting a property succeeds just for one the class declares; an unknown name would be
        // stored as a dynamic property and return false.
        QVERIFY(w.setProperty("colorIcon", QIcon(red)));
        s.tree->UpdateIcons();
        QCOMPARE(s.tree->RowWidget(0)->TypeIcon()->pixmap()->toImage(), red.toImage());

        // With icons off the row has no icon label at all, rather than a hidden one.
        s.tree->SetIconsVisible(false);
        QVERIFY(!s.tree->RowWidget(0)->TypeIcon());
        s.tree->SetIconsVisible(true);
    }

    void microphoneCallbackAddsWithVisibility()
    {
        SourceList s;
        QVERIFY(s.ok);
        KIVSource mic = kiv_source_create("color_source", "Mic", nullptr, nullptr);
        // The second value is the visibility the new item is to get; false differs from what a
        // plain addition gives, so it shows that the value was used.
        KIVBasic::MicrophoneItem entry{mic, false};
        kiv_scene_atomic_update(s.Current(), KIVBasic::AddMicrophoneItem, &entry);
        // The item is looked up by its source's name, as the callback does not hand it back.
        kiv_sceneitem_t *item = kiv_scene_find_source(s.Current(), "Mic");
        QVERIFY(item);
        QVERIFY(!kiv_sceneitem_visible(item));

        // The local reference still keeps the source alive here, so the failed lookup shows that
        // it was removed from the engine's names and not merely freed.
        QVERIFY(KIVBasic::RemoveCollectionSource(nullptr, mic));
        KIVSource byName = kiv_get_source_by_name("Mic");
        QVERIFY(!byName);
    }
};

int main(int argc, char *argv[])
{
    // As a local declared first it outlives the application and the test object, which are
    // destroyed before it.
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestSourceTree test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_source_tree.moc"
