/*
 * Keeps the objects in order beside an index by XSplit id and a register of names, both filled on
 * append.
 */
#include "XSplitSourceList.h"

void XSplitSourceList::Append(const Json::object &object)
{
    const Json value(object);
    // Before the push, size() is the new object's index; emplace keeps the first entry when an id
    // repeats.
    firstBySrcId.emplace(value["src_id"].string_value(), objects.size());
    names.Add(value["name"].string_value());
    objects.push_back(value);
}

Json XSplitSourceList::FindBySrcId(const std::string &srcId) const
{
    auto found = firstBySrcId.find(srcId);
    return found == firstBySrcId.end() ? Json() : objects[found->second];
}

std::string XSplitSourceList::UniqueName(const std::string &base)
{
    return names.Make(base, " ", "", 0);
}

void XSplitSourceList::SetMember(size_t index, const std::string &key, const Json &value)
{
    Json::object object = objects[index].object_items();
    object[key] = value;
    objects[index] = object;
}
