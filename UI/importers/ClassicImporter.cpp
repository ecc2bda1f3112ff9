#include "ClassicImporter.h"

#include "ClassicParser.h"
#include "ClassicTranslation.h"
#include "ImporterFile.h"
#include "ImporterText.h"

std::string ClassicImporter::Prog()
{
    return "KIVClassic";
}

bool ClassicImporter::Check(const std::string &path)
{
    std::string text;
    return ReadCollectionPrefix(path, text) && StartsWith(text, "scenes : {\r\n");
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
