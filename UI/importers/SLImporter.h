#pragma once

#include "Importer.h"

// Streamlabs scene collections: one JSON file per collection, named in the
// "manifest.json" beside it.
class SLImporter : public Importer {
public:
    std::string Prog() override;
    int ImportScenes(const std::string &path, std::string &name, Json &out) override;
    bool Check(const std::string &path) override;
    std::string Name(const std::string &path) override;
};
