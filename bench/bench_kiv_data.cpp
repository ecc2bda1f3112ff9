// Settings objects against nlohmann-json on a generated scene collection:
// 4 scenes with 250 items each and 1000 sources, each source with a settings
// object of about ten members, an id, a name and arrays.
// Goal: kiv_data within 1.5x of the plain library for reading and writing.
#include <benchmark/benchmark.h>
#include <kiv-data.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using json = nlohmann::json;

// Compares parsing and writing JSON through the kiv_data C API with doing the same directly in
// nlohmann-json. make_source() and make_scene() build the parts of a document, and
// collection_text() joins them once into a compact string that all the benchmarks share. The parse
// benchmarks build and free a document in each iteration; the write benchmarks parse once before
// the loop and then serialise the same document repeatedly. Contents depend only on the loop
// indexes, so each run works on identical text.
json make_source(int index)
{
    json settings = {
        { "file", "/home/presenter/media/clip_" + std::to_string(index) + ".mp4" },
        { "looping", index % 2 == 0 },
        { "speed_percent", 100 },
        { "volume", 0.75 + index * 1e-4 },
        { "width", 1920 },
        { "height", 1080 },
        { "color", 4278190080LL + index },
        { "text", "Caption line\nsecond line " + std::to_string(index) },
        { "font", { { "face", "Noto Sans CJK SC" }, { "size", 48 }, { "flags", 0 } } },
        { "restart_on_activate", true },
    };
    // Index 5 gives ffmpeg_source, index 6 text_ft2_source. The filters entry names json::array
    // explicitly because nlohmann-json turns a plain brace list of string-led pairs into an
    // object.
    return {
        { "id", index % 3 ? "ffmpeg_source" : "text_ft2_source" },
        { "name", "源 " + std::to_string(index) },
        { "settings", settings },
        { "enabled", true },
        { "flags", 0 },
        { "mixers", 255 },
        { "sync", 0 },
        { "volume", 1.0 },
        { "muted", false },
        { "hotkeys", { { "libkiv.mute", json::array() }, { "libkiv.unmute", json::array() } } },
        { "filters",
            json::array({ { { "id", "color_filter" }, { "name", "Color" },
                { "settings", { { "gamma", 0.1 }, { "opacity", 90 } } } } }) },
    };
}

// Item i refers to source first_source + i by name, so the name format here must match the one in
// make_source(). Item ids run from 1 to 250 and id_counter equals the last of them, so a change to
// the loop bound has to reach it too.
json make_scene(int scene, int first_source)
{
    json items = json::array();
    for (int i = 0; i < 250; ++i)
        items.push_back({
            { "name", "源 " + std::to_string(first_source + i) },
            { "id", i + 1 },
            { "visible", true },
            { "locked", false },
            { "rot", 0.0 },
            { "pos", { { "x", 10.5 * i }, { "y", 20.25 * i } } },
            { "scale", { { "x", 1.0 }, { "y", 1.0 } } },
            { "align", 5 },
            { "bounds_type", 0 },
            { "bounds", { { "x", 0.0 }, { "y", 0.0 } } },
        });
    return { { "id", "scene" }, { "name", "Scene " + std::to_string(scene) },
        { "settings", { { "id_counter", 250 }, { "items", items } } } };
}

const std::string &collection_text()
{
    static const std::string text = [] {
        json sources = json::array();
        // Scene 2 starts at source 500; together the four scenes place sources 0 to 999 once each,
        // exactly the range the next loop creates.
        for (int scene = 0; scene < 4; ++scene)
            sources.push_back(make_scene(scene, scene * 250));
        for (int i = 0; i < 1000; ++i)
            sources.push_back(make_source(i));
        json doc = { { "name", "Untitled" }, { "current_scene", "Scene 0" },
            { "current_program_scene", "Scene 0" }, { "scene_order", json::array() },
            { "sources", sources }, { "groups", json::array() } };
        return doc.dump();
    }();
    return text;
}

void BM_RawParse(benchmark::State &state)
{
    const std::string &text = collection_text();
    for (auto _ : state) {
        // The document is also freed within the iteration, matching the release in
        // BM_KivDataFromJson.
        json doc = json::parse(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_KivDataFromJson(benchmark::State &state)
{
    const std::string &text = collection_text();
    for (auto _ : state) {
        kiv_data_t *data = kiv_data_create_from_json(text.c_str());
        benchmark::DoNotOptimize(data);
        kiv_data_release(data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_RawDump(benchmark::State &state)
{
    // Parsing stays outside the loop; what is timed is the writing, with the allocation and
    // freeing of each output string.
    const json doc = json::parse(collection_text());
    for (auto _ : state) {
        std::string out = doc.dump();
        benchmark::DoNotOptimize(out);
    }
}

void BM_KivDataGetJson(benchmark::State &state)
{
    kiv_data_t *data = kiv_data_create_from_json(collection_text().c_str());
    // One object serves all iterations, so it may be released only after the loop.
    for (auto _ : state)
        benchmark::DoNotOptimize(kiv_data_get_json(data));
    kiv_data_release(data);
}

void BM_RawDumpIndented(benchmark::State &state)
{
    const json doc = json::parse(collection_text());
    for (auto _ : state) {
        // An indent of 4 adds line breaks and four spaces per level, which makes this the baseline
        // for the pretty writer.
        std::string out = doc.dump(4);
        benchmark::DoNotOptimize(out);
    }
}

void BM_KivDataGetJsonPretty(benchmark::State &state)
{
    kiv_data_t *data = kiv_data_create_from_json(collection_text().c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(kiv_data_get_json_pretty(data));
    kiv_data_release(data);
}

} // namespace

// Registration order is the default run order, so each raw figure is reported directly before the
// kiv_data figure it is compared with.
BENCHMARK(BM_RawParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KivDataFromJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KivDataGetJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawDumpIndented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KivDataGetJsonPretty)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
