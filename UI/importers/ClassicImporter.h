#pragma once

#include "Importer.h"

// Scene configurations in the old indented text format.
class ClassicImporter : public Importer {
public:
    std::string Prog() override;
    int ImportScenes(const std::string &path, std::string &name, Json &out) override;
    bool Check(const std::string &path) override;
    std::string Name(const std::string &path) override;
};
