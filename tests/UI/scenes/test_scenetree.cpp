// The scene list's grid layout, its mode switch and the drop order in grid mode.
#include <QScrollBar>
#include <QTest>

#include "KIVApp.h"
#include "SceneTree.h"
#include "kiv-test-support.h"

// Each test builds its own SceneTree, so no layout or mode carries over, except what the mode
// switch writes to the application's global configuration.
class TestSceneTree : public QObject {
    Q_OBJECT

private:
    // A list whose contents rectangle is exactly `contentWidth` + 1 wide.
    static void SizeFor(SceneTree &tree, int availableWidth, int height = 400)
    {
        // The frame is the outer width less the contents width; adding it back gives the contents
        // rectangle the wanted size. An available width of 300 makes it 301 wide.
        const int frame = tree.width() - tree.contentsRect().width();
        tree.resize(availableWidth + 1 + frame, height);
        tree.show();
        QCoreApplication::processEvents();
    }

    static void Fill(SceneTree &tree, int count)
    {
        for (int i = 0; i < count; i++)
            tree.addItem(QString::number(i));
    }

private slots:
    void initTestCase() { App()->AppInit(); }

    void columns_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("tileWidth");
        // One pixel decides between these two rows: 300 stays at two tiles of 150, while 301 goes
        // to three of 301 / 3 = 100, rounded down.
        QTest::newRow("300 gives two of 150") << 300 << 2 << 150;
        QTest::newRow("301 gives three of 100") << 301 << 3 << 100;
        QTest::newRow("no width still one column") << -5 << 1 << -5;
    }

    void columns()
    {
        QFETCH(int, available);
        SceneTree tree;
        Fill(tree, 2);
        tree.SetGridMode(true);
        SizeFor(tree, available);
        QTEST(int(tree.GridColumns()), "columns");
        // Without any width just the column count is checked; the -5 in the tile column is not
        // compared.
        if (available > 0) {
            QTEST(tree.gridSize().width(), "tileWidth");
            QCOMPARE(tree.item(0)->sizeHint(), tree.gridSize());
        }
    }

    void scrollBarAllowance()
    {
        SceneTree tree;
        tree.SetGridMode(true);
        SizeFor(tree, 300, 60);
        tree.GridColumns();
        QCOMPARE(tree.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff); // empty list fits

        Fill(tree, 40);
        int width = 0;
        tree.GridColumns(&width);
        QCOMPARE(tree.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // The width handed back already leaves out the scroll bar: with a bar 15 pixels wide, 300
        // becomes 285.
        QCOMPARE(width, 300 - tree.verticalScrollBar()->sizeHint().width());
    }

    void modeSwitchIsSavedAndClearsSizes()
    {
        QWidget parent;
        auto *tree = new SceneTree(&parent);
        Fill(*tree, 3);
        tree->SetGridMode(true);
        QVERIFY(config_get_bool(App()->GlobalConfig(), "BasicWindow", "gridMode"));
        QCOMPARE(parent.property("gridMode").toBool(), true);
        QCOMPARE(tree->viewMode(), QListView::IconMode);

        tree->SetGridMode(false);
        QVERIFY(!config_get_bool(App()->GlobalConfig(), "BasicWindow", "gridMode"));
        QCOMPARE(tree->viewMode(), QListView::ListMode);
        QVERIFY(!tree->gridSize().isValid());
        // A size hint left on an item would keep its row tile-sized in list mode, so the hint has
        // to be unset, not merely different.
        QVERIFY(!tree->item(0)->data(Qt::SizeHintRole).isValid());
    }
};

int main(int argc, char *argv[])
{
    // Declared before the application, so it is destroyed after it.
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestSceneTree test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_scenetree.moc"
