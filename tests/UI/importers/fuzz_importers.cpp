// Feeds mutated collection files to one importer's parser for a while:
//   fuzz_importers <json|native|classic|streamlabs|xsplit> [seconds] [seed]
// Mutations start from the handmade fixtures and a dictionary of each
// format's tokens, drawn from a fixed seed, so a run can be repeated. Each
// input is written to a file first; after a crash that file holds it. Built
// with the sanitizers, any memory or undefined-behaviour fault ends the run.
#include <QByteArray>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

#include "ClassicImporter.h"
#include "ClassicParser.h"
#include "ClassicTranslation.h"
#include "Json.h"
#include "SLImporter.h"
#include "SLTranslation.h"
#include "StudioImporter.h"
#include "XSplitImporter.h"
#include "kiv-build-paths.h"

namespace {

std::string ReadFixture(const char *name)
{
    QFile file(kivSourceDir() + "/tests/UI/importers/fixtures/" + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

bool WriteInput(const std::string &path, const std::string &text)
{
    // A fresh file each time: truncating a written one makes the file system
    // flush it first, which would spend the run waiting on the disk.
    QFile::remove(QString::fromStdString(path));
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(text.data(), qint64(text.size())) == qint64(text.size());
}

[[noreturn]] void Fail(const char *what, const std::string &path)
{
    fprintf(stderr, "fuzz: %s; the input is in %s\n", what, path.c_str());
    exit(1);
}

struct Target {
    std::vector<std::string> seeds;
    std::vector<std::string> tokens;
    std::function<void(const std::string &text, const std::string &path)> run;
};

void RunJson(const std::string &text, const std::string &path)
{
    std::string err;
    const Json value = Json::parse(text, err);
    if (!err.empty())
        return;
    // What is written must read back as an equal value, and writing that
    // again must be stable (-0.0 reads back as the whole number 0, so the
    // first text may differ).
    const Json again = Json::parse(value.dump(), err);
    if (!err.empty() || !(again == value))
        Fail("a dumped value did not read back the same", path);
    const std::string written = again.dump();
    if (Json::parse(written, err).dump() != written)
        Fail("writing a value read back is not stable", path);
}

void RunNative(const std::string &, const std::string &path)
{
    StudioImporter importer;
    std::string name;
    Json out;
    importer.Check(path);
    importer.Name(path);
    if (importer.ImportScenes(path, name, out) == 0)
        out.dump();
}

void RunClassic(const std::string &text, const std::string &path)
{
    Json out;
    TranslateClassicCollection(ClassicParser(text).Parse("n"), out);
    // Whatever the bytes and wherever names and values are cut, the
    // collection is written as valid UTF-8.
    std::string err;
    Json::parse(out.dump(), err);
    if (!err.empty())
        Fail("a converted collection does not read back as JSON", path);
    ClassicImporter().Check(path);
}

void RunStreamlabs(const std::string &text, const std::string &path)
{
    std::string err;
    const Json root = Json::parse(text, err);
    Json out;
    TranslateSLCollection(root, "", out);
    TranslateOSStudio(out);
    out.dump();
    SLImporter().Name(path);
}

void RunXSplit(const std::string &, const std::string &path)
{
    XSplitImporter importer;
    std::string name;
    Json out;
    importer.Check(path);
    if (importer.ImportScenes(path, name, out) == 0)
        out.dump();
}

std::map<std::string, Target> Targets()
{
    const std::string native = ReadFixture("studio.json");
    const std::string streamlabs = ReadFixture("streamlabs/show.json");
    return {
        {"json", {{native, streamlabs, "[1, 2.5e3, -0, \"\\u2028\\ud83d\\ude00\", {}]"},
                  {"{", "}", "[", "]", ",", ":", "\"", "\\u0000", "1e400", "-", "12345678901", "null"},
                  RunJson}},
        {"native", {{native},
                    {"\"id\": \"monitor_capture\"", "\"show_cursor\": null", "\"settings\": 5",
                     "\"sources\": {}", "\"xshm_input\"", "[", "{", "}", "\"game_capture\""},
                    RunNative}},
        {"classic", {{ReadFixture("classic.xconfig")},
                     {"\r\n", "\n", " : {\r\n", "}\r\n", "sources : {\r\n", "global sources : {\r\n",
                      "class : GlobalSource\r\n", "class : CLRBrowserSource\r\n",
                      "sourceSettings : eyJVcmwiOiJ4In0=\r\n", "\\\\", "\"", ":", "\xff", "99999999999",
                      "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\xe4"},
                     RunClassic}},
        {"streamlabs", {{streamlabs},
                        {"\"sourceId\": \"s1\"", "\"nsec\": 1e300", "\"actionName\": \"TOGGLE_SOURCE_VISIBILITY_SHOW\"",
                         "\"key\": \"Numpad5\"", "\"name\": \"Mic\"", "{", "}", "[", "]", ","},
                        RunStreamlabs}},
        {"xsplit", {{ReadFixture("xsplit.bpres")},
                    {"<placement name=\"a\" id=\"x\">", "</placement>", "<item type=\"11\" item=\"{A}\"/>",
                     "type=\"8\"", "html:plugin:imageslideshowplg*", "images&quot;:[", "]",
                     "&lt;", "&gt;", "<!DOCTYPE a [<!ENTITY e \"x\">]>", "&e;", "FilePlaylist=\"a|b*c|\"",
                     "pos_left=\"1e308\"", "\r\n"},
                    RunXSplit}},
    };
}

class Mutator {
public:
    explicit Mutator(unsigned seed) : random(seed) {}

    std::string Mutate(std::string text, const std::vector<std::string> &tokens)
    {
        const int steps = 1 + Pick(8);
        for (int i = 0; i < steps; i++) {
            const size_t at = text.empty() ? 0 : size_t(Pick(int(text.size())));
            switch (Pick(6)) {
            case 0:
                if (!text.empty())
                    text[at] = char(Pick(256));
                break;
            case 1: text.insert(at, 1, char(Pick(256))); break;
            case 2: text.erase(at, size_t(Pick(16))); break;
            case 3: text.insert(at, tokens[size_t(Pick(int(tokens.size())))]); break;
            case 4: {
                const std::string slice = text.substr(at, size_t(Pick(64)));
                text.insert(size_t(Pick(int(text.size()) + 1)), slice);
                break;
            }
            default: text.resize(at); break;
            }
        }
        return text;
    }

    int Pick(int below) { return below <= 0 ? 0 : int(random() % unsigned(below)); }

private:
    std::mt19937 random;
};

} // namespace

int main(int argc, char **argv)
{
    const std::map<std::string, Target> targets = Targets();
    if (argc < 2 || !targets.count(argv[1])) {
        fprintf(stderr, "usage: %s <json|native|classic|streamlabs|xsplit> [seconds] [seed]\n",
                argv[0]);
        return 2;
    }
    const Target &target = targets.at(argv[1]);
    const double seconds = argc > 2 ? atof(argv[2]) : 2.0;
    const unsigned seed = argc > 3 ? unsigned(strtoul(argv[3], nullptr, 10)) : 20261215u;
    for (const std::string &s : target.seeds)
        if (s.empty()) {
            fprintf(stderr, "fuzz: a fixture is missing\n");
            return 2;
        }

    const std::string path =
        QDir::temp().filePath(QString("fuzz-importers-%1-%2.input").arg(argv[1]).arg(getpid())).toStdString();
    Mutator mutator(seed);
    std::string current = target.seeds[0];
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        // Mostly fresh mutations of a seed, sometimes a walk further from the last input.
        if (mutator.Pick(4) != 0)
            current = target.seeds[size_t(mutator.Pick(int(target.seeds.size())))];
        current = mutator.Mutate(current, target.tokens);
        if (!WriteInput(path, current))
            Fail("the input could not be written", path);
        target.run(current, path);
        runs++;
    }
    QFile::remove(QString::fromStdString(path));
    printf("fuzz %s: %ld inputs, seed %u, nothing found\n", argv[1], runs, seed);
    return 0;
}
