// The bare parse a collection file's opening is measured against: the file
// read into memory and parsed by nlohmann-json into its own document, nothing
// more. bench_presenter.py runs it on the file the program opened.
// Usage: bench_json_parse FILE [RUNS]; prints each run and the median, in ms.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reading and parsing, as opening a file takes both; false when the file
// cannot be read or is not JSON.
bool ParseFile(const char *path, double &ms)
{
    const auto start = std::chrono::steady_clock::now();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    const nlohmann::json document = nlohmann::json::parse(text.str(), nullptr, false);
    if (document.is_discarded())
        return false;
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
             .count();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        double ms = 0;
        if (!ParseFile(argv[1], ms)) {
            fprintf(stderr, "%s: cannot read it as JSON\n", argv[1]);
            return 1;
        }
        times.push_back(ms);
        printf("parse_ms=%.3f\n", ms);
    }
    std::sort(times.begin(), times.end());
    printf("median_parse_ms=%.3f\n", times[times.size() / 2]);
    return 0;
}
