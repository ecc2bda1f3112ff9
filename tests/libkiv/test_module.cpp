// Module search: with no plug-ins the search succeeds and says so; entries
// that look like plug-ins are reported and never loaded.
#include <QTest>
#include <kiv.h>

#include <QFile>
#include <QTemporaryDir>

#include <mutex>
#include <string>
#include <vector>

namespace {

// Takes over the process-wide log handler for its own lifetime and keeps each formatted line, so a
// test can search what was logged between construction and the end of its scope.
struct LogCapture {
    std::mutex mutex;
    std::vector<std::string> lines;
    log_handler_t previous = nullptr;
    void *previousParam = nullptr;

    // Static, so it can serve as a plain function pointer; the instance comes back through param,
    // which the constructor sets to this.
    static void handler(int level, const char *format, va_list args, void *param)
    {
        (void)level;
        auto *self = static_cast<LogCapture *>(param);
        char text[1024];
        // Cuts a message longer than 1023 characters to fit the buffer, so text past that point
        // cannot be found by contains().
        vsnprintf(text, sizeof(text), format, args);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.emplace_back(text);
    }

    LogCapture()
    {
        // The old handler has to be read before it is replaced, or the destructor would have
        // nothing to restore.
        base_get_log_handler(&previous, &previousParam);
        base_set_log_handler(handler, this);
    }
    ~LogCapture() { base_set_log_handler(previous, previousParam); }

    bool contains(const std::string &part)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string &line : lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
};

} // namespace

class TestModule : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(kiv_startup("en-US", nullptr, nullptr)); }
    void cleanup() { kiv_shutdown(); }

    void noPluginsFound()
    {
        QTemporaryDir dir;
        // Held in named variables because constData() points into the array, which must outlive
        // the call below. The plugins folder is never created, so this path leads nowhere, like
        // the next one.
        const QByteArray bin = (dir.path() + "/plugins/%module%/bin").toUtf8();
        const QByteArray data = (dir.path() + "/plugins/%module%/data").toUtf8();
        kiv_add_module_path(bin.constData(), data.constData());
        kiv_add_module_path("/nonexistent/kiv/%module%", "/nonexistent/kiv-data/%module%");

        LogCapture log;
        kiv_load_all_modules();
        kiv_log_loaded_modules();
        kiv_post_load_modules();
        QVERIFY(log.contains("No plug-in modules found"));
        QVERIFY(log.contains("Loaded modules"));
        QCOMPARE(kiv_loaded_module_count(), size_t(0));
        // The built-in types are all there.
        QVERIFY(kiv_source_get_display_name("color_source"));
        QVERIFY(kiv_source_get_display_name("fade_transition"));
    }

    void pluginLookalikesAreNotLoaded()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("plugins/other-plugin"));
        QFile library(dir.path() + "/plugins/fake.so");
        QVERIFY(library.open(QIODevice::WriteOnly));
        library.write("not a library");
        // Closing flushes the text, so the file has its content on disk before the search runs.
        library.close();
        kiv_add_module_path((dir.path() + "/plugins/%module%/bin").toUtf8().constData(),
                            (dir.path() + "/plugins/%module%/data").toUtf8().constData());

        // Ends with the test function, so the shutdown in cleanup() logs to the restored handler.
        LogCapture log;
        kiv_load_all_modules();
        QVERIFY(log.contains("'fake.so' skipped"));
        QVERIFY(log.contains("'other-plugin' skipped"));
        QCOMPARE(kiv_loaded_module_count(), size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestModule)
#include "test_module.moc"
