#pragma once

#include <map>
#include <string>

#include "Json.h"
#include "UniqueNames.h"

// The sources and scenes of a Streamlabs conversion so far, with their names
// and the Streamlabs ids that scene items refer to.
class SLConvertedSources {
public:
    // The name when free, else the name followed by "(1)", "(2)", ...
    std::string UniqueName(const std::string &base);
    void Add(const Json::object &object);
    // The name of the first object with this Streamlabs id; "" when none has it.
    std::string NameOf(const std::string &slId) const;

    const Json::array &List() const { return list; }

private:
    Json::array list;
    UniqueNames names;
    std::map<std::string, std::string> nameBySlId;
};
