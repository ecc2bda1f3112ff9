/*
 * Tests the profiler from recording to output: sections are opened and closed by name, a snapshot
 * is taken after profiler_stop, and that snapshot is printed to the log or dumped as gzipped CSV.
 * LogCapture takes the place of the log handler so that printed lines can be matched, and gunzip
 * turns a dump back into text rows. The recorded data is shared by the whole process, so both
 * tests end with profiler_free.
 */
#include <QTest>
#include <QProcess>
#include <QRegularExpression>
#include <kiv.h>

#include <mutex>
#include <thread>

namespace {

// Collects log lines for as long as it lives. The global handler holds this object's address, so
// the object must stay in place while installed, and nested captures must end in reverse order to
// bring the first handler back.
struct LogCapture {
    LogCapture()
    {
        base_get_log_handler(&oldHandler, &oldParam);
        base_set_log_handler(
            [](int, const char *fmt, va_list args, void *param) {
                // Formatting happens before the lock is taken; vsnprintf cuts a longer line to
                // 1023 characters plus the terminating null.
                char line[1024];
                vsnprintf(line, sizeof(line), fmt, args);
                auto *self = static_cast<LogCapture *>(param);
                std::lock_guard<std::mutex> lock(self->mutex);
                self->lines << QString::fromUtf8(line);
            },
            this);
    }
    ~LogCapture() { base_set_log_handler(oldHandler, oldParam); }

    std::mutex mutex;
    QStringList lines;
    log_handler_t oldHandler;
    void *oldParam;
};

// Decompresses with the system's gzip, so the file is checked by an independent reader.
QByteArray gunzip(const QString &path)
{
    QProcess gzip;
    gzip.start("gzip", {"-dc", path});
    // waitForFinished also returns false when gzip could not be started.
    if (!gzip.waitForFinished(30000) || gzip.exitCode() != 0)
        return "<gzip failed: " + gzip.readAllStandardError() + ">";
    return gzip.readAllStandardOutput();
}

} // namespace

class TestProfiler : public QObject {
    Q_OBJECT

private slots:
    void nestedSectionsFromTwoThreads()
    {
        profiler_name_store_t *names = profiler_name_store_create();
        const char *init = profile_store_name(names, "%s", "run_program_init");
        const char *locale = profile_store_name(names, "KIVApp::%s", "InitLocale");
        QCOMPARE(QByteArray(locale), QByteArray("KIVApp::InitLocale"));

        profile_start("before start"); // not recorded
        profile_end("before start");
        profiler_start();
        profile_register_root(init, 0);
        profile_start(init);
        for (int i = 0; i < 2; ++i) {
            profile_start(locale);
            os_sleep_ms(1);
            profile_end(locale);
        }
        profile_end("never opened");
        std::thread worker([] {
            profile_start("KIVBasic::ResetOutputs");
            profile_start("inner, \"quoted\"");
            profile_end("KIVBasic::ResetOutputs"); // closes the inner one too
            profile_start("KIVBasic::ResetOutputs");
            profile_end("KIVBasic::ResetOutputs");
        });
        // The worker runs while run_program_init is still open on the main thread, yet its section
        // is expected at depth 0 with parent 0: nesting is followed per thread.
        worker.join();
        profile_end(init);
        profiler_stop();

        profiler_snapshot_t *snap = profile_snapshot_create();
        {
            LogCapture log;
            profiler_print(snap);
            profiler_print_time_between_calls(snap);
            // Joined with newlines so that ^ and $ under MultilineOption match the bounds of one
            // log line.
            QString all = log.lines.join('\n');
            QVERIFY2(all.contains(QRegularExpression("^run_program_init: .*calls=1$",
                                                     QRegularExpression::MultilineOption)),
                     qPrintable(all));
            QVERIFY2(all.contains(QRegularExpression("^  KIVApp::InitLocale: min=\\d+\\.\\d+ ms.*calls=2$",
                                                     QRegularExpression::MultilineOption)),
                     qPrintable(all));
            // Two calls have one gap between them, hence intervals=1.
            QVERIFY(all.contains(QRegularExpression("^KIVBasic::ResetOutputs: min=.*intervals=1$",
                                                    QRegularExpression::MultilineOption)));
            QVERIFY(!all.contains("before start"));
            QVERIFY(!all.contains("never opened"));
        }

        QTemporaryDir dir;
        QString path = dir.filePath("2026-12-13 19-00-05.csv.gz");
        QVERIFY(profiler_snapshot_dump_csv_gz(snap, path.toUtf8().constData()));
        QFile raw(path);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QCOMPARE(raw.read(2), QByteArray("\x1f\x8b")); // gzip magic
        QList<QByteArray> rows = gunzip(path).trimmed().split('\n');
        QCOMPARE(rows.size(), 5);
        QVERIFY(rows[0].startsWith("id,parent_id,name,depth,calls,total_ns"));
        QVERIFY(rows[1].startsWith("1,0,\"run_program_init\",0,1,"));
        QVERIFY(rows[2].startsWith("2,1,\"KIVApp::InitLocale\",1,2,"));
        QVERIFY(rows[3].startsWith("3,0,\"KIVBasic::ResetOutputs\",0,2,"));
        QVERIFY(rows[4].startsWith("4,3,\"inner, \"\"quoted\"\"\",1,1,"));
        for (const QByteArray &row : rows.mid(1)) {
            // total_ns is field 5, but the plain split also cuts at the comma inside the quoted
            // name of row 4: 4 | 3 | "inner | ""quoted""" | 1 | 1 | total, which moves it to field
            // 6.
            qint64 total = row.split(',').at(rows[4] == row ? 6 : 5).toLongLong();
            QVERIFY(total > 0);
        }

        QVERIFY(!profiler_snapshot_dump_csv_gz(snap, dir.path().toUtf8().constData()));
        QVERIFY(!profiler_snapshot_dump_csv_gz(snap, dir.filePath("none/x.csv.gz").toUtf8().constData()));
        profile_snapshot_free(snap);

        profiler_free();
        snap = profile_snapshot_create();
        // After profiler_free the snapshot has no sections, so the same path now holds the header
        // row alone.
        QVERIFY(profiler_snapshot_dump_csv_gz(snap, path.toUtf8().constData()));
        QCOMPARE(gunzip(path).trimmed().split('\n').size(), 1);
        profile_snapshot_free(snap);
        profiler_name_store_free(names);
    }

    // "outer" opens before the data is freed and closes after recording has restarted. Neither it
    // nor the "child" opened inside it may show up in the new data.
    void sectionOpenAcrossFreeIsDropped()
    {
        profiler_start();
        profile_start("outer");
        profiler_free();
        profiler_start();
        profile_start("child"); // its parent belongs to dropped data
        profile_end("child");
        profile_end("outer");
        profiler_stop();
        profiler_snapshot_t *snap = profile_snapshot_create();
        LogCapture log;
        profiler_print(snap);
        QCOMPARE(log.lines.size(), 2); // only the frame lines
        profile_snapshot_free(snap);
        profiler_free();
    }
};

QTEST_GUILESS_MAIN(TestProfiler)
#include "test_profiler.moc"
