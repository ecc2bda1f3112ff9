#pragma once

#include "Importer.h"

class QDomNode;
class XSplitSourceList;

// XSplit Broadcaster presentations: XML whose "placement" elements are the
// scenes and whose elements inside a placement are the scene's items.
class XSplitImporter : public Importer {
public:
    std::string Prog() override;
    int ImportScenes(const std::string &path, std::string &name, Json &out) override;
    bool Check(const std::string &path) override;
    std::string Name(const std::string &path) override;

private:
    // Walks `first` and its following siblings as one scene's items.
    static void ImportPlacementItems(const QDomNode &first, Json::array &items,
                                     XSplitSourceList &sources);
};
