#pragma once

#include "Importer.h"

// Collections in this application's own JSON format, possibly written on
// another operating system.
class StudioImporter : public Importer {
public:
    std::string Prog() override;
    int ImportScenes(const std::string &path, std::string &name, Json &out) override;
    bool Check(const std::string &path) override;
    std::string Name(const std::string &path) override;
};

// Rewrites source types that exist only on other platforms into their
// counterparts here, in place.
void TranslateOSStudio(Json &document);

// Reads and parses a JSON collection file; the error text is set when the file
// cannot be read or parsed. Files that do not start with "{" (after blanks)
// are refused from their first bytes, without reading them whole.
Json ReadJsonCollection(const std::string &path, std::string &err);
