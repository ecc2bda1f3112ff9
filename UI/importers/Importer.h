#pragma once

#include <string>
#include <vector>

#include "Json.h"

// Result of converting a collection file.
enum ImporterStatus {
    IMPORTER_SUCCESS = 0,
    IMPORTER_FILE_NOT_FOUND = 1,
    IMPORTER_FILE_NOT_RECOGNISED = 2,
    IMPORTER_FILE_WONT_OPEN = 3,
    IMPORTER_ERROR_DURING_CONVERSION = 4,
    IMPORTER_NOT_FOUND = 5,
};

// One scene-collection format. Importers hold no state: every call works on
// its arguments and the file they name.
class Importer {
public:
    virtual ~Importer() = default;

    // The id of the program whose files this importer reads.
    virtual std::string Prog() = 0;
    // Converts the file into a collection document; `out` is set on success only.
    virtual int ImportScenes(const std::string &path, std::string &name, Json &out) = 0;
    // Whether the file is in this importer's format; changes nothing.
    virtual bool Check(const std::string &path) = 0;
    // The collection name stored in the file or derived from its path.
    virtual std::string Name(const std::string &path) = 0;
    // Where the program keeps its collections on this computer.
    virtual std::vector<std::string> FindFiles() { return {}; }
};
