// The process entry: prepares the process, runs the application object's two
// start-up steps and the event loop, and shuts everything down in order.
#include <QProcess>

#include <curl/curl.h>
#include <kiv.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <pthread.h>
#include <unistd.h>

#include "BPtr.h"
#include "KIVApp.h"
#include "KIVMessageBox.h"
#include "KIVTranslator.h"
#include "command-line.h"
#include "interrupt.h"
#include "config-paths.h"
#include "crash-handler.h"
#include "KIVCrashReport.h"
#include "log-file.h"
#include "platform.h"
#include "profile-upgrade.h"

namespace {

// One constant serves the register, start and end calls, so all three name the same profiler
// section.
const char *const runProgramInit = "run_program_init";

// Returns false when blocking SIGPIPE failed.
bool PrepareSignals()
{
    // With the signal ignored, a write to a closed pipe or socket fails with EPIPE instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
    InstallInterruptHandler();

    // Blocked before any thread exists, so every later thread inherits it.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGPIPE);
    // This call returns the error number itself and does not set errno, hence strerror(error)
    // below.
    int error = pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    if (error != 0) {
        fprintf(stderr, "pthread_sigmask: %s\n", strerror(error));
        return false;
    }
    return true;
}

void LogCommandLine(int argc, char *argv[])
{
    if (argc <= 1)
        return;
    std::string args;
    for (int i = 1; i < argc; i++) {
        if (i > 1)
            args += " ";
        args += argv[i];
    }
    blog(LOG_INFO, "Command Line Arguments: %s", args.c_str());
}

// Shows the log of a crash since the last start once, then arms the handler
// that writes the log of the next one.
void OfferLastCrashAndWatchForNext(KIVApp &program)
{
    BPtr<char> folder = GetConfigPathPtr("riravarar/crashes");
    if (!folder)
        return;
    prune_oldest_file("riravarar/crashes");
    // Null means there is nothing to show. The dialog runs modally and is deleted before the
    // handler for this run is armed.
    KIVCrashReport *report = CreatePendingCrashReport(nullptr, program.GlobalConfig(), folder.Get());
    if (report) {
        report->exec();
        delete report;
    }
    InstallCrashHandler(folder.Get());
}

// Returns the exit status. An early return or a throw leaves initSectionOpen true, which tells
// main() to close the profiler section itself.
int RunProgram(KIVApp &program, int argc, char *argv[], std::fstream &logFile,
               bool &initSectionOpen)
{
    program.AppInit();

    prune_oldest_file("riravarar/profiler_data");

    KIVTranslator translator;
    program.installTranslator(&translator);
    std::unique_ptr<QTranslator> qtTexts = LoadQtTranslation(program.GetLocale());
    if (qtTexts)
        program.installTranslator(qtTexts.get());

    // Opening the file installs the handler, so the command line logged next already lands in it.
    create_log_file(logFile);
    LogCommandLine(argc, argv);
    WatchInterrupts(program);
    OfferLastCrashAndWatchForNext(program);

    if (!program.KIVInit())
        return 0;
    if (program.StartupFailureStatus() != 0)
        return program.StartupFailureStatus();

    profile_end(runProgramInit);
    initSectionOpen = false;

    int ret = program.exec();
    // A failure recorded while the loop ran wins over the loop's own result: exec() returning 0
    // with a status of 3 gives 3.
    return program.StartupFailureStatus() != 0 ? program.StartupFailureStatus() : ret;
}

void SaveProfilerData(profiler_snapshot_t *snap)
{
    // A log named "2026-12-13 19-00-05.txt" gives "riravarar/profiler_data/2026-12-13
    // 19-00-05.csv.gz".
    std::string dump = profiler_dump_relative_path(currentLogFile);
    if (dump.empty())
        return;

    BPtr<char> path = GetConfigPathPtr(dump.c_str());
    if (!path)
        return;
    if (!profiler_snapshot_dump_csv_gz(snap, path))
        blog(LOG_WARNING, "Could not save profiler data to '%s'", path.Get());
}

} // namespace

int main(int argc, char *argv[])
{
    if (!PrepareSignals())
        return 1;

    base_get_log_handler(&def_log_handler, nullptr);
    kiv_set_cmdline_args(argc, argv);

    if (ParseCommandLine(argc, argv))
        return 0;

    if (!portable_mode)
        portable_mode = PortableMarkerPresent();

    upgrade_profile_settings();

    // Declared outside the application's block because the log handler keeps writing to it after
    // the application object is gone.
    std::fstream logFile;
    curl_global_init(CURL_GLOBAL_ALL);

    profiler_name_store_t *store = profiler_name_store_create();
    profiler_start();
    profile_register_root(runProgramInit, 0);
    profile_start(runProgramInit);
    bool initSectionOpen = true;

    // Qt honours this attribute only when it is set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::addLibraryPath(".");

    InstallNSApplicationSubclass();

    int ret = 0;
    {
        // The inner block destroys the application before the profiler and the name store it was
        // given are freed below.
        KIVApp program(argc, argv, store);
        try {
            ret = RunProgram(program, argc, argv, logFile, initSectionOpen);
        } catch (const char *error) {
            blog(LOG_ERROR, "%s", error);
            KIVErrorBox(nullptr, "%s", error);
            ret = -1;
        }

        // Done inside the block because both static calls need the living application object;
        // mid(1) drops the program name from the arguments.
        if (restart)
            StartNewInstance(QCoreApplication::applicationFilePath(),
                             QCoreApplication::arguments().mid(1));
    }

    // Still open only if RunProgram left early or threw; it has to end before the snapshot is
    // taken.
    if (initSectionOpen)
        profile_end(runProgramInit);

    profiler_stop();
    profiler_snapshot_t *snap = profile_snapshot_create();
    profiler_print(snap);
    profiler_print_time_between_calls(snap);
    SaveProfilerData(snap);
    profile_snapshot_free(snap);
    profiler_free();
    profiler_name_store_free(store);

    // Counted after the application, snapshot, profiler and name store are released, so their
    // memory is not reported as leaked.
    blog(LOG_INFO, "Number of memory leaks: %ld", bnum_allocs());
    // The file handler writes through a pointer to logFile, so it is removed before the stream
    // closes.
    base_set_log_handler(nullptr, nullptr);
    logFile.close();
    curl_global_cleanup();
    return ret;
}
