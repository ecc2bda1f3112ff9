/*
 * Checks the image source dialog against a running engine, by reading its widgets and the source's
 * settings, name and filter after each step. Each test gets a fresh scene through the shared host
 * and hands the dialog either no source, so that it makes one, or a source already in that scene.
 * Changes reach the source while the dialog is open, which is why cancelling has to write the
 * former values back. Path and name live on the source itself, opacity on a filter attached to it.
 * The engine is started once for the whole run, inside a temporary home that must exist before the
 * start and outlast the shutdown.
 */
#include <QTest>

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

#include "SImage.h"
#include "source-dialog-fixture.h"
#include "kiv-test-support.h"

using namespace sdtest;

class TestImageDialog : public QObject {
    Q_OBJECT

    kivtest::TempHome *home = nullptr;
    // The dialogs reach the scene through this host; its scene pointer is valid only between
    // init() and cleanup().
    SceneHost host;
    QTemporaryDir pictures;

    // Writes a small red picture into the temporary folder and returns its path. The image format
    // follows from the suffix of the name, so the name needs one that Qt can write.
    QString picture(const QString &name)
    {
        const QString path = pictures.filePath(name);
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        image.save(path);
        return path;
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void newImageSource();
    void browseWritesPathAndName();
    void cancelledChooserChangesNothing();
    void typedPathWaitsForNextUpdate();
    void cancelOnExistingRestoresPath();
    void opacityLivesInTheFilter();
    void existingOpacityIsShownAndRestored();
};

void TestImageDialog::initTestCase()
{
    home = new kivtest::TempHome;
    QVERIFY(pictures.isValid());
    QVERIFY(kiv_startup("zh-CN", nullptr, nullptr));
}

void TestImageDialog::cleanupTestCase()
{
    // The reverse of the start: the engine stops first, and only then does its home go away.
    kiv_shutdown();
    delete home;
}

void TestImageDialog::init()
{
    host.scene = kiv_scene_create("场景");
}

void TestImageDialog::cleanup()
{
    // The scene's source is reached through the scene, so it is removed before the reference from
    // init() is given up. Sources the tests left behind are cleared last, which keeps their names
    // from meeting those of the next test.
    kiv_source_remove(kiv_scene_get_source(host.scene));
    kiv_scene_release(host.scene);
    host.scene = nullptr;
    removeAllSources();
}

void TestImageDialog::newImageSource()
{
    // A null source asks for a new one. It is named and placed in the scene as soon as the dialog
    // is built, with no confirmation, and without a path the name ends at the colon.
    SImage dialog(nullptr, nullptr, &host);
    QCOMPARE(nameOf(dialog.editedSource()), QString("图片:"));
    QCOMPARE(dialog.findChild<QSlider *>("horizontalSlider")->value(), 100);
    QCOMPARE(itemNames(host.scene), QStringList{"图片:"});
}

void TestImageDialog::browseWritesPathAndName()
{
    const QString path = picture("a.png");
    SImage dialog(nullptr, nullptr, &host);
    // The chooser's answer is arranged before the click that opens it.
    answerFileChooser(path);
    dialog.findChild<QPushButton *>("pushButton_browser")->click();
    QCOMPARE(dialog.findChild<QLineEdit *>("lineEdit_path")->text(), path);
    QCOMPARE(stringSetting(dialog.editedSource(), "file"), path);
    // The name is the prefix, a space and the path; it changes together with the "file" setting.
    QCOMPARE(nameOf(dialog.editedSource()), QString("图片: ") + path);
}

void TestImageDialog::cancelledChooserChangesNothing()
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "file", "/pictures/kept.png");
    kiv_source_t *source = kiv_source_create("image_source", "图片: /pictures/kept.png", settings, nullptr);
    kiv_data_release(settings);
    kiv_scene_add(host.scene, source);

    SImage dialog(nullptr, source, &host);
    // An empty path stands for a chooser closed without a choice; it must not be written over the
    // kept one.
    answerFileChooser(QString());
    dialog.findChild<QPushButton *>("pushButton_browser")->click();
    QCOMPARE(dialog.findChild<QLineEdit *>("lineEdit_path")->text(), QString("/pictures/kept.png"));
    QCOMPARE(stringSetting(source, "file"), QString("/pictures/kept.png"));
    QCOMPARE(nameOf(source), QString("图片: /pictures/kept.png"));
    kiv_source_release(source);
}

void TestImageDialog::typedPathWaitsForNextUpdate()
{
    SImage dialog(nullptr, nullptr, &host);
    dialog.findChild<QLineEdit *>("lineEdit_path")->setText("/pictures/typed.png");
    QCOMPARE(stringSetting(dialog.editedSource(), "file"), QString());
    // Typing alone writes nothing. Moving the slider triggers an update that also picks up the
    // path. It has to be a real move: the slider starts at 100, and setting 100 again would emit
    // no change signal.
    dialog.findChild<QSlider *>("horizontalSlider")->setValue(0);
    QCOMPARE(stringSetting(dialog.editedSource(), "file"), QString("/pictures/typed.png"));
    QCOMPARE(nameOf(dialog.editedSource()), QString("图片: /pictures/typed.png"));
}

void TestImageDialog::cancelOnExistingRestoresPath()
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "file", "/pictures/old.png");
    // The name deliberately does not follow the pattern: opening the dialog must leave it alone,
    // although a later update replaces it.
    kiv_source_t *source = kiv_source_create("image_source", "别的名字", settings, nullptr);
    kiv_data_release(settings);
    kiv_scene_add(host.scene, source);

    SImage dialog(nullptr, source, &host);
    QCOMPARE(dialog.findChild<QLineEdit *>("lineEdit_path")->text(), QString("/pictures/old.png"));
    QCOMPARE(nameOf(source), QString("别的名字"));
    dialog.findChild<QLineEdit *>("lineEdit_path")->setText("/pictures/new.png");
    dialog.findChild<QSlider *>("horizontalSlider")->setValue(30);
    QCOMPARE(stringSetting(source, "file"), QString("/pictures/new.png"));

    // Cancelling brings back the old path and the slider's 100, but the name is built anew from
    // the path, so the custom one does not return. The existing source also stays in the scene as
    // its single item.
    dialog.findChild<QPushButton *>("pushButtonCancel")->click();
    QCOMPARE(stringSetting(source, "file"), QString("/pictures/old.png"));
    QCOMPARE(dialog.findChild<QSlider *>("horizontalSlider")->value(), 100);
    QCOMPARE(nameOf(source), QString("图片: /pictures/old.png"));
    QCOMPARE(items(host.scene).size(), 1);
    kiv_source_release(source);
}

void TestImageDialog::opacityLivesInTheFilter()
{
    SImage dialog(nullptr, nullptr, &host);
    kiv_source_t *source = dialog.editedSource();
    // The slider's 0 to 100 is stored unscaled as the filter's opacity, and a new source has the
    // filter from the start.
    QCOMPARE(filterNumber(source, "color_key_filter_name", "opacity"), std::optional<double>(100.0));
    dialog.findChild<QSlider *>("horizontalSlider")->setValue(0);
    QCOMPARE(filterNumber(source, "color_key_filter_name", "opacity"), std::optional<double>(0.0));
    dialog.findChild<QSlider *>("horizontalSlider")->setValue(100);
    QCOMPARE(filterNumber(source, "color_key_filter_name", "opacity"), std::optional<double>(100.0));
}

void TestImageDialog::existingOpacityIsShownAndRestored()
{
    kiv_source_t *withFilter = kiv_source_create("image_source", "图片: a", nullptr, nullptr);
    kiv_scene_add(host.scene, withFilter);
    addFilter(withFilter, "color_key_filter", "color_key_filter_name", {{"opacity", 40}});
    {
        // The inner scope destroys this dialog before the check below, so the 40 must hold after
        // cancelling and after the dialog is gone. The move to 70 first proves that there is
        // something to restore.
        SImage dialog(nullptr, withFilter, &host);
        QCOMPARE(dialog.findChild<QSlider *>("horizontalSlider")->value(), 40);
        dialog.findChild<QSlider *>("horizontalSlider")->setValue(70);
        QCOMPARE(filterNumber(withFilter, "color_key_filter_name", "opacity"),
                 std::optional<double>(70.0));
        dialog.findChild<QPushButton *>("pushButtonCancel")->click();
    }
    QCOMPARE(filterNumber(withFilter, "color_key_filter_name", "opacity"), std::optional<double>(40.0));

    // A dropped picture has no filter: the slider shows 100 and adds none.
    kiv_source_t *dropped = kiv_source_create("image_source", "图片: b", nullptr, nullptr);
    kiv_scene_add(host.scene, dropped);
    SImage dialog(nullptr, dropped, &host);
    QCOMPARE(dialog.findChild<QSlider *>("horizontalSlider")->value(), 100);
    dialog.findChild<QSlider *>("horizontalSlider")->setValue(20);
    // An empty optional means that no such number was found, unlike 0.0 or 20.0, which would mean
    // that the filter had been added.
    QCOMPARE(filterNumber(dropped, "color_key_filter_name", "opacity"), std::nullopt);
    kiv_source_release(withFilter);
    kiv_source_release(dropped);
}

QTEST_MAIN(TestImageDialog)
#include "test_image_dialog.moc"
