// The memory one XSplit import takes for a playlist as long as the file. A
// process of its own, so that nothing else a test does moves the peak.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ImporterRegistry.h"
#include "Json.h"
#include "kiv-test-support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIV_ADDRESS_SANITIZER
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KIV_ADDRESS_SANITIZER
#endif

namespace {

// Two entries of the playlist: one with the fields after its "*", one without.
const QByteArray ENTRY_PAIR = "\xc3\xa9*0*1|b|";
const char *const EXPECTED_PAIR = "{\"value\": \"\xc3\xa9\"}, {\"value\": \"b\"}";

// A presentation whose one media item holds `pairs` entry pairs; written in
// pieces, so that making it raises the peak little.
qint64 WritePresentation(const QString &path, int pairs)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write("<?xml version=\"1.0\"?>\n<configuration>\n<placement name=\"S\" id=\"s\">"
               "<item type=\"1\" srcid=\"m\" cname=\"M\" OpWhenFinished=\"2\" FilePlaylist=\"");
    const int piece = 4096;
    const QByteArray pieceText = ENTRY_PAIR.repeated(piece);
    for (int written = 0; written < pairs; written += piece)
        file.write(written + piece <= pairs ? pieceText : ENTRY_PAIR.repeated(pairs - written));
    file.write("z\"/></placement></configuration>\n");
    return file.size();
}

// Starts the peak afresh from the memory in use now, where the system allows.
void ResetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace

class TestXSplitPlaylistMemory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ImportersInit(); }

    // About 2 MB of one- and two-byte entries. Held as an object each, they
    // took some 150 times the file; now they take a few times.
    void longPlaylistTakesASmallMultipleOfItsFile()
    {
#ifdef KIV_ADDRESS_SANITIZER
        QSKIP("the address sanitizer keeps freed memory and adds its own");
#endif
        QTemporaryDir dir;
        const QString path = dir.filePath("playlist.bpres");
        const int pairs = 400 * 1000;
        const qint64 fileSize = WritePresentation(path, pairs);
        QVERIFY(fileSize > 2 * 1000 * 1000);

        ResetPeakMemory();
        const qint64 before = kivtest::peakMemoryKiB();
        QVERIFY(before > 0);
        std::string name;
        Json out;
        QCOMPARE(ImportSC(path.toStdString(), name, out), int(IMPORTER_SUCCESS));
        const qint64 growth = (kivtest::peakMemoryKiB() - before) * 1024;
        QVERIFY2(growth < 20 * fileSize, qPrintable(QString("peak grew by %1 bytes for a file of %2")
                                                        .arg(growth)
                                                        .arg(fileSize)));

        const Json source = out["sources"][1];
        QCOMPARE(source["id"].string_value(), std::string("vlc_source"));
        QVERIFY(source["settings"]["loop"].bool_value());
        std::string expected = "[";
        for (int i = 0; i < pairs; i++)
            expected += EXPECTED_PAIR + std::string(", ");
        expected += "{\"value\": \"z\"}]";
        const std::string playlist = source["settings"]["playlist"].dump();
        QVERIFY2(playlist == expected, qPrintable(QString("%1 bytes written, %2 expected")
                                                      .arg(playlist.size())
                                                      .arg(expected.size())));
    }
};

QTEST_GUILESS_MAIN(TestXSplitPlaylistMemory)
#include "test_xsplit_playlist_memory.moc"
