/*
 * Keeps the one list of importers and answers questions about a file by walking it. DetectProgram
 * asks each importer in turn whether it accepts the file; the id it returns then selects the
 * importer in GetSCName and ImportSCFromProg. ImportersInit must run first, or no file is
 * recognised.
 */
#include "ImporterRegistry.h"

#include <util/platform.h>

#include "ClassicImporter.h"
#include "SLImporter.h"
#include "StudioImporter.h"
#include "XSplitImporter.h"

std::vector<std::unique_ptr<Importer>> importers;

// The extern declaration in the header gives this constant external linkage; without it, a const
// here would be local to this file.
const char *const NULL_PROGRAM = "Null";

void ImportersInit()
{
    // Cleared first, so that opening the importer window again does not register each importer
    // twice.
    importers.clear();
    importers.push_back(std::make_unique<StudioImporter>());
    importers.push_back(std::make_unique<ClassicImporter>());
    importers.push_back(std::make_unique<SLImporter>());
    importers.push_back(std::make_unique<XSplitImporter>());
}

std::string DetectProgram(const std::string &path)
{
    if (!os_file_exists(path.c_str()))
        return NULL_PROGRAM;
    // The first match wins, so the order in ImportersInit decides when two importers would accept
    // the same file.
    for (const auto &importer : importers)
        if (importer->Check(path))
            return importer->Prog();
    return NULL_PROGRAM;
}

std::string GetSCName(const std::string &path, const std::string &program)
{
    for (const auto &importer : importers)
        if (importer->Prog() == program)
            return importer->Name(path);
    return NULL_PROGRAM;
}

int ImportSC(const std::string &path, std::string &name, Json &out)
{
    if (!os_file_exists(path.c_str()))
        return IMPORTER_FILE_NOT_FOUND;
    const std::string program = DetectProgram(path);
    if (program == NULL_PROGRAM)
        return IMPORTER_FILE_NOT_RECOGNISED;
    return ImportSCFromProg(path, name, program, out);
}

int ImportSCFromProg(const std::string &path, std::string &name, const std::string &program,
                     Json &out)
{
    // Checked again because this can be called directly, without ImportSC.
    if (!os_file_exists(path.c_str()))
        return IMPORTER_FILE_NOT_FOUND;
    for (const auto &importer : importers)
        if (importer->Prog() == program)
            return importer->ImportScenes(path, name, out);
    return IMPORTER_NOT_FOUND;
}

std::vector<std::string> ImportersFindFiles()
{
    std::vector<std::string> files;
    for (const auto &importer : importers) {
        std::vector<std::string> found = importer->FindFiles();
        // Paths are not compared, so a file found by two importers is listed twice.
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}
