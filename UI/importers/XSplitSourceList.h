#pragma once

#include <map>
#include <string>

#include "Json.h"
#include "UniqueNames.h"

// The scene and source objects of an XSplit conversion in order, with
// look-ups by XSplit id and by name that do not rescan the list.
class XSplitSourceList {
public:
    void Append(const Json::object &object);
    // The first object whose "src_id" is `srcId`; null when there is none.
    Json FindBySrcId(const std::string &srcId) const;
    // `base` when no object has it, else `base` followed by a blank and 0, 1, ...
    std::string UniqueName(const std::string &base);
    void SetMember(size_t index, const std::string &key, const Json &value);

    const Json::array &Objects() const { return objects; }

private:
    Json::array objects;
    std::map<std::string, size_t> firstBySrcId;
    UniqueNames names;
};
