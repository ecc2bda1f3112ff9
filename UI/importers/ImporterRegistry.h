#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Importer.h"

// The importers in detection order; empty until ImportersInit.
extern std::vector<std::unique_ptr<Importer>> importers;

// The program id that no importer has: nothing applies.
extern const char *const NULL_PROGRAM;

void ImportersInit();
// The id of the first importer that accepts the file, or "Null".
std::string DetectProgram(const std::string &path);
// The collection name as the importer of `program` reads it, or "Null".
std::string GetSCName(const std::string &path, const std::string &program);
int ImportSC(const std::string &path, std::string &name, Json &out);
int ImportSCFromProg(const std::string &path, std::string &name, const std::string &program,
                     Json &out);
std::vector<std::string> ImportersFindFiles();
