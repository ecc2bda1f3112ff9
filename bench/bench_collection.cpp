// Saving and loading a scene collection through the main window against the
// plain settings-object JSON read and write of the same file: 4 scenes with
// 250 items each over 1000 colour sources.
// Goal: opening stays within 3x the raw file read, the rest being the
// engine's own source work.
// The start-up with that collection, as the window saves it, is measured
// against the start-up with the same four scenes left empty (goal: at most
// 1.2x), twice: as the whole program's start-up, a fresh process from its
// launch to the main window's first painted frame (the login left out), and
// as the main window's own part of it, built again and again in this process.
// The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <kiv.h>

#include "KIVApp.h"
#include "KIVMessageBox.h"
#include "KIVBasic.h"
#include "KIVTranslator.h"
#include "RatioReporter.h"
#include "config-paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace {

constexpr int kScenes = 4;
constexpr int kItemsPerScene = 250;

KIVBasic *g_window = nullptr;
std::string g_collection; // the file the window saves and loads
std::string g_copy;       // where the raw baseline writes

std::string SourceName(int index)
{
    return "源 " + std::to_string(index);
}

// A collection file as the window writes it, with colour sources only so that
// loading measures the collection code rather than media decoding.
kiv_data_t *MakeCollection(int itemsPerScene = kItemsPerScene)
{
    kiv_data_t *doc = kiv_data_create();
    kiv_data_array_t *sources = kiv_data_array_create();
    for (int scene = 0; scene < kScenes; ++scene) {
        kiv_data_array_t *items = kiv_data_array_create();
        for (int i = 0; i < itemsPerScene; ++i) {
            kiv_data_t *item = kiv_data_create();
            kiv_data_set_string(item, "name", SourceName(scene * kItemsPerScene + i).c_str());
            kiv_data_set_int(item, "id", i + 1);
            kiv_data_set_bool(item, "visible", true);
            kiv_data_array_push_back(items, item);
            kiv_data_release(item);
        }
        kiv_data_t *settings = kiv_data_create();
        kiv_data_set_int(settings, "id_counter", itemsPerScene);
        kiv_data_set_array(settings, "items", items);
        kiv_data_t *source = kiv_data_create();
        kiv_data_set_string(source, "id", "scene");
        kiv_data_set_string(source, "name", ("Scene " + std::to_string(scene)).c_str());
        kiv_data_set_obj(source, "settings", settings);
        kiv_data_array_push_back(sources, source);
        kiv_data_release(source);
        kiv_data_release(settings);
        kiv_data_array_release(items);
    }
    for (int i = 0; i < kScenes * itemsPerScene; ++i) {
        kiv_data_t *settings = kiv_data_create();
        kiv_data_set_int(settings, "color", 0xff000000LL + i);
        kiv_data_set_int(settings, "width", 64);
        kiv_data_set_int(settings, "height", 36);
        kiv_data_t *source = kiv_data_create();
        kiv_data_set_string(source, "id", "color_source");
        kiv_data_set_string(source, "name", SourceName(i).c_str());
        kiv_data_set_obj(source, "settings", settings);
        kiv_data_array_push_back(sources, source);
        kiv_data_release(source);
        kiv_data_release(settings);
    }
    kiv_data_set_string(doc, "name", "Untitled");
    kiv_data_set_string(doc, "current_scene", "Scene 0");
    kiv_data_set_string(doc, "current_program_scene", "Scene 0");
    kiv_data_set_array(doc, "sources", sources);
    kiv_data_array_release(sources);
    return doc;
}

std::string g_startupCollection; // the file the window opens at start-up
std::string g_savedCollection;   // the collection as the window writes it

KIVBasic &Window()
{
    if (!g_window) {
        g_window = new KIVBasic();
        g_window->KIVInit();
        g_window->Load(g_collection.c_str());
    }
    return *g_window;
}

// What closing the program does to the engine's collection, so that each
// start-up begins, as a real one does, with no collection to release.
void ClearEngineCollection()
{
    for (uint32_t channel = 0; channel <= 6; channel++)
        kiv_set_output_source(channel, nullptr);
    kiv_enum_sources(
        [](void *, kiv_source_t *source) {
            kiv_source_remove(source);
            return true;
        },
        nullptr);
}

double MainThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The program reads the collection file while the presenter logs in, which
// takes far longer than this.
void WaitAsLoginDoes()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The main window's start-up sequence up to its first painted frame, with
// the collection (argument 1) or with its scenes left empty (argument 0).
// The start-up's collection file: the collection as the window saved it, or
// the same four scenes left empty.
void PutStartUpCollection(bool full)
{
    if (full) {
        QFile::remove(QString::fromStdString(g_startupCollection));
        QFile::copy(QString::fromStdString(g_savedCollection),
                    QString::fromStdString(g_startupCollection));
    } else {
        kiv_data_t *doc = MakeCollection(0);
        kiv_data_save_json(doc, g_startupCollection.c_str());
        kiv_data_release(doc);
    }
}

void BM_StartUp(benchmark::State &state)
{
    PutStartUpCollection(state.range(0) != 0);
    double mainThreadMs = 0;
    App()->StartCollectionPrefetch();
    WaitAsLoginDoes();
    for (auto _ : state) {
        const double cpuAtStart = MainThreadCpuMs();
        auto *window = new KIVBasic();
        window->KIVInit();
        QCoreApplication::processEvents();
        window->repaint();
        mainThreadMs += MainThreadCpuMs() - cpuAtStart;
        state.PauseTiming();
        delete window;
        ClearEngineCollection();
        QCoreApplication::processEvents();
        App()->StartCollectionPrefetch();
        WaitAsLoginDoes();
        state.ResumeTiming();
    }
    // The main thread's own time steadies the comparison on a busy machine.
    state.counters["main_cpu_ms"] =
        benchmark::Counter(mainThreadMs, benchmark::Counter::kAvgIterations);
}

constexpr const char *kStartUpChildOption = "--program-start-up";
constexpr const char *kSpawnedAtVariable = "KIV_BENCH_SPAWNED_AT_NS";

double MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double ProcessCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The program's start-up up to its login: the application's set-up, its
// translations and the engine. Nobody answers boxes here; the data folder is
// found from the program's folder, whatever the working folder.
bool StartProgramParts(KIVApp &app, KIVTranslator &translator)
{
    KIVMessageBox::SetUnattended(true);
    try {
        app.AppInit();
    } catch (const char *error) {
        fprintf(stderr, "start-up failed: %s\n", error);
        return false;
    }
    app.installTranslator(&translator);
    char path[512];
    GetConfigPath(path, sizeof(path), "riravarar/plugin_config");
    return kiv_startup("en-US", path, nullptr);
}

// Run in a fresh process: the program's start-up sequence without the login
// window, from the process's launch to the main window's first painted frame.
// Prints the main thread's time, the whole process's time and the time since
// the launch, the wait standing for the login left out.
int RunProgramStartUp(int argc, char **argv)
{
    KIVApp app(argc, argv, nullptr);
    KIVTranslator translator;
    if (!StartProgramParts(app, translator))
        return 1;
    app.StartCollectionPrefetch();
    const double loginStart = MonotonicMs();
    WaitAsLoginDoes();
    const double loginMs = MonotonicMs() - loginStart;

    auto *window = new KIVBasic();
    window->KIVInit();
    QCoreApplication::processEvents();
    window->repaint();

    const char *spawnedAt = getenv(kSpawnedAtVariable);
    const double wallMs =
        spawnedAt ? MonotonicMs() - std::atof(spawnedAt) / 1e6 - loginMs : 0.0;
    const double mainMs = MainThreadCpuMs(), processMs = ProcessCpuMs();
    int sources = 0;
    kiv_enum_sources(
        [](void *count, kiv_source_t *) {
            ++*static_cast<int *>(count);
            return true;
        },
        &sources);
    printf("main_cpu_ms=%.3f process_cpu_ms=%.3f wall_ms=%.3f sources=%d\n", mainMs, processMs,
           wallMs, sources);
    fflush(stdout);
    // Closing is not part of the start-up, and the files stay as they were.
    std::_Exit(0);
}

double ReadFigure(const QString &output, const QString &name)
{
    const int at = output.indexOf(name + "=");
    return at < 0 ? -1.0 : output.mid(at + name.size() + 1).section(' ', 0, 0).toDouble();
}

struct StartUpFigures {
    double mainMs = 0, processMs = 0, wallMs = 0;
};

// One fresh start-up process; false when it failed or missed its collection.
bool StartProgram(bool full, StartUpFigures &sum)
{
    PutStartUpCollection(full);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kSpawnedAtVariable, QString::number(qint64(MonotonicMs() * 1e6)));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {kStartUpChildOption});
    if (!child.waitForFinished(60000) || child.exitCode() != 0)
        return false;
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    if (ReadFigure(output, "sources") < (full ? kScenes * kItemsPerScene : 0))
        return false;
    sum.mainMs += ReadFigure(output, "main_cpu_ms");
    sum.processMs += ReadFigure(output, "process_cpu_ms");
    sum.wallMs += ReadFigure(output, "wall_ms");
    return true;
}

// The whole program's start-up, a fresh process each time, with the scenes
// left empty and with the collection in turns, so that a change in the
// machine's load weighs on both alike.
void BM_ProgramStartUp(benchmark::State &state)
{
    StartUpFigures empty, full;
    for (auto _ : state) {
        if (!StartProgram(false, empty) || !StartProgram(true, full)) {
            state.SkipWithError("a start-up process failed or did not open its collection");
            break;
        }
    }
    using benchmark::Counter;
    const auto average = [](double sum) { return Counter(sum, Counter::kAvgIterations); };
    state.counters["empty_main_cpu_ms"] = average(empty.mainMs);
    state.counters["empty_process_cpu_ms"] = average(empty.processMs);
    state.counters["empty_wall_ms"] = average(empty.wallMs);
    state.counters["main_cpu_ms"] = average(full.mainMs);
    state.counters["process_cpu_ms"] = average(full.processMs);
    state.counters["wall_ms"] = average(full.wallMs);
}

void BM_WindowSave(benchmark::State &state)
{
    for (auto _ : state)
        Window().Save(g_collection.c_str());
}

void BM_RawWrite(benchmark::State &state)
{
    kiv_data_t *data = kiv_data_create_from_json_file(g_collection.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(kiv_data_save_json_safe(data, g_copy.c_str(), "tmp", "bak"));
    kiv_data_release(data);
}

void BM_WindowLoad(benchmark::State &state)
{
    for (auto _ : state)
        Window().Load(g_collection.c_str());
}

void BM_RawRead(benchmark::State &state)
{
    for (auto _ : state) {
        kiv_data_t *data = kiv_data_create_from_json_file_safe(g_collection.c_str(), "bak");
        benchmark::DoNotOptimize(data);
        kiv_data_release(data);
    }
}

BENCHMARK(BM_StartUp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramStartUp)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], kStartUpChildOption) == 0)
        return RunProgramStartUp(argc, argv);

    // A private home, so nothing touches the user's configuration.
    QTemporaryDir home;
    setenv("HOME", home.path().toUtf8().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8().constData(), 1);
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    KIVApp app(argc, argv, nullptr);
    KIVTranslator translator;
    if (!StartProgramParts(app, translator))
        return 1;

    g_collection = home.path().toStdString() + "/collection.json";
    g_copy = home.path().toStdString() + "/copy.json";
    kiv_data_t *doc = MakeCollection();
    kiv_data_save_json(doc, g_collection.c_str());
    kiv_data_release(doc);

    char scenes[512];
    GetConfigPath(scenes, sizeof(scenes), "riravarar/basic/scenes");
    QDir().mkpath(QString::fromUtf8(scenes));
    const char *configured = config_get_string(app.GlobalConfig(), "Basic", "SceneCollectionFile");
    const std::string file = configured && *configured ? configured : "Untitled";
    g_startupCollection = std::string(scenes) + "/" + file + ".json";

    // The start-up opens the collection as the window writes it, with every
    // field a saved collection has.
    g_savedCollection = home.path().toStdString() + "/saved.json";
    Window().Save(g_savedCollection.c_str());
    delete g_window;
    g_window = nullptr;
    ClearEngineCollection();
    QCoreApplication::processEvents();
    // Loading made that file the current collection; start-ups open their own.
    config_set_string(app.GlobalConfig(), "Basic", "SceneCollectionFile", file.c_str());
    // Fresh start-up processes read the same configuration.
    config_save_safe(app.GlobalConfig(), "tmp", nullptr);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({
        {"open the collection: window load / bare JSON read", "BM_WindowLoad", "", "BM_RawRead",
         "", 3.0},
        {"save the collection: window save / bare JSON write", "BM_WindowSave", "", "BM_RawWrite",
         "", 0},
        {"window start-up, main thread: collection / empty", "BM_StartUp/1", "main_cpu_ms",
         "BM_StartUp/0", "main_cpu_ms", 1.2},
        {"program start-up, launch to first frame: collection / empty", "BM_ProgramStartUp",
         "wall_ms", "BM_ProgramStartUp", "empty_wall_ms", 1.2},
        {"program start-up, main thread: collection / empty", "BM_ProgramStartUp",
         "main_cpu_ms", "BM_ProgramStartUp", "empty_main_cpu_ms", 1.2},
        {"program start-up, all threads: collection / empty", "BM_ProgramStartUp",
         "process_cpu_ms", "BM_ProgramStartUp", "empty_process_cpu_ms", 0},
    });
    try {
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } catch (const char *error) {
        fprintf(stderr, "start-up failed: %s\n", error);
        return 1;
    }

    delete g_window;
    kiv_shutdown();
    return 0;
}
