// Importing grows with the file, not with its square: a classic collection
// whose entry repeats one key, and an XSplit media item with a long playlist,
// each converted at a tenth of the size and at the full size. A linear
// importer takes about ten times as long for ten times the text.
#include <benchmark/benchmark.h>

#include "ClassicParser.h"
#include "ImporterRegistry.h"
#include "Json.h"
#include "RatioReporter.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace {

QTemporaryDir *g_dir = nullptr;

std::string RepeatedKeys(int lines)
{
    std::string text = "scenes : {\r\n  E : {\r\n";
    for (int i = 0; i < lines; i++)
        text += "    k : v" + std::to_string(i) + "\r\n";
    return text + "  }\r\n}\r\n";
}

void BM_ClassicRepeatedKeys(benchmark::State &state)
{
    const std::string text = RepeatedKeys(int(state.range(0)));
    for (auto _ : state) {
        const Json tree = ClassicParser(text).Parse("n");
        benchmark::DoNotOptimize(tree);
    }
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_ClassicRepeatedKeys)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

std::string PlaylistFile(int64_t bytes)
{
    std::string playlist;
    while (int64_t(playlist.size()) < bytes)
        playlist += "C:\\clips\\clip.mp4|";
    const std::string path =
        g_dir->filePath("playlist-" + QString::number(bytes) + ".bpres").toStdString();
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::WriteOnly);
    file.write(("<?xml version=\"1.0\"?>\n<configuration>\n<placement name=\"S\" id=\"s\">"
                "<item type=\"1\" srcid=\"m\" cname=\"M\" FilePlaylist=\"" +
                playlist + "\"/></placement></configuration>\n")
                   .c_str());
    return path;
}

void BM_XSplitPlaylist(benchmark::State &state)
{
    const std::string path = PlaylistFile(state.range(0));
    for (auto _ : state) {
        std::string name;
        Json out;
        benchmark::DoNotOptimize(ImportSC(path, name, out));
    }
}
BENCHMARK(BM_XSplitPlaylist)->Arg(100 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    ImportersInit();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({
        {"classic, one key 20000 / 2000 times", "BM_ClassicRepeatedKeys/20000", "",
         "BM_ClassicRepeatedKeys/2000", "", 15.0},
        {"XSplit playlist, 1 MB / 100 KB", "BM_XSplitPlaylist/1048576", "", "BM_XSplitPlaylist/102400",
         "", 15.0},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
