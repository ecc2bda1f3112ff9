// INI configuration speed against the raw work it wraps: parsing a file into hash maps
// and looking values up in them. Goal: config_* within 1.5x of the raw baseline.
#include <benchmark/benchmark.h>
#include <kiv.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// Times a C configuration API against a small hand-written parser and nested hash maps. names()
// builds the section and key names once; ini_path() uses them to write one INI file on its first
// call, and the benchmarks that load a file on either side read that one. The parse benchmarks
// time loading and teardown together, while the lookup, set and save benchmarks prepare their data
// first and time only the loop. The default-value benchmark needs just the names.
constexpr int kSections = 50;
constexpr int kKeys = 200;

using RawIni = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

struct Names {
    std::vector<std::string> sections, keys;
    Names()
    {
        for (int s = 0; s < kSections; ++s)
            sections.push_back("Section" + std::to_string(s));
        for (int k = 0; k < kKeys; ++k)
            keys.push_back("SomeSettingKey" + std::to_string(k));
    }
};

// Built on the first call and shared from then on, so the c_str() pointers the benchmarks take
// from it stay valid while they run.
const Names &names()
{
    static Names n;
    return n;
}

// The lambda runs once, on the first call, and writes 50 sections of 200 keys, 10000 entries. A
// value depends only on the key's position: SomeSettingKey3 is 111 in every section. The stream
// closes as the lambda returns, so the text is flushed before a caller gets the path.
const std::string &ini_path()
{
    static std::string path = [] {
        std::string p = "/tmp/kiv-bench-config-" + std::to_string(getpid()) + ".ini";
        std::ofstream out(p);
        for (const auto &section : names().sections) {
            out << '[' << section << "]\n";
            for (size_t k = 0; k < names().keys.size(); ++k)
                out << names().keys[k] << '=' << k * 37 << '\n';
            out << '\n';
        }
        std::atexit([] { unlink(ini_path().c_str()); });
        return p;
    }();
    return path;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

// The baseline: the same line rules without ordering, defaults or locking.
RawIni raw_parse(const std::string &text)
{
    RawIni ini;
    // Stays valid while more sections are added: a rehash of the outer unordered_map does not move
    // its elements.
    std::unordered_map<std::string, std::string> *current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos)
            eol = text.size();
        std::string_view line(text.data() + pos, eol - pos);
        pos = eol + 1;
        if (line.empty())
            continue;
        if (line.front() == '[') {
            // For [Section7], rfind gives 9, so 8 characters are taken: Section7. A header seen
            // twice continues the same inner map, because operator[] returns the existing entry.
            current = &ini[std::string(line.substr(1, line.rfind(']') - 1))];
            continue;
        }
        size_t eq = line.find('=');
        // The first '=' splits the line, so a value may contain others. Lines without one, or
        // ahead of any header, are dropped, and a repeated key keeps its last value.
        if (current && eq != std::string_view::npos)
            (*current)[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    }
    return ini;
}

// Null means an unknown section or key. Otherwise the pointer belongs to the map and holds until
// that entry changes or the map is destroyed. The names must not be null, as find() builds a
// std::string from each.
const char *raw_get(const RawIni &ini, const char *section, const char *key)
{
    auto s = ini.find(section);
    if (s == ini.end())
        return nullptr;
    auto k = s->second.find(key);
    return k == s->second.end() ? nullptr : k->second.c_str();
}

void BM_RawParse(benchmark::State &state)
{
    for (auto _ : state) {
        // The map is destroyed inside the loop too, to match config_close() in BM_ConfigOpen.
        RawIni ini = raw_parse(read_file(ini_path()));
        benchmark::DoNotOptimize(ini);
    }
    state.SetItemsProcessed(state.iterations() * kSections * kKeys);
}
BENCHMARK(BM_RawParse)->Unit(benchmark::kMillisecond);

void BM_ConfigOpen(benchmark::State &state)
{
    for (auto _ : state) {
        config_t *cfg = nullptr;
        config_open(&cfg, ini_path().c_str(), CONFIG_OPEN_EXISTING);
        benchmark::DoNotOptimize(cfg);
        config_close(cfg);
    }
    state.SetItemsProcessed(state.iterations() * kSections * kKeys);
}
BENCHMARK(BM_ConfigOpen)->Unit(benchmark::kMillisecond);

void BM_RawGetString(benchmark::State &state)
{
    RawIni ini = raw_parse(read_file(ini_path()));
    const Names &n = names();
    size_t i = 0;
    for (auto _ : state) {
        // Both indexes come from one counter and 50 divides 200, so the pairs repeat after 200
        // steps: i = 57 and i = 257 both pick Section7 and SomeSettingKey57.
        const char *v = raw_get(ini, n.sections[i % kSections].c_str(), n.keys[i % kKeys].c_str());
        benchmark::DoNotOptimize(v);
        ++i;
    }
}
BENCHMARK(BM_RawGetString);

void BM_ConfigGetString(benchmark::State &state)
{
    config_t *cfg = nullptr;
    config_open(&cfg, ini_path().c_str(), CONFIG_OPEN_EXISTING);
    const Names &n = names();
    size_t i = 0;
    for (auto _ : state) {
        const char *v = config_get_string(cfg, n.sections[i % kSections].c_str(), n.keys[i % kKeys].c_str());
        benchmark::DoNotOptimize(v);
        ++i;
    }
    config_close(cfg);
}
BENCHMARK(BM_ConfigGetString);

void BM_RawGetInt(benchmark::State &state)
{
    RawIni ini = raw_parse(read_file(ini_path()));
    const Names &n = names();
    size_t i = 0;
    for (auto _ : state) {
        const char *v = raw_get(ini, n.sections[i % kSections].c_str(), n.keys[i % kKeys].c_str());
        // The map holds text, so the conversion to a number is timed as part of the lookup.
        benchmark::DoNotOptimize(v ? strtoll(v, nullptr, 10) : 0);
        ++i;
    }
}
BENCHMARK(BM_RawGetInt);

void BM_ConfigGetInt(benchmark::State &state)
{
    config_t *cfg = nullptr;
    config_open(&cfg, ini_path().c_str(), CONFIG_OPEN_EXISTING);
    const Names &n = names();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(config_get_int(cfg, n.sections[i % kSections].c_str(), n.keys[i % kKeys].c_str()));
        ++i;
    }
    config_close(cfg);
}
BENCHMARK(BM_ConfigGetInt);

void BM_RawSetInt(benchmark::State &state)
{
    RawIni ini = raw_parse(read_file(ini_path()));
    const Names &n = names();
    size_t i = 0;
    for (auto _ : state) {
        // Each pair already exists from the file, so this overwrites values and the map does not
        // grow.
        ini[n.sections[i % kSections].c_str()][n.keys[i % kKeys].c_str()] = std::to_string(int64_t(i));
        ++i;
    }
    benchmark::DoNotOptimize(ini);
}
BENCHMARK(BM_RawSetInt);

void BM_ConfigSetInt(benchmark::State &state)
{
    config_t *cfg = nullptr;
    config_open(&cfg, ini_path().c_str(), CONFIG_OPEN_EXISTING);
    const Names &n = names();
    size_t i = 0;
    for (auto _ : state) {
        config_set_int(cfg, n.sections[i % kSections].c_str(), n.keys[i % kKeys].c_str(), int64_t(i));
        ++i;
    }
    config_close(cfg);
}
BENCHMARK(BM_ConfigSetInt);

void BM_ConfigGetDefault(benchmark::State &state)
{
    config_t *cfg = config_create(nullptr);
    const Names &n = names();
    // Only defaults are filled in, 10000 of them, and no ordinary value is set, so the timed
    // lookups have nothing else to find.
    for (const auto &section : n.sections)
        for (const auto &key : n.keys)
            config_set_default_int(cfg, section.c_str(), key.c_str(), 7);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(config_get_int(cfg, n.sections[i % kSections].c_str(), n.keys[i % kKeys].c_str()));
        ++i;
    }
    config_close(cfg);
}
BENCHMARK(BM_ConfigGetDefault);

void BM_ConfigSaveSafe(benchmark::State &state)
{
    config_t *cfg = nullptr;
    config_open(&cfg, ini_path().c_str(), CONFIG_OPEN_EXISTING);
    // No set call runs between saves, so each iteration saves the same settings.
    for (auto _ : state)
        benchmark::DoNotOptimize(config_save_safe(cfg, "tmp", nullptr));
    config_close(cfg);
}
BENCHMARK(BM_ConfigSaveSafe)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
