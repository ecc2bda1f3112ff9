// The source dialogs' file chooser starts in the user's pictures or videos folder and offers
// the formats the source reads.
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTest>

#include <kiv.h>

#include "SourceFileChooser.h"
#include "kiv-holders.hpp"
#include "kiv-test-support.h"

// The home is a member, so it exists before initTestCase() starts the engine and outlasts the
// shutdown in cleanupTestCase().
class TestSourceFileChooser : public QObject {
    Q_OBJECT

    kivtest::TempHome home;

private slots:
    void initTestCase() { QVERIFY(kiv_startup("en-US", nullptr, nullptr)); }
    void cleanupTestCase() { kiv_shutdown(); }

    void startsInTheUsersFolderWithTheSourcesFormats_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("property");
        // Holds a QStandardPaths location as an int; the test casts it back.
        QTest::addColumn<int>("folder");
        QTest::addColumn<QString>("format");

        QTest::newRow("image") << "image_source" << "file" << int(QStandardPaths::PicturesLocation)
                               << "*.png";
        QTest::newRow("media") << "ffmpeg_source" << "local_file"
                               << int(QStandardPaths::MoviesLocation) << "*.mp4";
    }

    void startsInTheUsersFolderWithTheSourcesFormats()
    {
        QFETCH(QString, type);
        QFETCH(QString, property);
        QFETCH(int, folder);
        QFETCH(QString, format);

        KIVSource source = kiv_source_create(qPrintable(type), "chooser", nullptr, nullptr);
        QFileDialog dialog;

        // Without the folder the chooser starts at home.
        SourceFileChooser::Prepare(dialog, source, qPrintable(property));
        // This check needs the folder to be absent, so it comes before mkpath(). The two rows use
        // different folders, so the first does not create the second's.
        QCOMPARE(QDir(dialog.directory()).canonicalPath(), QDir::home().canonicalPath());

        const QString wanted =
            QStandardPaths::writableLocation(QStandardPaths::StandardLocation(folder));
        // canonicalPath() returns an empty string for a path that does not exist, so the folder
        // has to be there before the comparison below.
        QVERIFY(QDir().mkpath(wanted));
        SourceFileChooser::Prepare(dialog, source, qPrintable(property));
        // Canonical paths resolve symbolic links, so two spellings of one folder compare equal.
        QCOMPARE(QDir(dialog.directory()).canonicalPath(), QDir(wanted).canonicalPath());
        // The source's own formats come first and the catch-all last, hence at least two entries.
        QVERIFY(dialog.nameFilters().size() >= 2);
        QVERIFY(dialog.nameFilters().first().contains(format));
        QVERIFY(dialog.nameFilters().last().contains("*.*"));
    }
};

QTEST_MAIN(TestSourceFileChooser)
#include "test_source_file_chooser.moc"
