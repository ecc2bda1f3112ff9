// Dropping files, links and text on the main window: the extension tables,
// the link question, the link's layer settings and unique source names.
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "kivbasic-fixture.h"
#include "modal-driver.h"

using kivbasictest::Fixture;
using kivtest::ModalDriver;

namespace {

// A drag that enters the window and is dropped on it.
void Drop(KIVBasic &w, QMimeData *mime)
{
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &drop);
    delete mime;
}

void DropUrls(KIVBasic &w, const QList<QUrl> &urls)
{
    auto *mime = new QMimeData;
    mime->setUrls(urls);
    Drop(w, mime);
}

QString MakeFile(Fixture &f, const QString &name)
{
    const QString path = f.home.path() + "/drops/" + name;
    Fixture::Write(path, "x");
    return path;
}

// The source of that name in the current scene, if the scene holds it.
KIVSource InCurrentScene(KIVBasic &w, const QString &name)
{
    KIVScene scene = w.GetCurrentScene();
    kiv_sceneitem_t *item = scene ? kiv_scene_find_source(scene, name.toUtf8()) : nullptr;
    return KIVSource::FromBorrowed(item ? kiv_sceneitem_get_source(item) : nullptr);
}

// The window once its scene list shows the current scene.
KIVBasic &Started(Fixture &f)
{
    [&] { QCOMPARE(f.Start(), QString()); }();
    KIVBasic &w = f.Window();
    [&] { QTRY_VERIFY(w.GetCurrentScene()); }();
    return w;
}

int SourceCount()
{
    int count = 0;
    kiv_enum_sources(
        [](void *param, kiv_source_t *) {
            ++*static_cast<int *>(param);
            return true;
        },
        &count);
    return count;
}

} // namespace

class TestDropFiles : public QObject {
    Q_OBJECT

private slots:
    void filesBecomeSourcesByExtension_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pathKey");
        QTest::newRow("image") << "a.png" << "image_source" << "a.png" << "file";
        QTest::newRow("text file") << "b.txt" << "text_ft2_source" << "Text" << "text_file";
        QTest::newRow("log file") << "c.log" << "text_ft2_source" << "Text" << "text_file";
        QTest::newRow("audio") << "d.flac" << "ffmpeg_source" << "d.flac" << "local_file";
        QTest::newRow("video") << "e.mkv" << "ffmpeg_source" << "e.mkv" << "local_file";
        QTest::newRow("html") << "f.html" << "browser_source" << "f.html" << "local_file";
        QTest::newRow("unknown") << "g.xyz" << "" << "g.xyz" << "";
        QTest::newRow("upper case") << "photo.PNG" << "" << "photo.PNG" << "";
        QTest::newRow("no extension") << "png" << "" << "png" << "";
    }

    void filesBecomeSourcesByExtension()
    {
        QFETCH(QString, file);
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(QString, pathKey);
        Fixture f;
        KIVBasic &w = Started(f);
        const int before = SourceCount();
        const QString path = MakeFile(f, file);

        DropUrls(w, {QUrl::fromLocalFile(path)});

        KIVSource source = InCurrentScene(w, name);
        if (type.isEmpty()) {
            QVERIFY(!source);
            QCOMPARE(SourceCount(), before);
            return;
        }
        QVERIFY(source);
        QCOMPARE(QString(kiv_source_get_id(source)), type);
        KIVData settings = kiv_source_get_settings(source);
        QCOMPARE(QString(kiv_data_get_string(settings, pathKey.toUtf8())), path);
    }

    void sameFileGetsNumberedNames()
    {
        Fixture f;
        KIVBasic &w = Started(f);
        const QUrl url = QUrl::fromLocalFile(MakeFile(f, "photo.png"));
        DropUrls(w, {url, url});
        DropUrls(w, {url});
        for (const char *name : {"photo.png", "photo.png (2)", "photo.png (3)"})
            QVERIFY2(InCurrentScene(w, name), name);
    }

    void folderIsJudgedByItsName()
    {
        Fixture f;
        KIVBasic &w = Started(f);
        const QString folder = f.home.path() + "/drops/clip.mkv";
        QDir().mkpath(folder);
        QDir().mkpath(f.home.path() + "/drops/plain");
        DropUrls(w, {QUrl::fromLocalFile(folder), QUrl::fromLocalFile(f.home.path() + "/drops/plain")});
        QVERIFY(InCurrentScene(w, "clip.mkv"));
        QVERIFY(!InCurrentScene(w, "plain"));
    }

    void plainTextBecomesTextSource()
    {
        Fixture f;
        KIVBasic &w = Started(f);
        auto *mime = new QMimeData;
        mime->setText("Hello there");
        Drop(w, mime);
        KIVSource source = InCurrentScene(w, "Text");
        QVERIFY(source);
        KIVData settings = kiv_source_get_settings(source);
        QCOMPARE(kiv_data_get_string(settings, "text"), "Hello there");
    }

    void linksAskFirst_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("stored");
        QTest::newRow("layer items")
            << "https://example.com/chat?layer-width=640&layer-height=360&layer-name=Chat&x=1"
            << true << true << "Chat" << 640 << 360 << "https://example.com/chat?x=1";
        QTest::newRow("named after host, bad width")
            << "HTTP://host.example/p?layer-width=abc" << true << true << "host.example" << 0
            << -1 << "http://host.example/p";
        QTest::newRow("answered no") << "http://example.com/" << true << false << "example.com"
                                     << 0 << 0 << "";
        QTest::newRow("other scheme") << "ftp://example.com/file" << false << false
                                      << "example.com" << 0 << 0 << "";
        QTest::newRow("missing local file") << "file:///no/such/file.png" << false << false
                                            << "file.png" << 0 << 0 << "";
    }

    void linksAskFirst()
    {
        QFETCH(QString, url);
        QFETCH(bool, asked);
        QFETCH(bool, yes);
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, stored);
        Fixture f;
        KIVBasic &w = Started(f);
        kiv_video_info video = {};
        kiv_get_video_info(&video);
        if (height < 0)
            height = int(video.base_height);

        ModalDriver driver;
        QString text;
        if (asked) {
            driver.Then<QMessageBox>([&](QMessageBox *box) {
                text = box->text();
                for (QAbstractButton *button : box->buttons())
                    if (button->text() == LookupQText(yes ? "Yes" : "No"))
                        button->click();
            });
        }
        DropUrls(w, {QUrl(url)});
        QVERIFY(driver.Done());
        QVERIFY(!driver.unexpected);
        if (asked)
            QVERIFY(text.contains(QUrl(url).toString()));

        KIVSource source = InCurrentScene(w, name);
        QCOMPARE(bool(source), yes);
        if (!yes)
            return;
        QCOMPARE(kiv_source_get_id(source), "browser_source");
        KIVData settings = kiv_source_get_settings(source);
        QCOMPARE(int(kiv_data_get_int(settings, "width")), width);
        QCOMPARE(int(kiv_data_get_int(settings, "height")), height);
        QCOMPARE(QString(kiv_data_get_string(settings, "url")), stored);
    }
};

int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestDropFiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_drop_files.moc"
