#pragma once

#include <string>

#include "Json.h"

// Stores converted collections as new files of the scene-collections folder.
// The display name is kept as it is; only the file name is made safe, so no
// name can lead out of the folder, and short enough to be created. Files are created exclusively: an existing
// collection is never overwritten.
class ImportedCollectionWriter {
public:
    // Creates the folder when it is missing.
    explicit ImportedCollectionWriter(const std::string &folder);

    // Writes `document` under its own "name", or, while that file exists,
    // under `rowName` followed by " (1)", " (2)", ... False when the folder is
    // unusable or the file cannot be written; nothing is left behind then.
    bool Write(Json document, const std::string &rowName);

    // The name and file of the last successful write.
    const std::string &WrittenName() const { return writtenName; }
    const std::string &WrittenPath() const { return writtenPath; }

private:
    enum Outcome { Written, Exists, Failed };
    Outcome TryWrite(const Json &document, const std::string &name);

    std::string folder;
    std::string writtenName;
    std::string writtenPath;
};
