/*
 * Drives the SText, SImage and SVideo dialogs by clicking and filling child widgets found by
 * object name, then checks the source names and scene items left behind. The engine is started
 * once for the whole class, while each test gets a fresh scene, handed to the dialogs through a
 * SceneHost. Constructing a dialog without a source already creates one and adds it to that scene,
 * so many checks come before any button is pressed. The expected names depend on which sources
 * exist at that moment, so the cleanup between tests matters as much as the set-up.
 */
#include <QTest>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "SImage.h"
#include "SText.h"
#include "SVideo.h"
#include "source-dialog-fixture.h"
#include "kiv-test-support.h"

using namespace sdtest;

// The frame shared by the dialogs: naming, creating, adding to the scene and
// the Cancel paths, tried against the real engine.
class TestSourceDialog : public QObject {
    Q_OBJECT

    kivtest::TempHome *home = nullptr;
    SceneHost host;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void uniqueNamesCountFromTheBase();
    void newSourcesInARowGetUniqueNames();
    void newSourceIsAddedVisibleToTheScene();
    void noSceneCreatesNothing();
    void cancelOnNewRemovesExactlyItsItem();
    void closeButtonOnNewRemovesItsItem();
    void cancelAfterItemWasRemovedElsewhere();
    void okAndEscapeKeepTheNewSource();
    void cancelOnExistingRestoresAndRenames();
    void sameFileGivesDistinctNames();
};

void TestSourceDialog::initTestCase()
{
    // Made before the engine starts and deleted only after it shuts down, so the engine's whole
    // run falls within the life of this home.
    home = new kivtest::TempHome;
    QVERIFY(kiv_startup("zh-CN", nullptr, nullptr));
}

void TestSourceDialog::cleanupTestCase()
{
    kiv_shutdown();
    delete home;
}

void TestSourceDialog::init()
{
    host.scene = kiv_scene_create("场景");
}

void TestSourceDialog::cleanup()
{
    // The scene's source is reached through host.scene, so it is removed before the next line
    // gives up the reference taken in init().
    kiv_source_remove(kiv_scene_get_source(host.scene));
    kiv_scene_release(host.scene);
    host.scene = nullptr;
    removeAllSources();
}

void TestSourceDialog::uniqueNamesCountFromTheBase()
{
    // With no source of that name, the base comes back without a number.
    QCOMPARE(SourceDialogFrame::uniqueSourceName("文字:"), QString("文字:"));
    // Neither source joins a scene, yet both names count as taken: uniqueness is about existing
    // sources, not scene items.
    kiv_source_t *a = kiv_source_create("text_ft2_source_v2", "文字:", nullptr, nullptr);
    kiv_source_t *b = kiv_source_create("text_ft2_source_v2", "文字: 1", nullptr, nullptr);
    QCOMPARE(SourceDialogFrame::uniqueSourceName("文字:"), QString("文字: 2"));
    // A gap is filled: each candidate is built from the base, not the last one.
    kiv_source_remove(a);
    // The removed source still has a reference here, but its name is free at once. "文字: 1" is
    // still taken, yet the answer is the bare base.
    QCOMPARE(SourceDialogFrame::uniqueSourceName("文字:"), QString("文字:"));
    kiv_source_release(a);
    kiv_source_release(b);
}

void TestSourceDialog::newSourcesInARowGetUniqueNames()
{
    // Both dialogs are open together, so the second finds the first one's "视频:" taken and moves on
    // to "视频: 1".
    SVideo first(nullptr, nullptr, &host);
    SVideo second(nullptr, nullptr, &host);
    QCOMPARE(nameOf(first.editedSource()), QString("视频:"));
    QCOMPARE(nameOf(second.editedSource()), QString("视频: 1"));
    QCOMPARE(second.newSourceName(), QString("视频: 1"));

    // A third text dialog after "文字:" and "文字: 1" exist.
    kiv_source_t *a = kiv_source_create("text_ft2_source_v2", "文字:", nullptr, nullptr);
    kiv_source_t *b = kiv_source_create("text_ft2_source_v2", "文字: 1", nullptr, nullptr);
    SText text(nullptr, nullptr, &host);
    QCOMPARE(text.newSourceName(), QString("文字: 2"));
    kiv_source_release(a);
    kiv_source_release(b);
}

void TestSourceDialog::newSourceIsAddedVisibleToTheScene()
{
    // Nothing is clicked in this test: the constructor alone has to create the source, add it and
    // leave it visible.
    SImage dialog(nullptr, nullptr, &host);
    QVERIFY(dialog.isNewSource());
    QVERIFY(dialog.createdSource());
    QCOMPARE(QString(kiv_source_get_id(dialog.editedSource())), QString("image_source"));
    const auto list = items(host.scene);
    QCOMPARE(list.size(), 1);
    QCOMPARE(kiv_sceneitem_get_source(list.first()), dialog.editedSource());
    QVERIFY(kiv_sceneitem_visible(list.first()));
}

void TestSourceDialog::noSceneCreatesNothing()
{
    // A second host without a scene, while the member host still has one. The dialog must not fall
    // back on that other scene.
    SceneHost empty;
    SText dialog(nullptr, nullptr, &empty);
    QVERIFY(!dialog.createdSource());
    QVERIFY(!dialog.editedSource());
    QCOMPARE(dialog.newSourceName(), QString("文字:"));
    // Nothing by that name exists, and Cancel leaves the other scene alone.
    kiv_source_t *other = kiv_source_create("image_source", "别的", nullptr, nullptr);
    kiv_scene_add(host.scene, other);
    dialog.findChild<QPushButton *>("pushButtonCancel")->click();
    QCOMPARE(itemNames(host.scene), QStringList{"别的"});
    kiv_source_release(other);
}

void TestSourceDialog::cancelOnNewRemovesExactlyItsItem()
{
    // The dialog's item ends up between this one and a later, selected one. Cancel therefore can't
    // pass by removing the bottom, top or selected item; it has to remember its own.
    kiv_source_t *before = kiv_source_create("image_source", "之前", nullptr, nullptr);
    kiv_scene_add(host.scene, before);

    SImage dialog(nullptr, nullptr, &host);
    // Another item arrives on top and is selected while the dialog is open.
    kiv_source_t *later = kiv_source_create("image_source", "之后", nullptr, nullptr);
    kiv_sceneitem_t *laterItem = kiv_scene_add(host.scene, later);
    kiv_sceneitem_select(laterItem, true);
    QCOMPARE(itemNames(host.scene).size(), 3);

    dialog.findChild<QPushButton *>("pushButtonCancel")->click();
    QCOMPARE(itemNames(host.scene), (QStringList{"之前", "之后"}));
    kiv_source_release(before);
    kiv_source_release(later);
}

void TestSourceDialog::closeButtonOnNewRemovesItsItem()
{
    SText dialog(nullptr, nullptr, &host);
    QCOMPARE(items(host.scene).size(), 1);
    dialog.findChild<QPushButton *>("pushButtonClose")->click();
    QVERIFY(items(host.scene).isEmpty());
}

void TestSourceDialog::cancelAfterItemWasRemovedElsewhere()
{
    kiv_source_t *other = kiv_source_create("image_source", "别的", nullptr, nullptr);
    SVideo dialog(nullptr, nullptr, &host);
    // The dialog's item is the only one so far, so first() is certain to be it. Adding the other
    // source before this line would break that.
    kiv_sceneitem_remove(items(host.scene).first());
    kiv_scene_add(host.scene, other);
    dialog.findChild<QPushButton *>("pushButtonCancel")->click();
    // Cancel finds its own item gone and must not take the remaining one instead.
    QCOMPARE(itemNames(host.scene), QStringList{"别的"});
    kiv_source_release(other);
}

void TestSourceDialog::okAndEscapeKeepTheNewSource()
{
    {
        SImage dialog(nullptr, nullptr, &host);
        dialog.findChild<QPushButton *>("pushButtonOK")->click();
    }
    {
        // The first dialog is destroyed by now, but OK left its source in the scene, so this one
        // is named "图片: 1".
        SImage dialog(nullptr, nullptr, &host);
        // Without show() the dialog would be invisible from the start, and the check after Escape
        // would prove nothing.
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
    }
    QCOMPARE(itemNames(host.scene), (QStringList{"图片:", "图片: 1"}));
}

void TestSourceDialog::cancelOnExistingRestoresAndRenames()
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "local_file", "/videos/a.mp4");
    kiv_data_set_bool(settings, "looping", true);
    // The name deliberately does not match the path, so that the rename on Cancel can be seen.
    kiv_source_t *video = kiv_source_create("ffmpeg_source", "改过的名字", settings, nullptr);
    kiv_data_release(settings);
    kiv_scene_add(host.scene, video);

    SVideo dialog(nullptr, video, &host);
    QVERIFY(!dialog.isNewSource());
    QCOMPARE(dialog.findChild<QLineEdit *>("lineEdit_path")->text(), QString("/videos/a.mp4"));
    QVERIFY(dialog.findChild<QCheckBox *>("checkBox_looping")->isChecked());
    dialog.findChild<QLineEdit *>("lineEdit_path")->setText("/videos/b.mp4");
    dialog.findChild<QCheckBox *>("checkBox_looping")->setChecked(false);
    // Typed values are written only by OK or browsing.
    QCOMPARE(stringSetting(video, "local_file"), QString("/videos/a.mp4"));

    dialog.findChild<QPushButton *>("pushButtonCancel")->click();
    QCOMPARE(stringSetting(video, "local_file"), QString("/videos/a.mp4"));
    kiv_data_t *after = kiv_source_get_settings(video);
    QVERIFY(kiv_data_get_bool(after, "looping"));
    kiv_data_release(after);
    // The name is rebuilt from the restored path, "视频: " plus "/videos/a.mp4"; the earlier custom
    // name does not come back.
    QCOMPARE(nameOf(video), QString("视频: /videos/a.mp4"));
    // Unlike a new source, an existing one keeps its item on Cancel.
    QCOMPARE(items(host.scene).size(), 1);
    kiv_source_release(video);
}

// The collection binds items to sources by name, so a second source of the
// same file is told apart by a number.
void TestSourceDialog::sameFileGivesDistinctNames()
{
    // All three exist before any OK, so they start with numbered placeholder names, and each OK
    // replaces its own with one made from the path.
    SVideo first(nullptr, nullptr, &host);
    SVideo second(nullptr, nullptr, &host);
    SVideo third(nullptr, nullptr, &host);
    for (SVideo *dialog : {&first, &second, &third}) {
        dialog->findChild<QLineEdit *>("lineEdit_path")->setText("/videos/same.mp4");
        dialog->findChild<QCheckBox *>("checkBox_looping")->setChecked(true);
        dialog->findChild<QPushButton *>("pushButtonOK")->click();
    }
    QCOMPARE(nameOf(first.editedSource()), QString("视频: /videos/same.mp4"));
    // Repeated files count from 2, while the placeholder names count from 1.
    QCOMPARE(nameOf(second.editedSource()), QString("视频: /videos/same.mp4 2"));
    QCOMPARE(nameOf(third.editedSource()), QString("视频: /videos/same.mp4 3"));
    // Confirming again keeps a source's own name.
    first.findChild<QPushButton *>("pushButtonOK")->click();
    // The source's own name must not count as a clash, or every further OK would give it a new
    // number.
    QCOMPARE(nameOf(first.editedSource()), QString("视频: /videos/same.mp4"));
    kiv_data_t *settings = kiv_source_get_settings(second.editedSource());
    QVERIFY(kiv_data_get_bool(settings, "looping"));
    kiv_data_release(settings);
}

QTEST_MAIN(TestSourceDialog)
#include "test_source_dialog.moc"
