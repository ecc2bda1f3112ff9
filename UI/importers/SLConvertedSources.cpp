/*
 * Stores converted objects in order and records their names and ids; call UniqueName first, then
 * Add, because only Add marks a name as taken.
 */
#include "SLConvertedSources.h"

std::string SLConvertedSources::UniqueName(const std::string &base)
{
    // With "Mic" already taken, the result is "Mic(1)".
    return names.Make(base, "(", ")", 1);
}

void SLConvertedSources::Add(const Json::object &object)
{
    const Json value(object);
    const std::string name = value["name"].string_value();
    names.Add(name);
    nameBySlId.emplace(value["sl_id"].string_value(), name);
    list.push_back(value);
}

std::string SLConvertedSources::NameOf(const std::string &slId) const
{
    auto found = nameBySlId.find(slId);
    return found == nameBySlId.end() ? std::string() : found->second;
}
