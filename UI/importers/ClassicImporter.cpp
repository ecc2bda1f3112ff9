#include "ClassicImporter.h"

#include "ClassicParser.h"
#include "ClassicTranslation.h"
#include "ImporterFile.h"
#include "ImporterText.h"

std::string ClassicImporter::Prog()
{
    return "KIVClassic";
}

// The header alone does not tell: text of another format may begin the same
// way. A file too large to read whole is judged by its header; converting it
// reports that it cannot be read.
bool ClassicImporter::Check(const std::string &path)
{
    std::string text;
    if (!ReadCollectionPrefix(path, text) || !StartsWith(text, "scenes : {\r\n"))
        return false;
    if (!ReadCollectionFile(path, text))
        return true;
    ClassicParser parser(text);
    parser.Parse(std::string());
    return parser.ReadWhole();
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
