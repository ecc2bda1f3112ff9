#include "ClassicImporter.h"

#include "ClassicParser.h"
#include "ClassicTranslation.h"
#include "ImporterFile.h"
#include "ImporterText.h"

namespace {

// JSON behind the classic header: the first line that holds a ":" begins
// with a quoted key and has the ":" right after its closing quote. The
// classic format follows every name with " : ", so its first such line, a
// block header, never has a quote right before the ":".
bool BeginsAsJson(const std::string &text)
{
    const std::string read = text.substr(0, text.find('\0'));
    for (size_t start = read.find('\n'); start != std::string::npos;) {
        start++;
        const size_t end = read.find('\n', start);
        const std::string line = read.substr(start, end == std::string::npos ? end : end - start);
        start = end;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const size_t first = line.find_first_not_of(" \t{[");
        return colon > 0 && line[colon - 1] == '"' && line[first] == '"';
    }
    return false;
}

} // namespace

std::string ClassicImporter::Prog()
{
    return "KIVClassic";
}

// Judged by the file's start: the header, then whether JSON follows it.
bool ClassicImporter::Check(const std::string &path)
{
    std::string text;
    return ReadCollectionPrefix(path, text) && StartsWith(text, "scenes : {\r\n") &&
           !BeginsAsJson(text);
}

std::string ClassicImporter::Name(const std::string &path)
{
    return PathStem(path);
}

int ClassicImporter::ImportScenes(const std::string &path, std::string &name, Json &out)
{
    std::string text;
    if (!ReadCollectionFile(path, text))
        return IMPORTER_FILE_WONT_OPEN;
    if (name.empty())
        name = Name(path);

    const Json tree = ClassicParser(text).Parse(name);
    TranslateClassicCollection(tree, out);
    return IMPORTER_SUCCESS;
}
